#pragma once
// A command that changes the user's stores holds their folder as the
// application does: the application reads its stores once and writes them
// whole, so a change made beside a running one would be written over.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/common/StorePaths.h"
#include "cli/Options.h"
#include "platform/device/Device.h"

namespace tamor_cli {

// True when the folder is held for this command, or is not there (nobody
// can hold it); else says why on standard error.
inline bool HoldStores(const char* command, const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return true;
    std::string why;
    if (qnavi::HoldStoreFolder(folder, &why)) return true;
    std::fprintf(stderr, "tamor-navi %s: %s\n", command, why.c_str());
    return false;
}

// The Library folder a command's --library option names, else the
// platform's.
inline std::string StoreLibrary(const Args& a) {
    return a.Has("library") && !a.Get("library").empty() ? a.Get("library")
                                                         : tamor_platform::Device::LibraryDirectory();
}

}  // namespace tamor_cli
