#pragma once
// Shared pieces of the engine's test-run reports (performance, memory).
#include <string>

#include "vi/vos/vbase/VString.h"

namespace navi {

// Folder and version shared by the report writers.
struct NReportTarget {
    unsigned short folder[256] = {};
    char version[32] = {};

    // 0 when longer than 255 units, else stores the folder and returns 1.
    int SetFolder(const unsigned short* path);
    // Keeps at most 31 characters; null is ignored.
    void SetVersion(const char* text);
    // folder + "/" + stem + "_<version>_YYMMDDhhmmss.csv" in local time, or
    // an empty text when no folder is set (nothing is written then).
    _tamor_vi::CVString FilePath(const char* stem) const;
};

// Creates or replaces the file at path (through CVFileReplacer) with text;
// true when every byte was written.
bool NWriteReportFile(const _tamor_vi::CVString& path, const std::string& text);

}  // namespace navi
