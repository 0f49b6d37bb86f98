/*
 * Builds a map-match configuration in memory and turns it into JSON text by plain string
 * concatenation, with no JSON library. A caller starts from the default model or its own, edits
 * the scalar lists through the find, set and remove helpers, and then has the whole model written
 * in one pass. Keys and phone names are quoted and escaped on the way out, while scalar values are
 * copied as they stand, so the one who sets a value answers for its being JSON. The functions
 * share no state; the model carries everything between them.
 */
#include "tools/datagen/MMConfigWriter.h"

#include <cstdio>
#include <cstdlib>

namespace tamor_datagen {

namespace {

std::string MMQuoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Puts the comma before each pair, so the output must already hold a member of the same object. An
// empty list adds nothing and leaves no stray comma behind. The value text goes out unquoted and
// unchecked: 50 stays a number, and a JSON string has to bring its own quotes.
void WriteValues(std::string& out, const MMConfigModel::Values& values, const std::string& indent) {
    for (const auto& kv : values) out += ",\n" + indent + MMQuoted(kv.first) + ": " + kv.second;
}

// One entry with id 7 and idKey gpsTypeID gives [{"gpsTypeID": 7, "phoneTypes":
// ["reference-phone"]}]; an empty list gives []. The key is a parameter because the GPS and sensor
// lists differ in nothing else.
std::string PhoneTypeList(const std::vector<MMConfigModel::PhoneTypes>& list, const char* idKey) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += i ? ", " : "";
        out += std::string("{\"") + idKey + "\": " + std::to_string(list[i].id) + ", \"phoneTypes\": [";
        for (std::size_t k = 0; k < list[i].phones.size(); ++k) out += (k ? ", " : "") + MMQuoted(list[i].phones[k]);
        out += "]}";
    }
    return out + "]";
}

}  // namespace

// Prints with 15, 16 and then 17 significant digits and stops at the first text that reads back as
// the same double. 0.1 is done at 15 digits, while 0.1 + 0.2 needs all 17 and gives
// 0.30000000000000004. The value must be finite, as JSON has no number for NaN or infinity.
std::string JsonNumber(double value) {
    char text[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// Returns the first match by linear search. The pointer leads into the vector, so appending or
// erasing a pair can leave it dangling.
std::string* FindValue(MMConfigModel::Values& values, const std::string& key) {
    for (auto& kv : values)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

// An existing key is overwritten in place and keeps its position in the file; a new one goes to
// the end.
void SetValue(MMConfigModel::Values& values, const std::string& key, const std::string& json) {
    if (std::string* v = FindValue(values, key))
        *v = json;
    else
        values.emplace_back(key, json);
}

// Erases the first match and returns at once, because the erase invalidates the iterator. Should a
// key occur twice, the second one stays and becomes the one FindValue sees.
bool RemoveValue(MMConfigModel::Values& values, const std::string& key) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->first == key) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

MMConfigModel DefaultMMConfig() {
    MMConfigModel m;
    m.common = {
        {"arrive1RadiusHighwayOnRoute", "500"},   {"arrive1RadiusFastwayOnRoute", "300"},
        {"arrive1RadiusCommonOnRoute", "100"},    {"arrive2Radius", "50"},
        {"arrive1DiffRadiusOffRoute", "50"},      {"matchSpeedBoundary", "0.5"},
        {"fetchReRouteLinkDist", "150"},          {"isUseAroundRoad", "0"},
        {"gpsConfidenceFactor", "1.0"},           {"crossWaitDisThreshold", "30"},
        {"fishboneRoadNetworkUpdateDist", "500"}, {"dummyLinkLength", "20"},
        {"aveSpeedCalcMaxTime", "10000"},         {"gpsCalcMaxJudgeLinkCnt", "10"},
    };
    m.specialGpsTypes = {{7, {"reference-phone"}}};
    m.specialSensorTypes = {{7, {"reference-phone"}}};
    MMConfigModel::Gps gps;
    gps.values = {
        {"maxYawDistance", "100"},           {"maxYawGpsCnt", "10"},
        {"freqYawMinInterval", "30000"},     {"freqYawMinDistance", "100"},
        {"pastMatchPointCnt", "5"},          {"weightDatumDist", "50.0"},
        {"optimalMatchDistThreshold", "30"}, {"optimalMatchAngleThreshold", "30"},
        {"optimalMatchSpeedThreshold", "3"}, {"waitWeightThreshold", "3.0"},
        {"gpsLinkMatchRadius", "0.001"},     {"iosGPSPrecision", "31.0"},
        {"androidGPSPrecision", "101.0"},
    };
    // Each level from 0 to 9 gets one entry with gpsBias 0 and the same six falling thresholds.
    for (int level = 0; level < 10; ++level)
        gps.yawThresholds.push_back({level, {{0, {5.5, 5.0, 4.5, 4.0, 3.5, 3.0}}}});
    // Filled by position: speed, gpsDiffAngleFac, projectDisFac, gpsLineDiffAngleFac. Reordering
    // the fields of SpeedFactors would silently swap these numbers.
    gps.matchWeightFactors = {{1, 0, 4, 0}, {2, 0, 4, 0}, {5, 1, 6, 1}, {10, 4, 3, 3}, {20, 4, 3, 3}, {2000, 4, 3, 3}};
    gps.posWeightFactors = {{50, 1.0}, {120, 1.0}, {200, 1.0}, {2147483647, 1.0}};
    m.specialGps.push_back(gps);
    m.specialSensor.push_back({0, {{"insCalcMaxTime", "10000"}}});
    return m;
}

std::string MMConfigJson(const MMConfigModel& m) {
    std::string out = "{\n  \"ver\": " + MMQuoted(m.ver) + ",\n  \"config\": {\n    \"common\": {";
    // Collected apart from the main text because WriteValues starts with a comma, which would be
    // wrong straight after an opening brace. With no values at all the object closes at once as
    // {}.
    std::string common;
    WriteValues(common, m.common, "      ");
    // The first value follows the brace without a comma.
    out += common.empty() ? "}" : common.substr(1) + "\n    }";
    out += ",\n    \"phoneType\": {\n      \"defaultGpsTypeID\": " + std::to_string(m.defaultGpsTypeID) +
           ",\n      \"specialGpsTypes\": " + PhoneTypeList(m.specialGpsTypes, "gpsTypeID") +
           ",\n      \"defaultSensorTypeID\": " + std::to_string(m.defaultSensorTypeID) +
           ",\n      \"specialSensorTypes\": " + PhoneTypeList(m.specialSensorTypes, "sensorTypeID") + "\n    }";

    out += ",\n    \"special_gps\": [";
    for (std::size_t g = 0; g < m.specialGps.size(); ++g) {
        const MMConfigModel::Gps& gps = m.specialGps[g];
        out += g ? ", {" : "{";
        // The type id comes first so that the leading comma of the values written next has a
        // member to follow, even when the list of values is empty.
        out += "\n      \"gpsTypeID\": " + std::to_string(gps.gpsTypeID);
        WriteValues(out, gps.values, "      ");
        out += ",\n      \"yawThresholds\": [";
        for (std::size_t i = 0; i < gps.yawThresholds.size(); ++i) {
            const MMConfigModel::Level& l = gps.yawThresholds[i];
            out += std::string(i ? "," : "") + "\n        {\"roadLevel\": " + std::to_string(l.roadLevel) +
                   ", \"weightThresholds\": [";
            for (std::size_t k = 0; k < l.entries.size(); ++k) {
                out += std::string(k ? ", " : "") + "{\"gpsBias\": " + std::to_string(l.entries[k].gpsBias) +
                       ", \"thresholdsList\": [";
                for (std::size_t n = 0; n < l.entries[k].list.size(); ++n)
                    out += (n ? ", " : "") + JsonNumber(l.entries[k].list[n]);
                out += "]}";
            }
            out += "]}";
        }
        out += "\n      ],\n      \"matchWeightFactors\": [";
        for (std::size_t i = 0; i < gps.matchWeightFactors.size(); ++i) {
            const MMConfigModel::SpeedFactors& f = gps.matchWeightFactors[i];
            out += std::string(i ? "," : "") + "\n        {\"speed\": " + JsonNumber(f.speed) +
                   ", \"factors\": {\"gpsDiffAngleFac\": " + JsonNumber(f.gpsDiffAngleFac) +
                   ", \"projectDisFac\": " + JsonNumber(f.projectDisFac) +
                   ", \"gpsLineDiffAngleFac\": " + JsonNumber(f.gpsLineDiffAngleFac) + "}}";
        }
        out += "\n      ],\n      \"posWeightFactors\": [";
        for (std::size_t i = 0; i < gps.posWeightFactors.size(); ++i)
            out += std::string(i ? ", " : "") +
                   "{\"disToCross\": " + std::to_string(gps.posWeightFactors[i].disToCross) +
                   ", \"factor\": " + JsonNumber(gps.posWeightFactors[i].factor) + "}";
        out += "]\n    }";
    }
    out += "],\n    \"special_sensor\": [";
    for (std::size_t s = 0; s < m.specialSensor.size(); ++s) {
        out += std::string(s ? ", " : "") + "{\"sensorTypeID\": " + std::to_string(m.specialSensor[s].sensorTypeID);
        WriteValues(out, m.specialSensor[s].values, "      ");
        out += "}";
    }
    return out + "]\n  }\n}\n";
}

}  // namespace tamor_datagen
