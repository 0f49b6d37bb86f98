#pragma once
// One spoken command: what to do (action), what about (target), and the
// place names heard or the place already known for the target. The
// recognition manager's result parse makes it, the voice command control
// merges the two steps of a two-step command, the voice page acts on it.
// Shared by reference (std::shared_ptr); main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/QMutableDictionary.h"
#include "app/search/QMSearchPoiInfo.h"

// Keys of userInfo.
extern const char* const kASROrderTargetNamesList;  // "targetNamesList": array of strings
extern const char* const kASROrderTargetPOI;        // "targetPOI": std::shared_ptr<QMSearchPoiInfo> as an object

class ASROrder {
public:
    // Actions.
    static constexpr int kActionNone = 0;
    static constexpr int kActionNavigate = 1;
    static constexpr int kActionSearch = 2;
    static constexpr int kActionSearchNearby = 3;
    static constexpr int kActionSetAddress = 4;  // set the home or office address
    static constexpr int kActionCancel = 5;
    // Targets.
    static constexpr int kTargetNone = 0;
    static constexpr int kTargetNamed = 1;  // targetNamesList / targetName
    static constexpr int kTargetHome = 2;
    static constexpr int kTargetOffice = 3;

    int action() const { return action_; }
    void setAction(int action) { action_ = action; }
    int target() const { return target_; }
    // Home (2) and office (3) take the stored address as targetPOI when
    // none is set yet.
    void setTarget(int target);

    // Made empty on its first read. Two orders may share one (mergeTarget).
    std::shared_ptr<QMutableDictionary> userInfo();
    void setUserInfo(std::shared_ptr<QMutableDictionary> userInfo) { userInfo_ = std::move(userInfo); }

    // The recognised names, each once, best first; empty when none.
    std::vector<std::string> targetNamesList();
    void setTargetNamesList(const std::vector<std::string>& names);
    // A place known for the target; null when none. Null removes it.
    std::shared_ptr<QMSearchPoiInfo> targetPOI();
    void setTargetPOI(std::shared_ptr<QMSearchPoiInfo> poi);
    // The first name; none when the list is absent or empty.
    std::optional<std::string> targetName();

    // Whether the order can be carried out: an action, and for a target a
    // known place (not for setting an address, which needs a spoken name)
    // or a name; without a target only a cancel.
    bool isValid();
    // Takes the second step of a two-step command: its target when this one
    // has none, its cancel, and its names and place (the same dictionary).
    void mergeTarget(ASROrder& other);

private:
    int action_ = kActionNone;
    int target_ = kTargetNone;
    std::shared_ptr<QMutableDictionary> userInfo_;
};
