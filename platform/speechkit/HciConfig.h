#pragma once
// The speech kit's configuration strings: comma-separated key=value pairs
// ("capKey=cmn,speed=5,pitch=5,volume=9"), and the 0-to-9 scales of speed,
// pitch and volume mapped onto the synthesiser's own units.
#include <map>
#include <string>

namespace tamor_platform {

using HciConfig = std::map<std::string, std::string>;

// Splits the string into pairs (a later key replaces an earlier one). An
// empty string has no pairs. False for a null string, a pair without "=" or
// with an empty key.
bool ParseHciConfig(const char* text, HciConfig* out);

// The value of key, or "" when it is missing or "(null)" (how a caller
// formats a value it does not have).
std::string HciConfigValue(const HciConfig& config, const std::string& key);

// The 0-to-9 value of key: def when it is not set (see HciConfigValue);
// false when it is set to anything but one digit.
bool HciScaleValue(const HciConfig& config, const std::string& key, int def, int* out);

// The synthesiser's units for a scale value of 0 to 9 (5 is the middle):
// words per minute 80 to 255 (175 at 5), pitch 0 to 90 of 100 (50 at 5),
// amplitude 10 to 100 of 200 (never quite silent; 100 is the synthesiser's
// normal loudness at 9).
int HciSpeedToRate(int scale);
int HciPitchToPitch(int scale);
int HciVolumeToAmplitude(int scale);

}  // namespace tamor_platform
