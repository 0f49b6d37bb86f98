/*
 * Runs WordSegLite end to end on small models written into a temporary folder. The fixture writes
 * a dictionary of three words plus an empty name model and an empty user dictionary, and a test
 * may write them again to change what the next load reads. Keywords go from UTF-8 to GBK and
 * through Segment, and the words come back as UTF-8 for comparison. The tests cover letter case,
 * buffer growth, repeated loading, failed calls and words too long for their field.
 */
#include "engine/search/src/WordSegLite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "tools/datagen/DoubleArrayBuilder.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

using navi_engine_search::WordSegLite;
using navi_engine_search::WordSegmentArray;

namespace {

class WordSegLiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::CVCMMap::LoadCodePageTables(), 1);
        Write({{"北京", 1}, {"abc", 1}, {"大学", 1}});
    }
    void Write(const std::vector<tamor_datagen::DictEntry>& dict) {
        std::string err;
        ASSERT_TRUE(tamor_datagen::WriteDictFile(dir_.file("dict.model"), "model 7", dict, &err)) << err;
        ASSERT_TRUE(tamor_datagen::WriteNameModel(dir_.file("name.model"), {}, &err)) << err;
        ASSERT_TRUE(tamor_datagen::WriteDictFile(dir_.file("userDict.model"), "model 7", {}, &err)) << err;
    }
    // Init appends the file names straight to the folder, so the path must end in a slash.
    _tamor_vi::CVString Folder() const { return _tamor_vi::CVString((dir_.path() + "/").c_str()); }

    // The UTF-8 words of a UTF-8 keyword, through GBK as the search passes it.
    std::vector<std::string> Words(WordSegLite& w, const std::string& utf8, bool* ok = nullptr) {
        int len = 0;
        char* gbk = _tamor_vi::CVCMMap::Utf8ToGbk(reinterpret_cast<const unsigned char*>(utf8.c_str()), -1, &len);
        WordSegmentArray out;
        const bool done = w.Segment(gbk ? gbk : "", out);
        VDelete(gbk);
        if (ok) *ok = done;
        std::vector<std::string> words;
        for (int i = 0; i < out.GetSize(); ++i) {
            EXPECT_EQ(out[i].kind, 0);
            _tamor_vi::CVString s(out[i].text);
            unsigned char buf[512] = {};
            _tamor_vi::CVCMMap::StringToUtf8(s, buf, sizeof buf - 1);
            words.push_back(reinterpret_cast<char*>(buf));
        }
        return words;
    }

    tamor_test::TempDir dir_;
};

TEST_F(WordSegLiteTest, LatinWordsAreUpperCasedOnlyWhenTheyBeginWithALowerCaseLetter) {
    WordSegLite w;
    ASSERT_EQ(w.Init(Folder(), 0), 1);
    EXPECT_EQ(w.IsReady(), 1);
    // keyword, words
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"abc北京", {"ABC", "北京"}},
        {"Abc北京", {"Abc", "北京"}},
        {"北京abc", {"北京", "ABC"}},
        {"北京大学", {"北京", "大学"}},
    };
    // The dictionary is matched against a lower-cased copy, but the words are copied from the
    // keyword's own bytes, so "Abc" is found as "abc" and comes out as "Abc".
    for (const auto& [keyword, words] : cases) EXPECT_EQ(Words(w, keyword), words) << keyword;
    // A word that begins with a Chinese character keeps the case of its
    // Latin letters.
    Write({{"北京ab", 1}});
    // A second module is needed, since w already holds a model and would not read the new
    // dictionary.
    WordSegLite w2;
    ASSERT_EQ(w2.Init(Folder(), 0), 1);
    EXPECT_EQ(Words(w2, "北京ab"), (std::vector<std::string>{"北京ab"}));
    EXPECT_EQ(Words(w2, "北京AB"), (std::vector<std::string>{"北京AB"}));
}

TEST_F(WordSegLiteTest, TheBufferGrowsToTheExactLengthOfALongKeyword) {
    WordSegLite w;
    ASSERT_EQ(w.Init(Folder(), 0), 1);
    std::string keyword;
    for (int i = 0; i < 300; ++i) keyword += "北京";  // 1,800 bytes of UTF-8
    bool ok = false;
    const std::vector<std::string> words = Words(w, keyword, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(words.size(), 300u);
    // 1,800 is over the starting capacity of 512, so the buffer is replaced by one of just the
    // needed size, not a rounded or doubled one.
    EXPECT_EQ(w.BufferSize(), 1800);
    EXPECT_EQ(w.GetMemSize(), 1800u + WordSegLite::kOutputMemSize);
    // A shorter one keeps the buffer.
    Words(w, "北京");
    EXPECT_EQ(w.BufferSize(), 1800);
}

TEST_F(WordSegLiteTest, ASecondInitKeepsTheFirstModel) {
    WordSegLite w;
    ASSERT_EQ(w.Init(Folder(), 0), 1);
    Write({{"北", 1}, {"京", 1}});
    ASSERT_EQ(w.Init(Folder(), 0), 1);
    // The new files would cut this into two words; one word shows that the second Init answered
    // before loading anything.
    EXPECT_EQ(Words(w, "北京"), (std::vector<std::string>{"北京"}));
    char version[16] = {};
    EXPECT_EQ(w.GetDataVersion(version, sizeof version), 1);
    EXPECT_STREQ(version, "model 7");
    EXPECT_EQ(w.UnInit(), 0);
    EXPECT_EQ(w.IsReady(), 0);
    EXPECT_EQ(w.GetDataVersion(version, sizeof version), 0);
    // After UnInit the next Init loads anew.
    ASSERT_EQ(w.Init(Folder(), 0), 1);
    EXPECT_EQ(Words(w, "北京"), (std::vector<std::string>{"北", "京"}));
}

TEST_F(WordSegLiteTest, FailuresLeaveTheModuleUsable) {
    WordSegLite w;
    WordSegmentArray out;
    EXPECT_FALSE(w.Segment("abc", out));  // not loaded
    EXPECT_EQ(w.Init(_tamor_vi::CVString(""), 0), 0);
    EXPECT_EQ(w.Init(_tamor_vi::CVString((dir_.path() + "/none/").c_str()), 0), 0);
    // This folder of 301 bytes is over the 256 that Init can hold with the terminator, so it is
    // refused before a file is opened.
    EXPECT_EQ(w.Init(_tamor_vi::CVString((std::string(300, 'x') + "/").c_str()), 0), 0);
    EXPECT_EQ(w.Init(Folder(), -1), 0);  // "bidict.basic_phrase" is not there
    EXPECT_EQ(w.IsReady(), 0);
    ASSERT_EQ(w.Init(Folder(), 0), 1);
    bool ok = true;
    EXPECT_TRUE(Words(w, "", &ok).empty());  // an empty keyword is refused
    EXPECT_FALSE(ok);
    // 32,767 bytes is the first length refused; 32,766 is the longest taken.
    std::string tooLong(WordSegLite::kMaxWords, 'a');
    EXPECT_FALSE(w.Segment(tooLong.c_str(), out));
    EXPECT_EQ(Words(w, "abc北京"), (std::vector<std::string>{"ABC", "北京"}));
}

TEST_F(WordSegLiteTest, WordsOverTheFieldAreClearedNotCut) {
    // A Latin run of 200 letters is one word: longer than the 127 bytes a
    // word may have.
    WordSegLite w;
    ASSERT_EQ(w.Init(Folder(), 0), 1);
    const std::string longWord(200, 'q');
    bool ok = false;
    const std::vector<std::string> words = Words(w, longWord + "北京", &ok);
    ASSERT_TRUE(ok);
    // The entry for the long word stays in the array as empty text, so the positions of later
    // words do not shift.
    EXPECT_EQ(words, (std::vector<std::string>{"", "北京"}));
}

}  // namespace
