#include "vi/vos/vsi/VLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using _tamor_vi::CVLog;
using _tamor_vi::CVString;

const unsigned short* U(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

std::string Captured(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(VLog, DropsVerboseAndDebug) {
    EXPECT_EQ(Captured([] {
                  CVLog::Log(0, "verbose %d", 1);
                  CVLog::Log(1, "debug %d", 1);
                  CVLog::LogW(1, CVString("debug"));
                  CVLog::Log(2, nullptr);
                  CVLog::Log(2, "%s", "");
              }),
              "");
}

TEST(VLog, PrintsFormattedTextWithoutAnythingAdded) {
    EXPECT_EQ(Captured([] { CVLog::Log(2, "%d", 5); }), "5");
    EXPECT_EQ(Captured([] {
                  CVLog::Log(3, "w=%s ", "x");
                  CVLog::Log(4, "e=%x\n", 255u);
              }),
              "w=x e=ff\n");
    // Conversions other than the common five are formatted too.
    EXPECT_EQ(Captured([] { CVLog::Log(2, "%u%% %ld %c", 7u, 8L, 'z'); }), "7% 8 z");
    EXPECT_EQ(Captured([] { CVLog::Log(2, "plain text"); }), "plain text");
}

TEST(VLog, LongTextIsPrintedWhole) {
    static const std::string big(3000, 'q');
    EXPECT_EQ(Captured([] { CVLog::Log(2, "[%s]", big.c_str()); }), "[" + big + "]");
    static const std::string edge(2047, 'e');  // exactly fills the stack buffer with its zero
    EXPECT_EQ(Captured([] { CVLog::Log(2, "%s", edge.c_str()); }), edge);
}

TEST(VLog, WideFormatIsWrittenAsUtf8) {
    // U+4F60 U+597D is E4 BD A0 E5 A5 BD in UTF-8.
    EXPECT_EQ(Captured([] { CVLog::LogW(2, CVString(U(u"\u4f60\u597d%d")), 42); }),
              "\xE4\xBD\xA0\xE5\xA5\xBD"
              "42");
    static CVString longFormat;
    longFormat = CVString(std::string(1500, 'w').c_str()) + "%d";  // more than 2,048 bytes at three a unit
    std::string out = Captured([] { CVLog::LogW(2, longFormat, 9); });
    EXPECT_EQ(out, std::string(1500, 'w') + "9");
}

TEST(VLog, BytesThatAreNoUtf8AreEscaped) {
    // GBK for U+4F60 U+597D, a cut sequence, a surrogate and an overlong
    // slash; the text around them and good UTF-8 stay as they are.
    EXPECT_EQ(Captured([] { CVLog::Log(2, "name %s!", "\xC4\xE3\xBA\xC3"); }), "name \\xC4\\xE3\\xBA\\xC3!");
    EXPECT_EQ(Captured([] { CVLog::Log(2, "%s|", "ok \xE4\xBD"); }), "ok \\xE4\\xBD|");
    EXPECT_EQ(Captured([] { CVLog::Log(2, "%s", "\xED\xA0\x80 \xC0\xAF"); }), "\\xED\\xA0\\x80 \\xC0\\xAF");
    EXPECT_EQ(Captured([] { CVLog::Log(2, "%s", "\xE4\xBD\xA0 \xF0\x9F\x98\x80"); }), "\xE4\xBD\xA0 \xF0\x9F\x98\x80");
    static const std::string big = std::string(3000, 'b') + "\xFF";
    EXPECT_EQ(Captured([] { CVLog::Log(2, "%s", big.c_str()); }), std::string(3000, 'b') + "\\xFF");
}

}  // namespace

namespace {

// A program can send the logs elsewhere (the command line keeps standard
// output for results); the engine's log follows the same stream.
TEST(VLogStream, LogsGoWhereTheProgramSendsThem) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    _tamor_vi::VSetLogStream(f);
    const std::string out = Captured([] { _tamor_vi::CVLog::Log(2, "%s", "moved"); });
    _tamor_vi::VSetLogStream(nullptr);
    EXPECT_EQ(out, "");
    std::rewind(f);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 5u);
    EXPECT_STREQ(buf, "moved");
    std::fclose(f);
    EXPECT_EQ(_tamor_vi::VLogStream(), stdout);
}

}  // namespace
