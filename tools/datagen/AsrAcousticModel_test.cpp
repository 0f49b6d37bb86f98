// The trained acoustic model: the recogniser's reader takes it, its tables
// have the shape training gives them, and on a rendering with other noise
// and phone lengths the frames score best under the tied states of their
// own phones.
#include "tools/datagen/AsrAcousticModel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "asr/HMMMap.h"
#include "asr/OBVSEQ.h"
#include "asr/PRONDICT.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"

namespace tamor_datagen {
namespace {

class TrainedModelTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::vector<std::string>> sentences;
        for (const AsrGramSample& g : AsrGramSamples()) {
            std::vector<std::string> words = g.words;
            for (std::string& w : words)
                if (w == "<place>") w = "北京";
            sentences.push_back(words);
        }
        report_ = new AsrTrainingReport;
        std::string why;
        model_ = new std::vector<uint8_t>(AsrTrainedModelBytes(sentences, 3, report_, &why));
        ASSERT_FALSE(model_->empty()) << why;
    }
    static void TearDownTestSuite() {
        delete model_;
        delete report_;
    }
    void SetUp() override {
        const std::vector<unsigned char> d = AsrDictionaryBytes(AsrDictionary(), nullptr);
        ASSERT_EQ(dict.ReadBytes(d.data(), d.size()), 1);
        const std::vector<uint8_t> map = AsrStateMapBytes();
        ASSERT_TRUE(hmm.ReadBytes(model_->data(), model_->size(), map.data(), map.size(), &dict.m_mono));
    }
    static std::vector<uint8_t>* model_;
    static AsrTrainingReport* report_;
    easr::PRONDICT dict;
    easr::HMMMap hmm;
};
std::vector<uint8_t>* TrainedModelTest::model_ = nullptr;
AsrTrainingReport* TrainedModelTest::report_ = nullptr;

TEST_F(TrainedModelTest, TablesHaveTheShapeOfTraining) {
    EXPECT_EQ(report_->renderings, static_cast<int>(AsrGramSamples().size()));
    EXPECT_GT(report_->frames, 1000);
    EXPECT_GT(report_->trainedStates, 50);
    const easr::HmmTables& t = *hmm.Tables();
    for (int d = 0; d < easr::kProjDim; ++d)
        for (int q = 1; q < easr::FVQ_CBSIZE; ++q)
            ASSERT_LT(t.level[static_cast<std::size_t>(d * 32 + q - 1)], t.level[static_cast<std::size_t>(d * 32 + q)])
                << "levels ascend, dimension " << d;
    // Columns: level, prototype, entry.
    const int cases[][3] = {{0, 0, 0}, {3, 5, -16}, {31, 0, -248}, {7, 7, 0}};
    for (const auto& c : cases)
        for (int d : {0, 23}) EXPECT_EQ(t.gauss[static_cast<std::size_t>((d * 32 + c[0]) * 32 + c[1])], c[2]);
    // The extra state and the silence states learnt something.
    for (int s : {static_cast<int>(hmm.extraState), static_cast<int>(hmm.silState[0])})
        EXPECT_EQ(t.constant[static_cast<std::size_t>(s) * 64], 0) << "state " << s;
}

TEST_F(TrainedModelTest, FramesOfAnotherRenderingScoreBestUnderTheirOwnPhones) {
    // Other noise and ±15 % phone lengths than in training.
    const std::vector<std::string> words = {"搜索", "北京"};
    std::vector<int> phones;
    ASSERT_TRUE(AsrSpokenPhones(words, &phones));
    std::vector<int16_t> s;
    std::vector<int> ends;
    int st = 0, ed = 0;
    RenderAsrUtterance(phones, 424242, 700, 900, &s, &st, &ed, &ends, 15);
    easr::OBVSEQ obv;
    int frames = 0;
    ASSERT_TRUE(obv.Reset());
    ASSERT_TRUE(obv.ExtractFeature(s.data(), static_cast<int>(s.size()), &frames, true));
    obv.model = hmm.Tables();
    ASSERT_TRUE(obv.PrepareFrames(0, obv.maxFrame));
    const std::vector<int> labels = AsrFrameStates(hmm, phones, ends, st, ed, obv.maxFrame);
    // The states the utterance passes through, by what they stand for.
    std::set<int> used(labels.begin(), labels.end());
    used.erase(-1);
    int right = 0, counted = 0;
    for (int t = 0; t < obv.maxFrame; ++t) {
        const int want = labels[static_cast<std::size_t>(t)];
        if (want < 0) continue;
        int best = want;
        for (int other : used)
            if (obv.ObvScore(other, t) > obv.ObvScore(best, t)) best = other;
        ++counted;
        right += best == want;
    }
    ASSERT_GT(counted, 100);
    // Phone edges blur over a 25 ms window, so not every frame can be right.
    EXPECT_GT(right * 100 / counted, 60) << right << " of " << counted;
    obv.Free();
}

}  // namespace
}  // namespace tamor_datagen
