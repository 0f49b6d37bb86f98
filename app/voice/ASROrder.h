#pragma once
// One spoken command: what to do (action) with what (target), and the
// place names heard for a named target. The recognition manager's result
// parse creates it.
#include <string>
#include <vector>

class ASROrder {
public:
    enum Action {
        kActionNone = 0,
        kActionNavigate = 1,
        kActionSearch = 2,
        kActionNearby = 3,
        kActionSetAddress = 4,
        kActionCancel = 5,
    };
    enum Target {
        kTargetNone = 0,
        kTargetNamed = 1,
        kTargetHome = 2,
        kTargetOffice = 3,
    };

    int action() const { return action_; }
    void setAction(int action) { action_ = action; }
    int target() const { return target_; }
    void setTarget(int target) { target_ = target; }

    // "targetNamesList": the recognised place names, each once, best first.
    const std::vector<std::string>& targetNamesList() const { return targetNamesList_; }
    void setTargetNamesList(std::vector<std::string> names) { targetNamesList_ = std::move(names); }
    // The first name; empty when there is none.
    std::string targetName() const { return targetNamesList_.empty() ? std::string() : targetNamesList_.front(); }

private:
    int action_ = kActionNone;
    int target_ = kTargetNone;
    std::vector<std::string> targetNamesList_;
};
