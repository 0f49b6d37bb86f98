// The main of every test binary: the phone's Documents and Library folders
// are pointed at temporary folders of their own so that no test touches the
// user's data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Points the setting at a new temporary folder unless it is set; the folder
// made, or "" when none.
std::string TempSetting(const char* name, const char* prefix) {
    if (std::getenv(name)) return std::string();
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return std::string();
    setenv(name, tmpl.c_str(), 1);
    return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const std::vector<std::string> made = {TempSetting("TAMOR_DOCUMENTS", "tamor-docs"),
                                           TempSetting("TAMOR_LIBRARY", "tamor-library")};
    int rc = RUN_ALL_TESTS();
    for (const std::string& dir : made) {
        if (dir.empty()) continue;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return rc;
}
