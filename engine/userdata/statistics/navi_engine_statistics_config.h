#pragma once
// The usage log's configuration, read from a JSON file when the module
// starts (by default "usage_log.json" among the application's resources):
//
//   "alphabet"  66 distinct characters safe in file names: the characters
//               of the log files' names
//   "key"       14 characters mixed into the names
//   "product"   the product id of the head and the upload form
//   "upload"    the log service's address ("" : nothing is uploaded)
//   "fallback"  the head's values when the system cannot say: "sv", "im",
//               "mb", "ov" (texts), "sw", "sh" (integers)
//
// The alphabet and the key only obscure the file names; they secure
// nothing, and the log service must use the same ones.
#include <string>

namespace navi_engine_statistics {

struct CNaviEngineStatisticsConfig {
    static constexpr int kAlphabetSize = 66;
    static constexpr int kKeySize = 14;

    std::string alphabet;
    std::string key;
    std::string product;
    std::string upload;
    std::string fallbackVersion;    // "sv"
    std::string fallbackDeviceId;   // "im"
    std::string fallbackModel;      // "mb"
    std::string fallbackOsVersion;  // "ov"
    int fallbackWidth = 0;          // "sw"
    int fallbackHeight = 0;         // "sh"

    // Parses a configuration text: true, or false with why.
    static bool Parse(const std::string& json, CNaviEngineStatisticsConfig* out, std::string* why);
    // Reads and parses a file: true, or false with why (the path included).
    static bool Load(const std::string& path, CNaviEngineStatisticsConfig* out, std::string* why);

    // The file Create reads: set by a program (--config), else the
    // resources' "usage_log.json". An empty path restores the default.
    static void SetConfigPath(const std::string& path);
    static std::string ConfigPath();
};

}  // namespace navi_engine_statistics
