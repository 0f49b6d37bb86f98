#pragma once
// For the catalogue's tests: a temporary folder as the catalogue names its
// folders (ending in "/"), catalogue texts written as the files hold them
// (GBK with one trailing zero byte), and the code-page tables loaded. The
// functions live in QVDCTestFiles_test.cpp, beside the tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/mapdata/QVTestText.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_test {
class TempDir;
}

namespace _tamor_framework {
namespace catalog_test {

class CatalogFolder : public ::testing::Test {
protected:
    CatalogFolder();
    ~CatalogFolder() override;
    void SetUp() override;

    // The folder itself, and as the catalogue takes it.
    const std::string& Root() const;
    _tamor_vi::CVString Folder() const;
    std::string Path(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // UTF-8 text written as a GBK catalogue file.
    void WriteGbk(const std::string& name, const std::string& utf8) const;
    // A file's bytes as text (zero bytes included).
    std::string Content(const std::string& name) const;

private:
    std::unique_ptr<tamor_test::TempDir> m_dir;
};

// The GBK bytes of a UTF-8 text, with the trailing zero byte.
std::string Gbk(const std::string& utf8);

}  // namespace catalog_test
}  // namespace _tamor_framework
