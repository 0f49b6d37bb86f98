// The catalogue tests' folder and files (QVDCTestFiles.h).
#include "framework/mapdata/catalog/QVDCTestFiles.h"

#include <filesystem>
#include <vector>

#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace _tamor_framework {
namespace catalog_test {

CatalogFolder::CatalogFolder() : m_dir(new tamor_test::TempDir) {}

// Both this and the constructor are defined here because the header only declares TempDir:
// deleting it through the unique_ptr needs the complete type.
CatalogFolder::~CatalogFolder() {}

// gtest builds a new fixture for each test, so this runs before each test body and each test has a
// folder of its own.
void CatalogFolder::SetUp() { _tamor_vi::CVCMMap::LoadCodePageTables(); }

const std::string& CatalogFolder::Root() const { return m_dir->path(); }

_tamor_vi::CVString CatalogFolder::Folder() const { return _tamor_vi::CVString((m_dir->path() + "/").c_str()); }

std::string CatalogFolder::Path(const std::string& name) const { return m_dir->file(name); }

bool CatalogFolder::Exists(const std::string& name) const { return std::filesystem::exists(m_dir->file(name)); }

void CatalogFolder::WriteGbk(const std::string& name, const std::string& utf8) const {
    std::vector<unsigned char> bytes;
    // On failure the assertion returns from this function only: the file is not written and the
    // calling test goes on.
    ASSERT_TRUE(tamor_datagen::GbkFileBytes(utf8, &bytes)) << utf8;
    tamor_test::WriteFileBytes(m_dir->file(name), bytes);
}

std::string CatalogFolder::Content(const std::string& name) const {
    return tamor_test::ReadFileText(m_dir->file(name));
}

std::string Gbk(const std::string& utf8) {
    std::vector<unsigned char> bytes;
    tamor_datagen::GbkFileBytes(utf8, &bytes);
    // Built from the range, the string keeps the zero bytes that a C-string constructor would stop
    // at.
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace catalog_test
}  // namespace _tamor_framework
