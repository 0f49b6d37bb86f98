/*
 * Keeps an order's names and place in one untyped dictionary and reads them back with type checks,
 * so a value of the wrong type counts as absent. setTarget fills in the stored home or office
 * place, isValid then weighs action, target, place and name together, and mergeTarget hands this
 * order the second step's whole dictionary.
 */
#include "app/voice/ASROrder.h"

#include <any>

#include "app/search/QPoiHistoryManager.h"

using tamor_platform::PlistValue;

const char* const kASROrderTargetNamesList = "targetNamesList";
const char* const kASROrderTargetPOI = "targetPOI";

void ASROrder::setTarget(int target) {
    if (target == kTargetHome && !targetPOI()) {
        if (auto home = QPoiHistoryManager::getHomePoiInfo()) setTargetPOI(home);
    } else if (target == kTargetOffice && !targetPOI()) {
        if (auto office = QPoiHistoryManager::getOfficePoiInfo()) setTargetPOI(office);
    }
    target_ = target;
}

std::shared_ptr<QMutableDictionary> ASROrder::userInfo() {
    if (!userInfo_) userInfo_ = std::make_shared<QMutableDictionary>();
    return userInfo_;
}

std::vector<std::string> ASROrder::targetNamesList() {
    std::vector<std::string> names;
    PlistValue list = userInfo()->valueForKey(kASROrderTargetNamesList);
    if (!list.isArray()) return names;
    for (const PlistValue& v : list.arrayValue())
        if (v.isString()) names.push_back(v.stringValue());
    return names;
}

void ASROrder::setTargetNamesList(const std::vector<std::string>& names) {
    PlistValue::Array list;
    for (const std::string& n : names) list.emplace_back(n);
    userInfo()->setValue(PlistValue(std::move(list)), kASROrderTargetNamesList);
}

std::shared_ptr<QMSearchPoiInfo> ASROrder::targetPOI() {
    PlistValue v = userInfo()->valueForKey(kASROrderTargetPOI);
    if (!v.isObject()) return nullptr;
    // The pointer form of any_cast gives null for an object of another type, where the value form
    // would throw.
    const auto* poi = std::any_cast<std::shared_ptr<QMSearchPoiInfo>>(&v.objectValue());
    return poi ? *poi : nullptr;
}

void ASROrder::setTargetPOI(std::shared_ptr<QMSearchPoiInfo> poi) {
    if (!poi) {
        userInfo()->removeValueForKey(kASROrderTargetPOI);
        return;
    }
    userInfo()->setValue(PlistValue::Object(std::move(poi)), kASROrderTargetPOI);
}

std::optional<std::string> ASROrder::targetName() {
    std::vector<std::string> names = targetNamesList();
    if (names.empty()) return std::nullopt;
    return names.front();
}

bool ASROrder::isValid() {
    if (action_ == kActionNone) return false;
    // With a stored home and no names, navigate (1) to home (2) is valid through the place, but
    // set address (4) for home (2) is not: the stored place is what a spoken name is to replace.
    if (target_ != kTargetNone) return (action_ != kActionSetAddress && targetPOI()) || targetName().has_value();
    return action_ == kActionCancel;
}

void ASROrder::mergeTarget(ASROrder& other) {
    if (target_ == kTargetNone && other.target() != kTargetNone) setTarget(other.target());
    // A cancel spoken as the second step cancels the whole command; any
    // other action stays that of the first step.
    if (other.action() == kActionCancel) action_ = kActionCancel;
    // Replaces rather than adds: the first step's names and place are dropped even when the second
    // step has none. A place that setTarget has just stored above goes with the old dictionary.
    userInfo_ = other.userInfo();
}
