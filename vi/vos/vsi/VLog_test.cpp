#include "vi/vos/vsi/VLog.h"

#include <gtest/gtest.h>

#include <string>

#include "vi/vos/vbase/VCMMap.h"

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

TEST(VLog, WideFormatIsConvertedToGbk) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    // U+4F60 U+597D is C4 E3 BA C3 in GBK.
    EXPECT_EQ(Captured([] { CVLog::LogW(2, CVString(U(u"\u4f60\u597d%d")), 42); }), "\xC4\xE3\xBA\xC3" "42");
    static CVString longFormat;
    longFormat = CVString(std::string(1500, 'w').c_str()) + "%d";  // more than 2,048 bytes at two a unit
    std::string out = Captured([] { CVLog::LogW(2, longFormat, 9); });
    EXPECT_EQ(out, std::string(1500, 'w') + "9");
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
