#pragma once
// The model of the map search page: its map mode (browsing, following the
// user, compass), which the location button and the map's gestures drive.
// A change of mode runs the transition "FSM_<from>_<to>"; every transition
// does what its target mode asks (following centres the map on the user).
#include <map>
#include <mutex>
#include <string>

#include "app/commonmap/QCommonMapModel.h"
#include "platform/location/Location.h"

enum QMapStatus { QMapStatusBrowsing = 0, QMapStatusFollowing = 1, QMapStatusCompassing = 2 };

// A fix whose coordinate lies on the globe.
bool QMapSearchLocationValid(const tamor_platform::LocationFix& fix);

class QMapSearchModel : public QCommonMapModel {
public:
    // Starts in Following and runs its entry (Following to Following).
    QMapSearchModel();
    const char* ClassName() const override { return "QMapSearchModel"; }

    // Under a re-entrant lock: runs the transition from the current mode to
    // status; the new mode stands unless the transition moved elsewhere.
    void setStatus(int status);
    int status() const;
    // "0" → "QMapStatusBrowsing", "1" → "QMapStatusFollowing", "2" → "QMapStatusCompassing".
    const std::map<std::string, std::string>& statusDict() const { return _statusDict; }

    // Browsing ↔ Following; Compassing stays.
    void onMapLocationButtonViewClicked() override;
    void onHandleMoveTouch() override;
    void onHandleFlying() override;
    void onHandleRotate(float degrees) override;
    // The shared reset, then the own position's layer (14) shown.
    void onHandleBeforeEnterPage() override;

    // Entry work of Following (the map on the user at level 17 or more) and
    // of Compassing (nothing).
    void enterFollowing();
    void enterCompassing() {}

    // The transitions by name (what "FSM_%@_%@" names); false for a name
    // that is none of the nine.
    bool performTransition(const std::string& selector);

private:
    void enterBrowsing();
    void storeButtonStatus(int value);

    mutable std::recursive_mutex _lock;
    int _status = QMapStatusFollowing;
    // Counts the finished changes of mode: a transition that changes the
    // mode itself is seen by the change it runs in.
    unsigned _generation = 0;
    std::map<std::string, std::string> _statusDict;
};
