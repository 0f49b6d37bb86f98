/*
 * Runs the log store on the real defaults and device environment inside a temporary data folder.
 * One test checks the header values; the other crashes a forked child, then lets the parent
 * collect the report left behind and look for it in the stored log. The fixture resets the
 * process-wide state around each test.
 */
#include "stats/TamorMobStatDeviceEnvironment.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/device/Device.h"
#include "stats/TamorMobStatExceptionHandler.h"
#include "stats/TamorStatPaths.h"
#include "stats/TamorUDID.h"
#include "stats/TamorUserDefaults.h"
#include "testsupport/TempDir.h"

using tamor_platform::PlistValue;

namespace {

class DeviceEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        TamorStatSetDataDirectory(dir_.path());
        // The shared defaults object outlives a test, so it has to be read again once the folder
        // has changed.
        TamorUserDefaults::standardUserDefaults().reload();
    }
    void TearDown() override {
        TamorMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
        // The sink refers to a manager local to the test body, which is already gone here.
        TamorMobStatExceptionHandler::setRecordSink(nullptr);
        TamorStatSetDataDirectory("");
        TamorUserDefaults::standardUserDefaults().reload();
    }
    tamor_test::TempDir dir_;
};

TEST_F(DeviceEnvironmentTest, TheHeaderCarriesTheStoredIdentifierAndTheScreenInPixels) {
    const tamor_platform::DisplayInfo saved = tamor_platform::Device::Display();
    tamor_platform::DisplayInfo d = saved;
    d.width = 320;
    d.height = 480;
    d.scale = 2;
    tamor_platform::Device::SetDisplay(d);
    TamorMobStatStandardDefaults defaults;
    TamorMobStatDeviceEnvironment env;
    {
        TamorMobStatLogManager manager(&defaults, &env);
        const PlistValue header = manager.createLogHeader();
        const auto& h = header.dictionaryValue();
        ASSERT_TRUE(h.count("i"));
        EXPECT_EQ(h.at("i").stringValue(), TamorUDID::value());
        EXPECT_EQ(h.at("d").stringValue(), TamorUDID::macAddress());
        EXPECT_EQ(h.at("w").realValue(), 640);
        EXPECT_EQ(h.at("h").realValue(), 960);
    }
    tamor_platform::Device::SetDisplay(saved);
}

TEST_F(DeviceEnvironmentTest, ACrashReportReachesTheStoredLogAtTheNextStart) {
    // Buffered output would otherwise be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        TamorMobStatExceptionHandler::setHeadErrorTag("TamorNavi_V2.0");
        TamorMobStatExceptionHandler::registerUncaughtExceptionHandler();
        // The handler writes its report and raises the signal again with the default action. The
        // exit below is reached only if that did not end the child, and the WIFSIGNALED check then
        // fails.
        std::raise(SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    TamorMobStatStandardDefaults defaults;
    TamorMobStatDeviceEnvironment env;
    TamorMobStatLogManager manager(&defaults, &env);
    // The sink goes in before registering, because registering is what collects the child's
    // report.
    TamorMobStatExceptionHandler::setRecordSink([&](const PlistValue& r) { manager.putException(r); });
    TamorMobStatExceptionHandler::registerUncaughtExceptionHandler();

    // Read back from the file, as a later process would.
    TamorUserDefaults::standardUserDefaults().reload();
    const PlistValue log = TamorUserDefaults::standardUserDefaults().objectForKey(TamorMobStatLogManager::kLogKey);
    ASSERT_TRUE(log.isDictionary());
    const auto& ex = log.dictionaryValue().at("ex").arrayValue();
    ASSERT_EQ(ex.size(), 1u);
    const std::string c = ex[0].dictionaryValue().at("c").stringValue();
    EXPECT_EQ(c.rfind("tag：TamorNavi_V2.0\nHi \n", 0), 0u) << c;
    // 1.6e12 ms falls in 2020; a time in seconds would be far below it.
    EXPECT_GT(ex[0].dictionaryValue().at("t").realValue(), 1.6e12);
}

}  // namespace
