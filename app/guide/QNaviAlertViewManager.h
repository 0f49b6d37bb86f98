#pragma once
// The guidance page's alerts: a catalogue of thirteen kinds (the alert's
// tag is its kind), one shown at a time, and the arrival count-down that
// ends guidance 5 s after arrival. Main thread; timers on the main run loop.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/RunLoop.h"

// The kinds of the catalogue.
enum QNaviAlertKind {
    kQNaviAlertArrived = 0,
    kQNaviAlertResetDestination = 1,
    kQNaviAlertSetWaypoint = 2,
    kQNaviAlertDeleteWaypoint = 3,
    kQNaviAlertBackRoute = 4,
    kQNaviAlertBackRouteAtMyLocation = 5,
    kQNaviAlertExitNavi = 6,
    kQNaviAlertExitSimulation = 7,
    kQNaviAlertStartTooClose = 8,
    kQNaviAlertWaypointTooClose = 9,
    kQNaviAlertNoLocation = 10,
    kQNaviAlertStopReroute = 11,
    kQNaviAlertOpenGps = 12,
    kQNaviAlertKindCount = 13,
};

class QNaviAlertViewManager : public tamor_platform::AlertDelegate {
public:
    struct Text {
        const char* title;
        const char* message;
        const char* cancel;
        const char* other;  // null: none
    };
    // The catalogue's texts of a kind (0..12).
    static const Text& textOfKind(int kind);

    static QNaviAlertViewManager* getInstance();
    static void releaseInstance();
    ~QNaviAlertViewManager() override;

    // Takes the alert on screen down (as by code: its delegate hears no
    // button) and shows the alert of the kind with the delegate. A kind
    // outside the catalogue is a programming error.
    void activeUIAlertView(int kind, tamor_platform::AlertDelegate* delegate);
    void dismissCurrentAlertView();
    // Only when the alert on screen is of that kind.
    void dismissAlertView(int kind);
    // Arrival: the kind-0 alert, counting down from 5 s to the end of
    // guidance.
    void exitNaviCountDown();
    // A count-down already running is stopped first: guidance ends once.
    void startExitNaviTimer();
    void stopExitNaviTimer();
    void onHandleExitNaviTimer();
    void updateExitNaviAlert(int seconds);
    void onHandleExitNavi();
    tamor_platform::AlertView* getAlertView() const { return _alertView.get(); }
    // Forgets the alert without taking it down (it was answered).
    void releaseAlertView() { _alertView.reset(); }
    bool countingDown() const { return _timer != 0; }

    // The count-down alert's answer.
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

private:
    std::shared_ptr<tamor_platform::AlertView> _alertView;
    tamor_platform::RunLoop::Id _timer = 0;
    int _count = 0;
};

inline constexpr const char* kQNaviArrivedCountDownFormat = "已到达目的地，%d秒后当前导航结束";
