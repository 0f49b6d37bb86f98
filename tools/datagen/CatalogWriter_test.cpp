/*
 * Builds regions, catalogues, service copies and package headers with the generator and checks
 * them against independent readings: the C library's iconv for GBK, a separately computed MD5 for
 * digests, and a byte reader at fixed offsets for header fields. Each test makes its own model and
 * temporary folder, so no state passes between them. The checks go from the record tree in memory
 * to the files written from it, then to the downloaded copies, and last to the package header with
 * its index.
 */
#include "tools/datagen/CatalogWriter.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/MapPackageShell.h"
#include "vi/com/util/ByteLayout.h"

namespace {

using namespace tamor_datagen;
using ByteVec = std::vector<unsigned char>;

// What the C library's converter makes of GBK bytes, as UTF-8.
std::string IconvFromGbk(const std::string& gbk) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
    // Two GBK bytes become at most three in UTF-8, so three times the input plus a margin always
    // has room and one call is enough.
    std::string out(gbk.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size(), outLeft = out.size();
    char* o = &out[0];
    // iconv moves the pointers and lowers both counts as it goes, so what is left in outLeft
    // afterwards tells how much of the buffer was filled.
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // A failed conversion comes back as a marker text, so the caller's comparison fails with a
    // readable value.
    if (rc == static_cast<size_t>(-1)) return "<not GBK>";
    out.resize(out.size() - outLeft);
    return out;
}

// Shared edges count as inside, since a province's box may end exactly where its outermost city
// does.
bool Inside(const CatalogRecord& in, const CatalogRecord& out) {
    return in.left >= out.left && in.right <= out.right && in.bottom >= out.bottom && in.top <= out.top;
}

// At most 63 characters of lower-case letters, digits, underscore and hyphen; an empty name passes
// too.
bool IsPackageName(const std::string& s) {
    if (s.size() > 63) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

TEST(CatalogWriter, TheCatalogueOfARegion) {
    for (const char* size : {"tiny", "city"}) {
        RegionModel model;
        ASSERT_TRUE(GenerateRegion(size, 7, &model));
        Catalog c;
        std::string err;
        ASSERT_TRUE(BuildCatalog(model, &c, &err)) << err;
        const CatalogRecord& country = c.country;
        EXPECT_EQ(country.id, 1);
        EXPECT_EQ(country.cls, 0);
        EXPECT_EQ(country.level, 5);
        EXPECT_EQ(country.spelling, kOverviewPackageName);
        // Stops the test on a mismatch, because the loop below uses one index for both the
        // provinces and the model's districts.
        ASSERT_EQ(country.children.size(), model.districts.size());
        std::set<int> ids = {country.id};
        // Starts with the overview package's name, so a city that took the same name would be
        // caught as a duplicate.
        std::set<std::string> spellings = {country.spelling};
        for (std::size_t p = 0; p < country.children.size(); ++p) {
            const CatalogRecord& province = country.children[p];
            const ModelDistrict& d = model.districts[p];
            EXPECT_EQ(province.cls, 1);
            EXPECT_EQ(province.level, 9);
            EXPECT_EQ(province.id, ProvinceCatalogId(d.number));
            EXPECT_EQ(province.spelling, d.code);
            EXPECT_TRUE(ids.insert(province.id).second);
            EXPECT_TRUE(Inside(province, country));
            int band = 0;
            for (const CatalogRecord& city : province.children) {
                // The band counts up with the position in the list, so this pins the order of the
                // cities as well as their ids.
                EXPECT_EQ(city.id, AreaCityId(d.number, band++)) << "the data packages' city ids";
                EXPECT_TRUE(ids.insert(city.id).second) << city.id;
                EXPECT_EQ(city.cls, 2);
                EXPECT_EQ(city.level, 12);
                EXPECT_TRUE(Inside(city, province)) << city.name;
                EXPECT_LT(city.left, city.right);
                EXPECT_LT(city.bottom, city.top);
                // Half the width is rounded down: a box from 10 to 15 has its centre at 12.
                EXPECT_EQ(city.x, city.left + (city.right - city.left) / 2);
                EXPECT_EQ(city.its, p == 0 ? 3 : 0);
                EXPECT_EQ(city.dom, p == 0 ? 1 : 0);
                EXPECT_TRUE(IsPackageName(city.spelling)) << city.spelling;
                EXPECT_TRUE(spellings.insert(city.spelling).second) << "a package name twice: " << city.spelling;
                // The initials are the first letters of the syllables (a
                // name is two syllables and 市).
                ASSERT_EQ(city.initials.size(), 2u) << city.name;
                EXPECT_EQ(city.initials[0], city.spelling[0]);
                // The character takes three bytes in UTF-8, hence the last three bytes of the
                // name.
                EXPECT_EQ(city.name.substr(city.name.size() - 3), "市");
            }
            ASSERT_FALSE(province.children.empty());
            EXPECT_EQ(c.hotCities[p].id, province.children.front().id);
        }
        EXPECT_EQ(c.hotCities.size(), model.districts.size());
    }
}

TEST(CatalogWriter, FilesAsTheCatalogueReadsThem) {
    RegionModel model;
    ASSERT_TRUE(GenerateRegion("tiny", 7, &model));
    Catalog c;
    std::string err;
    ASSERT_TRUE(BuildCatalog(model, &c, &err)) << err;
    std::map<int, int> sizes = {{c.country.children[0].children[0].id, 12345}};
    SetCatalogPackageSizes(&c, sizes);
    // The hot list holds its own copies of the city records, so the size has to reach the copy as
    // well as the tree.
    EXPECT_EQ(c.hotCities[0].size, 12345);
    tamor_test::TempDir dir;
    ASSERT_TRUE(WriteCatalogFiles(c, dir.file("cfg"), &err)) << err;

    // GBK with exactly one trailing zero byte, as iconv reads it.
    for (const auto& file : {std::make_pair(std::string(kDirectoryFileName), DirectoryJson({c.country})),
                             std::make_pair(std::string(kHotcityFileName), DirectoryJson(c.hotCities)),
                             std::make_pair(std::string(kVersionFileName), VersionText(1))}) {
        const std::string bytes = tamor_test::ReadFileText(dir.file("cfg/" + file.first));
        // The check two lines down reads the last byte but one, so shorter content must end the
        // test here.
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.back(), '\0') << file.first;
        EXPECT_NE(bytes[bytes.size() - 2], '\0') << file.first;
        // The trailing zero is cut off first; iconv would carry it over as a character and the
        // texts would differ.
        EXPECT_EQ(IconvFromGbk(bytes.substr(0, bytes.size() - 1)), file.second) << file.first;
    }
    const std::string directory = DirectoryJson({c.country});
    EXPECT_NE(directory.find("\"n\":\"北京市\",\"p\":\"bj\""), std::string::npos);
    EXPECT_NE(directory.find("\"s\":12345"), std::string::npos);
    // The first and last match are the same place, so only the one city named in the map got this
    // size.
    EXPECT_EQ(directory.find("\"s\":12345"), directory.rfind("\"s\":12345"));
    // The street-view areas are UTF-8, without a zero byte.
    EXPECT_EQ(tamor_test::ReadFileText(dir.file("cfg/" + std::string(kStreetFileName))), StreetJson(c.hotCities));
    EXPECT_EQ(VersionText(2).substr(0, 21), "{\"d\":2,\"bak\":2,\"lab\":");

    ByteVec out;
    EXPECT_FALSE(GbkFileBytes("\xF0\x9F\x98\x80", &out)) << "no GBK form";
    ASSERT_TRUE(GbkFileBytes("淺", &out));  // a GBK trail byte 0x5C
    // Two bytes for the character and the trailing zero. The trail byte 0x5C equals an ASCII
    // backslash, which code going byte by byte could take for an escape.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], 0x5C);
    EXPECT_EQ(IconvFromGbk(std::string(out.begin(), out.end() - 1)), "淺");
}

TEST(CatalogWriter, ServiceCopiesAndReplies) {
    tamor_test::TempDir dir;
    const ByteVec data = tamor_test::PatternBytes(300, 99);
    const ByteVec style = StyleServiceCopy(data, 103, DigestForm::Right);
    // 32 digest digits, 32 zero bytes and 300 bytes of data.
    ASSERT_EQ(style.size(), 364u);
    ByteVec styleData(style.begin() + 64, style.end());
    // The digest is compared with the data taken from the copy, not with the input, because the
    // type number has been written into it.
    EXPECT_EQ(std::string(style.begin(), style.begin() + 32), tamor_test::Md5sum(dir, styleData));
    // Offset 68 is the 64 bytes in front plus offset 4 within the style data.
    EXPECT_EQ(_tamor_vi::CVByteReader(style.data(), style.size()).U32At(68), 103u);
    const ByteVec upper = StyleServiceCopy(data, 103, DigestForm::UpperCase);
    std::string hex(upper.begin(), upper.begin() + 32), lower = hex;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower, tamor_test::Md5sum(dir, styleData));
    EXPECT_NE(hex, lower);
    EXPECT_NE(ByteVec(StyleServiceCopy(data, 103, DigestForm::Wrong)), style);

    // The resource pack: the body whole up to 1,048,576 bytes, else its
    // three samples.
    for (std::size_t n : {std::size_t(5000), std::size_t(1048577)}) {
        const ByteVec body = tamor_test::PatternBytes(n, 99);
        const ByteVec pack = ResPackServiceCopy(body, 1, DigestForm::Right);
        // The front part is 6 + 4 + 4 + 32 = 46 bytes, which puts the header word at 6 and the
        // digest at 14.
        ASSERT_EQ(pack.size(), n + 46);
        EXPECT_EQ(_tamor_vi::CVByteReader(pack.data(), pack.size()).U32At(6), 1u);
        // The second size is one byte over the limit, so it takes the sampled path; the samples
        // are counted from byte 46, where the body begins.
        const ByteVec hashed = n <= 1048576 ? body : tamor_test::ThreeSamples(pack, 46);
        EXPECT_EQ(std::string(pack.begin() + 14, pack.begin() + 46), tamor_test::Md5sum(dir, hashed)) << n;
    }
    EXPECT_EQ(ConfigVersionReply(3, 5, 2), "{\"result\":{\"error\":0},\"content\":{\"cver\":3,\"rver\":5,\"ssd\":2}}");
}

TEST(MapPackageShell, HeaderFieldsAndCheckText) {
    tamor_test::TempDir dir;
    for (int format : {1000, 2000}) {
        MapPackageHeader h;
        h.cityId = 131;
        h.format = format;
        h.dataVersion = 20230601;
        h.extra[0] = 7;
        h.cityMinX = 1;
        h.cityMinY = 2;
        h.cityMaxX = 3;
        h.cityMaxY = 4;
        h.gridMinX = 5;
        h.gridMinY = 6;
        h.gridMaxX = 7;
        h.gridMaxY = 8;
        h.lowLevel = 3;
        h.highLevel = 17;
        h.entries = {{300, 16, 4}, {400, 12, 5}, {500, 8, 6}};
        // The checked part is the body plus 224 header bytes, so the last two sizes give
        // 1,048,576, still hashed whole, and 1,048,577, the first that is sampled.
        for (std::size_t body : {std::size_t(1000), std::size_t(1048576 - 224), std::size_t(1048576 - 223)}) {
            ByteVec file;
            std::string err;
            ASSERT_TRUE(WriteMapPackageShell(h, tamor_test::PatternBytes(body, 99), &file, &err)) << err;
            ASSERT_EQ(file.size(), 256 + body);
            _tamor_vi::CVByteReader r(file.data(), file.size());
            // Format 2000 has 12 more bytes from offset 64, starting with extra[0], and they push
            // all later fields back.
            const std::size_t s = format == 1000 ? 64 : 76;
            EXPECT_EQ(r.U32At(52), 131u);
            EXPECT_EQ(r.U32At(56), static_cast<uint32_t>(format));
            EXPECT_EQ(r.U32At(60), 20230601u);
            if (format == 2000) {
                EXPECT_EQ(r.U32At(64), 7u);
            }
            // Reads up to the first zero byte, so the text must be terminated inside its field.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + s)), "TAMOR");
            // The eight bounds were given the values 1 to 8 and lie in that order from s + 32 to s
            // + 60; checking the first and last fixes both ends.
            EXPECT_EQ(r.U32At(s + 32), 1u);
            EXPECT_EQ(r.U32At(s + 60), 8u);
            EXPECT_EQ(r.U16At(s + 64), 3u);
            EXPECT_EQ(r.U16At(s + 66), 17u);
            EXPECT_EQ(r.U32At(s + 68), 3u);
            // Entries begin at s + 72 and take 8 bytes each, so the second starts at s + 80, with
            // its 16-bit fields 4 and 6 bytes further on.
            EXPECT_EQ(r.U32At(s + 72 + 8), 400u);
            EXPECT_EQ(r.U16At(s + 72 + 12), 12u);
            EXPECT_EQ(r.U16At(s + 72 + 14), 5u);
            // The check text: the rest from byte 32 whole up to 1,048,576
            // bytes, else its three samples.
            const std::size_t rest = file.size() - 32;
            const ByteVec hashed =
                rest <= 1048576 ? ByteVec(file.begin() + 32, file.end()) : tamor_test::ThreeSamples(file, 32);
            EXPECT_EQ(std::string(file.begin(), file.begin() + 32), tamor_test::Md5sum(dir, hashed))
                << format << " " << body;
        }
        // Room for 15 entries with format 1000, 13 with 2000.
        const std::size_t room = format == 1000 ? 15 : 13;
        // The header ends at byte 256: (256 - 64 - 72) / 8 gives 15 entries, and (256 - 76 - 72) /
        // 8 gives 13 with 4 bytes over.
        h.entries.assign(room, MapPackageIndexEntry());
        ByteVec file;
        std::string err;
        EXPECT_TRUE(WriteMapPackageShell(h, {}, &file, &err)) << err;
        h.entries.push_back(MapPackageIndexEntry());
        EXPECT_FALSE(WriteMapPackageShell(h, {}, &file, &err));
        EXPECT_FALSE(err.empty());
    }
    MapPackageHeader odd;
    odd.format = 1500;
    ByteVec file;
    // An unknown format must be refused even when the caller passes no place for the reason.
    EXPECT_FALSE(WriteMapPackageShell(odd, {}, &file, nullptr));
}

}  // namespace
