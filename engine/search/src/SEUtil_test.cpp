// The search helpers: hashes against the formula written out, GBK
// conversions against iconv, text fields that always end in a zero, exact
// reads; the search records' sizes and the district id rules.
#include "vi/com/datafile/SEUtil.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/search/src/PoiTelephone.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SearchRecords.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

using namespace navi_engine_search;
using _tamor_vi::CVString;

namespace {

class SEUtilTest : public testing::Test {
protected:
    // The GBK conversions work from these tables, and a fatal failure here keeps the test body
    // from running without them.
    void SetUp() override { ASSERT_EQ(_tamor_vi::CVCMMap::LoadCodePageTables(), 1); }
};

// The C library's converter, independent of the engine's tables.
std::string Iconv(const std::string& in, const char* to, const char* from) {
    // An unknown encoding pair gives an empty string, so a comparison with real converted text
    // then fails instead of passing unnoticed.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    // Four bytes of output per input byte leave room for every conversion asked for here; UTF-8 to
    // UTF-16, for one, at most doubles the length.
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // iconv moves dst forward and lowers outLeft as it writes, so the bytes produced are the
    // buffer size less what is left, which the resize below keeps.
    iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::u16string Units(const unsigned short* s) {
    std::u16string u;
    while (*s) u += static_cast<char16_t>(*s++);
    return u;
}

std::u16string Utf16(const std::string& utf8) {
    // Naming the byte order keeps iconv from putting a byte-order mark in front, which would show
    // up as an extra first unit. The loop then joins each pair of bytes, low byte first.
    std::string b = Iconv(utf8, "UTF-16LE", "UTF-8");
    std::u16string u;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        u += static_cast<char16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
    return u;
}

// Unsigned arithmetic wraps modulo 2^32 as the hashes do, and the unsigned loop variable counts
// 0xFF as 255, not -1. The full 32 bits come back; the caller masks them to the width of each
// hash.
uint32_t Formula(const std::string& s, uint32_t m) {
    uint32_t h = 0;
    for (unsigned char c : s) h = h * m + c;
    return h;
}

}  // namespace

TEST_F(SEUtilTest, HashesFollowTheirFormula) {
    EXPECT_EQ(SEUtil::Hash16("ab"), 12805);  // 97 * 131 + 98
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(SEUtil::Hash131(empty), 0u);
        EXPECT_EQ(SEUtil::Hash13131(empty), 0u);
        EXPECT_EQ(SEUtil::Hash16(empty), 0);
    }
    // Long texts wrap around; bytes above 0x7F count unsigned.
    const std::string gbk = Iconv("长林市人民路汇佳便利店加油站", "GBK", "UTF-8");
    // The 200 bytes of 0xFF cover both rules at once: the sum overflows 32 bits many times, and a
    // signed char would give another value.
    for (const std::string& s : {std::string("ab"), gbk, std::string(200, '\xFF')}) {
        EXPECT_EQ(SEUtil::Hash131(s.c_str()), Formula(s, 131) & 0x7FFFFFFF) << s;
        EXPECT_EQ(SEUtil::Hash13131(s.c_str()), Formula(s, 13131) & 0x7FFFFFFF) << s;
        EXPECT_EQ(SEUtil::Hash16(s.c_str()), Formula(s, 131) & 0xFFFF) << s;
    }
}

TEST_F(SEUtilTest, GbkConversionsMatchIconv) {
    const std::string utf8 = "汇佳人民路店ABC";
    const std::string gbk = Iconv(utf8, "GBK", "UTF-8");
    unsigned short wide[64];
    // Six Chinese characters and three letters make 9 units, though the GBK text has 6 * 2 + 3 =
    // 15 bytes; the ending zero is not counted.
    EXPECT_EQ(SEUtil::GbkToWide(gbk.c_str(), wide, 64), 9);
    EXPECT_EQ(Units(wide), Utf16(utf8));

    CVString s(wide);
    char* copy = SEUtil::StringToGbk(s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), gbk);
    // The copy comes from the engine allocator, so it has to go back through VFREE, not free or
    // delete.
    VFREE(copy);
    // Empty text gives null, not an allocated empty string, so callers must check before they use
    // the copy.
    EXPECT_EQ(SEUtil::StringToGbk(CVString()), nullptr);

    char buf[64];
    EXPECT_EQ(SEUtil::StringToGbkBuffer(s, buf, sizeof buf), static_cast<int>(gbk.size()));
    EXPECT_EQ(std::string(buf), gbk);

    // Filling the buffer first means the zero that ends the text must come from the conversion,
    // not from the call before.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(SEUtil::Utf8ToGbk(utf8.c_str(), buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), gbk);
}

TEST_F(SEUtilTest, TextIsCutOnACharacterAndEndsInAZero) {
    // A 40-character name arrives as its first 31 characters and a zero.
    std::string name;
    for (int i = 0; i < 40; ++i) name += "汇";
    const std::string gbk = Iconv(name, "GBK", "UTF-8");
    _NE_Search_POIInfo_t poi;
    // A recognisable fill shows a write past the name: the first unit of the alias still reads
    // 0x5555 only if it was left alone.
    std::memset(&poi, 0x55, sizeof poi);
    EXPECT_EQ(SEUtil::GbkToWide(gbk.c_str(), poi.strName.usName, kNESearchPoiNameUnits), 31);
    EXPECT_EQ(poi.strName.usName[31], 0);
    EXPECT_EQ(Units(poi.strName.usName), Utf16(name).substr(0, 31));
    EXPECT_EQ(poi.strAliasName.usName[0], 0x5555);  // nothing written past the field

    // GBK into 8 bytes: three double-byte characters and a zero, never half a character.
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Three characters take bytes 0 to 5 and the zero byte 6. Byte 7 stays unused, since a fourth
    // character would need two bytes besides the zero.
    EXPECT_EQ(SEUtil::StringToGbkBuffer(CVString(gbk.c_str()), buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf), gbk.substr(0, 6));
    // Room for the zero only, or none at all.
    EXPECT_EQ(SEUtil::StringToGbkBuffer(CVString(gbk.c_str()), buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
    // Starts non-zero, so the zero found after the call with max 1 must have been written by it.
    // With max 0 not even the zero has room, and the count is still 0.
    unsigned short one[1] = {0x55};
    EXPECT_EQ(SEUtil::GbkToWide(gbk.c_str(), one, 1), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(SEUtil::GbkToWide(gbk.c_str(), one, 0), 0);
    EXPECT_EQ(SEUtil::GbkToWide(nullptr, one, 1), 0);
}

TEST_F(SEUtilTest, Utf8ToGbkLeavesTheBufferWhenTheResultDoesNotFit) {
    char buf[6];
    std::memset(buf, 'x', sizeof buf);
    // The message goes to standard output, so capturing has to start before the call that logs it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SEUtil::Utf8ToGbk("人民路", buf, 6), 0);  // 6 bytes and a zero
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Output string too long: 人民路"), std::string::npos) << log;
    EXPECT_EQ(std::string(buf, 6), "xxxxxx");
    // One byte more than above: 6 bytes of text and the zero fill it exactly, which pins the limit
    // between 6 and 7.
    char fits[7];
    EXPECT_EQ(SEUtil::Utf8ToGbk("人民路", fits, 7), 1);
    EXPECT_EQ(std::string(fits), Iconv("人民路", "GBK", "UTF-8"));
    // Empty text counts as a success here and needs one byte for its zero, whereas StringToGbk
    // answers null for it.
    EXPECT_EQ(SEUtil::Utf8ToGbk("", fits, 1), 1);
    EXPECT_EQ(fits[0], 0);
}

TEST_F(SEUtilTest, MakeInt64AndReadExactly) {
    EXPECT_EQ(SEUtil::MakeInt64(1, 2), 0x100000002ull);
    // Each half is taken as its 32-bit pattern: -1 becomes 0xFFFFFFFF in the high word and -2
    // becomes 0xFFFFFFFE in the low word.
    EXPECT_EQ(SEUtil::MakeInt64(-1, -2), 0xFFFFFFFFFFFFFFFEull);

    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("f"), "0123456789");
    _tamor_vi::CVFile f;
    ASSERT_EQ(f.Open(CVString(dir.file("f").c_str()), _tamor_vi::CVFile::kRead), 1);
    char buf[16];
    // Reading moves the file position on, so the order of these calls matters: after 4 of the 10
    // bytes, a request for 7 must fail.
    EXPECT_TRUE(SEUtil::ReadExactly(buf, 4, &f));
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_FALSE(SEUtil::ReadExactly(buf, 7, &f));  // six bytes are left
    EXPECT_FALSE(SEUtil::ReadExactly(buf, 1, nullptr));
    EXPECT_FALSE(SEUtil::ReadExactly(buf, -1, &f));
}

TEST(SearchRecords, DistrictIdsAndTables) {
    // Both start at a value that no call below should give, so a result that was not written would
    // be noticed.
    uint16_t province = 99, district = 99;
    // The province sits in the high 16 bits: 22 is 0x16, and district 3 fills the low half.
    EXPECT_EQ(SEMakeDistrictId(22, 3), 0x160003u);
    EXPECT_TRUE(SESplitDistrictId(0x160003u, &province, &district));
    EXPECT_EQ(province, 22);
    EXPECT_EQ(district, 3);
    EXPECT_TRUE(SESplitDistrictId(SEMakeDistrictId(2909, 0), &province, &district));  // the whole province
    EXPECT_EQ(province, 2909);
    EXPECT_EQ(district, 0);
    // With a zero high half the id names no province. The outputs are still set, to 0 and the low
    // half, although the answer is false.
    EXPECT_FALSE(SESplitDistrictId(0xFFFF, &province, &district));  // a plain id
    EXPECT_EQ(province, 0);
    EXPECT_EQ(district, 0xFFFF);

    // The inverse table undoes the forward one, 2909 and 2910 at its end.
    EXPECT_EQ(kSEDistrictInverse[0], 0);
    for (int n = 0; n < kSEProvinceCount; ++n) {
        const int id = kSEDistrictForward[n];
        // The two large ids cannot index the table directly, so they take its last slots. For n =
        // 32 the forward table gives 2910, slot 34 holds 32, and the round trip closes.
        const int slot = id == 2909 ? 33 : id == 2910 ? 34 : id;
        EXPECT_EQ(kSEDistrictInverse[slot], n) << n;
        EXPECT_EQ(SEAppProvinceNumber(SEEngineProvinceId(n)), n);
    }
    EXPECT_EQ(SEEngineProvinceId(5), 22);
    EXPECT_EQ(SEAppProvinceNumber(22), 5);
    EXPECT_EQ(SEAppProvinceNumber(2909), 33);
    EXPECT_EQ(SEAppProvinceNumber(2910), 32);
    // 33 is a slot of the inverse table but not an engine id, so it must not be answered with that
    // slot's entry.
    EXPECT_EQ(SEAppProvinceNumber(33), -1);
    EXPECT_EQ(SEEngineProvinceId(34), 0);
}

TEST(PoiTelephone, TextPerKind) {
    // kind, A, g, h, e, text
    const struct {
        unsigned kind, a, g, h, e;
        const char* text;
    } cases[] = {
        {0, 0, 12345, 0, 0, "12345"},  // A * 65536 + g
        {0, 1, 0x7BD4, 0, 0, "97236"},
        {1, 8021, 951, 0xA21E, 0, "62366238-8021"},  // number-extension
        {2, 10, 951, 0xA21E, 0, "010-62366238"},     // area code below 100
        {2, 138, 188, 0x614E, 0, "13812345678"},     // mobile prefix, no hyphen
        {2, 400, 125, 0x41B4, 0, "400-8208820"},     // no leading 0
        {2, 800, 125, 0x41B4, 0, "800-8208820"},
        {2, 200, 125, 0x41B4, 0, "200-8208820"},
        {2, 755, 125, 0x41B4, 0, "0755-8208820"},  // other codes above 200
        {3, 21, 951, 0xA21E, 315, "021-62366238-315"},
        {3, 139, 188, 0x614E, 7, "13912345678-7"},
        {3, 800, 125, 0x41B4, 12, "800-8208820-12"},
        {2, 10, 0x8000, 0, 0, "010--2147483648"},  // numbers print signed
    };
    for (const auto& c : cases) {
        // Header word and fields are packed first and then taken apart again, so the same row
        // checks both the packing and the text.
        const unsigned short w = PoiTelephoneHeader(c.kind, c.a);
        EXPECT_EQ(PoiTelephoneKind(w), c.kind);
        EXPECT_EQ(PoiTelephoneA(w), c.a);
        char out[32];
        // The result is the length of the text without its zero. In the rows with an h value, the
        // number is g * 65536 + h: 951 * 65536 + 0xA21E = 62366238.
        EXPECT_EQ(FormatPoiTelephone(w, c.g, c.h, c.e, out, sizeof out), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
    // The entry size follows from the kind in the header alone, so a reader can step over an entry
    // without formatting it.
    EXPECT_EQ(PoiTelephoneEntryBytes(PoiTelephoneHeader(0, 1)), 4u);
    EXPECT_EQ(PoiTelephoneEntryBytes(PoiTelephoneHeader(3, 1)), 8u);
    char small[6];
    // The full text would be 010-62366238; six bytes keep five characters and the zero, and the
    // result counts what was written, not what was needed.
    EXPECT_EQ(FormatPoiTelephone(PoiTelephoneHeader(2, 10), 951, 0xA21E, 0, small, sizeof small), 5);
    EXPECT_STREQ(small, "010-6");
}
