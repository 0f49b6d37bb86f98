/*
 * Converts a mission to and from the dictionary that is stored between launches. encode writes the
 * class tag, the id and five integers, and decode accepts a dictionary only when all of these are
 * present with the right types, so the two key lists must change together.
 */
#include "app/offline/DownloadMission.h"

using tamor_platform::PlistValue;

PlistValue DownloadMission::encode() const {
    PlistValue::Dictionary d;
    d["$class"] = "DownloadMission";
    d["missionID"] = missionID;
    d["Ratio"] = PlistValue::Integer(static_cast<int32_t>(ratio));
    d["Size"] = PlistValue::Integer(static_cast<int64_t>(size));
    d["Status"] = PlistValue::Integer(static_cast<int32_t>(status));
    d["MissionUpdateRatio"] = PlistValue::Integer(static_cast<int32_t>(missionUpdateRatio));
    // Sizes are unsigned but stored as signed 64-bit integers. The cast back in decode restores
    // the same bits, so even a value above the signed maximum survives the round trip.
    d["MissionUpdateSize"] = PlistValue::Integer(static_cast<int64_t>(missionUpdateSize));
    return d;
}

bool DownloadMission::decode(const PlistValue& v, DownloadMission* m) {
    if (!v.isDictionary()) return false;
    const PlistValue::Dictionary& d = v.dictionaryValue();
    auto cls = d.find("$class");
    if (cls == d.end() || !cls->second.isString() || cls->second.stringValue() != "DownloadMission") return false;
    auto id = d.find("missionID");
    if (id == d.end() || !id->second.isString()) return false;
    static const char* const kNumbers[] = {"Ratio", "Size", "Status", "MissionUpdateRatio", "MissionUpdateSize"};
    // Checking all five keys first means the at() calls below cannot throw, and m is assigned only
    // from a complete mission.
    for (const char* k : kNumbers) {
        auto it = d.find(k);
        if (it == d.end() || it->second.type() != PlistValue::Type::Integer) return false;
    }
    DownloadMission r(id->second.stringValue());
    r.ratio = static_cast<int32_t>(d.at("Ratio").integerValue());
    r.size = static_cast<uint64_t>(d.at("Size").integerValue());
    r.status = static_cast<int32_t>(d.at("Status").integerValue());
    r.missionUpdateRatio = static_cast<int32_t>(d.at("MissionUpdateRatio").integerValue());
    r.missionUpdateSize = static_cast<uint64_t>(d.at("MissionUpdateSize").integerValue());
    *m = r;
    return true;
}
