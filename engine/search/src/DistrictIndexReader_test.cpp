// The district tree read from a small "district.dat" written by the data
// generator's writer: the top district and its children, look-up by name
// within a province, the walks up to the province and the city, the path
// names that prefix addresses; and the file cut short or damaged byte by
// byte, which gives failures only.
#include "engine/search/src/DistrictIndexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/search/src/SearchTestSupport.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/SearchFileWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"

using namespace navi_engine_search;
using tamor_datagen::SearchDistrict;

namespace {

_tamor_vi::CVString Path(const std::string& utf8) { return tamor_test::Utf8String(utf8); }

SearchDistrict D(uint16_t id, uint16_t parent, int level, const std::string& name, std::vector<uint16_t> children) {
    SearchDistrict d;
    d.id = id;
    d.parent = parent;
    d.level = level;
    d.name = name;
    d.center = tamor_datagen::Pt{11500000 + id, 3900000 + id};
    d.children = std::move(children);
    return d;
}

// Two ASCII names whose Hash131 agree in the low 16 bits (the name map's
// key).
std::pair<std::string, std::string> SameHashNames() {
    std::map<unsigned, std::string> seen;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            for (char c = 'a'; c <= 'z'; ++c)
                for (char d = 'a'; d <= 'z'; ++d) {
                    const std::string s{a, b, c, d};
                    const unsigned h = SEUtil::Hash131(s.c_str()) & 0xFFFF;
                    auto it = seen.find(h);
                    if (it != seen.end()) return {it->second, s};
                    seen[h] = s;
                }
    return {};
}

// The top district; province 3 with two cities, the first with a county
// and a street under it; province 14 with one city, named so that its
// name's hash is another name's.
class DistrictTree : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        names_ = SameHashNames();
        ASSERT_FALSE(names_.first.empty());
        tree_ = {
            D(1, 0, 1, "全国", {3, 14}),        D(3, 1, 2, "北京市", {101, 102}),  D(101, 3, 3, "东城市", {1011}),
            D(1011, 101, 4, "东华区", {10111}), D(10111, 1011, 5, "东华街道", {}), D(102, 3, 3, "西城市", {}),
            D(14, 1, 2, "天津市", {201}),       D(201, 14, 3, names_.first, {}),
        };
        std::vector<unsigned char> bytes;
        std::string err;
        ASSERT_TRUE(tamor_datagen::BuildDistrictFile(tree_, "test-1", &bytes, &err)) << err;
        bytes_ = bytes;
        path_ = dir_.file("district.dat");
        tamor_test::WriteFileBytes(path_, bytes_);
        ASSERT_EQ(reader_.Load(Path(path_)), 1);
    }

    std::string Name(unsigned short id) {
        DistrictInfo info{};
        if (!reader_.GetDistrictInfo(id, &info, 1)) return "-";
        return tamor_test::StringUtf8(_tamor_vi::CVString(info.name));
    }

    tamor_test::TempDir dir_;
    std::pair<std::string, std::string> names_;
    std::vector<SearchDistrict> tree_;
    std::vector<unsigned char> bytes_;
    std::string path_;
    DistrictIndexReader reader_;
};

TEST_F(DistrictTree, TopDistrictAndItsChildren) {
    DistrictInfo top{};
    ASSERT_EQ(reader_.GetTopDistrictInfo(&top, 1), 1);
    EXPECT_EQ(top.id, 1);
    EXPECT_EQ(top.level, 1);
    EXPECT_EQ(top.childCount, 2);
    EXPECT_EQ(top.x, 11500001);
    EXPECT_EQ(Name(1), "全国");
    // Without data only id, parent and level.
    DistrictInfo bare{};
    ASSERT_EQ(reader_.GetDistrictInfo(101, &bare, 0), 1);
    EXPECT_EQ(bare.parentId, 3);
    EXPECT_EQ(bare.level, 3);
    EXPECT_EQ(bare.childCount, 0);
    EXPECT_EQ(bare.name[0], 0);

    _tamor_vi::CVArray<DistrictInfo, DistrictInfo&> children;
    ASSERT_EQ(reader_.GetChildren(3, children, 1), 1);
    ASSERT_EQ(children.GetSize(), 2);
    EXPECT_EQ(children[0].id, 101);  // stored order
    EXPECT_EQ(children[1].id, 102);
    EXPECT_EQ(children[0].childCount, 1);
    EXPECT_EQ(reader_.GetChildren(999, children, 1), 0);
    EXPECT_EQ(reader_.GetCount(), tree_.size());
    EXPECT_EQ(Name(10111), "东华街道");
}

TEST_F(DistrictTree, FindByNameStaysInTheProvince) {
    const std::string gbk = tamor_datagen::GbkOf("东华区");
    DistrictInfo out{};
    ASSERT_EQ(reader_.FindByName(10111, gbk.c_str(), &out), 1);
    EXPECT_EQ(out.id, 1011);
    EXPECT_EQ(out.childCount, 1);
    // The same name asked from the other province.
    EXPECT_EQ(reader_.FindByName(201, gbk.c_str(), &out), 0);
    // District 201's name from province 3: its hash is there, the district
    // is not.
    EXPECT_EQ(reader_.FindByName(101, names_.first.c_str(), &out), 0);
    EXPECT_EQ(reader_.FindByName(14, names_.first.c_str(), &out), 1);
    EXPECT_EQ(out.id, 201);
    // Another name with the same hash in the right province.
    EXPECT_EQ(reader_.FindByName(14, names_.second.c_str(), &out), 0);
}

TEST_F(DistrictTree, WalksUpTheTree) {
    // id, province, city
    const struct {
        unsigned short id, province, city;
    } cases[] = {
        {10111, 3, 101}, {1011, 3, 101}, {101, 3, 101}, {3, 3, 3}, {1, 1, 1}, {201, 14, 201}, {999, 999, 999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader_.GetProvinceId(c.id), c.province) << c.id;
        EXPECT_EQ(reader_.GetCityId(c.id), c.city) << c.id;
    }
    // ancestor, id, under
    const struct {
        unsigned short ancestor, id;
        int under;
    } under[] = {
        {3, 10111, 1}, {101, 10111, 1}, {1, 10111, 1}, {14, 10111, 0}, {102, 10111, 0}, {1, 1, 0}, {3, 999, 0},
    };
    for (const auto& c : under) EXPECT_EQ(reader_.IsUnder(c.ancestor, c.id), c.under) << c.ancestor << " " << c.id;
}

TEST_F(DistrictTree, PathNamesFromTheCityDown) {
    char out[128];
    ASSERT_EQ(reader_.GetPathName(10111, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), tamor_datagen::GbkOf("东城市东华区东华街道"));
    ASSERT_EQ(reader_.GetPathName(101, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), tamor_datagen::GbkOf("东城市"));
    // A province has no name at level 3 or deeper; nor has the top.
    EXPECT_EQ(reader_.GetPathName(3, out, sizeof out), 0);
    EXPECT_EQ(reader_.GetPathName(1, out, sizeof out), 0);
    // The text and its zero must fit.
    const std::size_t len = tamor_datagen::GbkOf("东城市东华区").size();
    EXPECT_EQ(reader_.GetPathName(1011, out, static_cast<int>(len)), 0);
    EXPECT_EQ(reader_.GetPathName(1011, out, static_cast<int>(len + 1)), 1);
}

TEST_F(DistrictTree, MemoryAndRelease) {
    // 13 bytes per district, 28 per distinct name hash, 56.
    EXPECT_EQ(reader_.GetMemSize(), 13u * 8 + 28u * 8 + 56);
    reader_.UnInit();
    EXPECT_EQ(reader_.IsReady(), 0);
    DistrictInfo info{};
    EXPECT_EQ(reader_.GetDistrictInfo(1, &info, 1), 0);
    EXPECT_EQ(reader_.Init(Path(dir_.path() + "/0/"), 0), 0);  // no ../pub/district.dat there
    std::filesystem::create_directories(dir_.path() + "/pub");
    tamor_test::WriteFileBytes(dir_.path() + "/pub/district.dat", bytes_);
    EXPECT_EQ(reader_.Init(Path(dir_.path() + "/0/"), 0), 1);
    EXPECT_EQ(reader_.GetTopDistrictInfo(&info, 1), 1);
}

// Every question the readers ask of the tree, on whatever the file holds.
void AskEverything(DistrictIndexReader& r) {
    DistrictInfo info{};
    char path[128];
    _tamor_vi::CVArray<DistrictInfo, DistrictInfo&> children;
    for (unsigned short id : {1, 3, 14, 101, 102, 201, 1011, 10111, 0, 65535}) {
        r.GetDistrictInfo(id, &info, 1);
        r.GetChildren(id, children, 1);
        r.GetProvinceId(id);
        r.GetCityId(id);
        r.IsUnder(3, id);
        r.GetPathName(id, path, sizeof path);
        r.FindByName(id, "abc", &info);
    }
    r.GetMemSize();
}

TEST_F(DistrictTree, CutOrDamagedFilesGiveFailuresOnly) {
    tamor_test::LogCapture quiet;
    for (std::size_t size = 0; size < bytes_.size(); ++size) {
        tamor_test::WriteFileBytes(path_, std::vector<unsigned char>(bytes_.begin(), bytes_.begin() + size));
        DistrictIndexReader r;
        // Any cut: a record lies (at least in part) past the end.
        EXPECT_EQ(r.Load(Path(path_)), 0) << size;
        AskEverything(r);
    }
    for (std::size_t at = 0; at < bytes_.size(); ++at) {
        for (unsigned char flip : {0xFF, 0x01}) {
            std::vector<unsigned char> damaged = bytes_;
            damaged[at] ^= flip;
            tamor_test::WriteFileBytes(path_, damaged);
            DistrictIndexReader r;
            r.Load(Path(path_));
            AskEverything(r);
        }
    }
}

// A record damaged inside the file would lose its district's name (and the
// city and county of every address under it) without a word: the file is
// refused at once, naming it and the district.
TEST_F(DistrictTree, DamagedRecordsRefusedAtLoad) {
    tamor_test::LogCapture quiet;
    // Where the records of 西城市 (district 102, index entry 4 in id order)
    // and 东华区 (district 1011, entry 6) lie, from the index's layout: the
    // record offset's low 14 bits in bits 18-31 of the u32 at byte 8 of an
    // entry, its high 8 bits at byte 12. A record's name begins at its byte
    // 13, its child list at byte 13 plus the offset in its byte 12.
    auto recordAt = [&](std::size_t entry) {
        const unsigned char* e = bytes_.data() + kDistrictFileHeaderSize + kDistrictIndexEntrySize * entry;
        const uint32_t packed = e[8] | (e[9] << 8) | (e[10] << 16) | (static_cast<uint32_t>(e[11]) << 24);
        return static_cast<long>((static_cast<uint32_t>(e[12]) << 14) | (packed >> 18));
    };
    const long nameAt = recordAt(4) + 13;
    ASSERT_EQ(std::string(bytes_.begin() + nameAt, bytes_.begin() + nameAt + 6), tamor_datagen::GbkOf("西城市"));
    const long childAt = recordAt(6) + 13 + bytes_[static_cast<std::size_t>(recordAt(6) + 12)];
    ASSERT_EQ(bytes_[static_cast<std::size_t>(childAt)] | (bytes_[static_cast<std::size_t>(childAt) + 1] << 8), 10111);
    struct Case {
        const char* what;
        long at;
        std::size_t run;  // bytes set to 0xFF (0: the byte's low bit flipped)
        int district;
    };
    // what; where; run; the district named
    const Case cases[] = {
        {"a name's byte flipped", nameAt + 1, 0, 102},
        {"a name overwritten", nameAt, 4, 102},
        {"a child id flipped", childAt + 1, 0, 1011},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> b = bytes_;
        if (c.run)
            std::fill(b.begin() + c.at, b.begin() + c.at + static_cast<long>(c.run), 0xFF);
        else
            b[static_cast<std::size_t>(c.at)] ^= 0x01;
        tamor_test::WriteFileBytes(path_, b);
        DistrictIndexReader r;
        EXPECT_EQ(r.Load(Path(path_)), 0) << c.what;
        const std::string why = _tamor_vi::VLastFailure().message;
        EXPECT_EQ(why.rfind(path_ + ": the record of district " + std::to_string(c.district) + " at ", 0), 0u)
            << c.what << ": " << why;
    }
}

}  // namespace
