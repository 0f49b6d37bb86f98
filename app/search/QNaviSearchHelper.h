#pragma once
// The checks the search operation and the search screens share: network
// reachability, whether a province's offline data is ready, the engine's
// input-suggestion sub-system, and two notices for the user.
#include <string>

#include "platform/ui/Controls.h"

class OfflineResModel;

class QNaviSearchHelper : public tamor_platform::AlertDelegate {
public:
    // The shared helper over the shared offline-data model, made on first
    // use under the class's lock; releaseInstance drops it.
    static QNaviSearchHelper* getInstance();
    static void releaseInstance();
    // A helper over another model (not owned; tools and tests).
    explicit QNaviSearchHelper(OfflineResModel* model);
    // Another model from now on (null: the shared one again).
    void setModel(OfflineResModel* model) { model_ = model; }

    // Releases the suggestion sub-system, then makes it for the district;
    // true when the engine made it.
    bool InitSuggestSubSystem(int districtId);
    void releaseSuggestSubSystem();
    // The province's data is downloaded and the offline data as a whole is
    // ready (the country-wide package and a province). Any thread.
    bool checkDataReady(int provinceId) const;
    // The network monitor's status is not "not reachable". Any thread.
    bool IsNetReachable() const;
    // A toast; null or empty: "请连接网络后重试".
    void showNetUnReachaleTip(const std::string* message);
    // Once (until the common store's "q_map_show_online" is set): the
    // notice that the map goes online where no offline map is there.
    void offlineAndOnlineShowMap();
    // Any button of that notice: "q_map_show_online" becomes 1 (unsaved).
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

private:
    OfflineResModel* model_;
};
