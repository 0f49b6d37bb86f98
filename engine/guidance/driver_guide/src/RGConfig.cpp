#include "engine/guidance/driver_guide/src/RGConfig.h"

namespace navi {

using _tamor_vi::CVString;

namespace {

const unsigned short* W(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// HW, EX and OT: highway, urban expressway, other roads; "main" is the main
// carriageway of that class.
constexpr int kTuning[] = {
    3000, 2000,  1000, 500,  100,  -30,  120,              // 0-6 HW tuple
    1500, 1000,  500,  200,  80,   -30,  80,               // 7-13 EX tuple
    1000, 500,   300,  150,  50,   -30,  40,               // 14-20 OT tuple
    1000, 100,                                             // 21, 22 gap: HW main near, close
    500,  80,                                              // 23, 24 gap: other HW
    500,  80,                                              // 25, 26 gap: EX main
    300,  50,                                              // 27, 28 gap: other EX
    300,  50,                                              // 29, 30 gap: OT
    3000, 35000,                                           // 31, 32 gap: HW far, very far
    2000, 20000,                                           // 33, 34 gap: EX far, very far
    700,  10000,                                           // 35, 36 gap: OT far, very far
    150,  5000,  3000, 1000, 6000, 4000, 3000, 1000,       // 37-44 speak writer
    1000, 1000,  1000, 1000, 500,  500,  300,  100,        // 45-52 speak writer
    200,  150,   100,                                      // 53-55 show: kind 2
    500,  300,   100,  2000, 1000, 500,  1000, 500,  100,  // 56-64 speak writer
    1000, 300,   100,                                      // 65-67 show: kind 8 sub-bit 8
    500,  300,   100,                                      // 68-70 show: kind 8 sub-bit 4
    200,  150,   100,                                      // 71-73 show: kind 8 sub-bit 16, warning 128
    600,  400,   300,                                      // 74-76 show: warning 32, type 1
    600,  400,   300,                                      // 77-79 show: warning 32, other
    500,  400,   300,                                      // 80-82 show: warning 64
    500,  300,   100,                                      // 83-85 show: warning 1
    200,  150,   100,                                      // 86-88 show: warning 2
    300,  200,   100,                                      // 89-91 show: warning 4
    500,  300,   100,                                      // 92-94 show: warning 8
    200,  150,   100,                                      // 95-97 show: warning 16
    0,    0,     0,                                        // 98-100 show: kind 128
    200,  150,   100,                                      // 101-103 (no reader)
    0,    0,     0,                                        // 104-106 show: kind 256
    100,  80,    50,                                       // 107-109 show: kind 512
    100,                                                   // 110 (no reader)
    50,                                                    // 111 sign writer
    50,                                                    // 112 sign writer
};

constexpr const char* kIconNames[] = {
    "turn_front.png",
    "turn_right_front.png",
    "turn_right.png",
    "turn_right_back.png",
    "turn_back.png",
    "turn_left_back.png",
    "turn_left.png",
    "turn_left_front.png",
    "turn_ring.png",
    "turn_ring_out.png",
    "turn_left_side.png",
    "turn_right_side.png",
    "turn_left_side_IC.png",
    "turn_right_side_IC.png",
    "turn_left_side_Main.png",
    "turn_right_side_Main.png",
    "turn_branch_left.png",
    "turn_branch_right.png",
    "turn_branch_center.png",
    "turn_branch_left_straight.png",
    "turn_branch_right_straight.png",
    "turn_start.png",
    "turn_dest.png",
    "turn_via_1.png",
    "turn_via_2.png",
    "turn_via_3.png",
    "turn_via_4.png",
    "turn_inferry.png",
    "turn_outferry.png",
    "turn_tollgate.png",
    "joint_left.png",
    "joint_right.png",
    "joint_main.png",
    "tunnel.png",
    "bridge.png",
    "railway.png",
    "blindbend_left.png",
    "blindbend_right.png",
    "blindbend_continuous.png",
    "blindslope.png",
    "rockfall.png",
    "accident.png",
    "limitcamera.png",
    "othercamera.png",
};

// Written form, spoken form. 地安门 appears twice; the first entry wins.
constexpr const char16_t* kVoiceWordMap[][2] = {
    {u"上地", u"上帝"},         {u"地安门", u"帝安门"}, {u"闵行", u"闵航"},     {u"万柏林", u"万百林"},
    {u"朝阳北路", u"潮阳北路"}, {u"京藏", u"京葬"},     {u"同乐路", u"同叻路"}, {u"民乐路", u"民叻路"},
    {u"车陂路", u"车杯路"},     {u"油麻地", u"油麻弟"}, {u"地安门", u"弟安门"},
};

static_assert(sizeof(kTuning) / sizeof(kTuning[0]) == CRGConfig::kTuningCount, "113 tuning integers");
static_assert(sizeof(kIconNames) / sizeof(kIconNames[0]) == CRGConfig::kIconCount, "44 icon names");
static_assert(sizeof(kVoiceWordMap) / sizeof(kVoiceWordMap[0]) == CRGConfig::kVoiceWordMapCount, "11 word-map entries");

}  // namespace

// The texts are UTF-16 literals rather than GBK bytes so that the table does
// not depend on the code-page tables being loaded first.
CRGConfig::CRGConfig() {
    for (int i = 0; i < kTuningCount; ++i) tuning[i] = kTuning[i];
    for (int i = 0; i < kIconCount; ++i) iconNames[i] = kIconNames[i];
    destinationWord = W(u"目的地");
    viaPointWord = W(u"途经点");
    ferryEntranceWord = W(u"渡口入口");
    ferryExitWord = W(u"渡口出口");
    tollStationWord = W(u"收费站");
    digitChars = W(u"零幺二三四五六七八九");
    for (const auto& entry : kVoiceWordMap) {
        CRGVoiceWordMap m;
        m.written = W(entry[0]);
        m.spoken = W(entry[1]);
        voiceWordMap.SetAtGrow(voiceWordMap.GetSize(), m);
    }
}

int RGFixVoiceText(const CRGConfig& config, CVString& text) {
    for (int i = 0; i < config.voiceWordMap.GetSize(); ++i) {
        const CRGConfig::CRGVoiceWordMap& m = config.voiceWordMap[i];
        if (m.written.IsEmpty()) continue;
        int at = text.Find(m.written.GetBuffer());
        if (at < 0) continue;
        if (m.written.GetLength() == m.spoken.GetLength()) {
            for (int k = 0; k < m.spoken.GetLength(); ++k) text.SetAt(at + k, m.spoken[k]);
        }
        break;
    }
    if (config.digitChars.GetLength() >= 10) {
        for (int i = 0; i < text.GetLength(); ++i) {
            unsigned short c = text[i];
            if (c >= '0' && c <= '9') text.SetAt(i, config.digitChars[c - '0']);
        }
    }
    return 1;
}

}  // namespace navi
