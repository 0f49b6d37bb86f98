#pragma once
// For the catalogue's tests: a temporary folder as the catalogue names its
// folders (ending in "/"), catalogue texts written as the files hold them
// (GBK with one trailing zero byte), and the code-page tables loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/mapdata/QVTestText.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {
namespace catalog_test {

class CatalogFolder : public ::testing::Test {
protected:
    void SetUp() override { _tamor_vi::CVCMMap::LoadCodePageTables(); }

    // The folder as the catalogue takes it.
    _tamor_vi::CVString Folder() const { return _tamor_vi::CVString((dir.path() + "/").c_str()); }
    std::string Path(const std::string& name) const { return dir.file(name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }

    // UTF-8 text written as a GBK catalogue file.
    void WriteGbk(const std::string& name, const std::string& utf8) const {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(tamor_datagen::GbkFileBytes(utf8, &bytes)) << utf8;
        tamor_test::WriteFileBytes(dir.file(name), bytes);
    }
    // A file's bytes as text (zero bytes included).
    std::string Content(const std::string& name) const { return tamor_test::ReadFileText(dir.file(name)); }

    tamor_test::TempDir dir;
};

// The GBK bytes of a UTF-8 text, with the trailing zero byte.
inline std::string Gbk(const std::string& utf8) {
    std::vector<unsigned char> bytes;
    tamor_datagen::GbkFileBytes(utf8, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace catalog_test
}  // namespace _tamor_framework
