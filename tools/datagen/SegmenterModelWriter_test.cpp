/*
 * Tests the segmenter's model files by using them. One shared setup generates a small region,
 * writes its three models into a temporary directory and loads them into wordseglite, and the
 * fixture's tests segment text with that loaded model. Generated POI names must fall back into the
 * words they were assembled from, and a few fixed phrases must give known words and property
 * values. A separate test needs no region and gives the name model writer entries at and over its
 * size limits.
 */
#include "tools/datagen/SegmenterModelWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/search/wordseg-lite/wordseglite.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"

namespace {

// The members are static because the region and the models are built once for the suite. The tests
// share out_, so each segmentation overwrites the result of the one before.
class SegmenterModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        region_ = new tamor_datagen::RegionModel;
        ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 3, region_));
        pois_ = new tamor_datagen::PoiModel(*region_);
        dir_ = new tamor_test::TempDir;
        std::string err;
        tamor_datagen::SegmenterReport rep;
        ASSERT_TRUE(tamor_datagen::WriteSegmenterModels(*pois_, dir_->path(), &rep, &err)) << err;
        EXPECT_GT(rep.words, 900u);
        EXPECT_EQ(rep.corrections, 3u);
        const std::string d = dir_->path() + "/0/";
        model_ = wordseglite_load_model((d + "dict.model").c_str(), (d + "name.model").c_str(),
                                        (d + "userDict.model").c_str());
        ASSERT_NE(model_, nullptr);
        out_ = wordseglite_create_out(4096);
    }
    // Runs in reverse order of building where it matters: the PoiModel goes before the region it
    // was built from.
    static void TearDownTestSuite() {
        wordseglite_destroy_model(&model_);
        wordseglite_destroy_out(&out_);
        delete dir_;
        delete pois_;
        delete region_;
    }

    // Words are cut from the text by byte offset and length, so they are copies that outlast the
    // next use of out_. A failed segmentation gives an empty list. Property values are appended
    // without clearing flags, so a caller reusing one vector must empty it between calls.
    static std::vector<std::string> Texts(const std::string& text, std::vector<int>* flags = nullptr) {
        std::vector<std::string> w;
        if (!wordseglite_general_segment(model_, text.data(), static_cast<int>(text.size()), out_, 0xFFFFFFFEu))
            return w;
        for (int i = 0; i < out_->iCount; ++i) {
            w.push_back(text.substr(static_cast<size_t>(out_->piOffset[i]), static_cast<size_t>(out_->piLength[i])));
            if (flags) flags->push_back(out_->piProperty[i]);
        }
        return w;
    }

    static tamor_datagen::RegionModel* region_;
    static tamor_datagen::PoiModel* pois_;
    static tamor_test::TempDir* dir_;
    static wordseglite_model_t* model_;
    static wordseglite_out_t* out_;
};

tamor_datagen::RegionModel* SegmenterModels::region_ = nullptr;
tamor_datagen::PoiModel* SegmenterModels::pois_ = nullptr;
tamor_test::TempDir* SegmenterModels::dir_ = nullptr;
wordseglite_model_t* SegmenterModels::model_ = nullptr;
wordseglite_out_t* SegmenterModels::out_ = nullptr;

TEST_F(SegmenterModels, EveryGeneratedPoiNameComesOutAsTheWordsItWasMadeOf) {
    int names = 0, persons = 0;
    for (const tamor_datagen::ModelDistrict& d : region_->districts) {
        for (const tamor_datagen::ModelPoi& p : pois_->Pois(d.number)) {
            std::vector<int> flags;
            // The assert ends the test at the first wrong name, so flags[0] is read only once the
            // words have matched.
            ASSERT_EQ(Texts(p.name, &flags), p.words) << p.name;
            ++names;
            if (flags[0] & 0x10) ++persons;
        }
    }
    EXPECT_GT(names, 100);
    EXPECT_GT(persons, 0);  // person names are joined by the name step
}

TEST_F(SegmenterModels, ExamplesOfTheDataSet) {
    std::vector<int> flags;
    // Twelve bytes, three ASCII letters and three full-width digits of three bytes each, must come
    // out as one word.
    EXPECT_EQ(Texts("QZJ\xEF\xBC\x98\xEF\xBC\x98\xEF\xBC\x98", &flags),
              (std::vector<std::string>{"QZJ\xEF\xBC\x98\xEF\xBC\x98\xEF\xBC\x98"}));
    EXPECT_EQ(flags, (std::vector<int>{3}));
    flags.clear();
    EXPECT_EQ(Texts("《北京大学》三十五", &flags), (std::vector<std::string>{"《北京大学》", "三十五"}));
    EXPECT_EQ(flags, (std::vector<int>{0x05, 0x41}));
    EXPECT_EQ(Texts("北京大学"), (std::vector<std::string>{"北京大学"}));
    EXPECT_EQ(Texts("南京市长江大桥"), (std::vector<std::string>{"南京市", "长江大桥"}));
    char module[8], version[64];
    ASSERT_EQ(wordseglite_get_version(model_, module, sizeof module, version, sizeof version), 1);
    EXPECT_EQ(std::string(version), tamor_datagen::SegmenterModelVersion(*pois_));
}

TEST(NameModelWriter, RefusesWhatTheFieldsCannotHold) {
    std::vector<unsigned char> bytes;
    std::string err;
    tamor_datagen::NameModelSpec s;
    s.chinese = {{"王王", {0, 0, 0, 0}}};
    EXPECT_FALSE(tamor_datagen::NameModelBytes(s, &bytes, &err));
    s.chinese.clear();
    // The characters were cleared first, so only this rule, one byte over the limit, can cause the
    // refusal.
    s.leftRules = {std::string(22, 'x')};
    EXPECT_FALSE(tamor_datagen::NameModelBytes(s, &bytes, &err));
    s.leftRules = {std::string(21, 'x')};
    ASSERT_TRUE(tamor_datagen::NameModelBytes(s, &bytes, &err));
    // With no characters, the file is 16 bytes for the four counts and 22 for the single 21-byte
    // rule. The refused calls used the same vector, so nothing of theirs may remain in it.
    EXPECT_EQ(bytes.size(), 16u + 22u);
}

}  // namespace
