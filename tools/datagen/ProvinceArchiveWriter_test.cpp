/*
 * Builds a small region, writes its server tree, packs one province from that tree and checks the
 * resulting zip from the outside. The archive is read back through minizip, and the list inside it
 * through the data manager's own province reader, so writer and readers have to agree on names and
 * sizes. The tree must be on disk before the archive is made, because the archive's files are read
 * from there.
 */
#include "tools/datagen/ProvinceArchiveWriter.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <map>
#include <string>
#include <vector>

#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/DataPackageWriter.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace tamor_datagen;
namespace dm = navi_engine_data_manager;

// Every entry of a zip file with its bytes, read through minizip.
std::map<std::string, std::string> ReadZip(const std::string& path) {
    // A file that cannot be opened gives an empty map, and an entry that cannot be read ends the
    // walk with what was gathered so far.
    std::map<std::string, std::string> out;
    unzFile uf = unzOpen64(path.c_str());
    if (!uf) return out;
    for (int r = unzGoToFirstFile(uf); r == UNZ_OK; r = unzGoToNextFile(uf)) {
        char name[256];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        std::string data(static_cast<size_t>(info.uncompressed_size), '\0');
        if (unzOpenCurrentFile(uf) != UNZ_OK) break;
        if (!data.empty()) unzReadCurrentFile(uf, &data[0], static_cast<unsigned>(data.size()));
        // Once an entry's bytes have all been read, minizip compares their CRC here, so damaged
        // data fails at this call.
        EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << name;
        out[name] = data;
    }
    unzClose(uf);
    return out;
}

TEST(ProvinceArchiveWriter, OneProvinceWithItsListAndMapPackages) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_test::TempDir dir;
    RegionModel model;
    ASSERT_TRUE(GenerateRegion("tiny", 5, &model));
    DataPackages packages;
    std::string error;
    ASSERT_TRUE(WriteDataPackages(model, dir.file("srv"), &packages, &error)) << error;
    const ProvincePackage& pkg = packages.provinces.at(1);
    const std::string id = std::to_string(pkg.id);
    const std::string zip = dir.file(ProvinceArchiveName(pkg.id, 'l'));
    EXPECT_EQ(ProvinceArchiveName(pkg.id, 'l'), "TamorNavi_" + id + "_l.zip");
    ProvinceArchiveReport report;
    ASSERT_TRUE(WriteProvinceArchive(dir.file("srv"), pkg.id, 'l', zip, &report, &error)) << error;

    const auto entries = ReadZip(zip);
    // The map keeps one value per name, so equal counts also show that no entry name was stored
    // twice. Folder entries count on both sides.
    ASSERT_EQ(entries.size(), report.entries.size());
    EXPECT_EQ(report.entries.front(), "TamorNavi/");
    uint64_t unpacked = 0;
    for (const auto& [name, data] : entries) unpacked += data.size();
    EXPECT_EQ(unpacked, report.unpackedSize);

    // The list reads as a side-loaded province file and names every file of
    // the archive, the map packages under their ".dat_svc" names in vmp/l/.
    const std::string cfg = entries.at("TamorNavi/navi/" + id + "/" + id + ".cfg");
    // ReadProvinceFile takes a path, so the list goes from memory to a file of its own first.
    const std::string cfgPath = dir.file("p.cfg");
    FILE* f = std::fopen(cfgPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(cfg.data(), 1, cfg.size(), f);
    std::fclose(f);
    dm::CNaviEngineUtilManager util;
    dm::_NE_DM_ProvinceInfo_t province;
    _tamor_vi::CVString path;
    _tamor_vi::CVCMMap::Utf8ToString(path, reinterpret_cast<const unsigned char*>(cfgPath.data()),
                                     static_cast<int>(cfgPath.size()));
    ASSERT_EQ(util.ReadProvinceFile(path, &province), dm::NE_DM_Cfg_Complete);
    // The archive leaves type-9 files out, so the counts agree only for a package that has none.
    EXPECT_EQ(province.baseCount, static_cast<int>(pkg.baseFiles.size()));
    int maps = 0;
    for (int i = 0; i < province.baseCount; ++i) {
        const dm::_NE_DM_FileInfo_t& r = province.baseFiles[i];
        const bool map = r.type == 4 || r.type == 8;
        const std::string entry = (map ? "TamorNavi/vmp/l/" : "TamorNavi/navi/" + id + "/") + r.fileName;
        ASSERT_TRUE(entries.count(entry)) << entry;
        EXPECT_EQ(entries.at(entry).size(), r.unTotalSize) << entry;
        if (map) {
            ++maps;
            EXPECT_EQ(std::string(r.fileName).substr(std::string(r.fileName).size() - 8), ".dat_svc");
        }
    }
    // The records in the loop above are references into province.baseFiles, so the release has to
    // come after it.
    dm::FreeProvinceFiles(&province);
    // Without this a package with no map files would pass the loop unnoticed.
    EXPECT_GT(maps, 0);
    EXPECT_EQ(maps, report.mapPackages);

    EXPECT_FALSE(WriteProvinceArchive(dir.file("srv"), 36, 'h', dir.file("x.zip"), nullptr, &error));
    EXPECT_NE(error.find("no package of province 36"), std::string::npos) << error;
    // A density other than h or l is refused before the packages are read.
    EXPECT_FALSE(WriteProvinceArchive(dir.file("srv"), pkg.id, 'x', dir.file("x.zip"), nullptr, &error));
}

}  // namespace
