#pragma once
// An engine made as the logic layer makes it, on the manual clock, with the
// logic layer's callback (or none, so that outbound messages stay in the
// engine's list), driven by stepping its cycles. Tests only.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "devkit/engine/LogicLayerHarness.h"
#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/navi_control/src/NaviEngineControlTestPeer.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviText.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/TempDir.h"

namespace navi {

class NaviEngineTest : public testing::Test {
protected:
    // withCallback false: no callback, messages stay in the outbound list.
    void MakeEngine(bool withCallback = true, const std::string& configFolder = "") {
        harness.FillInitParam(&param, configFolder);
        if (!withCallback) param.callback = nullptr;
        engine = static_cast<CNaviEngineControl*>(CNaviEngineGuidanceIF::Create(&param));
        ASSERT_NE(engine, nullptr);
        harness.SetEngine(engine);
    }
    void TearDown() override {
        if (engine) CNaviEngineGuidanceIF::Release(engine);
        engine = nullptr;
    }

    // A GPS fix near (116.4, 39.9) made now, or at tick when given.
    static _GPS_Item_t Fix(double dx = 0, uint32_t tick = 0) {
        _GPS_Item_t f{};
        f.tick = tick ? tick : NGetTickCount();
        f.x = 116.4 + dx;
        f.y = 39.9;
        f.speed = 10;
        f.angle = 90;
        f.source = 2;
        return f;
    }
    static void Advance(uint64_t ms) { tamor_platform::ProcessClock::Advance(ms); }
    // The text GetVoice makes of the codes and the closing code, as an
    // engine prompt reads.
    static std::string PromptText(std::initializer_list<int> codes) {
        CRGVCContainer container;
        _tamor_vi::CVString tokens;
        for (int code : codes) CRGVCContainer::AppendVoiceCode(tokens, code);
        CRGVCContainer::AppendVoiceCode(tokens, CNaviEngineControl::kPromptEndCode);
        unsigned short* text = nullptr;
        int length = 0;
        EXPECT_EQ(container.GetVoice(1, tokens, &text, &length), 1);
        const std::string s = text ? NWideToUtf8(text) : std::string();
        NFree(text);
        return s;
    }

    tamor_platform::ManualClockScope clock{5000000};
    tamor_devkit::LogicLayerHarness harness;
    _NE_InitParam_t param{};
    CNaviEngineControl* engine = nullptr;
};

}  // namespace navi
