#pragma once
// Device and application facts the phone would report, answered from the
// Linux system: kernel version, executable folder, the Documents folder
// setting, the hardware model, fresh UUIDs, and a display record that the
// program (or a test) sets to the screen it runs on.
#include <string>

namespace tamor_platform {

enum class DeviceKind {
    None,  // the device does not report a kind
    Phone,
    Tablet,
    Other,
};

struct DisplayInfo {
    double width = 320;  // bounds in points
    double height = 480;
    double scale = 2;  // pixels per point; 0 when the screen reports none
    DeviceKind kind = DeviceKind::Phone;
    int dpi = 0;  // dots per inch when the screen reports them; 0: from the kind and scale
};

class Device {
public:
    // The kernel's release as dotted decimal numbers ("6.1.0" of "6.1.0-18-amd64").
    static std::string OSVersion();
    // Folder of the running executable, with a final "/"; empty when unknown.
    static std::string AppDirectory();
    // The application's own resources with a final "/": $TAMOR_RESOURCES,
    // else the folder "resources" next to the executable. Not created.
    static std::string ResourcesDirectory();
    // The Documents folder with a final "/": $TAMOR_DOCUMENTS, else
    // $XDG_DATA_HOME/tamor-navi/Documents (XDG_DATA_HOME defaulting to
    // ~/.local/share). Created when missing, as the phone always has it.
    static std::string DocumentsDirectory();
    // The application's Library folder with a final "/": $TAMOR_LIBRARY,
    // else $XDG_DATA_HOME/tamor-navi/Library. Not created (its users make
    // the sub-folders they need).
    static std::string LibraryDirectory();
    // The caches folder: "Caches/" in the Library folder. Not created.
    static std::string CachesDirectory();
    // The application package (bundles of images, the channel file...)
    // with a final "/": $TAMOR_APP_PACKAGE, else the resources folder.
    static std::string AppPackageDirectory();
    // The folder the engine reads the application package from, with a
    // final "/": $TAMOR_APP_PACKAGE, else the executable's folder.
    static std::string EngineAppDirectory();
    // The application's version text.
    static std::string AppVersion();
    // The hardware name from uname (its machine field).
    static std::string Model();
    // A new random UUID in its 36-character text form, lower case.
    static std::string NewUUID();

    static DisplayInfo Display();
    static void SetDisplay(const DisplayInfo& info);
};

}  // namespace tamor_platform
