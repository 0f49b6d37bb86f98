/*
 * Keeps one stamp file per generated set, written twice at the same path; a reader tells a cut set
 * from a whole one by the file's opening bytes alone.
 */
#include "tools/datagen/GenerationStamp.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/datagen/DataFile.h"

namespace tamor_datagen {

bool BeginGeneration(const std::string& stampPath, std::string* why, const std::string& detail) {
    const std::filesystem::path folder = std::filesystem::path(stampPath).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent and needs no folder; a folder already there leaves ec
    // clear.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
        *why = folder.string() + ": cannot be created: " + ec.message();
        return false;
    }
    return WriteDataFile(stampPath, std::string(kGenerationUnfinished) + detail, why);
}

bool FinishGeneration(const std::string& stampPath, const std::string& text, std::string* why) {
    // text must not begin with the unfinished line, or GenerationWhole would report the set as
    // cut.
    return WriteDataFile(stampPath, text, why);
}

bool GenerationWhole(const std::string& stampPath, std::string* why) {
    // Not through the base library's opener: a missing stamp is no failure
    // and leaves the thread's last failure alone.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(stampPath, ec)) return true;
    std::FILE* f = std::fopen(stampPath.c_str(), "rb");
    if (!f) return true;
    char head[sizeof kGenerationUnfinished];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Leaves out the closing NUL: 25 - 1 = 24 bytes.
    const std::size_t want = sizeof kGenerationUnfinished - 1;
    // Testing n first keeps memcmp off bytes fread did not fill; any detail after the prefix is
    // ignored.
    if (n < want || std::memcmp(head, kGenerationUnfinished, want) != 0) return true;
    const std::string folder = std::filesystem::path(stampPath).parent_path().string();
    *why = (folder.empty() ? std::string(".") : folder) + " holds a cut generation (" + stampPath +
           ": its writing did not finish); write the set again";
    return false;
}

}  // namespace tamor_datagen
