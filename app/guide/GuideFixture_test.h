#pragma once
// What the guidance tests share: a scripted engine, the manual clock, the
// application's navigation stack with the home page, the page that started
// guidance and the guidance page on top, an empty global store, and a
// record of the panel refreshes, store writes and toasts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QNaviBaseView.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/guide/QNaviAlertViewManager.h"
#include "app/guide/QNaviBridge.h"
#include "app/guide/QNaviModel.h"
#include "app/guide/QNaviModelKeys.h"
#include "app/mapview/QMapView.h"
#include "app/navi/QNaviDayNightTimer.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace guide_test {

using tamor_platform::PlistValue;

// A page known by its class name only.
class NamedPage : public tamor_platform::ViewController {
public:
    explicit NamedPage(std::string name) : name_(std::move(name)) {}
    const char* ClassName() const override { return name_.c_str(); }

private:
    std::string name_;
};

class GuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tamor_platform::Application::Shared().active()) tamor_platform::Application::Shared().Launch();
        // Noon in China on a summer day: the automatic style is day whenever
        // the tests run.
        QNaviDayNightTimer::getInstance()->setSources({[] { return std::time_t{1781496000}; }, {}, {}});
        QMapView::getInstance()->SetFrame(tamor_platform::Rect(0, 0, 320, 480));
        window = std::make_shared<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
        window->MakeKeyAndVisible();
        nav()->initWithRootViewController(home);
        window->SetRootViewController(nav());
        nav()->Push(starter, false);
        nav()->Push(guidance, false);
        G().removeAllValues();
        G().setWriteObserver([this](const std::string& key, const PlistValue&) { writes.push_back(key); });
        tamor_platform::NotificationCenter::Default().AddObserver(
            this, qnavi::kNotificationQNaviUpdateSubviews, nullptr,
            [this](const tamor_platform::Notification& n) { refreshes.push_back(Names(n.object)); });
        model = QNaviModel::getInstance();
    }
    void TearDown() override {
        QNaviDayNightTimer::getInstance()->setSources({});
        tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
        G().setWriteObserver(nullptr);
        QNaviModel::releaseInstance();
        QNaviAlertViewManager::releaseInstance();
        QNaviBridge::releaseInstance();
        qnavi::QAlertViewManager::getInstance()->dismiss();
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        QNaviRoutePlanManager::releaseInstance();
        QMapView::getInstance()->setIsBackground(false);
        nav()->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
        tamor_platform::View::FinishAnimations();
    }

    static QMutableDictionary& G() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
    static const std::shared_ptr<qnavi::QBaseNavigationController>& nav() {
        return qnavi::QBaseNavigationController::GetInstance();
    }
    static std::string Str(const char* key) { return G().stringValueForKey(key, "<none>", 0); }
    static bool Bool(const char* key, bool def) { return G().boolValueForKey(key, def); }
    static int Int(const char* key, int def) { return G().intValueForKey(key, def); }
    // A refresh's object as text: "*" for every panel, a name, or
    // "[a,b]" for an array.
    static std::string Names(const void* object) {
        if (!object) return "*";
        const auto* v = static_cast<const PlistValue*>(object);
        if (v->isString()) return v->stringValue();
        std::string out = "[";
        for (const auto& e : v->arrayValue()) out += (out.size() > 1 ? "," : "") + e.stringValue();
        return out + "]";
    }
    std::vector<std::string> StackNames() const {
        std::vector<std::string> out;
        for (const auto& vc : nav()->stack()) out.push_back(vc->ClassName());
        return out;
    }
    void Wait(uint64_t ms) { tamor_platform::RunLoop::Main().RunFor(ms); }
    // The fresh model (state 0) put in a state: from 0 no transition
    // has an action but 0 to 0; the record starts empty.
    void Start(int status) {
        ASSERT_EQ(model->status(), 0);
        model->setStatus(status);
        writes.clear();
        refreshes.clear();
        logic.ClearLog();
    }
    void Cover() { nav()->Push(std::make_shared<NamedPage>("QSettingViewController"), false); }

    tamor_platform::ManualClockScope clock{1000};
    tamor_test::ScriptedNaviLogic logic;
    std::shared_ptr<tamor_platform::Window> window;
    std::shared_ptr<NamedPage> home = std::make_shared<NamedPage>("QHomeViewController");
    std::shared_ptr<NamedPage> starter = std::make_shared<NamedPage>("QIWillGoViewController");
    std::shared_ptr<NamedPage> guidance = std::make_shared<NamedPage>("QNaviViewController");
    QNaviModel* model = nullptr;
    std::vector<std::string> writes;
    std::vector<std::string> refreshes;
};

}  // namespace guide_test
