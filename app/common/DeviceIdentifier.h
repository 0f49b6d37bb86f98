#pragma once
// A stable identifier of this device for the push service: made once from
// random bytes and kept in the Library folder, so it survives restarts but
// tells nothing about the machine.
#include <string>

// The identifier kept under library/QNaviCaches/DeviceIdentifier (made on
// first call); the platform's Library folder when library is empty. A
// fresh one, not kept, when the file cannot be written.
std::string uniqueGlobalDeviceIdentifier(const std::string& library = std::string());
