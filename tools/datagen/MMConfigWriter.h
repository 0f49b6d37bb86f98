#pragma once
// Writes the map-match configuration "MMConfig.cfg" (JSON) from a small
// description: the version, the "common" values, the phone-type lists, one
// "special_gps" entry per GPS type with its yaw thresholds and weight
// factors, one "special_sensor" entry per sensor type. Scalar values are
// kept as JSON texts so that a test can write a wrong type ("\"50\"") as
// easily as a number; a key left out of a list is left out of the file.
#include <string>
#include <utility>
#include <vector>

namespace tamor_datagen {

struct MMConfigModel {
    // key and JSON value text, written in this order
    using Values = std::vector<std::pair<std::string, std::string>>;

    struct PhoneTypes {
        int id = 0;
        std::vector<std::string> phones;
    };
    struct Thresholds {
        int gpsBias = 0;
        std::vector<double> list;
    };
    struct Level {
        int roadLevel = 0;
        std::vector<Thresholds> entries;
    };
    struct SpeedFactors {
        double speed, gpsDiffAngleFac, projectDisFac, gpsLineDiffAngleFac;
    };
    struct PosFactor {
        int disToCross;
        double factor;
    };
    struct Gps {
        int gpsTypeID = 0;
        Values values;
        std::vector<Level> yawThresholds;
        std::vector<SpeedFactors> matchWeightFactors;
        std::vector<PosFactor> posWeightFactors;
    };
    struct Sensor {
        int sensorTypeID = 0;
        Values values;
    };

    std::string ver = "1.0";
    Values common;
    int defaultGpsTypeID = 0;
    std::vector<PhoneTypes> specialGpsTypes;
    int defaultSensorTypeID = 0;
    std::vector<PhoneTypes> specialSensorTypes;
    std::vector<Gps> specialGps;
    std::vector<Sensor> specialSensor;
};

// The built-in defaults of the matcher as a file: GPS type 0 and sensor
// type 0 for every phone (the special lists name only "reference-phone"),
// road levels 0 to 9 with one threshold list each.
MMConfigModel DefaultMMConfig();

// The value text of key in values, or null when the key is not there.
std::string* FindValue(MMConfigModel::Values& values, const std::string& key);
// Sets (or appends) key; removes it. RemoveValue is false when it was absent.
void SetValue(MMConfigModel::Values& values, const std::string& key, const std::string& json);
bool RemoveValue(MMConfigModel::Values& values, const std::string& key);

// The file text.
std::string MMConfigJson(const MMConfigModel& model);
// A number as its JSON text (shortest form that reads back exactly).
std::string JsonNumber(double value);

}  // namespace tamor_datagen
