// The reporter's severity words and its silence on empty messages.
#include "asr/ReportError.h"

#include <gtest/gtest.h>

#include "asr/LogCapture_test.h"

namespace easr {
namespace {

TEST(ReportError, SeverityWordsAndEmptyMessages) {
    // severity, word
    const struct {
        int severity;
        const char* word;
    } cases[] = {{0, "REPAIR"}, {1, "WARNING"}, {2, "SERIOUS"}, {3, "HORRIBLE"}, {4, "OK"}, {-1, "OK"}};
    std::FILE* sink = std::tmpfile();
    SetReportStream(sink);
    for (const auto& c : cases) {
        EXPECT_STREQ(SeverityWord(c.severity), c.word);
        ReportError(c.severity, "m");
        EXPECT_EQ(LastReport(), std::string(c.word) + "\tm");
    }
    ClearLastReport();
    ReportError(SERIOUS, nullptr);
    ReportError(SERIOUS, "");
    EXPECT_EQ(LastReport(), "");
    std::rewind(sink);
    char line[64] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, sink));
    EXPECT_STREQ(line, "REPAIR\tm\n");
    SetReportStream(nullptr);
    std::fclose(sink);
}

TEST(ReportError, LogLinesOnlyWithALevel) {
    LogCapture log;
    SetLogLevel(0);
    EasrLog("quiet");
    SetLogLevel(1);
    EasrLog("begin Reset");
    SetLogLevel(0);
    EXPECT_EQ(log.Text(), "EASR: begin Reset\n");
    // They are debug lines: at the default level they are not written.
    _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kInfo);
    SetLogLevel(1);
    EasrLog("begin Free");
    SetLogLevel(0);
    EXPECT_EQ(log.Text(), "EASR: begin Reset\n");
}

}  // namespace
}  // namespace easr
