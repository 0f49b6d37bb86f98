// The recogniser facade over a small generated city (two places, a model
// trained on their commands): the per-utterance protocol of Reset,
// VADDetect and Decode with its result codes, the frame scheduler's
// ranges, speech positions as sample indexes, bounded result texts, and
// loading that fails and is done again.
#include "asr/wzEASRIOSVA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asr/EASREngine.h"
#include "asr/LogCapture_test.h"
#include "asr/ModelCheck.h"
#include "asr/OSF.h"
#include "asr/ReportError.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/Rng.h"

namespace easr {
namespace {

using tamor_datagen::AsrGramSample;

const std::vector<std::string> kPlaces = {"北京", "上海"};

// The city's files, written once for the suite.
class Models {
public:
    Models() {
        std::string why;
        auto ok = [&](bool r) {
            if (!r && error.empty()) error = why.empty() ? "a file cannot be written" : why;
        };
        ok(tamor_datagen::WriteAsrDictionary(file("f_5.asr"), tamor_datagen::AsrDictionary(), &why));
        std::vector<tamor_datagen::AsrUserWord> user = {{"肯德基", {{"ken", "de", "ji"}}}};
        ok(tamor_datagen::WriteAsrUserWords(file("f_6.txt"), user, &why));
        // Training on the commands with both places is enough for them.
        std::vector<std::vector<std::string>> sentences;
        for (const AsrGramSample& g : tamor_datagen::AsrGramSamples())
            for (const std::string& place : kPlaces) {
                std::vector<std::string> words = g.words;
                for (std::string& w : words)
                    if (w == "<place>") w = place;
                sentences.push_back(words);
            }
        ok(tamor_datagen::WriteAsrTrainedModel(file("f_3.asr"), file("f_4.asr"), sentences, 5, nullptr, &why));
        ok(tamor_datagen::WriteAsrFile(file("f_1.asr"),
                                       tamor_datagen::AsrGrammarBytes(tamor_datagen::AsrMainGrammarText()), &why));
        ok(tamor_datagen::WriteAsrFile(file("f_2.asr"),
                                       tamor_datagen::AsrGrammarBytes(tamor_datagen::AsrGarbageGrammarText()), &why));
        std::vector<std::vector<std::string>> lmSentences;
        for (const std::string& p : kPlaces) lmSentences.push_back(tamor_datagen::Utf8Chars(p));
        ok(tamor_datagen::WriteAsrLanguageModel(file("131.c_a"), lmSentences, &why));
        if (error.empty())
            ok(tamor_datagen::WriteAsrCitySlots(dir.path(), file("131.c_a"), kPlaces, file("131.c_b"), file("131.c_c"),
                                                &why));
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    tamor_test::TempDir dir;
    std::string error;
};

Models* models = nullptr;

// A command rendered as the sample utterances are: quiet, the words with a
// pause after every syllable, quiet.
std::vector<int16_t> Say(const std::vector<std::string>& words, uint64_t seed, int leadMs, int tailMs) {
    std::vector<int> phones;
    EXPECT_TRUE(tamor_datagen::AsrSpokenPhones(words, &phones));
    std::vector<int16_t> s;
    int a = 0, b = 0;
    tamor_datagen::RenderAsrUtterance(phones, seed, leadMs, tailMs, &s, &a, &b, nullptr, 15);
    return s;
}

class FacadeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { models = new Models; }
    static void TearDownTestSuite() {
        delete models;
        models = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(models->error, "");
        reports = std::tmpfile();
        SetReportStream(reports);
        for (auto& b : buffers) b.assign(kResultBytes, 'x');
        for (auto& b : buffers) out.push_back(b.data());
    }
    void TearDown() override {
        wzEASRIOSVA::Free();
        wzEASRIOSVA::SetLogLevel(0);
        SetReportStream(nullptr);
        std::fclose(reports);
    }
    int InitialFiles() {
        return wzEASRIOSVA::Initial(models->file("f_5.asr").c_str(), models->file("f_6.txt").c_str(),
                                    models->file("f_3.asr").c_str(), models->file("f_4.asr").c_str());
    }
    // The voice manager's loading order, of the files in `at` (the suite's
    // when null); 0 when every step succeeds.
    int Load(const tamor_test::TempDir* at = nullptr) {
        auto f = [at](const char* name) { return at ? at->file(name) : models->file(name); };
        if (wzEASRIOSVA::Initial(f("f_5.asr").c_str(), f("f_6.txt").c_str(), f("f_3.asr").c_str(),
                                 f("f_4.asr").c_str()) != 0)
            return 1;
        if (wzEASRIOSVA::ReadSlot(f("131.c_b").c_str()) < 0) return 2;
        if (wzEASRIOSVA::ReadSlotLink(f("131.c_c").c_str()) < 0) return 3;
        if (wzEASRIOSVA::ReadLM(f("131.c_a").c_str()) != 0) return 4;
        wzEASRIOSVA::SetCurrNetTreeID(0);
        if (wzEASRIOSVA::BuildNet(f("f_1.asr").c_str(), f("f_2.asr").c_str()) != 0) return 5;
        return 0;
    }
    // Detector over 1024-sample chunks until the end of speech, then the
    // whole recording through Decode; the last Decode answer.
    int Recognise(const std::vector<int16_t>& s, int tree) {
        wzEASRIOSVA::Reset();
        wzEASRIOSVA::SetCurrNetTreeID(tree);
        for (std::size_t at = 0; at < s.size(); at += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, s.size() - at));
            if (wzEASRIOSVA::VADDetect(s.data() + at, n, at + 1024 >= s.size()) != 1 || wzEASRIOSVA::GetVadEd() >= 0)
                break;
        }
        int r = -3;
        for (std::size_t at = 0; at < s.size() && r == -3; at += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, s.size() - at));
            r = wzEASRIOSVA::Decode(s.data() + at, n, out.data(), 6, at + 1024 >= s.size());
        }
        return r;
    }

    std::FILE* reports = nullptr;
    std::vector<std::vector<char>> buffers{6};
    std::vector<char*> out;
};

TEST_F(FacadeTest, ACommandIsRecognisedWithTheGramIdFirst) {
    ASSERT_EQ(Load(), 0) << LastReport();
    const int n = Recognise(Say({"导航", "到", "北京"}, 901, 700, 900), 0);
    ASSERT_GE(n, 1) << LastReport();
    EXPECT_EQ(std::string(out[0]), "1 1 北京 sil 导航 到 北 京 sil ");
    for (int i = 1; i < n; ++i) EXPECT_NE(std::string(out[i]).substr(0, 2), "1 ") << "only the best result is marked";
    // The same models serve the next utterance after a Reset.
    ASSERT_GE(Recognise(Say({"回家"}, 902, 700, 900), 0), 1);
    EXPECT_EQ(std::string(out[0]), "1 4 sil 回家 sil ");
}

// Speech outside the grammar (syllables the dictionary knows, in no
// command's order) is explained much better by the garbage network than by
// any command: nothing is recognised. The commands themselves pass.
TEST_F(FacadeTest, SpeechOutsideTheGrammarIsRefused) {
    ASSERT_EQ(Load(), 0) << LastReport();
    // words, recognised
    const struct {
        std::vector<std::string> words;
        bool command;
    } cases[] = {
        {{"西", "南", "东", "北", "玉", "龙", "凤", "松"}, false},
        {{"七", "八", "九", "十", "林", "湖", "云", "石"}, false},
        {{"导航", "到", "上海"}, true},
        {{"取消"}, true},
    };
    uint64_t seed = 950;
    for (const auto& c : cases) {
        const int n = Recognise(Say(c.words, seed++, 700, 900), 0);
        EXPECT_EQ(n >= 1, c.command) << c.words[0] << ", margin " << wzEASRIOSVA::Peek().rejectMargin;
    }
}

// A melody or a held chord is no command, though the syllables of either
// network may fit it; also with refusal switched off, as the voice manager does, since the
// voice page would otherwise act on music.
TEST_F(FacadeTest, MusicIsNoCommand) {
    ASSERT_EQ(Load(), 0) << LastReport();
    wzEASRIOSVA::NeedReject(false);
    for (uint64_t seed : {1, 2, 3}) {
        // Eight notes of 300 ms, three partials, between 0.7 s of quiet noise.
        tamor_datagen::Rng rng(seed);
        std::vector<int16_t> x;
        auto quiet = [&] {
            for (int i = 0; i < 5600; ++i) x.push_back(static_cast<int16_t>(std::lround(14 * rng.Gauss())));
        };
        quiet();
        for (int note = 0; note < 8; ++note) {
            const double f = 196 * std::pow(2.0, rng.Below(24) / 12.0);
            for (int i = 0; i < 2400; ++i) {
                const double t = i / 8000.0, env = std::min(1.0, i / 40.0) * std::exp(-3 * t);
                double v = 0;
                for (int h = 1; h <= 3; ++h) v += std::sin(2 * 3.141592653589793 * h * f * t) / h;
                x.push_back(static_cast<int16_t>(std::lround(6000 * env * v)));
            }
        }
        quiet();
        const int n = Recognise(x, 0);
        EXPECT_EQ(n, 0) << "seed " << seed << ": " << (n > 0 ? out[0] : "");
    }
    // Held chords of three notes with three partials each (too many lines
    // for notes), told before decoding: refused even with a margin that
    // refuses nothing.
    wzEASRIOSVA::SetRejectMargin(1e9);
    const double chords[][3] = {{262, 330, 392}, {220, 262, 330}, {196, 247, 294}};
    for (const auto& chord : chords) {
        tamor_datagen::Rng rng(7);
        std::vector<int16_t> x;
        for (int i = 0; i < 5600; ++i) x.push_back(static_cast<int16_t>(std::lround(14 * rng.Gauss())));
        for (int i = 0; i < 12000; ++i) {
            const double t = i / 8000.0, env = std::min(1.0, i / 160.0) * std::min(1.0, (12000 - i) / 160.0);
            double v = 0;
            for (double f : chord)
                for (int h = 1; h <= 3; ++h) v += std::sin(2 * 3.141592653589793 * h * f * t) / h;
            x.push_back(static_cast<int16_t>(std::lround(3000 * env * v)));
        }
        for (int i = 0; i < 5600; ++i) x.push_back(static_cast<int16_t>(std::lround(14 * rng.Gauss())));
        const int n = Recognise(x, 0);
        EXPECT_EQ(n, 0) << chord[0] << " Hz: " << (n > 0 ? out[0] : "");
    }
    wzEASRIOSVA::SetRejectMargin(kRejectMargin);
    wzEASRIOSVA::NeedReject(true);
}

TEST_F(FacadeTest, NoSamplesAnswerMinusOneAndChangeNothing) {
    ASSERT_EQ(Load(), 0) << LastReport();
    wzEASRIOSVA::Reset();
    const std::vector<int16_t> s = Say({"回家"}, 3, 700, 900);
    ASSERT_EQ(wzEASRIOSVA::VADDetect(s.data(), 4096, false), 1);
    const wzEASRIOSVA::State before = wzEASRIOSVA::Peek();
    EXPECT_EQ(wzEASRIOSVA::Decode(s.data(), 0, out.data(), 6, true), -1);
    EXPECT_EQ(wzEASRIOSVA::Decode(nullptr, 100, out.data(), 6, true), -1);
    EXPECT_EQ(wzEASRIOSVA::VADDetect(s.data(), 0, true), -1);
    const wzEASRIOSVA::State after = wzEASRIOSVA::Peek();
    EXPECT_EQ(after.maxFrame, before.maxFrame);
    EXPECT_EQ(after.stFrame, before.stFrame);
    EXPECT_EQ(after.finished, before.finished);
    EXPECT_EQ(after.vadDone, before.vadDone);
    EXPECT_EQ(after.vadSt, before.vadSt);
    EXPECT_EQ(std::string(out[0], 3), "xxx") << "no buffer written";
}

TEST_F(FacadeTest, WithoutSpeechStartTheLastChunkEndsWithNoResult) {
    ASSERT_EQ(Load(), 0) << LastReport();
    wzEASRIOSVA::Reset();
    const std::vector<int16_t> quiet(16000, 0);
    EXPECT_EQ(wzEASRIOSVA::Decode(quiet.data(), 8000, out.data(), 6, false), -3);
    EXPECT_EQ(wzEASRIOSVA::Decode(quiet.data() + 8000, 8000, out.data(), 6, true), 0);
    EXPECT_TRUE(wzEASRIOSVA::Peek().finished);
    EXPECT_EQ(wzEASRIOSVA::Decode(quiet.data(), 1024, out.data(), 6, true), -2);
    EXPECT_EQ(wzEASRIOSVA::Decode(quiet.data(), 1024, out.data(), 6, false), -2);
    // A chunk above the feature buffer's 8000 samples is taken whole.
    wzEASRIOSVA::Reset();
    EXPECT_EQ(wzEASRIOSVA::Decode(quiet.data(), 16000, out.data(), 6, true), 0);
    EXPECT_EQ(wzEASRIOSVA::Peek().maxFrame, FrameCount(16000));
    // Digital silence through the whole protocol: no speech, no result.
    EXPECT_EQ(Recognise(quiet, 0), 0);
    EXPECT_EQ(wzEASRIOSVA::GetVadSt(), -1);
}

TEST_F(FacadeTest, NoFinalResultWhileSpeechGoesOn) {
    ASSERT_EQ(Load(), 0) << LastReport();
    wzEASRIOSVA::Reset();
    const std::vector<int16_t> s = Say({"搜索", "北京"}, 4, 700, 900);
    ASSERT_EQ(wzEASRIOSVA::VADDetect(s.data(), 8000, false), 1);
    ASSERT_GE(wzEASRIOSVA::GetVadSt(), 0);
    EXPECT_EQ(wzEASRIOSVA::GetVadEd(), -1);
    int r = 0;
    for (int at = 0; at < 12288; at += 1024) {
        r = wzEASRIOSVA::Decode(s.data() + at, 1024, out.data(), 6, false);
        EXPECT_EQ(r, -3) << "at " << at;
    }
    // Decoding keeps 9 frames back for their deltas.
    EXPECT_EQ(wzEASRIOSVA::Peek().stFrame, wzEASRIOSVA::Peek().maxFrame - 9);
}

TEST_F(FacadeTest, AKnownSpeechEndMakesOneFinalStepUpToIt) {
    ASSERT_EQ(Load(), 0) << LastReport();
    wzEASRIOSVA::Reset();
    // 400 ms of quiet, then about 650 ms of speech: start at frame 40.
    const std::vector<int16_t> s = Say({"导航"}, 5, 400, 2000);
    EASREngine& e = TheEngine();
    e.vadSt = 36;
    e.vadEd = 120;
    e.vadDone = 1;
    wzEASRIOSVA::SetLogLevel(1);
    LogCapture capture;
    const int samples = 80 * 199 + 200;  // 200 frames
    const int n = wzEASRIOSVA::Decode(s.data(), samples, out.data(), 6, false);
    const std::string log = capture.Text();
    EXPECT_EQ(wzEASRIOSVA::Peek().maxFrame, 200);
    EXPECT_NE(log.find("EASR: rec...final, 36 120\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("EASR: rec..., "), std::string::npos) << "one step only\n" << log;
    EXPECT_EQ(wzEASRIOSVA::Peek().stFrame, 120);
    EXPECT_TRUE(wzEASRIOSVA::Peek().finished);
    ASSERT_GE(n, 1) << "a final result";
    EXPECT_EQ(std::string(out[0]), "1 0 sil 导航 sil ");
    EXPECT_NE(log.find("EASR: 1 0 sil 导航 sil \n"), std::string::npos) << log;
    EXPECT_NE(log.find("EASR: end one Decode, JustOK\n"), std::string::npos) << log;
}

TEST_F(FacadeTest, SpeechPositionsAreWholeFramesInSamples) {
    ASSERT_EQ(Load(), 0) << LastReport();
    // The detector's own answers, beside the facade's, on the same audio.
    for (uint64_t seed : {6, 7, 8}) {
        const std::vector<int16_t> s = Say({"附近", "的", "上海"}, seed, 500 + 100 * static_cast<int>(seed), 900);
        OSF osf;
        ASSERT_TRUE(osf.Reset());
        int st = -1, ed = -1;
        wzEASRIOSVA::Reset();
        for (std::size_t at = 0; at < s.size(); at += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, s.size() - at));
            const bool last = at + 1024 >= s.size();
            if (ed < 0) osf.Detect(s.data() + at, n, &st, &ed, last);
            ASSERT_EQ(wzEASRIOSVA::VADDetect(s.data() + at, n, last), 1);
        }
        osf.Free();
        ASSERT_GT(st, 0);
        ASSERT_GT(ed, st);
        EXPECT_EQ(wzEASRIOSVA::GetVadSt(), st / 80 * 80);
        EXPECT_EQ(wzEASRIOSVA::GetVadEd(), ed / 80 * 80);
        EXPECT_TRUE(wzEASRIOSVA::Peek().vadDone);
    }
    // An end at sample 25728 is frame 321, sample 25680.
    TheEngine().vadEd = 25728 / 80;
    EXPECT_EQ(wzEASRIOSVA::GetVadEd(), 25680);
}

TEST_F(FacadeTest, ASecondInitialFailsAndKeepsTheModels) {
    ASSERT_EQ(Load(), 0) << LastReport();
    wzEASRIOSVA::SetLogLevel(1);
    {
        LogCapture log;
        EXPECT_EQ(InitialFiles(), -1);
        EXPECT_EQ(wzEASRIOSVA::Initial(), -1);
        EXPECT_EQ(log.Text(), "EASR: already initialed\nEASR: already initialed\n");
    }
    wzEASRIOSVA::SetLogLevel(0);
    EXPECT_TRUE(wzEASRIOSVA::Peek().inited);
    EXPECT_GE(Recognise(Say({"取消"}, 9, 700, 900), 0), 1);
}

TEST_F(FacadeTest, FailedLoadingFreesEverythingAndLoadingAgainWorks) {
    // A grammar that is not there: BuildNet fails and frees the models.
    ASSERT_EQ(InitialFiles(), 0);
    ASSERT_GE(wzEASRIOSVA::ReadSlot(models->file("131.c_b").c_str()), 0);
    ASSERT_GE(wzEASRIOSVA::ReadSlotLink(models->file("131.c_c").c_str()), 0);
    // A language model that is missing or damaged is reported to the caller.
    tamor_test::TempDir damaged;
    std::vector<unsigned char> lm = tamor_test::ReadFileBytes(models->file("131.c_a"));
    lm.resize(300);
    tamor_test::WriteFileBytes(damaged.file("131.c_a"), lm);
    EXPECT_EQ(wzEASRIOSVA::ReadLM(damaged.file("none.c_a").c_str()), -1);
    EXPECT_EQ(wzEASRIOSVA::ReadLM(damaged.file("131.c_a").c_str()), -1);
    EXPECT_EQ(wzEASRIOSVA::ReadLM(models->file("131.c_a").c_str()), 0);
    wzEASRIOSVA::SetLogLevel(1);
    {
        LogCapture capture;
        EXPECT_EQ(wzEASRIOSVA::BuildNet(models->file("none.asr").c_str(), models->file("f_2.asr").c_str()), -1);
        const std::string log = capture.Text();
        EXPECT_NE(
            log.find("EASR: begin BuildNet\nEASR: begin Free\nEASR: end Free success\nEASR: end BuildNet,failed\n"),
            std::string::npos)
            << log;
    }
    wzEASRIOSVA::SetLogLevel(0);
    EXPECT_FALSE(wzEASRIOSVA::Peek().inited);
    ASSERT_EQ(Load(), 0) << LastReport();
    ASSERT_GE(Recognise(Say({"回家"}, 10, 700, 900), 0), 1);
    EXPECT_EQ(std::string(out[0]), "1 4 sil 回家 sil ");

    // A damaged acoustic model: Initial fails after freeing what it read.
    tamor_test::TempDir bad;
    std::vector<unsigned char> model = tamor_test::ReadFileBytes(models->file("f_3.asr"));
    model.resize(model.size() / 2);
    tamor_test::WriteFileBytes(bad.file("f_3.asr"), model);
    wzEASRIOSVA::Free();
    EXPECT_EQ(wzEASRIOSVA::Initial(models->file("f_5.asr").c_str(), models->file("f_6.txt").c_str(),
                                   bad.file("f_3.asr").c_str(), models->file("f_4.asr").c_str()),
              -1);
    EXPECT_FALSE(wzEASRIOSVA::Peek().inited);
    EXPECT_EQ(Load(), 0) << LastReport();
}

const char* const kFiles[] = {"f_1.asr", "f_2.asr", "f_3.asr", "f_4.asr", "f_5.asr",
                              "f_6.txt", "131.c_a", "131.c_b", "131.c_c"};

// Damage the files' layout cannot show: a bit flipped in the acoustic
// model's tables, the state map, a city's networks or language model, a
// run of the dictionary zeroed, a grammar cut in half, the user words cut,
// emptied or gone, bytes after the language model. Each is refused at its
// step, naming the file; files written without a check still load.
TEST_F(FacadeTest, DamagedModelFilesAreRefusedNamingTheFile) {
    enum Damage { kFlip, kHalf, kEmpty, kGone, kEightMore, kNoCheck, kZeroed };
    // file, damage, the step refused (0: loads), what the reason says
    const struct {
        const char* file;
        Damage damage;
        int step;
        const char* why;
    } cases[] = {
        {"f_3.asr", kFlip, 1, "f_3.asr: damaged"},
        {"f_4.asr", kFlip, 1, "f_4.asr: damaged"},
        {"131.c_b", kFlip, 2, "131.c_b: damaged"},
        {"131.c_c", kFlip, 3, "131.c_c: damaged"},
        {"f_6.txt", kHalf, 1, "f_6.txt: damaged"},  // the check of its bytes tells first
        {"f_6.txt", kFlip, 1, "f_6.txt: damaged"},
        {"f_6.txt", kEmpty, 1, "f_6.txt: holds no user word"},
        {"f_6.txt", kGone, 1, "f_6.txt: cannot be opened"},
        {"131.c_a", kEightMore, 4, "131.c_a: damaged"},
        {"131.c_a", kFlip, 4, "131.c_a: damaged"},
        {"f_5.asr", kZeroed, 1, "f_5.asr: damaged"},
        {"f_1.asr", kHalf, 5, "f_1.asr: damaged"},
        {"f_2.asr", kHalf, 5, "f_2.asr: damaged"},
        {"f_3.asr", kNoCheck, 0, ""},
        {"131.c_c", kNoCheck, 0, ""},
        {"f_5.asr", kNoCheck, 0, ""},
        {"f_1.asr", kNoCheck, 0, ""},
        {"131.c_a", kNoCheck, 0, ""},
    };
    for (const auto& c : cases) {
        tamor_test::TempDir at;
        for (const char* name : kFiles)
            tamor_test::WriteFileBytes(at.file(name), tamor_test::ReadFileBytes(models->file(name)));
        const std::string path = at.file(c.file);
        std::vector<unsigned char> b = tamor_test::ReadFileBytes(path);
        switch (c.damage) {
            case kFlip:
                b[b.size() * 2 / 3] ^= 0x01;
                break;
            case kHalf:
                b.resize(b.size() / 2);
                break;
            case kEmpty:
                b.clear();
                break;
            case kGone:
                break;
            case kEightMore:
                b.insert(b.end(), 8, 0);
                break;
            case kNoCheck:
                std::fill(b.begin() + 240, b.begin() + 256, 0);
                break;
            case kZeroed:
                std::fill(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2),
                          b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2 + 512), 0);
                break;
        }
        if (c.damage == kGone)
            std::remove(path.c_str());
        else
            tamor_test::WriteFileBytes(path, b);
        ClearLastReport();
        wzEASRIOSVA::Free();
        EXPECT_EQ(Load(&at), c.step) << c.file << " damage " << c.damage << ": " << LastReport();
        EXPECT_NE(LastReport().find(c.why), std::string::npos) << c.file << ": " << LastReport();
        wzEASRIOSVA::Free();
    }
}

// The files written for one model carry its id; a file of another model
// put among them (the same commands over other places: its language model
// and slots differ, its other files only by the id) is refused at its
// step, naming it, however well it reads on its own.
TEST_F(FacadeTest, AFileOfAnotherModelIsRefusedNamingIt) {
    tamor_test::TempDir one, other;
    for (const tamor_test::TempDir* d : {&one, &other})
        for (const char* name : kFiles)
            tamor_test::WriteFileBytes(d->file(name), tamor_test::ReadFileBytes(models->file(name)));
    std::string why;
    ASSERT_TRUE(tamor_datagen::WriteAsrLanguageModel(other.file("131.c_a"), {tamor_datagen::Utf8Chars("上海")}, &why))
        << why;
    ASSERT_TRUE(tamor_datagen::WriteAsrCitySlots(other.path(), other.file("131.c_a"), {"上海"}, other.file("131.c_b"),
                                                 other.file("131.c_c"), &why))
        << why;
    const char* const kModelFiles[] = {"f_5.asr", "f_3.asr", "f_4.asr", "f_1.asr",
                                       "f_2.asr", "131.c_a", "131.c_b", "131.c_c"};
    for (const tamor_test::TempDir* d : {&one, &other}) {
        std::vector<std::string> paths;
        for (const char* name : kModelFiles) paths.push_back(d->file(name));
        ASSERT_TRUE(tamor_datagen::StampAsrModelId(paths, &why)) << why;
        wzEASRIOSVA::Free();
        ASSERT_EQ(Load(d), 0) << LastReport();
    }
    // file taken from the other model, the step refused
    const std::pair<const char*, int> cases[] = {{"f_5.asr", 1}, {"f_3.asr", 1}, {"f_4.asr", 1}, {"131.c_b", 2},
                                                 {"131.c_c", 3}, {"131.c_a", 4}, {"f_1.asr", 5}, {"f_2.asr", 5}};
    for (const auto& [file, step] : cases) {
        tamor_test::TempDir at;
        for (const char* name : kFiles)
            tamor_test::WriteFileBytes(at.file(name),
                                       tamor_test::ReadFileBytes((name == std::string(file) ? other : one).file(name)));
        ClearLastReport();
        wzEASRIOSVA::Free();
        EXPECT_EQ(Load(&at), step) << file << ": " << LastReport();
        EXPECT_NE(LastReport().find(at.file(file) + ": belongs to another model"), std::string::npos)
            << file << ": " << LastReport();
        wzEASRIOSVA::Free();
    }
}

// The user words of a set whose files carry its id, damaged as a disk, an
// editor or a copy does: refused naming the file and why, while what is
// sound keeps loading (a byte-order mark an editor put first is no part
// of the text; a file without its check line is the plain list).
TEST_F(FacadeTest, DamagedUserWordsAreRefusedNamingThem) {
    tamor_test::TempDir set;
    for (const char* name : kFiles)
        tamor_test::WriteFileBytes(set.file(name), tamor_test::ReadFileBytes(models->file(name)));
    // Some 900 bytes of words, so that a zeroed head takes whole lines.
    std::vector<tamor_datagen::AsrUserWord> user = {{"肯德基", {{"ken", "de", "ji"}}}};
    for (int i = 10; i < 40; ++i) user.push_back({"地点" + std::to_string(i), {{"di", "dian", "shi"}}});
    std::string why;
    ASSERT_TRUE(tamor_datagen::WriteAsrUserWords(set.file("f_6.txt"), user, &why)) << why;
    const std::string written = tamor_test::ReadFileText(set.file("f_6.txt"));
    ASSERT_EQ(written.substr(0, 6), "crc32 ");
    const std::size_t checkLine = 15, idLine = 15;
    const std::string words = written.substr(checkLine);
    std::vector<std::string> paths;  // the binary files
    for (const char* name : kFiles)
        if (name != std::string("f_6.txt")) paths.push_back(set.file(name));
    ASSERT_TRUE(tamor_datagen::StampAsrModelId(paths, &why)) << why;
    uint32_t id = 0;
    ASSERT_TRUE(ModelIdOfFile(set.file("f_5.asr").c_str(), &id));
    // The user words of a model: its id as their second line, inside their
    // check.
    auto ofModel = [&](uint32_t model) {
        char line[32];
        std::snprintf(line, sizeof line, "model %08x\n", static_cast<unsigned>(model));
        const std::string text = StampTextCheck(line + words);
        return std::vector<unsigned char>(text.begin(), text.end());
    };
    const std::vector<unsigned char> good = ofModel(id);
    ASSERT_GT(good.size(), 800u);
    const std::vector<unsigned char> bom = {0xEF, 0xBB, 0xBF};
    auto zeroed = [](std::vector<unsigned char> b, std::size_t from, std::size_t n) {
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n), 0);
        return b;
    };
    auto withBom = [&](std::vector<unsigned char> b) {
        b.insert(b.begin(), bom.begin(), bom.end());
        return b;
    };
    // A bit of the last word flipped ("地点39" read as "地点38"): the file
    // still reads, only its check tells.
    auto flipped = [](std::vector<unsigned char> b) {
        const std::string text(b.begin(), b.end());
        b[text.rfind("地点39") + std::string("地点3").size()] ^= 0x01;
        return b;
    };
    const std::vector<unsigned char> noCheck(good.begin() + checkLine, good.end());
    const std::vector<unsigned char> plain(good.begin() + checkLine + idLine, good.end());
    const std::vector<unsigned char> other = ofModel(id ^ 0x5eed0001u);
    // case, the file's bytes, what the refusal says (null: loads)
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* why;
    } cases[] = {
        {"as written", good, nullptr},
        {"its first 512 bytes zeroed", zeroed(good, 0, 512), "holds zero bytes"},
        {"16 bytes zeroed after its head", zeroed(good, 600, 16), "damaged"},
        {"16 bytes zeroed, no check line", zeroed(plain, 400, 16), "holds zero bytes"},
        {"a byte-order mark first", withBom(good), nullptr},
        {"a byte-order mark first, a bit flipped", withBom(flipped(good)), "do not match the check"},
        {"a byte-order mark first, no check line", withBom(plain), nullptr},
        {"without its check line", noCheck, nullptr},
        {"without its check and id lines", plain, nullptr},
        {"another model's", other, "belongs to another model"},
        {"another model's, without its check line", std::vector<unsigned char>(other.begin() + checkLine, other.end()),
         "belongs to another model"},
    };
    for (const auto& c : cases) {
        tamor_test::TempDir at;
        for (const char* name : kFiles)
            tamor_test::WriteFileBytes(
                at.file(name), name == std::string("f_6.txt") ? c.bytes : tamor_test::ReadFileBytes(set.file(name)));
        ClearLastReport();
        wzEASRIOSVA::Free();
        EXPECT_EQ(Load(&at), c.why ? 1 : 0) << c.name << ": " << LastReport();
        if (c.why) {
            EXPECT_NE(LastReport().find(at.file("f_6.txt") + ": "), std::string::npos)
                << c.name << ": " << LastReport();
            EXPECT_NE(LastReport().find(c.why), std::string::npos) << c.name << ": " << LastReport();
        }
        wzEASRIOSVA::Free();
    }
    // The writer gives the user words written with the model files its id
    // in that line, and the binary files the id they had.
    paths.push_back(set.file("f_6.txt"));
    ASSERT_TRUE(tamor_datagen::StampAsrModelId(paths, &why)) << why;
    EXPECT_EQ(tamor_test::ReadFileBytes(set.file("f_6.txt")), good);
    uint32_t again = 0;
    EXPECT_TRUE(ModelIdOfFile(set.file("f_5.asr").c_str(), &again) && again == id);
}

TEST_F(FacadeTest, LogLinesFollowTheProtocol) {
    wzEASRIOSVA::SetLogLevel(1);
    std::string log;
    std::vector<std::string> writes;
    {
        LogCapture capture;
        ClearLastReport();
        ASSERT_EQ(Load(), 0);
        // The tree is chosen before the network is built: no complaint.
        EXPECT_EQ(LastReport(), "");
        wzEASRIOSVA::Reset();
        wzEASRIOSVA::Free();
        log = capture.Text();
        writes = capture.Writes();
    }
    // The networks' statistics are debug lines too, and every line is
    // written whole, so that another thread's line cannot land inside it.
    EXPECT_NE(log.find("\ntotal netTree num  : "), std::string::npos) << log;
    EXPECT_NE(log.find("$SIL $NAVI $SIL \n"), std::string::npos) << log;
    for (const std::string& w : writes) {
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.find('\n'), w.size() - 1) << "[" << w << "]";
    }
    for (const char* line : {"EASR: initial mem success\n", "EASR: initial success\n", "EASR: begin readSlot\n",
                             "EASR: end readSlot\n", "EASR: begin readSlotLink\n", "EASR: end readSlotLink\n",
                             "EASR: begin ReadLM\n", "EASR: end readLM\n", "EASR: end BuildNet,success\n",
                             "EASR: begin Reset\n", "EASR: end Reset success\n", "EASR: end Free success\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    wzEASRIOSVA::SetLogLevel(0);
    {
        LogCapture capture;
        ASSERT_EQ(Load(), 0);
        EXPECT_EQ(capture.Text(), "") << "quiet at log level 0";
    }
    EXPECT_TRUE(wzEASRIOSVA::Peek().needReject);
    wzEASRIOSVA::NeedReject(false);
    EXPECT_FALSE(wzEASRIOSVA::Peek().needReject);
    wzEASRIOSVA::NeedReject(true);
}

TEST(FacadeResultText, LongTextsAreCutOnACharacterBoundary) {
    // Columns: text, bytes kept.
    const struct {
        std::string text;
        std::size_t kept;
    } cases[] = {
        {"1 3 北京 sil 北 京 sil ", std::string("1 3 北京 sil 北 京 sil ").size()},
        {std::string(300, 'a'), 199},
        {[] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "北";  // 3 bytes each
             return s;
         }(),
         198},
        {std::string(198, 'a') + "北京", 198},
        {std::string(196, 'a') + "北京", 199},
    };
    for (const auto& c : cases) {
        char buf[kResultBytes];
        std::memset(buf, 'x', sizeof buf);
        CopyResultText(buf, c.text);
        EXPECT_EQ(std::strlen(buf), c.kept) << c.text;
        EXPECT_EQ(std::string(buf), c.text.substr(0, c.kept));
    }
}

}  // namespace
}  // namespace easr
