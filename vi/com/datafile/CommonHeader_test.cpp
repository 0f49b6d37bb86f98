// The common header of the search data files: which damage makes a header
// invalid and what is said about it, and reading it from files of every
// length around 68 bytes.
#include "vi/com/datafile/CommonHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

using namespace navi_engine_search;
using Bytes = std::vector<unsigned char>;

namespace {

// A valid header, byte by byte as it lies on disk.
Bytes GoodHeader() {
    // Offsets: endian 0, second word 4, magic 8, version 12, data version 28, maker 44. The zero
    // fill also ends the three texts and sets the endian byte to 0.
    Bytes b(68, 0);
    const unsigned char magic[4] = {0x4F, 0x4C, 0x53, 0x45};
    std::memcpy(&b[8], magic, 4);
    std::memcpy(&b[12], "2.1.0", 5);
    std::memcpy(&b[28], "tiny-5", 6);
    std::memcpy(&b[44], "TAMOR", 5);
    return b;
}

struct Verdict {
    // Stays -1 when the bytes do not parse, which no table row expects, so a header that never
    // reached the check cannot pass for a refused one.
    int result = -1;
    std::string log, failure;
};

Verdict Verify(const Bytes& bytes) {
    SECommonHeader h{};
    Verdict v;
    if (!ParseCommonHeader(bytes.data(), bytes.size(), &h)) return v;
    // Without this, a message left by an earlier row could satisfy the search for the failure
    // text.
    _tamor_vi::VClearLastFailure();
    // The log lines are expected on standard output, so the capture must be running before the
    // check is called.
    testing::internal::CaptureStdout();
    v.result = VerifyCommonHeader(&h, "2.1.0");
    v.log = testing::internal::GetCapturedStdout();
    v.failure = _tamor_vi::VLastFailure().message;
    return v;
}

}  // namespace

TEST(CommonHeader, DamageTable) {
    struct Case {
        const char* what;
        std::size_t offset;
        // A std::string and not a char pointer, because some rows write zero bytes; those rows
        // give the length explicitly, as the literal would otherwise end at its first zero.
        std::string bytes;  // written at offset over the good header
        int result;
        const char* log;      // the message line after the "file:line " line ("" = nothing logged)
        const char* failure;  // part of the failure recorded
    };
    // Rows overwrite only the bytes they name, and the rest of the good header shows through.
    // Writing two unprintable bytes over "2." leaves "1.0" behind them, hence the expected text
    // \x01\x7F1.0. The last magic byte on disk is the highest of the word, so 0x44 there reads as
    // 0x44534C4F.
    const Case cases[] = {
        // what, offset, bytes written there, result, message logged, failure recorded
        {"good", 0, "", 1, "", ""},
        {"magic one bit off", 8, "\x4F\x4C\x53\x44", 0, "invalid data file", "magic 0x44534C4F"},
        {"magic big-endian", 8, "\x45\x53\x4C\x4F", 0, "invalid data file", "magic 0x4F4C5345"},
        {"maker other word", 44, "TAMOX", 0, "invalid data file", "maker \"TAMOX\""},
        {"maker longer", 44, "TAMORS", 0, "invalid data file", "maker \"TAMORS\""},
        {"maker lower case", 44, "tamor", 0, "invalid data file", "maker \"tamor\""},
        {"maker without zero", 44, std::string(24, 'T'), 0, "invalid data file", "maker \"TTTT"},
        {"version newer", 12, "2.1.1", 0, "invalid data file", "version \"2.1.1\", this build reads \"2.1.0\""},
        {"version shorter", 12, std::string("2.1\0", 4), 0, "invalid data file", "version \"2.1\""},
        {"version unprintable", 12, "\x01\x7F", 0, "invalid data file", "version \"\\x01\\x7F1.0\""},
        {"endian byte 1", 0, "\x01", 0, "not support endian 1", "not support endian 1"},
        {"endian byte 255", 0, "\xFF", 0, "not support endian 255", "not support endian 255"},
        {"magic checked before endian", 0, std::string("\x01\0\0\0\0\0\0\0\0\0\0\0", 12), 0, "invalid data file",
         "magic"},
        {"endian bytes 1-3 ignored", 1, "\xFF\xFF\xFF", 1, "", ""},
        {"second word ignored", 4, "\xEF\xBE\xAD\xDE", 1, "", ""},
        {"text after the version's zero", 17, std::string("\0junk", 5), 1, "", ""},
        {"text after the maker's zero", 49, std::string("\0junk and more", 14), 1, "", ""},
        {"data version not checked", 28, std::string(16, '\xA0'), 1, "", ""},
    };
    for (const Case& c : cases) {
        // A fresh header for each row, so that damage does not add up.
        Bytes b = GoodHeader();
        std::memcpy(&b[c.offset], c.bytes.data(), c.bytes.size());
        Verdict v = Verify(b);
        EXPECT_EQ(v.result, c.result) << c.what;
        // The recorded failure is compared only for rows that expect a log line; accepted rows
        // must merely log nothing.
        if (*c.log) {
            // Two lines: where, then what.
            EXPECT_TRUE(std::regex_match(v.log, std::regex("CommonHeader\\.cpp:[0-9]+ \n" + std::string(c.log) + "\n")))
                << c.what << ": " << v.log;
            EXPECT_NE(v.failure.find(c.failure), std::string::npos) << c.what << ": " << v.failure;
        } else {
            EXPECT_EQ(v.log, "") << c.what;
        }
    }
}

TEST(CommonHeader, FieldsAreReadLittleEndian) {
    Bytes b = GoodHeader();
    // Two different bytes show the order: 01 02 on disk must read as 0x0201, where big-endian
    // reading of the whole word would give 0x01020000.
    b[4] = 0x01;
    b[5] = 0x02;
    SECommonHeader h{};
    ASSERT_EQ(ParseCommonHeader(b.data(), b.size(), &h), 1);
    EXPECT_EQ(h.secondWord, 0x0201u);
    EXPECT_EQ(h.magic, kSEDataMagic);
    EXPECT_STREQ(h.dataVersion, "tiny-5");
    // One byte short of a header is refused, although the magic and the texts would all be
    // present.
    EXPECT_EQ(ParseCommonHeader(b.data(), 67, &h), 0);
}

TEST(CommonHeader, ReadFromFilesOfEveryLengthAroundTheHeader) {
    tamor_test::TempDir dir;
    // length of the file, read result, the failure said
    const struct {
        std::size_t length;
        int result;
        const char* failure;
    } cases[] = {
        {0, 0, "short file: 0 of the 68 header bytes"},
        {1, 0, "short file: 1 of the 68 header bytes"},
        {67, 0, "short file: 67 of the 68 header bytes"},
        {68, 1, ""},
        {200, 1, ""},
    };
    for (const auto& c : cases) {
        Bytes b = GoodHeader();
        // Cuts the header for the short lengths and pads it for 200, where 132 filler bytes follow
        // that must not influence the result.
        b.resize(c.length, 0x5A);
        const std::string path = dir.file("h" + std::to_string(c.length));
        tamor_test::WriteFileBytes(path, b);
        _tamor_vi::CVFile f;
        ASSERT_EQ(f.Open(_tamor_vi::CVString(path.c_str()), _tamor_vi::CVFile::kRead), 1);
        SECommonHeader h{};
        // Cleared so that the empty text expected for 68 and 200 proves that a successful read
        // records no failure.
        _tamor_vi::VClearLastFailure();
        EXPECT_EQ(ReadCommonHeader(&f, &h), c.result) << c.length;
        EXPECT_STREQ(_tamor_vi::VLastFailure().message, c.failure) << c.length;
        if (c.result) {
            // A reader can carry on right behind the header: exactly 68 bytes are consumed, also
            // when the file is longer.
            EXPECT_EQ(f.GetPosition(), 68);
            EXPECT_EQ(VerifyCommonHeader(&h, kSEDataFormatVersion), 1);
        }
    }
}
