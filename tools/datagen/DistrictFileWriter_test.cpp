/*
 * Parses the composed district file back and compares it with a catalogue and a search model built
 * from the same region. Each province is matched to its district by position, and each city id is
 * looked up in the search tree to check its level, parent and name. The pinyin table is checked
 * over its whole range and just outside it.
 */
#include "tools/datagen/DistrictFileWriter.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/PoiModel.h"

namespace tamor_datagen {
namespace {

TEST(DistrictFileWriter, OneProvincePerDistrictWithItsCitiesAsTheSearchDataNamesThem) {
    // Further region sizes can be added to this list; the body makes no assumption about the
    // number of districts or cities.
    for (const char* size : {"tiny"}) {
        RegionModel model;
        ASSERT_TRUE(GenerateRegion(size, 3, &model));
        std::string text, why;
        ASSERT_TRUE(DistrictFileJson(model, &text, &why)) << why;
        Catalog catalog;
        ASSERT_TRUE(BuildCatalog(model, &catalog, &why)) << why;
        const PoiModel search(model);

        cJSON* root = cJSON_Parse(text.c_str());
        ASSERT_TRUE(root);
        const cJSON* wl = cJSON_GetObjectItem(root, "wl");
        // Fatal on a mismatch, because i also indexes the region's districts and the catalogue's
        // provinces below.
        ASSERT_EQ(cJSON_GetArraySize(wl), static_cast<int>(model.districts.size()));
        for (int i = 0; i < cJSON_GetArraySize(wl); ++i) {
            const cJSON* p = cJSON_GetArrayItem(wl, i);
            const ModelDistrict& d = model.districts[static_cast<std::size_t>(i)];
            EXPECT_EQ(cJSON_GetObjectItem(p, "pi")->valueint, d.number);
            EXPECT_STRNE(cJSON_GetObjectItem(p, "py")->valuestring, "");
            const cJSON* pl = cJSON_GetObjectItem(p, "pl");
            const auto& cities = catalog.country.children[static_cast<std::size_t>(i)].children;
            // Fatal for the same reason: k indexes the catalogue's cities.
            ASSERT_EQ(cJSON_GetArraySize(pl), static_cast<int>(cities.size()));
            for (int k = 0; k < cJSON_GetArraySize(pl); ++k) {
                const cJSON* c = cJSON_GetArrayItem(pl, k);
                EXPECT_EQ(cJSON_GetObjectItem(c, "cn")->valuestring, cities[static_cast<std::size_t>(k)].name);
                // A search in the chosen city names it as the search data
                // does: a city of this province's tree, by the same name.
                const SearchDistrict* city =
                    search.District(static_cast<uint16_t>(cJSON_GetObjectItem(c, "ci")->valueint));
                // The pointer is used right after, so an unknown id has to end the test here.
                ASSERT_TRUE(city) << cJSON_GetObjectItem(c, "ci")->valueint;
                EXPECT_EQ(city->level, 3);
                EXPECT_EQ(city->parent, search.Province(d.number)->id);
                EXPECT_EQ(city->name, cities[static_cast<std::size_t>(k)].name);
                // Traffic in the first district only, as the catalogue offers it.
                EXPECT_EQ(cJSON_GetObjectItem(c, "rc")->valueint, i == 0 ? 1 : 0);
            }
        }
        cJSON_Delete(root);
    }
    // Each district number needs a pinyin of its own entry; 0 and 34 are the nearest values
    // outside and give an empty string.
    for (int d = 1; d <= 33; ++d) EXPECT_STRNE(ProvincePinyin(d), "") << d;
    EXPECT_STREQ(ProvincePinyin(0), "");
    EXPECT_STREQ(ProvincePinyin(34), "");
}

}  // namespace
}  // namespace tamor_datagen
