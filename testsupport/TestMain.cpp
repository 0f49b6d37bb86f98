// The main of every test binary: the phone's Documents folder is pointed at
// a temporary folder of its own so that no test touches the user's data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    std::string docs;
    if (!std::getenv("TAMOR_DOCUMENTS")) {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/tamor-docs-XXXXXX";
        if (mkdtemp(tmpl.data())) {
            docs = tmpl;
            setenv("TAMOR_DOCUMENTS", docs.c_str(), 1);
        }
    }
    int rc = RUN_ALL_TESTS();
    if (!docs.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(docs, ec);
    }
    return rc;
}
