#pragma once
// The checks before traffic is drawn on the map, shared by the map pages and
// the guidance page: the map status must be readable, the city under the
// map centre must have traffic, real-time traffic needs the network (and a
// first-use notice), historical traffic the province's offline data (and
// its own notice). Each page answers the alerts with its own tags.
#include <string>

#include "platform/ui/Controls.h"

struct QTrafficAlertTags {
    int noNetwork;       // "网络不可用": switch to historical traffic?
    int realTimeNotice;  // real-time traffic costs data
    int historyNotice;   // historical traffic is a forecast
    int noData;          // the province's offline data is missing
};

// True when the switch may go ahead: traffic is on (switching it off needs
// no check) or every check passed. False after a toast or an alert, which
// goes to delegate with the page's tag.
bool QTrafficSwitchCheck(const QTrafficAlertTags& tags, tamor_platform::AlertDelegate* delegate);

// "实时路况" for mode 0, "历史路况" otherwise.
std::string QTrafficKindName(int mode);
