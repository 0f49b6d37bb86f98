#pragma once
// Platform queries of the engine: resource root, motion sensors, device and
// application information.
#include <cstdint>
#include <string>

// Device information filled by NGetDeviceInfo.
struct _NE_DeviceInfo_t {
    char deviceId[128];       // lower-case hexadecimal, zero-terminated
    unsigned short model[64]; // machine name, UTF-16
    int32_t platform;         // 1
    char osVersion[64];       // system version as "%f"
};
static_assert(sizeof(_NE_DeviceInfo_t) == 324, "device information is 324 bytes");

// Application information filled by NGetAppInfo.
struct _NE_AppInfo_t {
    char version[64];
    unsigned short documentsPath[256];  // the Documents folder and "/", UTF-16
};

// Zero-fills out (len bytes) and copies the engine's resource root into it;
// the root is empty in this system.
void NGetResourceRootPath(char* out, int len);

// Bit 0 accelerometer, bit 1 gyroscope, bit 2 magnetometer, bits 3 and 4
// device motion. Always returns 1.
int NGetSensorCapability(int* out);

// Zero-fills out, then fills platform, model, osVersion and the device
// identifier. 1 when all three texts were stored, else 0.
int NGetDeviceInfo(_NE_DeviceInfo_t* out);

// Application version and the Documents folder followed by "/".
void NGetAppInfo(_NE_AppInfo_t* out);

namespace navi {

// The phone's Documents folder (UTF-8) with a final "/".
std::string NGetDocumentsFolder();

// The installation's device identifier: 32 lower-case hexadecimal digits of
// random data, created once and kept in "<Documents>navi_device_id". Empty
// when it can neither be read nor created.
std::string NGetInstallationId();

}  // namespace navi
