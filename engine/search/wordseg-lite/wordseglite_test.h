#pragma once
// Segmenter models for tests: dictionaries and a name model built with the
// data generator's writers into a test folder, and the words of a text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/search/wordseg-lite/wordseglite.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/DoubleArrayBuilder.h"
#include "tools/datagen/SegmenterModelWriter.h"

namespace tamor_test {

// A word of the result: its bytes in the caller's text and its flags.
struct SegWord {
    std::string text;
    int flags;
    bool operator==(const SegWord& o) const { return text == o.text && flags == o.flags; }
};

inline std::ostream& operator<<(std::ostream& os, const SegWord& w) {
    return os << "{" << w.text << ", 0x" << std::hex << w.flags << std::dec << "}";
}

class SegModel {
public:
    // dict2 null: no correction dictionary.
    SegModel(const std::vector<tamor_datagen::DictEntry>& dict, const tamor_datagen::NameModelSpec& names = {},
             const std::vector<tamor_datagen::DictEntry>* dict2 = nullptr) {
        std::string err;
        EXPECT_TRUE(tamor_datagen::WriteDictFile(dir_.file("dict.model"), "test 1", dict, &err)) << err;
        EXPECT_TRUE(tamor_datagen::WriteNameModel(dir_.file("name.model"), names, &err)) << err;
        if (dict2) {
            EXPECT_TRUE(tamor_datagen::WriteDictFile(dir_.file("userDict.model"), "test 1", *dict2, &err)) << err;
        }
        const std::string d = dir_.file("dict.model"), n = dir_.file("name.model"), u = dir_.file("userDict.model");
        model_ = wordseglite_load_model(d.c_str(), n.c_str(), dict2 ? u.c_str() : nullptr);
        EXPECT_NE(model_, nullptr);
        out_ = wordseglite_create_out(1024);
    }
    ~SegModel() {
        wordseglite_destroy_model(&model_);
        wordseglite_destroy_out(&out_);
    }
    SegModel(const SegModel&) = delete;
    SegModel& operator=(const SegModel&) = delete;

    wordseglite_model_t* model() { return model_; }
    wordseglite_out_t* out() { return out_; }
    const TempDir& dir() const { return dir_; }

    // The words of text; empty when the segmentation fails.
    std::vector<SegWord> Words(const std::string& text, unsigned switches = 0xFFFFFFFEu) {
        std::vector<SegWord> w;
        if (!model_ || !out_) return w;
        if (!wordseglite_general_segment(model_, text.data(), static_cast<int>(text.size()), out_, switches)) return w;
        for (int i = 0; i < out_->iCount; ++i)
            w.push_back({text.substr(static_cast<size_t>(out_->piOffset[i]), static_cast<size_t>(out_->piLength[i])),
                         out_->piProperty[i]});
        return w;
    }
    // The texts alone.
    std::vector<std::string> Texts(const std::string& text, unsigned switches = 0xFFFFFFFEu) {
        std::vector<std::string> t;
        for (const SegWord& w : Words(text, switches)) t.push_back(w.text);
        return t;
    }

private:
    TempDir dir_;
    wordseglite_model_t* model_ = nullptr;
    wordseglite_out_t* out_ = nullptr;
};

}  // namespace tamor_test
