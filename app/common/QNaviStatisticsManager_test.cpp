/*
 * Checks the statistics front end at three levels: the manager over a recording fake, the settings
 * parser with its file, and the manager over the real statistics library, whose stored log is read
 * back. Most manager tests build their own Fixture and compare the calls and log lines it
 * collected. The shared-instance test and the last one change process-wide state instead (settings
 * path, installed library, data directory), so the order of their steps matters, and they reset
 * the paths at the end.
 */
#include "app/common/QNaviStatisticsManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stats/TamorMobStat.h"
#include "stats/TamorStatPaths.h"
#include "stats/TamorUserDefaults.h"
#include "testsupport/TempDir.h"

namespace {

// What the library was given, one text per call.
class RecordingStat : public TamorMobStatIF {
public:
    // Filled in call order, so comparing the whole vector checks the sequence as well as the
    // content.
    std::vector<std::string> calls;
    // The labels of logEvent and logEventWithDurationTime, in order.
    std::vector<std::optional<std::string>> labels;

    void setEnableExceptionLog(bool enable) override {
        calls.push_back(std::string("exception ") + (enable ? "1" : "0"));
    }
    void setChannelId(const std::string& c) override { calls.push_back("channel " + c); }
    void startWithAppId(const std::string& k) override { calls.push_back("start " + k); }
    void setErrorWithTag(const std::string& t) override { calls.push_back("tag " + t); }
    // The label is kept apart from the call text, so that an absent label can be told from any
    // text, including an empty one.
    void logEvent(const std::string& id, const std::optional<std::string>& label) override {
        calls.push_back("event " + id);
        labels.push_back(label);
    }
    void logEventWithDurationTime(const std::string& id, const std::optional<std::string>& label,
                                  unsigned long ms) override {
        calls.push_back("duration " + id + " " + std::to_string(ms));
        labels.push_back(label);
    }
    void pageviewStartWithName(const std::string& n) override { calls.push_back("page start " + n); }
    void pageviewEndWithName(const std::string& n) override { calls.push_back("page end " + n); }
};

// The member order matters: the manager's constructor already calls stat, which must therefore
// exist first, and its sink writes to lines. Destruction runs the other way round, so the manager
// goes before both. The sink captures this, so a Fixture must stay where it was built.
struct Fixture {
    RecordingStat stat;
    std::vector<std::string> lines;
    QNaviStatisticsManager manager{&stat, QNaviStatisticsSettings(),
                                   [this](const std::string& l) { lines.push_back(l); }};
};

// What a library receives when the manager is made with default settings, in the order startStat
// sends it. A changed default in QNaviStatisticsSettings has to be changed here too.
const std::vector<std::string> kDefaultStart = {"exception 1", "channel d2005", "start 3e7a2c85d9",
                                                "tag TamorNavi_V2.0"};

TEST(QNaviStatisticsManager, StartsTheLibraryInOrderWithTheDefaults) {
    Fixture f;
    EXPECT_EQ(f.stat.calls, kDefaultStart);
    // start() must not start the library a second time, so the count stays at the four calls made
    // by the constructor.
    f.manager.start();
    EXPECT_EQ(f.stat.calls.size(), 4u);
}

TEST(QNaviStatisticsManager, EventsAreSentWithTheirLabelAndLogged) {
    Fixture f;
    // Drops the four start calls, so that only the events remain to be compared.
    f.stat.calls.clear();
    f.manager.logEventWithID(1001);
    f.manager.logEventWithID(2203, std::string("转到竖屏"));
    f.manager.logEventWithID(2173, std::nullopt);  // a null label is passed on as null
    f.manager.logEventWithID(1284);                // not in the table: still sent
    f.manager.logEventWithID(1285, std::string("x"));
    EXPECT_EQ(f.stat.calls,
              (std::vector<std::string>{"event 1001", "event 2203", "event 2173", "event 1284", "event 1285"}));
    ASSERT_EQ(f.stat.labels.size(), 5u);
    EXPECT_EQ(f.stat.labels[0], std::optional<std::string>("default"));
    EXPECT_EQ(f.stat.labels[1], std::optional<std::string>("转到竖屏"));
    EXPECT_EQ(f.stat.labels[2], std::nullopt);
    EXPECT_EQ(f.stat.labels[3], std::optional<std::string>("default"));
    EXPECT_EQ(f.stat.labels[4], std::optional<std::string>("x"));
    // The three ids in the table are logged with their description, and " arg:" appears only where
    // there is a label, so 2173 has none. The two unknown ids show just the number: neither
    // "default" nor "x" reaches the log.
    EXPECT_EQ(f.lines, (std::vector<std::string>{
                           "[Statistics] 软件首页-我要去(软件首页，我要去的点击次数/用户量) arg:default",
                           "[Statistics] 横竖屏切换总次数(横竖屏切换总次数) arg:转到竖屏",
                           "[Statistics] 软件首页-语音指令(软件首页，语音的点击次数)",
                           "[Statistics] EventID:1284",
                           "[Statistics] EventID:1285",
                       }));
}

// Covers both ways of having no label, empty and null, which must arrive as "default", while a
// label of its own passes unchanged.
TEST(QNaviStatisticsManager, DurationEventsFallBackToTheDefaultLabel) {
    Fixture f;
    f.stat.calls.clear();
    f.manager.logEventWithDurationTime(1876, std::string(""), 1500);
    f.manager.logEventWithDurationTime(1876, std::nullopt, 0);
    // 4294967295 is the largest 32-bit unsigned value; if the duration went through a signed
    // 32-bit type on its way, it would come out as a negative number. The id is also absent from
    // the table, so the log line falls back to "EventID:1288".
    f.manager.logEventWithDurationTime(1288, std::string("夜间"), 4294967295ul);
    EXPECT_EQ(f.stat.calls,
              (std::vector<std::string>{"duration 1876 1500", "duration 1876 0", "duration 1288 4294967295"}));
    EXPECT_EQ(f.stat.labels, (std::vector<std::optional<std::string>>{std::string("default"), std::string("default"),
                                                                      std::string("夜间")}));
    // The description is taken from the table itself, so this test checks how the line is put
    // together and not the wording.
    const std::string d = QNaviStatisticsManager::descriptionDict().at("1876");
    EXPECT_EQ(f.lines, (std::vector<std::string>{"[Statistics] " + d + ",duration time = 1500",
                                                 "[Statistics] " + d + ",duration time = 0",
                                                 "[Statistics] EventID:1288,duration time = 4294967295"}));
}

TEST(QNaviStatisticsManager, PageViewsPassTheNameOn) {
    Fixture f;
    f.stat.calls.clear();
    f.manager.logPageShownWithName("QBaseMapViewController");
    f.manager.logPageHiddenWithName("QBaseMapViewController");
    EXPECT_EQ(f.stat.calls,
              (std::vector<std::string>{"page start QBaseMapViewController", "page end QBaseMapViewController"}));
    // Page views go to the library without a log line from the manager, unlike the events.
    EXPECT_TRUE(f.lines.empty());
}

// The ids by screen area, written out from the list the pages use.
std::vector<std::pair<std::vector<int>, std::string>> AreaTable() {
    // Both ends are included: range(1001, 1011) gives 11 ids.
    auto range = [](int a, int b) {
        std::vector<int> v;
        for (int i = a; i <= b; ++i) v.push_back(i);
        return v;
    };
    // Lets one row combine runs and single ids, for areas whose numbering has gaps: {1125} joined
    // with range(1127, 1129) gives 1125, 1127, 1128 and 1129.
    auto join = [](std::vector<std::vector<int>> parts) {
        std::vector<int> v;
        for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // The second value of a row is the text that its descriptions must carry before the first "-".
    // An empty one marks ids whose descriptions are not checked for such a prefix. An area may
    // appear in several rows, and a new event needs its id added here, or the comparison of the
    // key sets fails.
    return {
        {range(1001, 1011), "软件首页"},
        {range(1112, 1119), "我要去"},
        {range(1120, 1123), "搜索"},
        {join({{1125}, range(1127, 1129)}), "搜周边"},
        {{1147}, "切换省市"},
        {{1248}, "麻点图区"},
        {join({range(1249, 1253), {1255}}), "POI详情页"},
        {{1256, 1257}, "收藏夹"},
        {join({{1258, 1259}, range(1261, 1267), {1270}}), "数据管理"},
        {join({range(1368, 1376), {1385, 1386}}), "设置"},
        {{1377, 1378}, "关于"},
        {range(1479, 1498), "图区"},
        {join({range(1500, 1514), range(1517, 1525), {1599}}), "路线规划"},
        {range(1626, 1637), "路线全览"},
        {range(1737, 1745), "模拟导航"},
        {range(1846, 1876), "导航"},
        {range(2173, 2177), "软件首页"},
        {range(2178, 2191), "语音指令"},
        {{2193}, "城市选择页"},
        {join({range(2194, 2197), {2200}}), "在线POI检索"},
        {{2198, 2199}, ""},
        {{2201, 2202}, "路线规划"},
        {range(2203, 2205), ""},
        {{2206}, ""},
        {range(2208, 2214), "导航"},
        {range(2245, 2248), "地图"},
        {join({{2249, 2252}, range(2255, 2259), {2262}}), "设置"},
        {{2263, 2264}, "搜周边-POI详情页"},
    };
}

// Compares the table with the ids of AreaTable() in both directions and then spot-checks whole
// texts. The source list has 212 pairs but the table 211 entries, because 2208 is listed twice.
TEST(QNaviStatisticsManager, DescriptionTableHoldsEveryAreaOnce) {
    const auto& dict = QNaviStatisticsManager::descriptionDict();
    EXPECT_EQ(dict.size(), 211u);

    size_t n = 0;
    const QNaviStatisticsDescription* pairs = QNaviStatisticsDescriptionPairs(&n);
    ASSERT_EQ(n, 212u);
    std::vector<std::string> texts2208;
    for (size_t i = 0; i < n; ++i)
        if (pairs[i].id == 2208) texts2208.push_back(pairs[i].text);
    ASSERT_EQ(texts2208.size(), 2u);
    // Since the later pair replaces the earlier one in the table, equal texts mean that the order
    // of the two does not matter.
    EXPECT_EQ(texts2208[0], texts2208[1]);
    EXPECT_EQ(dict.count("2208"), 1u);
    EXPECT_EQ(dict.at("2208"), texts2208[0]);

    std::set<std::string> expected;
    for (const auto& [ids, area] : AreaTable()) {
        for (int id : ids) {
            const std::string key = std::to_string(id);
            expected.insert(key);
            auto it = dict.find(key);
            // Stops the test at a missing id, because the checks below read through the iterator.
            ASSERT_NE(it, dict.end()) << key;
            if (!area.empty()) {
                // rfind with start position 0 can match only at the very beginning, so a result of
                // 0 means that the text starts with the area and a hyphen.
                EXPECT_EQ(it->second.rfind(area + "-", 0), 0u) << key << " " << it->second;
            }
            // back() reads a single byte, so the text must end in the ASCII parenthesis; a
            // full-width one in UTF-8 ends in a different byte.
            EXPECT_EQ(it->second.back(), ')') << key;
        }
    }
    std::set<std::string> keys;
    for (const auto& kv : dict) keys.insert(kv.first);
    // The loop above showed that no expected id is missing; equality of the sets also rules out
    // ids in the table that AreaTable() does not list.
    EXPECT_EQ(keys, expected);

    const std::pair<const char*, const char*> worked[] = {
        {"1001", "软件首页-我要去(软件首页，我要去的点击次数/用户量)"},
        {"2173", "软件首页-语音指令(软件首页，语音的点击次数)"},
        {"2174", "软件首页-正在更新展现量(POI增量正在更新时首页图示的每日展示次数)"},
        {"2203", "横竖屏切换总次数(横竖屏切换总次数)"},
        {"2248", "地图-缺少地图数据提示框展现次数(地图-缺少地图数据提示框展现次数)"},
        {"1599", "路线规划-设置起点(点击次数/用户量)"},
    };
    for (const auto& [id, text] : worked) EXPECT_EQ(dict.at(id), text) << id;
    // These numbers are gaps between listed ids. The tests above use the first three as unknown
    // events, so adding them to the table would change the log lines expected there.
    for (const char* absent : {"1284", "1285", "1288", "2207"}) EXPECT_EQ(dict.count(absent), 0u) << absent;
}

TEST(QNaviStatisticsSettings, FileOverridesSomeKeysAndRefusesWrongTypes) {
    // One input text with the result of Parse and the four settings expected afterwards. A refused
    // text expects the defaults throughout, even where a valid key stands beside the wrong one.
    struct Case {
        const char* json;
        bool ok;
        const char* channel;
        const char* appKey;
        const char* errorTag;
        bool exceptionLog;
    };
    const Case cases[] = {
        // json | ok | channel | app key | error tag | exception log
        {"{}", true, "d2005", "3e7a2c85d9", "TamorNavi_V2.0", true},
        {R"({"channel":"c1","appKey":"k","errorTag":"T","exceptionLog":false})", true, "c1", "k", "T", false},
        {R"({"appKey":"0123456789"})", true, "d2005", "0123456789", "TamorNavi_V2.0", true},
        {R"({"channel":5})", false, "d2005", "3e7a2c85d9", "TamorNavi_V2.0", true},
        {R"({"exceptionLog":"yes","channel":"c"})", false, "d2005", "3e7a2c85d9", "TamorNavi_V2.0", true},
        {"[1]", false, "d2005", "3e7a2c85d9", "TamorNavi_V2.0", true},
        {"not json", false, "d2005", "3e7a2c85d9", "TamorNavi_V2.0", true},
    };
    for (const Case& c : cases) {
        QNaviStatisticsSettings s;
        // Starts from a value that is neither a default nor in any input, so Parse must reset what
        // it was given, both for an absent key and for a refused text.
        s.channel = "stale";
        std::string why;
        EXPECT_EQ(QNaviStatisticsSettings::Parse(c.json, &s, &why), c.ok) << c.json;
        // A reason is given exactly when the text is refused; on success why stays as the caller
        // left it.
        EXPECT_EQ(why.empty(), c.ok) << c.json;
        EXPECT_EQ(s.channel, c.channel) << c.json;
        EXPECT_EQ(s.appKey, c.appKey) << c.json;
        EXPECT_EQ(s.errorTag, c.errorTag) << c.json;
        EXPECT_EQ(s.exceptionLog, c.exceptionLog) << c.json;
    }
}

// Keeps resources/statistics.json and the defaults in the header equal, so that running without
// the file starts the library with the same parameters. A change to one needs the same change to
// the other.
TEST(QNaviStatisticsSettings, ShippedFileHoldsTheDefaults) {
    QNaviStatisticsSettings s;
    std::string why;
    ASSERT_TRUE(QNaviStatisticsSettings::Load(std::string(TAMOR_SOURCE_DIR) + "/resources/statistics.json", &s, &why))
        << why;
    const QNaviStatisticsSettings d;
    EXPECT_EQ(s.channel, d.channel);
    EXPECT_EQ(s.appKey, d.appKey);
    EXPECT_EQ(s.errorTag, d.errorTag);
    EXPECT_EQ(s.exceptionLog, d.exceptionLog);
    EXPECT_TRUE(QNaviStatisticsSettings::Load("/nonexistent/statistics.json", &s, &why));
    EXPECT_EQ(s.channel, "d2005");
}

// The shared instance is made once, from the settings file, over the
// library installed before its first use.
TEST(QNaviStatisticsManager, SharedInstanceStartsTheInstalledLibraryOnce) {
    tamor_test::TempDir tmp;
    {
        // The file sets two of the four keys; the error tag and the exception flag must come from
        // the defaults, which is why the expected calls hold "exception 1" and the usual tag.
        FILE* f = std::fopen(tmp.file("statistics.json").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"channel":"c9","appKey":"abcdef0123"})", f);
        std::fclose(f);
    }
    // The path and the library must both be set before the first defaultManager() call, which
    // reads the file and starts the library once. The test therefore also needs that nothing
    // earlier in the process has asked for the shared instance.
    QNaviStatisticsSettings::SetPath(tmp.file("statistics.json"));
    // Static because the installed library and the shared manager keep this pointer after the test
    // body has ended.
    static RecordingStat stat;
    QNaviMobStat::setDefaultStat(&stat);
    QNaviStatisticsManager* a = QNaviStatisticsManager::defaultManager();
    QNaviStatisticsManager* b = QNaviStatisticsManager::defaultManager();
    EXPECT_EQ(a, b);
    // Exactly four calls after two requests for the instance: the second request did not start the
    // library again.
    EXPECT_EQ(stat.calls,
              (std::vector<std::string>{"exception 1", "channel c9", "start abcdef0123", "tag TamorNavi_V2.0"}));
    a->logEventWithID(2208);
    EXPECT_EQ(stat.calls.back(), "event 2208");
    // An empty path makes Path() return the resources' file again for whatever runs later.
    QNaviStatisticsSettings::SetPath("");
}

// Checks the lines of the built-in library through a sink of its own. Five calls give four lines,
// since the page start with an empty name writes nothing, and the start line must not contain the
// key that was passed in.
TEST(LoggingMobStat, LogsCallsButNotTheKeyAndSkipsEmptyPageNames) {
    std::vector<std::string> lines;
    LoggingMobStat stat([&](const std::string& l) { lines.push_back(l); });
    stat.startWithAppId("3e7a2c85d9");
    stat.logEvent("1001", std::nullopt);
    stat.logEventWithDurationTime("1876", std::string("default"), 7);
    stat.pageviewStartWithName("");
    stat.pageviewEndWithName("QBaseViewController");
    EXPECT_EQ(lines, (std::vector<std::string>{"[MobStat] start", "[MobStat] event 1001 label null",
                                               "[MobStat] event 1876 label \"default\" duration 7",
                                               "[MobStat] page end QBaseViewController"}));
}

}  // namespace

// The front end over the statistics library itself: events and page views
// reach its stored log.
TEST(TamorMobStatLibrary, EventsAndPageViewsReachTheStatisticsLog) {
    tamor_test::TempDir tmp;
    // The directory is redirected before the reload, so that the user defaults come from the
    // temporary directory and not from what the process held before.
    TamorStatSetDataDirectory(tmp.path());
    TamorUserDefaults::standardUserDefaults().reload();
    TamorMobStatLibrary library;
    QNaviStatisticsSettings settings;
    settings.exceptionLog = false;  // no crash handlers in the test process
    std::vector<std::string> lines;
    // Making the manager starts the real library, so the redirection and the settings above have
    // to come first.
    QNaviStatisticsManager manager(&library, settings, [&](const std::string& l) { lines.push_back(l); });
    // Shows that the channel from the default settings went through TamorMobStatLibrary to the
    // library underneath.
    EXPECT_EQ(TamorMobStat::defaultStat().channelId(), std::optional<std::string>("d2005"));
    manager.logEventWithID(2208);
    manager.logPageShownWithName("QMapViewController");
    manager.logPageHiddenWithName("QMapViewController");
    // The log is read back only after this wait; without it the checks could run before the
    // entries have been written.
    TamorMobStatLogManager::sharedManager().waitUntilIdle();

    // Reloads so that the checks see what was stored and not values still held in memory.
    TamorUserDefaults::standardUserDefaults().reload();
    const tamor_platform::PlistValue log =
        TamorUserDefaults::standardUserDefaults().objectForKey(TamorMobStatLogManager::kLogKey);
    ASSERT_TRUE(log.isDictionary());
    const auto& events = log.dictionaryValue().at("ev").arrayValue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dictionaryValue().at("i").stringValue(), "2208");
    // The label was not given by the test: it comes from the one-argument logEventWithID, which
    // fills in "default".
    EXPECT_EQ(events[0].dictionaryValue().at("l").stringValue(), "default");
    const auto& sessions = log.dictionaryValue().at("pr").arrayValue();
    ASSERT_EQ(sessions.size(), 1u);
    const auto& pages = sessions[0].dictionaryValue().at("p").arrayValue();
    // The shown and hidden calls for one page together make a single entry in the session.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].dictionaryValue().at("n").stringValue(), "QMapViewController");
    // Undoes the redirection and reloads, so that later tests in the process do not go on using
    // the temporary directory.
    TamorStatSetDataDirectory("");
    TamorUserDefaults::standardUserDefaults().reload();
}
