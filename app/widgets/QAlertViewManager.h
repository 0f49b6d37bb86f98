#pragma once
// Modal alerts, one at a time: showing one dismisses the one on screen as
// if dismissed by code (button index -1).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QNaviStatisticsManager;

namespace qnavi {

class QAlertViewManager {
public:
    // Made on first call under the class's lock; releaseInstance destroys it.
    static QAlertViewManager* getInstance();
    static void releaseInstance();

    void showAlertViewWithTag(int tag, const std::string& title, const std::string& message,
                              tamor_platform::AlertDelegate* delegate, const std::string& cancelButtonTitle,
                              const std::string* otherButtonTitles);
    // Reports event 2248 when the title is "缺少地图数据".
    void showAlertViewWithTag(int tag, const std::string& title, const std::string& message,
                              tamor_platform::AlertDelegate* delegate, const std::string& cancelButtonTitle,
                              const std::string* otherButtonTitle1, const std::string* otherButtonTitle2);
    void dismiss();

    tamor_platform::AlertView* alertView() const { return _alertView.get(); }
    // The statistics the two-button form reports to; the shared manager
    // when never set (tests set their own).
    void setStatistics(QNaviStatisticsManager* stats) { stats_ = stats; }

private:
    void show(int tag, const std::string& title, const std::string& message, tamor_platform::AlertDelegate* delegate,
              std::vector<std::string> buttons);
    std::shared_ptr<tamor_platform::AlertView> _alertView;
    QNaviStatisticsManager* stats_ = nullptr;
};

}  // namespace qnavi
