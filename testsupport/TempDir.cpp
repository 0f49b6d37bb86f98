#include "testsupport/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tamor_test {

TempDir::TempDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/tamor-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

}  // namespace tamor_test
