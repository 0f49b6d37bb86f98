#pragma once
// Device and application facts for the engine. Each query fills its output
// and returns 1; callers keep a fallback of their own for a 0.
#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

class CVSysInfo {
public:
    static int GetPlatformType(int* type);
    static int GetOSVersion(CVString& version);
    // Folders with a final "/". The application package: the setting
    // TAMOR_APP_PACKAGE, else the executable's folder.
    static int GetAppPath(CVString& path);
    static int GetDocumentPath(CVString& path);
    static int GetAppVersion(CVString& version);
    static int GetAppCodeVersion(int* code);
    // 2 Wi-Fi, 3 mobile network, 0 not reachable.
    static int GetNetworkType(int* type);
    static int GetScreenPixelSize(int* width, int* height);
    static int GetScreenDPI(int* dpi);
    static int GetScreenResolution(int* width, int* height);
    // A new 32-digit identifier on every call.
    static int GetDeviceId(CVString& id);
    static int GetDeviceModel(CVString& model);
};

}  // namespace _tamor_vi
