// The map control's offline-data, city and cache commands and its handling
// of the map-data events, against a recording data engine whose commands
// answer from a catalogue built in the test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/style/Style.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/map/RecordingLayer.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using BundleArray = _tamor_vi::CVArray<CVBundle, CVBundle&>;

CVString S(const char* s) { return CVString(s); }

// A null string comes out empty, so a missing key shows up as a failed comparison and not as a
// crash. Each character is cut down to one char, so only ASCII text compares faithfully.
std::string Text(const CVString* s) {
    std::string out;
    for (int i = 0; s && i < s->GetLength(); ++i) out += static_cast<char>((*s)[i]);
    return out;
}

// The size follows from the id (131 gives 1310), so a test can tell from the size alone which
// record reached a bundle. A non-zero its marks a city with traffic, a non-zero dom one with
// imagery.
CQVDCDirectoryRecord City(int id, const char* name, int cls, CVRect bound, int its = 0, int dom = 0) {
    CQVDCDirectoryRecord r;
    r.id = id;
    r.name = S(name);
    r.spelling = S(name);
    r.level = 12;
    r.size = id * 10;
    r.cls = cls;
    r.bound = bound;
    r.its = its;
    r.dom = dom;
    return r;
}

// The local and the server size differ on purpose: 5000 is the same for each package while the
// server size is the caller's, so a mix-up of the two shows. The position follows from the id: 140
// gives x 240 and y 340.
CQVDCUserdatRecord Package(int id, int update, int serverSize) {
    CQVDCUserdatRecord r;
    r.local.id = id;
    r.local.name = S("pkg");
    r.local.packageName = S("pkgp");
    r.local.searchText = S("P");
    r.local.level = 11;
    r.local.x = 100 + id;
    r.local.y = 200 + id;
    r.local.version = 3;
    r.local.size = 5000;
    r.local.progress = 40;
    r.local.update = update;
    r.local.state = 2;
    r.server.size = serverSize;
    return r;
}

// Answer notes what the control passes with a command and serves the fixture's own lists, which a
// test can empty or switch off before it calls the control. Nothing here runs Init; the control is
// used as its creation leaves it.
class MapControlCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        // The registry, the refusals and the engine's init result are static, so whatever an
        // earlier test left in them has to go before the control is created from them.
        CVComponentRegistry::UnregisterAll();
        for (tamor_test::RecordingPart& p : tamor_test::RecordingParts()) p.refuse = 0;
        tamor_test::CRecordingDataEngine::initResult = 1;
        tamor_test::RegisterRecordingParts();
        CVComponentRegistry::Register(CVString(kStyleName), &CreateStyleInstance);
        CVComponentRegistry::Register(CVString(kMapControlName), &CreateMapControlInstance);
        void* out = nullptr;
        ASSERT_EQ(CVComponentRegistry::CreateInstance(S(kMapControlName), S(kMapControlClassId), &out), VCOM_OK);
        // The void pointer holds an IVMapbaseInterface, so it must go back to that type first. A
        // direct cast to the control class would give a wrong address if that base does not lie at
        // its start.
        control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
        engine = tamor_test::LastRecordingDataEngine();
        ASSERT_NE(engine, nullptr);
        // The hook is set only now, so commands sent while the control was being created did not
        // reach Answer. It holds this, and the lists it hands out are members; TearDown releases
        // the control before they are destroyed.
        engine->answer = [this](unsigned code, void* in, void* out) { return Answer(code, in, out); };

        // A province (class 1) with two cities of class 2 side by side, a
        // city of its own beside it.
        CQVDCDirectoryRecord province = City(1, "prov", 1, CVRect(0, 2000, 4000, 0));
        // The two cities share the edge x = 2000. Only 132 has imagery, which lets the lookup tell
        // a city without a data kind from a place without a city.
        const CQVDCDirectoryRecord children[] = {
            City(131, "traffic", 2, CVRect(0, 2000, 2000, 0), 1, 0),
            City(132, "sat", 2, CVRect(2000, 2000, 4000, 0), 2, 1),
        };
        for (const CQVDCDirectoryRecord& c : children) {
            // Children are kept by pointer, so each needs an object of its own on the heap; a
            // pointer into the local array would dangle once SetUp returns.
            CQVDCDirectoryRecord* child = VNew(CQVDCDirectoryRecord, 1);
            *child = c;
            province.children.Add(child);
        }
        directory.records.Add(province);
        directory.records.Add(City(140, "alone", 2, CVRect(10000, 12000, 12000, 10000)));
        hot.Add(City(131, "traffic", 2, CVRect(0, 2000, 2000, 0)));
        // One package with an update and one without, in this order; the download test reads them
        // back as entries 0 and 1.
        packages.Add(Package(131, 1, 777));
        packages.Add(Package(140, 0, 888));
    }
    void TearDown() override {
        // Release returns the references that are left. Zero shows that neither the test nor the
        // calls it made kept one.
        if (control) EXPECT_EQ(control->Release(), 0);
        CVComponentRegistry::UnregisterAll();
        // The limits are static as well and would otherwise carry over into the next test.
        CMapStatusLimits::Reset();
    }

    // The engine's commands as far as these tests need them; every other
    // code answers as a data kind that is there (results[code], else 1).
    int Answer(unsigned code, void* in, void* out) {
        // Command 100 takes a string and must not be read as an int. For the others the first int
        // is kept, and a null input is noted as -1.
        if (code != 100) inputs[code] = in ? *static_cast<int*>(in) : -1;
        // Only 213 and 214 pass two ints. For the other codes listed a 0 is noted, because reading
        // a second int there would run past the input.
        if (code == 201 || code == 202 || code == 204 || code == 206 || code == 213 || code == 214) {
            const int* pair = static_cast<int*>(in);
            seconds[code] = pair && (code == 213 || code == 214) ? pair[1] : 0;
        }
        // The out value of 210 is read before the command is answered: it carries a flag into the
        // engine, not a result back.
        if (code == 210 && out) outputs[code] = *static_cast<int*>(out);
        switch (code) {
            case 100:
                if (!out || !in) return 0;
                *static_cast<void**>(out) = directory.Search(*static_cast<CVString*>(in));
                // The answer is 1 whatever the search found, so the control has to judge the
                // result itself; an unknown parent arrives this way.
                return 1;
            case 101:
                *static_cast<void**>(out) = noLists ? nullptr : &hot;
                return noLists ? 0 : 1;
            case 109:
                if (noDirectory) return 0;
                *static_cast<void**>(out) = &directory;
                return 1;
            case 200:
                *static_cast<void**>(out) = &packages;
                return 1;
            case 201:
                // The caller gets the address of the element itself, so it stays good only until
                // packages is changed. An id that is not listed, such as 999, answers 0.
                for (int i = 0; i < packages.GetSize(); ++i)
                    if (packages[i].local.id == *static_cast<int*>(in)) {
                        *static_cast<void**>(out) = &packages[i];
                        return 1;
                    }
                return 0;
            // A test sets results[code] to play a failure, a count or a missing receiver (-1); a
            // code without an entry succeeds with 1.
            default: {
                auto it = results.find(code);
                return it == results.end() ? 1 : it->second;
            }
        }
    }

    // The map's centre at x, y and level.
    void CentreAt(int x, int y, float level) {
        CMapStatus s;
        s._CenterPt = {static_cast<double>(x), static_cast<double>(y), 0};
        s._Level = level;
        s._WinRound = CVRect(0, 0, 100, 100);
        // Set without animation, so that a lookup right after the call already sees this centre
        // and level.
        control->SetMapStatus(s, 0, 0);
    }

    // Taking also empties the list, so each check sees only the commands sent since the last take.
    std::vector<unsigned> TakeCommands() {
        std::vector<unsigned> c = engine->commands;
        engine->commands.clear();
        return c;
    }

    // The fixture holds one reference to the control. The engine pointer is only borrowed and must
    // not be released here.
    CVMapControl* control = nullptr;
    tamor_test::CRecordingDataEngine* engine = nullptr;
    CQVDCDirectory directory;
    CQVDCDirectoryRecordArray hot;
    _tamor_vi::CVArray<CQVDCUserdatRecord> packages;
    // By command code: the first int passed in, the second int of a pair, the value found in the
    // out argument, and the answer to give. The first three hold the last call only, so a check
    // has to come before the same code is sent again.
    std::map<unsigned, int> inputs, seconds, outputs, results;
    bool noLists = false, noDirectory = false;
};

// The return value tells whether the query type was understood, while "rst" tells what was found:
// 1 a city with that kind of data, 0 a city without it, -1 no city. The answer goes into the
// bundle that carried the question.
TEST_F(MapControlCommands, CityInfoFindsTheCityUnderTheCentreByDataKind) {
    // querytype, centre x, y, level -> rst, code, result
    const struct {
        const char* type;
        int x, y;
        float level;
        int rst, code, result;
    } cases[] = {
        {"bus", 500, 500, 15, -1, 0, 0},        // no such query type
        {"map", 500, 500, 15, 1, 131, 1},       // the first record
        {"its", 500, 500, 15, 1, 131, 1},       // a traffic city
        {"its", 11000, 11000, 15, 0, 0, 1},     // a city, but none with traffic
        {"sat", 500, 500, 15, 0, 0, 1},         // the centre's city has no imagery
        {"sat", 3000, 1000, 15, 1, 132, 1},     // its neighbour has
        {"map", 50000, 50000, 15, -1, 0, 1},    // no city at all
        {"its", 500, 500, 5, -1, 0, 1},         // traffic is not looked up below level 6
        {"map", 500, 500, 9, -1, 0, 1},         // below the city level only class 0 counts
        {"map", 2400, 1000, 15.9f, 1, 131, 1},  // the 1000-unit square overlaps both: the first
    };
    // The catalogue has only classes 1 and 2, hence no hit at level 9. In the last case the square
    // around x = 2400 reaches from 1900 to 2900 and so touches 131, which ends at 2000, as well as
    // 132.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " at " + std::to_string(k.x) + "," + std::to_string(k.y));
        CentreAt(k.x, k.y, k.level);
        CVBundle b;
        b.SetString(S("querytype"), S(k.type));
        EXPECT_EQ(control->GetVMPMapCityInfo(b), k.result);
        EXPECT_EQ(b.GetInt(S("rst")), k.rst);
        // "code" is written for a hit only, so its absence is as much a part of the answer as
        // "rst".
        EXPECT_EQ(b.ContainsKey(S("code")), k.rst == 1);
        if (k.rst == 1) {
            EXPECT_EQ(b.GetInt(S("code")), k.code);
            EXPECT_TRUE(b.ContainsKey(S("name")));
            EXPECT_EQ(b.ContainsKey(S("level")), std::string(k.type) == "map");
        }
    }
    // A bundle without "querytype" is treated like an unknown type: 0 and "rst" -1.
    CVBundle none;
    EXPECT_EQ(control->GetVMPMapCityInfo(none), 0);
    EXPECT_EQ(none.GetInt(S("rst")), -1);
    // Without a directory the question itself is still valid, so the call returns 1 and just finds
    // no city.
    noDirectory = true;
    CVBundle b;
    b.SetString(S("querytype"), S("map"));
    EXPECT_EQ(control->GetVMPMapCityInfo(b), 1);
    EXPECT_EQ(b.GetInt(S("rst")), -1);
}

// Three outcomes are kept apart: a filled "dataset", an empty one, and none at all. Callers can
// rely on the key being absent when the call returned 0.
TEST_F(MapControlCommands, CityListsBecomeBundlesWithTheirKeys) {
    CVBundle all;
    // An empty parent name asks for the top level: the province with its cities nested under
    // "child", then the city that stands alone.
    ASSERT_EQ(control->GetCityList(CVString(), all), 1);
    const BundleArray* top = all.GetBundleArray(S("dataset"));
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->GetSize(), 2);
    const CVBundle& province = (*top)[0];
    EXPECT_EQ(province.GetInt(S("id")), 1);
    EXPECT_EQ(province.GetInt(S("cty")), 1);
    EXPECT_EQ(Text(province.GetString(S("pinyin"))), "prov");
    const BundleArray* children = province.GetBundleArray(S("child"));
    ASSERT_NE(children, nullptr);
    ASSERT_EQ(children->GetSize(), 2);
    EXPECT_EQ((*children)[1].GetInt(S("id")), 132);
    EXPECT_EQ((*children)[1].GetInt(S("size")), 1320);
    EXPECT_EQ((*children)[1].GetInt(S("cty")), 2);
    EXPECT_EQ((*top)[1].GetBundleArray(S("child")), nullptr);  // a city has none

    // A parent without cities: 0 and no "dataset".
    CVBundle nothing;
    EXPECT_EQ(control->GetCityList(S("nowhere"), nothing), 0);
    EXPECT_FALSE(nothing.ContainsKey(S("dataset")));

    CVBundle hotCities;
    ASSERT_EQ(control->GetHotCityList(hotCities), 1);
    ASSERT_NE(hotCities.GetBundleArray(S("dataset")), nullptr);
    EXPECT_EQ((*hotCities.GetBundleArray(S("dataset")))[0].GetInt(S("size")), 1310);
    // An empty list still counts as an answer, unlike the noLists case below, where the engine has
    // no list to give.
    hot.RemoveAll();
    CVBundle emptyHot;
    EXPECT_EQ(control->GetHotCityList(emptyHot), 1);  // the array is there, empty
    ASSERT_NE(emptyHot.GetBundleArray(S("dataset")), nullptr);
    EXPECT_EQ(emptyHot.GetBundleArray(S("dataset"))->GetSize(), 0);
    noLists = true;
    CVBundle noHot;
    EXPECT_EQ(control->GetHotCityList(noHot), 0);
    EXPECT_FALSE(noHot.ContainsKey(S("dataset")));
}

TEST_F(MapControlCommands, DownloadRecordsCarryTheServerSizeOnlyWithAnUpdate) {
    CVBundle list;
    ASSERT_EQ(control->GetDownloadCityList(list), 1);
    // The list command was given an int 0, not a null input, which would have been noted as -1.
    EXPECT_EQ(inputs[200], 0);
    const BundleArray* d = list.GetBundleArray(S("dataset"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetSize(), 2);
    EXPECT_EQ((*d)[0].GetInt(S("up")), 1);
    EXPECT_TRUE((*d)[0].ContainsKey(S("svr_size")));
    EXPECT_EQ((*d)[0].GetInt(S("svr_size")), 777);
    EXPECT_EQ((*d)[1].GetInt(S("up")), 0);
    // Package 140 has a server size of 888, but with no update to fetch the key is left out and
    // not written as 0.
    EXPECT_FALSE((*d)[1].ContainsKey(S("svr_size")));
    for (const char* key : {"id", "name", "pinyin", "size", "ratio", "status", "x", "y", "cty", "up", "lev"})
        EXPECT_TRUE((*d)[1].ContainsKey(S(key))) << key;
    EXPECT_EQ((*d)[1].GetInt(S("cty")), 2);
    EXPECT_EQ((*d)[1].GetInt(S("ratio")), 40);
    // 100 + 140, the package's own x passed on unscaled.
    EXPECT_EQ((*d)[1].GetInt(S("x")), 240);

    CVBundle info;
    // The record of a single city has the keys of a list entry and two more, "headchar" and "ver".
    ASSERT_EQ(control->GetDownloadCityInfo(140, info), 1);
    for (const char* key :
         {"id", "name", "pinyin", "headchar", "ver", "size", "ratio", "status", "x", "y", "cty", "lev", "up"})
        EXPECT_TRUE(info.ContainsKey(S(key))) << key;
    EXPECT_EQ(info.GetInt(S("ver")), 3);
    EXPECT_EQ(Text(info.GetString(S("headchar"))), "P");
    CVBundle missing;
    EXPECT_EQ(control->GetDownloadCityInfo(999, missing), 0);
    EXPECT_FALSE(missing.ContainsKey(S("id")));

    // With no packages the call answers 0 and leaves "dataset" out, whereas the hot city list
    // above answers 1 with an empty array.
    packages.RemoveAll();
    CVBundle empty;
    EXPECT_EQ(control->GetDownloadCityList(empty), 0);
    EXPECT_FALSE(empty.ContainsKey(S("dataset")));
}

// The flag after the id picks between two commands: resume sends 204 or 213, pause 206 or 214,
// update 205 or 213, remove 207 or 209. The single list at the end proves both the choice and the
// order.
TEST_F(MapControlCommands, DownloadOperationsBecomeTheirCommands) {
    // operation, commands sent, first int of the input, second int (213/214)
    TakeCommands();
    EXPECT_EQ(control->StartDownload(131), 1);
    EXPECT_EQ(inputs[202], 131);
    EXPECT_EQ(control->ResumeDownload(131, 0, 9), 1);
    // With the flag set, the third argument goes first in the pair and the id second: {2, 131}.
    // The pause below is built the same way as {7, 132}.
    EXPECT_EQ(control->ResumeDownload(131, 1, 2), 1);
    EXPECT_EQ(inputs[213], 2);
    EXPECT_EQ(seconds[213], 131);
    EXPECT_EQ(control->PauseDownload(132, 1, 7), 1);
    EXPECT_EQ(inputs[214], 7);
    EXPECT_EQ(seconds[214], 132);
    EXPECT_EQ(control->PauseDownload(132, 0, 7), 1);
    EXPECT_EQ(control->UpdateCityData(140, 0), 1);
    // This shares command 213 with the resume above but puts a 1 first, so the pair {1, 140} is
    // what tells them apart.
    EXPECT_EQ(control->UpdateCityData(140, 1), 1);
    EXPECT_EQ(inputs[213], 1);
    EXPECT_EQ(seconds[213], 140);
    EXPECT_EQ(control->RemoveCityData(140, 0), 1);
    EXPECT_EQ(control->RemoveCityData(140, 1), 1);
    EXPECT_EQ(control->ImportVmpMapRecord(1), 1);
    EXPECT_EQ(inputs[210], 1);
    EXPECT_EQ(outputs[210], 1);
    // The engine's answer is handed back as it is: 2 stays 2 and is not turned into a yes or no.
    results[102] = 2;
    EXPECT_EQ(control->AddWifiLogRecord(131), 2);
    results[215] = 0;
    EXPECT_EQ(control->OnUsrcityMsgInterval(500), 0);
    results[215] = 1;
    EXPECT_EQ(control->OnUsrcityMsgInterval(500), 1);
    EXPECT_EQ(inputs[215], 500);
    EXPECT_EQ(TakeCommands(), (std::vector<unsigned>{202, 204, 213, 214, 206, 205, 213, 207, 209, 210, 102, 215, 215}));

    control->SwitchITSMode(0);
    control->StartMapDataRequest();
    control->StopMapDataRequest();
    // Starts and stops are passed on without being matched up, so a second stop reaches the engine
    // too.
    control->StopMapDataRequest();
    EXPECT_EQ(engine->itsModes, std::vector<int>{0});
    EXPECT_EQ(engine->dataRequestStarts, 1);
    EXPECT_EQ(engine->dataRequestStops, 2);
}

TEST_F(MapControlCommands, CacheKindsChooseTheirCommands) {
    // kind, commands of CleanCache, commands of GetCacheSize
    const struct {
        int kind;
        std::vector<unsigned> clean, size;
        int expectedSize;
    } cases[] = {
        {1, {302}, {301}, 301}, {2, {501}, {500}, 500},
        {3, {401}, {400}, 400}, {5, {702, 711, 707}, {701, 710, 706}, 701 + 710 + 706},
        {4, {}, {}, 0},         {0, {}, {}, 0},
        {-1, {}, {}, 0},
    };
    // Each size command answers with its own number, so the sum shows which were asked: kind 5
    // must give 701 + 710 + 706 = 2117.
    for (unsigned size : {301u, 500u, 400u, 701u, 710u, 706u}) results[size] = static_cast<int>(size);
    TakeCommands();
    for (const auto& k : cases) {
        // An unknown kind also returns 1 and simply sends nothing, so the return value does not
        // tell whether anything was cleaned.
        EXPECT_EQ(control->CleanCache(k.kind), 1) << k.kind;
        EXPECT_EQ(TakeCommands(), k.clean) << k.kind;
        EXPECT_EQ(control->GetCacheSize(k.kind), k.expectedSize) << k.kind;
        EXPECT_EQ(TakeCommands(), k.size) << k.kind;
    }
    // A part without a receiver (-1) adds nothing.
    results[710] = -1;
    // The -1 has to be skipped; added like a size it would give 1406 where 1407 is expected.
    EXPECT_EQ(control->GetCacheSize(5), 701 + 706);
    TakeCommands();

    // Saving: the OR of what was saved; a missing receiver saved nothing.
    results[303] = 0;
    results[502] = -1;
    results[405] = 0;
    // The -1 of the missing receiver must not enter the OR, or this would come out non-zero
    // although nothing was saved.
    EXPECT_EQ(control->SaveCache(), 0);
    EXPECT_EQ(TakeCommands(), (std::vector<unsigned>{303, 502, 405}));
    results[405] = 1;
    EXPECT_EQ(control->SaveCache(), 1);

    // The recording engine has no fronts: nothing to close or reopen.
    EXPECT_EQ(control->CloseCache(), 1);
    EXPECT_EQ(control->ResumeCache(), 0);
}

TEST_F(MapControlCommands, MapDataEventsRefreshTheirLayers) {
    CBaseLayer* base = control->GetBaseLayer();
    CBaseLayer* poi = control->GetPoiLayer();
    CBaseLayer* traffic = control->GetTrafficLayer();
    CBaseLayer* events = control->GetTrafficEventLayer();
    // Hidden layers are passed over, so traffic has to be shown for event 21 to flag anything in
    // the table.
    control->ShowTrafficMap(1);
    // Showing a layer and the previous case both leave flags behind, so each case starts from
    // none.
    auto clear = [&] {
        for (CBaseLayer* l : control->GetLayers()) l->SetPendingUpdate(0);
    };
    auto pending = [&] {
        std::string s;
        for (CBaseLayer* l : {base, poi, traffic, events}) s += l->GetPendingUpdate() ? '1' : '0';
        return s;
    };
    // event, value -> result, pending updates of base, POI, traffic, events
    const struct {
        unsigned event;
        int value;
        int result;
        const char* pending;
    } cases[] = {
        {11, 0, 1, "0100"}, {11, 1, 1, "1100"}, {21, 0, 1, "0011"}, {31, 0, 1, "1100"}, {13, 0, 0, "0000"},
        {10, 0, 0, "0000"}, {14, 0, 0, "0000"}, {72, 0, 0, "0000"}, {70, 0, 0, "0000"},
    };
    for (const auto& k : cases) {
        clear();
        // A result of 1 means that the control has taken the event, 0 that it goes on to later
        // observers; the message bus test below relies on this.
        EXPECT_EQ(control->Update(kMapDataMessage, k.event, k.value), k.result) << k.event << "/" << k.value;
        EXPECT_EQ(pending(), k.pending) << k.event << "/" << k.value;
    }
    clear();
    EXPECT_EQ(control->Update(kMapDataMessage + 1, 11, 1), 0);
    EXPECT_EQ(pending(), "0000");

    // A hidden layer is not refreshed.
    control->ShowTrafficMap(0);
    clear();
    // The event still counts as taken although no layer was flagged.
    EXPECT_EQ(control->Update(kMapDataMessage, 21, 0), 1);
    EXPECT_EQ(pending(), "0000");

    // 12 reloads the offline records: import from the data folder, keep
    // invalid files.
    TakeCommands();
    // A value the control would not send, so that the 0 below must come from this very command and
    // not from an empty map entry.
    outputs[210] = -5;
    EXPECT_EQ(control->Update(kMapDataMessage, 12, 0), 1);
    EXPECT_EQ(TakeCommands(), std::vector<unsigned>{210});
    EXPECT_EQ(inputs[210], 0);
    EXPECT_EQ(outputs[210], 0);

    // 13/1: the new style set becomes current and every layer builds its
    // textures again (the base layer its data too).
    clear();
    const int baseClears = dynamic_cast<tamor_test::CRecordingLayer*>(base)->clears.load();
    EXPECT_EQ(control->Update(kMapDataMessage, 13, 1), 0);
    // Traffic was hidden above and is flagged all the same: a new style concerns hidden layers
    // too, unlike the data events.
    for (CBaseLayer* l : control->GetLayers()) EXPECT_EQ(l->GetPendingUpdate(), 1);
    EXPECT_EQ(dynamic_cast<tamor_test::CRecordingLayer*>(base)->clears.load(), baseClears + 1);

    // 71: no street-view front, nothing to empty; with one, its stores.
    EXPECT_EQ(control->Update(kMapDataMessage, 71, 0), 1);
    CQVSDQuery street;
    engine->streetDes = &street;
    EXPECT_EQ(control->Update(kMapDataMessage, 71, 0), 1);
    // The street query is a local of this test, while the control and its engine live on until
    // TearDown, so the engine must let go of it here.
    engine->streetDes = nullptr;
}

TEST_F(MapControlCommands, TheControlHearsMapDataEventsOnTheMessageBus) {
    control->ShowTrafficMap(1);
    for (CBaseLayer* l : control->GetLayers()) l->SetPendingUpdate(0);
    // A later observer does not get what the control has taken (21), but
    // does get an event the control leaves alone.
    struct Later : _tamor_vi::CVMsgObserver {
        std::vector<unsigned> seen;
        // Returning 0 leaves the event to others, so this observer never hides one itself.
        int Update(unsigned id, unsigned p1, int) override {
            if (id == kMapDataMessage) seen.push_back(p1);
            return 0;
        }
    } later;
    // The control was created in SetUp and so comes before this observer, which therefore sees
    // only what the control passes on.
    _tamor_vi::CVMsg::AttachMsgObserver(kMapDataMessage, &later);
    _tamor_vi::CVMsg::PostMessage(kMapDataMessage, 21, 0);
    _tamor_vi::CVMsg::PostMessage(kMapDataMessage, 99, 0);
    // Posting only queues a message. The observers run when the main queue does, so it is emptied
    // before anything is checked.
    while (tamor_platform::MainQueue::RunPending() > 0) {
    }
    // The observer is a local, so it has to be detached before it goes out of scope.
    _tamor_vi::CVMsg::DetachAllMsgObserver(&later);
    EXPECT_EQ(control->GetTrafficLayer()->GetPendingUpdate(), 1);
    EXPECT_EQ(control->GetTrafficEventLayer()->GetPendingUpdate(), 1);
    EXPECT_EQ(later.seen, std::vector<unsigned>{99});
}

}  // namespace
