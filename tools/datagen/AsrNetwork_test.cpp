// The recogniser's place-name slot can end in every character the region
// generator puts into a place name the dictionary can say.
#include "tools/datagen/AsrNetwork.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "asr/MemPool.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {
namespace {

// The characters of the names of generated regions (roads, towns, service
// areas and POIs) that the dictionary can read whole, as asr gen takes them.
std::set<std::string> GeneratedPlaceCharacters() {
    std::set<std::string> chars;
    auto take = [&](const std::string& name) {
        std::vector<AsrReading> r;
        if (!TextReadings(name, &r)) return;
        for (const std::string& ch : Utf8Chars(name)) chars.insert(ch);
    };
    // The voice cities' tiny regions (asr gen's places), and tiny regions
    // with their POIs (asr gen --region, the application's region).
    for (const AsrCity& c : AsrCities()) {
        RegionModel m;
        if (!GenerateRegion("tiny", 1000 + static_cast<uint64_t>(c.cityId), &m)) continue;
        for (const std::string& n : m.names) take(n);
    }
    for (uint64_t seed : {1, 5}) {
        RegionModel m;
        if (!GenerateRegion("tiny", seed, &m)) continue;
        PoiModel pois(m);
        for (const ModelDistrict& d : m.districts)
            pois.ForEachPoi(d.number, [&](const ModelPoi& p) {
                take(p.name);
                return true;
            });
    }
    return chars;
}

TEST(AsrNetwork, EveryGeneratedPlaceCharacterIsInThePlaceSlot) {
    const std::set<std::string> chars = GeneratedPlaceCharacters();
    // Syllables of one vowel are among them (医院, 玉, 无名路).
    for (const char* ch : {"医", "玉", "无"}) EXPECT_TRUE(chars.count(ch)) << ch;
    ASSERT_TRUE(easr::MemPool::AddStandardPools());
    {
        AsrModelSet set;
        std::string why;
        ASSERT_TRUE(LoadAsrModelSet(&set, 3, &why)) << why;
        easr::NET net;
        net.statOut = nullptr;
        net.SetHMMSet(&set.hmm, &set.dict, &set.user);
        const easr::Slot* slot = net.AddTextSlot(kAsrPlaceSlot, {chars.begin(), chars.end()});
        ASSERT_NE(slot, nullptr);
        const std::set<std::string> words = AsrSlotWords(*slot, nullptr);
        for (const std::string& ch : chars) EXPECT_TRUE(words.count(ch)) << ch << " cannot be heard";
        EXPECT_EQ(words.size(), chars.size());
    }
    easr::MemPool::FreeAll();
}

}  // namespace
}  // namespace tamor_datagen
