/*
 * Writes spoken guidance as a string of tokens and turns that string into text. The Append methods
 * add tokens in speaking order: a C token names a phrase of the table by its index, an S token
 * carries free text as decimal UTF-16 units. GetVoice is the other half: it reads the tokens from
 * left to right, looks up or decodes each and returns one allocated string, which the caller
 * frees. RestateDistance uses both halves to put a new distance into a finished sentence. Number
 * words are found by arithmetic on phrase codes, so the order of the table matters.
 */
#include "engine/guidance/driver_guide/src/routeguide_voice.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/guidance/driver_guide/src/routeguide_codes.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"

using _tamor_vi::CVString;

namespace {

// The phrase of each voice code, as spoken. Two codes may hold the same
// phrase (6 and 111, 188 and 229); 113 is the ASCII comma, 114 the
// ideographic full stop; 48 and 54 say 行驶 (driving). UTF-16 literals rather
// than GBK bytes, so that the table does not depend on the code-page tables
// being loaded first.
constexpr const char16_t* kPhrases[] = {
    u"路径规划中",            // 0
    u"路径规划成功",          // 1
    u"路径规划失败",          // 2
    u"偏航规划中",            // 3
    u"重新规划路线成功",      // 4
    u"重新规划路线失败",      // 5
    u"请",                    // 6
    u"叮",                    // 7
    u"欢迎使用曜途导航",      // 8
    u"请稍候",                // 9
    u"请按实际交通规则驾驶",  // 10
    u"小心行驶",              // 11
    u"模拟导航开始",          // 12
    u"模拟导航结束",          // 13
    u"导航开始",              // 14
    u"导航结束",              // 15
    u"导航暂停",              // 16
    u"导航恢复",              // 17
    u"到达目的地附近",        // 18
    u"到达目的地",            // 19
    u"语音引导结束",          // 20
    u"GPS定位中",             // 21
    u"GPS信号正常",           // 22
    u"GPS信号丢失",           // 23
    u"网络连接成功",          // 24
    u"网络连接中断",          // 25
    u"网络未连接",            // 26
    u"GPS信号弱",             // 27
    u"您已超速",              // 28
    u"您已严重超速",          // 29
    u"您已进入",              // 30
    u"您已驶入",              // 31
    u"偏离轨迹",              // 32
    u"回到轨迹",              // 33
    u"东",                    // 34
    u"南",                    // 35
    u"西",                    // 36
    u"北",                    // 37
    u"东侧",                  // 38
    u"南侧",                  // 39
    u"西侧",                  // 40
    u"北侧",                  // 41
    u"靠右",                  // 42
    u"靠左",                  // 43
    u"靠最右侧道路",          // 44
    u"靠最左侧道路",          // 45
    u"沿中间道路",            // 46
    u"请直行",                // 47
    u"右前方行驶",            // 48
    u"右转",                  // 49
    u"右后方转弯",            // 50
    u"调头",                  // 51
    u"左后方转弯",            // 52
    u"左转",                  // 53
    u"左前方行驶",            // 54
    u"左",                    // 55
    u"右",                    // 56
    u"高速公路",              // 57
    u"高速",                  // 58
    u"国道",                  // 59
    u"省道",                  // 60
    u"县道",                  // 61
    u"乡道",                  // 62
    u"城市快速路",            // 63
    u"快速路",                // 64
    u"城市主要干道",          // 65
    u"城市次要干道",          // 66
    u"城市支线",              // 67
    u"巷道",                  // 68
    u"桥梁",                  // 69
    u"隧道",                  // 70
    u"环岛",                  // 71
    u"立交桥",                // 72
    u"高架桥",                // 73
    u"渡口",                  // 74
    u"收费站",                // 75
    u"辅路",                  // 76
    u"主路",                  // 77
    u"左转车道",              // 78
    u"右转车道",              // 79
    u"路口",                  // 80
    u"引道",                  // 81
    u"匝道",                  // 82
    u"铁路道口",              // 83
    u"服务区",                // 84
    u"停车区",                // 85
    u"全程",                  // 86
    u"耗时",                  // 87
    u"前方",                  // 88
    u"大约",                  // 89
    u"附近",                  // 90
    u"方向",                  // 91
    u"出发",                  // 92
    u"经",                    // 93
    u"即将",                  // 94
    u"第",                    // 95
    u"出口",                  // 96
    u"随后",                  // 97
    u"米",                    // 98
    u"公里",                  // 99
    u"天",                    // 100
    u"小时",                  // 101
    u"分钟",                  // 102
    u"车头",                  // 103
    u"到达",                  // 104
    u"目的地",                // 105
    u"途经点",                // 106
    u"驶入",                  // 107
    u"驶出",                  // 108
    u"往",                    // 109
    u"顺行",                  // 110
    u"请",                    // 111
    u"当前",                  // 112
    u",",                     // 113
    u"。",                    // 114
    u"处",                    // 115
    u"进入",                  // 116
    u"绕",                    // 117
    u"走",                    // 118
    u"向",                    // 119
    u"车辆",                  // 120
    u"位于",                  // 121
    u"沿路",                  // 122
    u"并",                    // 123
    u"行驶",                  // 124
    u"先",                    // 125
    u"入口",                  // 126
    u"侧",                    // 127
    u"道路",                  // 128
    u"注意",                  // 129
    u"车速",                  // 130
    u"有",                    // 131
    u"路段",                  // 132
    u"多个",                  // 133
    u"周边",                  // 134
    u"码头",                  // 135
    u"转弯",                  // 136
    u"中间",                  // 137
    u"靠",                    // 138
    u"后",                    // 139
    u"超过",                  // 140
    u"信息点",                // 141
    u"每小时",                // 142
    u"保持",                  // 143
    u"在",                    // 144
    u"继续",                  // 145
    u"沿",                    // 146
    u"接近",                  // 147
    u"距离",                  // 148
    u"下一个",                // 149
    u"还有",                  // 150
    u"请系好安全带",          // 151
    u"开车灯",                // 152
    u"复杂路口，请参考图示",  // 153
    u"测速点",                // 154
    u"限速",                  // 155
    u"违章",                  // 156
    u"非机动车道",            // 157
    u"公交车道",              // 158
    u"监控",                  // 159
    u"专用道",                // 160
    u"摄像头",                // 161
    u"照章行驶",              // 162
    u"危险路段",              // 163
    u"事故多发路段",          // 164
    u"急转弯",                // 165
    u"左急转弯",              // 166
    u"右急转弯",              // 167
    u"连续转弯",              // 168
    u"多雾路段",              // 169
    u"滚石危险区",            // 170
    u"路窄",                  // 171
    u"减速带",                // 172
    u"急下坡",                // 173
    u"路段限速",              // 174
    u"缓慢",                  // 175
    u"非常缓慢",              // 176
    u"全线",                  // 177
    u"部分",                  // 178
    u"一",                    // 179
    u"二",                    // 180
    u"三",                    // 181
    u"四",                    // 182
    u"五",                    // 183
    u"六",                    // 184
    u"七",                    // 185
    u"八",                    // 186
    u"九",                    // 187
    u"十",                    // 188
    u"二十",                  // 189
    u"三十",                  // 190
    u"四十",                  // 191
    u"五十",                  // 192
    u"六十",                  // 193
    u"七十",                  // 194
    u"八十",                  // 195
    u"九十",                  // 196
    u"一百",                  // 197
    u"一百五十",              // 198
    u"二百",                  // 199
    u"二百五十",              // 200
    u"三百",                  // 201
    u"三百五十",              // 202
    u"四百",                  // 203
    u"四百五十",              // 204
    u"五百",                  // 205
    u"五百五十",              // 206
    u"六百",                  // 207
    u"六百五十",              // 208
    u"七百",                  // 209
    u"七百五十",              // 210
    u"八百",                  // 211
    u"八百五十",              // 212
    u"九百",                  // 213
    u"九百五十",              // 214
    u"零",                    // 215
    u"两",                    // 216
    u"点",                    // 217
    u"第1",                   // 218
    u"第2",                   // 219
    u"第3",                   // 220
    u"第4",                   // 221
    u"第5",                   // 222
    u"第6",                   // 223
    u"第7",                   // 224
    u"第8",                   // 225
    u"第9",                   // 226
    u"千",                    // 227
    u"百",                    // 228
    u"十",                    // 229
    u"大于",                  // 230
    u"小于",                  // 231
    u"等于",                  // 232
    u"本线",                  // 233
    u"到",                    // 234
    u"起",                    // 235
    u"车线",                  // 236
    u"车辆交汇点",            // 237
    u"桥上",                  // 238
    u"桥下",                  // 239
    u"上坡道",                // 240
    u"下坡道",                // 241
    u"变道",                  // 242
    u"减速",                  // 243
    u"三岔路",                // 244
    u"直行",                  // 245
};
// The count alone is checked here, not the order. Number words are reached by offset and must keep
// their runs: 179 to 187 are the digits, 188 to 196 the tens, 197 to 214 the values 100 to 950 in
// steps of 50, 218 to 226 the ordinals after the decimal point at 217, and 100 to 102 day, hour
// and minute.
static_assert(sizeof(kPhrases) / sizeof(kPhrases[0]) == CRGVCContainer::kCodeCount, "246 phrases");
static_assert(navi::kRGPhraseCount == CRGVCContainer::kCodeCount, "one phrase count");

// Digits 1 to 9 as their words (一 to 九).
void AppendDigit(CVString& tokens, unsigned d) { CRGVCContainer::AppendNumber(tokens, d); }

// Reads an optional minus sign and decimal digits from units [p, end): the
// value, saturated to the range of long long (so that no overflow can turn
// a huge code into a small one).
long long ReadDecimal(const unsigned short* p, const unsigned short* end) {
    // A minus sign counts only as the first unit. Reading stops at the first unit that is no
    // digit, and no digits at all give 0.
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // Below a tenth of the maximum, ten times v plus 9 still fits. Once v is at LLONG_MAX it
        // stays there, whatever digits follow, and its negative is still in range.
        if (v < LLONG_MAX / 10)
            v = v * 10 + (*p - '0');
        else
            v = LLONG_MAX;
    }
    return negative ? -v : v;
}

// Distances from 0 to 999,999 m at a precision (0 to 3); uint64 so that a
// rounded distance of the upper range cannot wrap.
void AppendPreciseDistance(CVString& tokens, int precision, uint64_t m) {
    // Under 1,000 m, precisions 0 and 3 say the metres in full, 1 drops the last digit and 2 keeps
    // only the hundreds. From 1,000 m, 0 to 2 add a tenth of a kilometre and 3 does not. Digits
    // are cut off, not rounded.
    const bool tens = precision == 0 || precision == 1 || precision == 3;
    const bool units = precision == 0 || precision == 3;
    if (m < 1000) {
        if (m >= 100) CRGVCContainer::AppendNumber(tokens, static_cast<unsigned>(m / 100 * 100));
        const uint64_t r = m % 100;
        if (tens && r >= 10) {
            // After a hundred, 10 to 19 need the word for one before ten: 215 m is 二百一十五米, while
            // 15 m is 十五米.
            if (m >= 100 && r <= 19) AppendDigit(tokens, 1);
            CRGVCContainer::AppendNumber(tokens, static_cast<unsigned>(r / 10 * 10));
        }
        if (units && r % 10 != 0) {
            // Fills the empty tens place: 205 m is 二百零五米.
            if (m >= 100 && r < 10) CRGVCContainer::AppendNumber(tokens, 0);
            AppendDigit(tokens, static_cast<unsigned>(r % 10));
        }
        CRGVCContainer::AppendVoiceCode(tokens, navi::kRGPhraseMetre);
        return;
    }
    if (m >= 100000)
        CRGVCContainer::AppendNumber(tokens, static_cast<unsigned>(std::min<uint64_t>(m / 100000 * 100, UINT_MAX)));
    const uint64_t b = m % 100000;
    if (b >= 10000) {
        if (m >= 100000 && b < 20000) AppendDigit(tokens, 1);
        CRGVCContainer::AppendNumber(tokens, static_cast<unsigned>(b / 10000 * 10));
    }
    const uint64_t c = b % 10000;
    if (c >= 1000) {
        if (m >= 100000 && b < 10000) CRGVCContainer::AppendNumber(tokens, 0);
        AppendDigit(tokens, static_cast<unsigned>(c / 1000));
    }
    // A tenth of 0 is left out together with its point. At precision 2, 12,380 m becomes 十二点三公里,
    // the 80 m being dropped.
    if (precision >= 0 && precision <= 2 && c % 1000 >= 100) {
        CRGVCContainer::AppendVoiceCode(tokens, navi::kRGPhraseDecimalPoint);
        AppendDigit(tokens, static_cast<unsigned>(c % 1000 / 100));
    }
    CRGVCContainer::AppendVoiceCode(tokens, navi::kRGPhraseKilometre);
}

void LogVoiceError() { NLog(5, "%s", "CRGVCContainer::GetVoice Error!"); }

}  // namespace

// The pointer leads into the constant table, so nobody frees it; a code outside 0 to 245 gives
// null.
const char16_t* navi::RGPhraseText(int code) {
    return code >= 0 && code < navi::kRGPhraseCount ? kPhrases[code] : nullptr;
}

const char* CRGVCContainer::ResultText(int result) {
    switch (result) {
        case kVoiceDone:
            return "done";
        case kVoiceModeNotSupported:
            return "voice mode not supported";
        case kVoiceNoMemory:
            return "no memory";
        case kVoiceInvalidParam:
            return "an output pointer is null";
        default:
            return "unknown result";
    }
}

CRGVCContainer::CRGVCContainer() {
    if (!codeTable.SetSize(kCodeCount)) return;
    for (int i = 0; i < kCodeCount; ++i) codeTable[i].text = reinterpret_cast<const unsigned short*>(kPhrases[i]);
}

CRGVCContainer::~CRGVCContainer() = default;

void CRGVCContainer::Init(const CVString& text) { configText = text; }

// Does not check the code; GetVoice does so when it reads the token.
void CRGVCContainer::AppendVoiceCode(CVString& tokens, int code) {
    char token[24];
    std::snprintf(token, sizeof(token), "<C:%d>", code);
    tokens += token;
}

// Writing units as numbers keeps the token marks out of the text: a closing angle bracket in a
// name becomes 62 and cannot end the token. AB is stored as 65,66. An empty text gives a token
// that adds nothing when read.
void CRGVCContainer::AppendText(CVString& tokens, const CVString& text) {
    tokens += "<S:";
    char unit[8];
    for (int i = 0; i < text.GetLength(); ++i) {
        std::snprintf(unit, sizeof(unit), i ? ",%d" : "%d", static_cast<int>(text[i]));
        tokens += unit;
    }
    tokens += ">";
}

// Adds one phrase for a number that has its own: 0 to 9, the tens up to 90, and 100 to 950 in
// steps of 50. Any other value adds nothing, so callers split a number into such parts first. For
// 350 the offset from the hundred is 250 / 50 = 5, code 202, 三百五十.
void CRGVCContainer::AppendNumber(CVString& tokens, unsigned value) {
    if (value == 0)
        AppendVoiceCode(tokens, navi::kRGPhraseZero);
    else if (value <= 9)
        AppendVoiceCode(tokens, navi::kRGPhraseDigitOne + static_cast<int>(value) - 1);
    else if (value <= 90 && value % 10 == 0)
        AppendVoiceCode(tokens, navi::kRGPhraseTen + static_cast<int>(value) / 10 - 1);
    else if (value >= 100 && value <= 950 && value % 50 == 0)
        AppendVoiceCode(tokens, navi::kRGPhraseHundred + static_cast<int>(value - 100) / 50);
}

// The ordinals stand right after the decimal point in the table, so 3 gives 217 + 3 = 220, 第3.
// Numbers outside 1 to 9 add nothing.
void CRGVCContainer::AppendOrdinal(CVString& tokens, unsigned n) {
    if (n >= 1 && n <= 9) AppendVoiceCode(tokens, navi::kRGPhraseDecimalPoint + static_cast<int>(n));
}

void CRGVCContainer::AppendDistanceWithPrecision(CVString& tokens, int precision, unsigned metres) {
    AppendPreciseDistance(tokens, precision, metres);
}

// Replaces the first distance in a sentence and returns the units written, without a terminator,
// or 0 when it cannot. 前方300米右转 restated with 250 m keeps 2 units, puts in the 5 of 二百五十米, keeps
// the last 2 and returns 9. The pieces go in with memcpy, so out must not overlap text.
int CRGVCContainer::RestateDistance(const unsigned short* text, int length, int metres, unsigned short* out,
                                    int capacity) {
    // Under 10 m the tens precision used below would say a unit without a number, and from
    // 1,000,000 m the hundreds of kilometres have no phrase.
    if (!text || !out || length < 1 || metres < 10 || metres > 999999) return 0;
    // The unit: 米, or 公里.
    int unit = -1, unitEnd = -1;
    // 里 counts only with 公 before it, and the unit then begins at 公. The first unit found decides;
    // later ones are not tried.
    for (int i = 0; i < length && unit < 0; ++i) {
        if (text[i] == 0x7C73) {
            unit = i;
            unitEnd = i + 1;
        } else if (text[i] == 0x91CC && i > 0 && text[i - 1] == 0x516C) {
            unit = i - 1;
            unitEnd = i + 1;
        }
    }
    if (unit < 0) return 0;
    static const char16_t kNumeral[] = u"零一二两三四五六七八九十百千万点0123456789.";
    // Both spoken numerals and ASCII digits count, so a sentence restated once can be restated
    // again.
    auto numeral = [](unsigned short c) {
        for (const char16_t* p = kNumeral; *p; ++p)
            if (c == static_cast<unsigned short>(*p)) return true;
        return false;
    };
    int start = unit;
    while (start > 0 && numeral(text[start - 1])) --start;
    if (start == unit) return 0;
    CVString tokens;
    // 347 m is said as 三百四十米 and 2,380 m as 二点三公里.
    AppendDistanceWithPrecision(tokens, metres < 1000 ? 1 : 2, static_cast<unsigned>(metres));
    CRGVCContainer words;
    unsigned short* said = nullptr;
    int units = 0;
    if (words.GetVoice(1, tokens, &said, &units) != 1 || !said) return 0;
    const int saidUnits = units > 0 ? units - 1 : 0;  // without the terminator
    const int total = start + saidUnits + (length - unitEnd);
    int written = 0;
    // The whole sentence fits or nothing is written, so out never holds half of it.
    if (saidUnits > 0 && total <= capacity) {
        std::memcpy(out, text, static_cast<std::size_t>(start) * sizeof(unsigned short));
        std::memcpy(out + start, said, static_cast<std::size_t>(saidUnits) * sizeof(unsigned short));
        std::memcpy(out + start + saidUnits, text + unitEnd,
                    static_cast<std::size_t>(length - unitEnd) * sizeof(unsigned short));
        written = total;
    }
    NFree(said);
    return written;
}

void CRGVCContainer::AppendDistance(CVString& tokens, unsigned metres) {
    if (metres == 0) return;
    if (metres < 100) {
        // Rounds to tens with a last digit of 5 going down: 45 gives 40, 46 gives 50. From 96 on
        // the result is 100, which has a phrase too.
        unsigned tens = metres / 10 + (metres % 10 > 5 ? 1 : 0);
        AppendNumber(tokens, tens * 10);
        AppendVoiceCode(tokens, navi::kRGPhraseMetre);
        return;
    }
    if (metres < 1000) {
        // A distance that ends in 50 has its own phrase and is said exactly, so 350 stays 350,
        // while 349 goes to 300 and 351 to 400.
        if (metres % 100 == 50) {
            AppendNumber(tokens, metres);
        } else {
            unsigned hundreds = metres / 100 + (metres % 100 > 50 ? 1 : 0);
            // From 951 m the rounding reaches 1,000, which AppendNumber has no phrase for, so it
            // is said as one kilometre.
            if (hundreds == 10) {
                AppendDigit(tokens, 1);
                AppendVoiceCode(tokens, navi::kRGPhraseKilometre);
                return;
            }
            AppendNumber(tokens, hundreds * 100);
        }
        AppendVoiceCode(tokens, navi::kRGPhraseMetre);
        return;
    }
    // Rounds to whole kilometres, 1,499 m to 1 and 1,500 m to 2, and precision 3 adds no tenth.
    // Adding 500 in 64 bits cannot wrap.
    AppendPreciseDistance(tokens, 3, (static_cast<uint64_t>(metres) + 500) / 1000 * 1000);
}

// Cuts off where AppendDistance rounds: exact metres under 1 km, tenths of a kilometre under 100
// km, whole kilometres above. 12,380 m is 十二点三公里.
void CRGVCContainer::AppendTotalDistance(CVString& tokens, unsigned metres) {
    if (metres < 1000) {
        AppendPreciseDistance(tokens, 0, metres);
        return;
    }
    if (metres < 100000) {
        if (metres >= 10000) AppendNumber(tokens, metres / 10000 * 10);
        if (metres / 1000 % 10 != 0) AppendDigit(tokens, metres / 1000 % 10);
        if (metres / 100 % 10 != 0) {
            AppendVoiceCode(tokens, navi::kRGPhraseDecimalPoint);
            AppendDigit(tokens, metres / 100 % 10);
        }
        AppendVoiceCode(tokens, navi::kRGPhraseKilometre);
        return;
    }
    const unsigned k = metres / 1000;
    if (k >= 1000) {
        AppendNumber(tokens, k / 1000);
        AppendVoiceCode(tokens, navi::kRGPhraseThousand);
    }
    const unsigned h = k % 1000;
    if (h >= 100) AppendNumber(tokens, h / 100 * 100);
    const unsigned r = h % 100;
    if (r >= 10) {
        // k is at least 100 here, so h is under 100 only when the thousands were said: 1,015 km is
        // 一千零一十五公里.
        if (h < 100) AppendNumber(tokens, 0);
        if (r <= 19) AppendDigit(tokens, 1);
        AppendNumber(tokens, r / 10 * 10);
    }
    if (r % 10 != 0) {
        // Skipped when r is 10 or more, as the tens have then filled the gap: 105 km is 一百零五公里 and
        // 1,005 km 一千零五公里, with one zero each.
        if (r < 10) AppendNumber(tokens, 0);
        AppendDigit(tokens, r % 10);
    }
    AppendVoiceCode(tokens, navi::kRGPhraseKilometre);
}

// Says at most two units, the largest and the next one down, and leaves out a second unit of 0.
// The rest is cut off: 3,700 s is 一小时一分钟 without the 40 s. Anything under a minute, 0 included, is
// said as less than one minute.
void CRGVCContainer::AppendDuration(CVString& tokens, unsigned seconds) {
    if (seconds < 60) {
        AppendVoiceCode(tokens, navi::kRGPhraseLessThan);
        AppendVoiceCode(tokens, navi::kRGPhraseDigitOne);
        AppendVoiceCode(tokens, navi::kRGPhraseMinute);
    } else if (seconds < 3600) {
        AppendTimeUnit(tokens, 2, seconds / 60);
    } else if (seconds < 86400) {
        AppendTimeUnit(tokens, 1, seconds / 3600);
        if (seconds / 60 % 60 != 0) AppendTimeUnit(tokens, 2, seconds / 60 % 60);
    } else {
        AppendTimeUnit(tokens, 0, seconds / 86400);
        if (seconds / 3600 % 24 != 0) AppendTimeUnit(tokens, 1, seconds / 3600 % 24);
    }
}

// Units 0, 1 and 2 are day, hour and minute, which follow each other in the table. A value over 10
// is said as tens and digit, so 25 minutes is 二十五分钟.
void CRGVCContainer::AppendTimeUnit(CVString& tokens, int unit, unsigned value) {
    if (value >= 1 && value <= 10) {
        AppendNumber(tokens, value);
    } else {
        AppendNumber(tokens, value / 10 * 10);
        if (value % 10 != 0) AppendDigit(tokens, value % 10);
    }
    if (unit >= 0 && unit <= 2) AppendVoiceCode(tokens, navi::kRGPhraseDay + unit);
}

// Returns kVoiceDone with a new zero-terminated buffer that the caller releases with NFree; the
// length includes the zero. An empty result is also kVoiceDone, with length 0 and outText left as
// it was, so the caller sets its pointer to null first. A bad token is logged and ends the
// reading, and the text gathered before it is still returned.
int CRGVCContainer::GetVoice(int voiceMode, const CVString& tokens, unsigned short** outText, int* outLength) const {
    if (!outText || !outLength) return kVoiceInvalidParam;
    if (voiceMode != 1) return kVoiceModeNotSupported;

    CVString result;
    const unsigned short* s = tokens.GetBuffer();
    const int n = tokens.GetLength();
    int pos = 0;
    while (s && pos < n) {
        int open = pos;
        while (open < n && s[open] != '<') ++open;
        if (open >= n) break;
        int close = open + 1;
        while (close < n && s[close] != '>') ++close;
        if (close >= n) break;
        // Moved on before the token is looked at, so each round goes forward and the loop must
        // end.
        pos = close + 1;

        // The token is s[open..close]; look for its kind inside it.
        int kind = -1;
        int body = 0;
        // A C mark anywhere in the token is preferred to an S mark. The list AppendText writes has
        // only digits and commas, so it cannot be taken for a C token.
        for (int i = open + 1; i + 1 < close; ++i) {
            if (s[i] == 'C' && s[i + 1] == ':') {
                kind = 'C';
                body = i + 2;
                break;
            }
        }
        if (kind < 0) {
            for (int i = open + 1; i + 1 < close; ++i) {
                if (s[i] == 'S' && s[i + 1] == ':') {
                    kind = 'S';
                    body = i + 2;
                    break;
                }
            }
        }
        if (kind == 'C') {
            long long code = ReadDecimal(s + body, s + close);
            // Compared as long long, before the cast below: 4294967296 cut to an int would pass as
            // code 0.
            if (code < 0 || code >= codeTable.GetSize()) {
                LogVoiceError();
                break;
            }
            const CVString& phrase = codeTable[static_cast<int>(code)].text;
            // The blank that follows a road name is a pause; before a comma
            // or the full stop it would only be read as a stray gap.
            if (phrase.GetLength() > 0 && (phrase[0] == u',' || phrase[0] == u'。')) {
                int keep = result.GetLength();
                while (keep > 0 && result[keep - 1] == u' ') --keep;
                if (keep < result.GetLength()) result = result.Left(keep);
            }
            result += phrase;
        } else if (kind == 'S') {
            // The digits, one byte per unit (anything but ASCII cannot be a
            // digit or a comma), at most 511 of them; the rest is dropped.
            char digits[512];
            int len = 0;
            // A plain cast would keep only the low byte and could turn 0x4E31 into the digit 1.
            for (int i = body; i < close && len < 511; ++i) digits[len++] = s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
            digits[len] = 0;
            unsigned short units[512];
            std::memset(units, 0, sizeof(units));
            int count = 0;
            const char* p = digits;
            // Stopping at 511 leaves the last unit 0, which ends the string when it is appended.
            while (len > 0 && count < 511) {
                const char* comma = std::strchr(p, ',');
                bool negative = *p == '-';
                const char* d = negative ? p + 1 : p;
                uint32_t v = 0;  // wraps: only the low 16 bits count
                for (; *d >= '0' && *d <= '9'; ++d) v = v * 10u + static_cast<uint32_t>(*d - '0');
                // The low 16 bits remain: 65601 becomes 65, and -1 becomes 0xFFFF, so units
                // written as signed numbers are read right.
                units[count++] = static_cast<unsigned short>(negative ? 0u - v : v);
                if (!comma) break;
                p = comma + 1;
            }
            // units is added as a zero-terminated string, so a 0 in the list ends the text there.
            result += units;
        } else {
            LogVoiceError();
            break;
        }
    }

    const int length = result.GetLength();
    *outLength = length;
    if (length == 0) return kVoiceDone;
    *outLength = length + 1;
    auto* text = static_cast<unsigned short*>(NMALLOC(static_cast<std::size_t>(length + 1) * sizeof(unsigned short)));
    *outText = text;
    // The length is already set at this point, so the return code, not the length, tells that
    // there is no text.
    if (!text) {
        LogVoiceError();
        return kVoiceNoMemory;
    }
    std::memcpy(text, result.GetBuffer(), static_cast<std::size_t>(length) * sizeof(unsigned short));
    text[length] = 0;
    return kVoiceDone;
}
