/*
 * Checks the identifier cipher layer by layer, from checksum and key table through the stream
 * cipher and sealing to the hexadecimal identifier texts. The settings are shared by the whole
 * process, so the fixture writes a known settings file to a temporary folder and loads it before
 * each test. Tests that load other settings rely on that reload to leave the next test unaffected.
 * Round trips confirm the normal path, while altered digits, short buffers and malformed files
 * confirm the negative results and that outputs or settings stay as they were.
 */
#include "vi/com/util/uid/fcrypt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

using namespace _tamor_vi;

namespace {

// Settings of the tests' own: a key of the usual form and addends that
// differ from word to word.
struct TestSettings {
    std::string key = "tests.2020.02.29";
    uint32_t addends[kFcryptTableWords];
    uint32_t idAddend = 0x9E3779B9u;
    TestSettings() {
        // The product wraps in 32 bits. The multiplier is odd, so no two indices give the same
        // addend.
        for (int i = 0; i < kFcryptTableWords; ++i) addends[i] = 2654435761u * static_cast<uint32_t>(i + 1);
    }
    // The key is inserted without escaping, so it must not contain quotes or backslashes. The
    // malformed-settings test cuts this text at its field names, so the spacing and field order
    // matter there.
    std::string Json() const {
        std::string s = "{\"key\": \"" + key + "\", \"keyAddends\": [";
        for (int i = 0; i < kFcryptTableWords; ++i) s += (i ? ", " : "") + std::to_string(addends[i]);
        return s + "], \"idAddend\": " + std::to_string(idAddend) + "}";
    }
};

using tamor_test::ScopedEnv;

class Fcrypt : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running with settings left over from an
    // earlier test.
    void SetUp() override { ASSERT_EQ(Load(settings_), 1); }

    // Uses the file name that the default loader looks for, so the fixture's folder can also serve
    // as a resources folder.
    int Load(const TestSettings& s) {
        const std::string path = dir_.file("uid_cipher.json");
        tamor_test::WriteFileText(path, s.Json());
        return fcrypt_load_settings(path.c_str());
    }

    std::string Encode(unsigned uid, int value) {
        char out[64];
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and the text is still returned.
        EXPECT_EQ(fcrypt_encode_uid(out, sizeof out, uid, value), 24);
        return out;
    }

    tamor_test::TempDir dir_;
    TestSettings settings_;
};

}  // namespace

TEST_F(Fcrypt, ChecksumOfWordsAndAnOddByte) {
    const unsigned char a[] = {1, 2, 3};
    // The first two bytes form the word 0x0201, and the odd third byte is added as it is.
    EXPECT_EQ(fcrypt_checksum(a, 3), 0x0201u + 3);
    const unsigned char b[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Two words of 0xFFFF add up to more than 16 bits, which shows that the carry is kept.
    EXPECT_EQ(fcrypt_checksum(b, 4), 0x1FFFEu);
    EXPECT_EQ(fcrypt_checksum(b, 0), 0u);
}

// The key table is the C library's random() stream (31 words, separation 3,
// seeded as srandom() seeds it, which includes drawing 310 outputs) plus the
// addends.
TEST_F(Fcrypt, KeyTableFollowsTheCLibraryGenerator) {
    // Besides keys of the usual form, a single character covers the odd-byte path of the seed's
    // checksum, and a run of the highest printable character gives a large seed.
    for (const char* key : {"tests.2020.02.29", "tamor.2011.09.26", "a", "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"}) {
        random_data rd{};
        // A state of 128 bytes makes the C library pick its 31-word generator, the kind that
        // __fcrypt_init reproduces.
        char state[128];
        ASSERT_EQ(initstate_r(fcrypt_checksum(key, static_cast<int>(std::strlen(key))), state, sizeof state, &rd), 0);
        int32_t r;
        int table[kFcryptTableWords];
        ASSERT_EQ(__fcrypt_init(table, key), 1);
        for (int i = 0; i < kFcryptTableWords; ++i) {
            random_r(&rd, &r);
            // Compared as unsigned values, because output plus addend wraps modulo 2^32.
            EXPECT_EQ(static_cast<uint32_t>(table[i]), static_cast<uint32_t>(r) + settings_.addends[i]) << key << " " << i;
        }
    }
    int* fresh = fcrypt_new_key("tests.2020.02.29");
    ASSERT_NE(fresh, nullptr);
    int table[kFcryptTableWords];
    __fcrypt_init(table, "tests.2020.02.29");
    EXPECT_EQ(std::memcmp(fresh, table, sizeof table), 0);
    std::free(fresh);
    EXPECT_EQ(fcrypt_new_key(nullptr), nullptr);
    EXPECT_EQ(fcrypt_new_key(""), nullptr);
}

TEST_F(Fcrypt, InitWithoutATableOrKeyStopsTheProcess) {
    int table[kFcryptTableWords];
    // The statement runs in a child process, so the abort does not end the test run. The pattern
    // is a regular expression matched against standard error, hence the escaped parentheses.
    EXPECT_DEATH(__fcrypt_init(nullptr, "key"), "praw_dest && crypt_key && strlen\\(crypt_key\\)>0");
    EXPECT_DEATH(__fcrypt_init(table, ""), "praw_dest && crypt_key");
}

TEST_F(Fcrypt, StreamCipherRoundTripsEveryLength) {
    int* table = fcrypt_new_key(settings_.key.c_str());
    ASSERT_NE(table, nullptr);
    // These lengths cover empty input, the lone byte, a last word with no body, and bodies of odd
    // and even length.
    for (int n = 0; n <= 40; ++n) {
        std::vector<unsigned char> plain(n), enc(n), dec(n);
        for (int i = 0; i < n; ++i) plain[i] = static_cast<unsigned char>(i * 37 + n);
        ASSERT_EQ(fcrypt_encrypt(table, plain.data(), n, enc.data(), n), n);
        // Empty buffers are trivially equal, and a lone byte would stay the same if its key byte
        // happened to be 0, so the comparison starts at two bytes.
        if (n >= 2) {
            EXPECT_NE(enc, plain) << n;
        }
        ASSERT_EQ(fcrypt_decrypt(table, enc.data(), n, dec.data(), n), n);
        EXPECT_EQ(dec, plain) << n;
        // In place gives the same.
        std::vector<unsigned char> inplace = plain;
        fcrypt_encrypt(table, inplace.data(), n, inplace.data(), n);
        EXPECT_EQ(inplace, enc) << n;
    }
    // A lone byte is XORed with the low byte of 16-bit value 1.
    const unsigned char one = 0x5A;
    unsigned char out = 0;
    ASSERT_EQ(fcrypt_encrypt(table, &one, 1, &out, 1), 1);
    // The 16-bit value 1 is the high half of the first table word, which explains the shift by 16.
    EXPECT_EQ(out, static_cast<unsigned char>(0x5A ^ ((static_cast<uint32_t>(table[0]) >> 16) & 0xFF)));

    unsigned char buf[8] = {};
    EXPECT_EQ(fcrypt_encrypt(nullptr, buf, 8, buf, 8), -1);
    EXPECT_EQ(fcrypt_encrypt(table, buf, 8, buf, 7), -1);
    EXPECT_EQ(fcrypt_decrypt(table, buf, -1, buf, 8), -1);
    std::free(table);
}

TEST_F(Fcrypt, SealAndOpen) {
    int* table = fcrypt_new_key(settings_.key.c_str());
    ASSERT_NE(table, nullptr);
    const char msg[] = "device 42";
    // sizeof counts the zero byte, so n is 10 and the opened bytes can be compared as a C string.
    const int n = static_cast<int>(sizeof msg);
    unsigned char sealed[64], opened[64];
    EXPECT_EQ(fcrypt_seal(table, msg, n, sealed, n + 3), -1);
    ASSERT_EQ(fcrypt_seal(table, msg, n, sealed, sizeof sealed), n + 4);
    // Opening needs room for the checksum too, so one byte less than the sealed length is refused
    // although the message itself would fit.
    EXPECT_EQ(fcrypt_open(table, sealed, n + 4, opened, n + 3), -1);
    ASSERT_EQ(fcrypt_open(table, sealed, n + 4, opened, sizeof opened), n);
    EXPECT_STREQ(reinterpret_cast<char*>(opened), msg);
    // Damages one bit in each byte in turn, the checksum bytes included. A change in the low byte
    // of the last word also moves the start of the key stream, which garbles the bytes before it.
    for (int i = 0; i < n + 4; ++i) {
        unsigned char bad[64];
        std::memcpy(bad, sealed, n + 4);
        bad[i] ^= 0x10;
        EXPECT_EQ(fcrypt_open(table, bad, n + 4, opened, sizeof opened), -2) << i;
    }
    // Fewer than four bytes cannot hold a checksum, so this is a bad argument and not a mismatch.
    EXPECT_EQ(fcrypt_open(table, sealed, 3, opened, sizeof opened), -1);
    EXPECT_EQ(fcrypt_open(nullptr, sealed, n + 4, opened, sizeof opened), -1);
    std::free(table);
}

TEST_F(Fcrypt, HexTextLimits) {
    int* table = fcrypt_new_key(settings_.key.c_str());
    ASSERT_NE(table, nullptr);
    // One byte more than the largest payload; the calls below pass 1025 and then 1024 to test both
    // sides of the limit.
    std::vector<unsigned char> plain(1025, 0xA5);
    std::vector<char> text(4000);
    EXPECT_EQ(fcrypt_encode_hex(table, plain.data(), 1025, text.data(), 4000), -3);
    ASSERT_EQ(fcrypt_encode_hex(table, plain.data(), 1024, text.data(), 4000), 2056);
    EXPECT_EQ(std::strlen(text.data()), 2056u);
    std::vector<unsigned char> back(1028);
    // 1024 bytes of payload and 4 of checksum need 1028, so 1027 is refused even though the
    // payload would fit.
    EXPECT_EQ(fcrypt_decode_hex(table, text.data(), back.data(), 1027), -1);
    ASSERT_EQ(fcrypt_decode_hex(table, text.data(), back.data(), 1028), 1024);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 1024, back.begin()));
    // One digit more is too long.
    std::string longer = std::string(text.data()) + "0";
    // The length limit is applied before pairing, so the extra digit is reported as too long and
    // not dropped as unpaired.
    EXPECT_EQ(fcrypt_decode_hex(table, longer.c_str(), back.data(), 1028), -3);

    char small[32];
    EXPECT_EQ(fcrypt_encode_hex(table, plain.data(), 8, small, 24), -1);  // no room for the zero byte
    EXPECT_EQ(fcrypt_encode_hex(table, plain.data(), 8, small, 25), 24);
    EXPECT_EQ(fcrypt_encode_hex(nullptr, plain.data(), 8, small, 32), -1);
    EXPECT_EQ(fcrypt_decode_hex(table, "12g4", back.data(), 16), -2);
    EXPECT_EQ(fcrypt_decode_hex(table, "1234", back.data(), 16), -1);  // two bytes cannot be opened

    // A pair needs exactly eight bytes.
    int first = 5, second = 5;
    char nine[40];
    // Nine bytes make 2 * (9 + 4) = 26 digits, or 13 sealed bytes, which exceed the 12 that a pair
    // can take. The outputs start at 5 so that their being set to 0 shows.
    ASSERT_EQ(fcrypt_encode_hex(table, plain.data(), 9, nine, sizeof nine), 26);
    EXPECT_EQ(fcrypt_decode_pair(table, nine, &first, &second), -1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    std::free(table);
}

TEST_F(Fcrypt, PairsRoundTrip) {
    const struct {
        unsigned uid;
        int value;
        unsigned back;
    } cases[] = {
        {0, 0, 0},
        {1, -1, 1},
        {0x12345678u, INT_MIN, 0x12345678u},
        {0xFFFFFFFEu, INT_MAX, 0xFFFFFFFEu},
        {0xFFFFFFFFu, 7, 0},  // identifiers travel modulo 0xFFFFFFFF
        {0x61C88646u, 123456, 0x61C88646u},  // near the addend's complement
    };
    const std::regex form("[0-9a-f]{24}");
    // In the last case the identifier plus the addend 0x9E3779B9 is exactly 0xFFFFFFFF, so the
    // word sent is 0 and decoding has to add the modulus to get back.
    for (const auto& c : cases) {
        const std::string text = Encode(c.uid, c.value);
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        unsigned uid = 1;
        int value = 1;
        ASSERT_EQ(fcrypt_decode_uid(text.c_str(), &uid, &value), 8) << text;
        EXPECT_EQ(uid, c.back);
        EXPECT_EQ(value, c.value);

        // Texts are written in lower case, but either case must decode to the same pair.
        std::string upper = text;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        uid = 1;
        ASSERT_EQ(fcrypt_decode_uid(upper.c_str(), &uid, &value), 8);
        EXPECT_EQ(uid, c.back);
    }
    // The two numbers have fixed places in the record, so exchanging them must change the text.
    EXPECT_NE(Encode(1, 2), Encode(2, 1));
}

TEST_F(Fcrypt, DamagedTextsAreRefused) {
    const std::string text = Encode(0xCAFEF00Du, 2024);
    const std::string digits = "0123456789abcdef";
    unsigned uid = 77;
    int value = 88;
    // Replaces each of the 24 digits by the 15 others, 360 texts in all, and expects every one to
    // be refused.
    for (size_t i = 0; i < text.size(); ++i) {
        for (char d : digits) {
            if (d == text[i]) continue;
            std::string bad = text;
            bad[i] = d;
            EXPECT_LT(fcrypt_decode_uid(bad.c_str(), &uid, &value), 0) << bad;
        }
    }
    // Removing one or two digits leaves 11 whole bytes, and adding two makes 13, where a valid
    // text has 12. The others hold a character that is not a digit, or nothing at all.
    const std::string damaged[] = {
        text.substr(0, 23),  // last digit removed
        text.substr(0, 22),
        text + "00",
        text.substr(0, 10) + "x" + text.substr(11),
        "",
    };
    for (const std::string& bad : damaged) EXPECT_LT(fcrypt_decode_uid(bad.c_str(), &uid, &value), 0) << bad;
    // The marker values survive all the failed calls, because fcrypt_decode_uid writes its outputs
    // after a complete success.
    EXPECT_EQ(uid, 77u);
    EXPECT_EQ(value, 88);
    EXPECT_LT(fcrypt_decode_uid(nullptr, &uid, &value), 0);
    EXPECT_LT(fcrypt_decode_uid(text.c_str(), nullptr, &value), 0);
}

TEST_F(Fcrypt, OutputBufferIsNeverOverrun) {
    char buf[700];
    std::memset(buf, 'x', sizeof buf);
    // The size is checked before the buffer is cleared, so the marker bytes stay in place.
    EXPECT_EQ(fcrypt_encode_uid(buf, 24, 1, 2), -1);  // the zero byte would not fit
    EXPECT_EQ(buf[0], 'x');
    ASSERT_EQ(fcrypt_encode_uid(buf, 25, 1, 2), 24);
    EXPECT_EQ(buf[24], '\0');
    // With outLen 25 the zero byte takes the last place allowed, and the byte after it must be
    // untouched.
    EXPECT_EQ(buf[25], 'x');
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(fcrypt_encode_uid(buf, 100, 1, 2), 24);
    for (int i = 24; i < 100; ++i) ASSERT_EQ(buf[i], '\0') << i;
    EXPECT_EQ(buf[100], 'x');
    // Zero bytes stop at 512 in all.
    std::memset(buf, 'x', sizeof buf);
    // outLen is above 512 here, so clearing stops at index 511 and the next marker remains.
    ASSERT_EQ(fcrypt_encode_uid(buf, 600, 1, 2), 24);
    EXPECT_EQ(buf[511], '\0');
    EXPECT_EQ(buf[512], 'x');
    EXPECT_EQ(fcrypt_encode_uid(nullptr, 100, 1, 2), -1);
}

TEST_F(Fcrypt, TextsOfOtherSettingsAreRefused) {
    const std::string text = Encode(31337, 1);
    TestSettings other = settings_;
    other.key = "other.2020.02.29";
    // A different key gives a different seed and so a different table, and the checksum no longer
    // matches.
    ASSERT_EQ(Load(other), 1);
    unsigned uid;
    int value;
    EXPECT_LT(fcrypt_decode_uid(text.c_str(), &uid, &value), 0);
    // Word 6 holds the 16-bit value 12, which enciphers the last word of
    // every 12-byte text.
    other = settings_;
    other.addends[6] ^= 1;
    ASSERT_EQ(Load(other), 1);
    EXPECT_LT(fcrypt_decode_uid(text.c_str(), &uid, &value), 0);
    // Only the identifier addend differs: the text opens, the identifier
    // comes out shifted.
    other = settings_;
    other.idAddend += 5;
    ASSERT_EQ(Load(other), 1);
    ASSERT_EQ(fcrypt_decode_uid(text.c_str(), &uid, &value), 8);
    // Encoding added the old addend and decoding takes away one that is 5 larger, so the
    // identifier comes back 5 smaller.
    EXPECT_EQ(uid, 31337u - 5);
}

TEST_F(Fcrypt, MalformedSettingsLeaveTheOldOnes) {
    // Made under the good settings before the bad files are tried; decoding it at the end proves
    // that key, addends and identifier addend are all unchanged.
    const std::string text = Encode(99, 98);
    TestSettings bad = settings_;
    const std::string json = settings_.Json();
    const std::string path = dir_.file("bad.json");
    // Covers text that does not parse, missing or wrongly sized fields, and addends that are
    // negative, too large, fractional or a string. The last entry is valid JSON whose key decodes
    // to a control character, so it fails the printable check and not the parser.
    const std::string broken[] = {
        "",
        "{",
        "[]",
        "{\"keyAddends\": [], \"idAddend\": 1}",
        "{\"key\": \"\", \"keyAddends\": [1], \"idAddend\": 1}",
        json.substr(0, json.find("], \"idAddend\"")) + ", 5], \"idAddend\": 1}",  // 151 addends
        json.substr(0, json.find("\"idAddend\"")) + "\"idAddend\": -1}",
        json.substr(0, json.find("\"idAddend\"")) + "\"idAddend\": 4294967296}",
        json.substr(0, json.find("\"idAddend\"")) + "\"idAddend\": 1.5}",
        json.substr(0, json.find("\"idAddend\"")) + "\"idAddend\": \"7\"}",
        "{\"key\": \"k\\u0001y\", " + json.substr(json.find("\"keyAddends\"")),
    };
    for (const std::string& b : broken) {
        tamor_test::WriteFileText(path, b);
        EXPECT_EQ(fcrypt_load_settings(path.c_str()), 0) << b;
    }
    EXPECT_EQ(fcrypt_load_settings(dir_.file("missing.json").c_str()), 0);
    EXPECT_EQ(fcrypt_load_settings(nullptr), 0);
    unsigned uid;
    int value;
    ASSERT_EQ(fcrypt_decode_uid(text.c_str(), &uid, &value), 8);
    EXPECT_EQ(uid, 99u);
}

TEST_F(Fcrypt, DefaultSettingsComeFromTheResourcesFolder) {
    const std::string text = Encode(4242, 17);
    {
        // The settings shipped with the program, next to the executable.
        ScopedEnv res("TAMOR_RESOURCES", nullptr);
        // Calls the loader directly, since the cipher's own first-use load is skipped once the
        // fixture has loaded settings.
        ASSERT_EQ(fcrypt_load_default_settings(), 1);
        // Texts of the shipped settings must stay readable by every build:
        // this one was made when they were chosen.
        unsigned uid = 0;
        int value = 0;
        ASSERT_EQ(fcrypt_decode_uid("c6b9eb70ef2c239b18260b5c", &uid, &value), 8);
        EXPECT_EQ(uid, 4242u);
        EXPECT_EQ(value, 17);
        // The text from the test settings must fail now, which shows that the load really replaced
        // them.
        EXPECT_LT(fcrypt_decode_uid(text.c_str(), &uid, &value), 0);
    }
    {
        // SetUp left uid_cipher.json in this folder, so the default loader brings the test
        // settings back and the first text opens again.
        ScopedEnv res("TAMOR_RESOURCES", dir_.path().c_str());
        ASSERT_EQ(fcrypt_load_default_settings(), 1);
        unsigned uid = 0;
        int value = 0;
        ASSERT_EQ(fcrypt_decode_uid(text.c_str(), &uid, &value), 8);
        EXPECT_EQ(uid, 4242u);
    }
    {
        tamor_test::TempDir empty;
        ScopedEnv res("TAMOR_RESOURCES", empty.path().c_str());
        // A folder without the file makes the load report failure.
        EXPECT_EQ(fcrypt_load_default_settings(), 0);
    }
}
