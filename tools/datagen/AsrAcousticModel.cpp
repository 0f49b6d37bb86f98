#include "tools/datagen/AsrAcousticModel.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "asr/HMMMap.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/Rng.h"

namespace tamor_datagen {

namespace {

void Put32(std::vector<uint8_t>* b, std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void Put16(std::vector<uint8_t>* b, std::size_t at, int v) {
    (*b)[at] = static_cast<uint8_t>(v & 0xFF);
    (*b)[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void Append32(std::vector<uint8_t>* b, int32_t v) {
    b->resize(b->size() + 4);
    Put32(b, b->size() - 4, v);
}
void Append16(std::vector<uint8_t>* b, int v) {
    b->resize(b->size() + 2);
    Put16(b, b->size() - 2, v);
}

void Preamble(std::vector<uint8_t>* b, const char* text) {
    b->assign(256, 0);
    std::memcpy(b->data(), text, std::strlen(text));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> AsrAcousticModelBytes(uint64_t seed) {
    std::vector<uint8_t> b;
    Preamble(&b, "tamor-navi acoustic model");
    b.resize(easr::kHmmFileBytes, 0);
    const int head[] = {easr::HMM_VECSIZE, easr::HMM_MAXSTATENUM, easr::HMM_MAXMIXNUM, easr::HMM_SIL_MAXMIXNUM,
                        easr::HMM_TOTALSTATENUM};
    for (int i = 0; i < 5; ++i) Put32(&b, 256 + 4 * static_cast<std::size_t>(i), head[i]);
    b[276] = 1;
    Put32(&b, 280, easr::FVQ_CBSIZE);
    Put32(&b, 284, easr::GVQ_CBSIZE);
    Put32(&b, 288, easr::FVQ_STREAMNUM);
    Put32(&b, 292, easr::FVQ_STREAMLEN);
    // Levels evenly over the projected values' range, ±3100.
    for (std::size_t d = 0; d < 24; ++d)
        for (std::size_t q = 0; q < 32; ++q)
            Put16(&b, easr::kHmmLevelsAt + 2 * (d * 32 + q), -3100 + 200 * static_cast<int>(q));
    Rng rng(seed);
    // A level is likeliest under the prototype of its own index.
    for (std::size_t d = 0; d < 24; ++d)
        for (int q = 0; q < 32; ++q)
            for (int p = 0; p < 32; ++p)
                Put16(
                    &b,
                    easr::kHmmGaussAt + 2 * ((d * 32 + static_cast<std::size_t>(q)) * 32 + static_cast<std::size_t>(p)),
                    -4 * (q - p) * (q - p) - rng.Below(20));
    for (std::size_t i = 0; i < easr::HMM_TOTALSTATENUM * easr::HMM_MAXMIXNUM; ++i)
        Put32(&b, easr::kHmmConstAt + 4 * i, -rng.Below(2000));
    for (std::size_t i = easr::kHmmProtoAt; i < easr::kHmmFileBytes; ++i) b[i] = static_cast<uint8_t>(rng.Below(32));
    return b;
}

std::vector<uint8_t> AsrStateMapBytes() {
    const int nPhones = static_cast<int>(AsrPhones().size()) + 1;
    const int sil = AsrPhoneIndex("sil");
    std::vector<uint8_t> vowels,
        labials{static_cast<uint8_t>(AsrPhoneIndex("b")), static_cast<uint8_t>(AsrPhoneIndex("p")),
                static_cast<uint8_t>(AsrPhoneIndex("m"))};
    for (const char* v : {"a", "o", "e", "i", "u", "v"}) vowels.push_back(static_cast<uint8_t>(AsrPhoneIndex(v)));
    std::vector<uint8_t> nasals{static_cast<uint8_t>(AsrPhoneIndex("N")), static_cast<uint8_t>(AsrPhoneIndex("NG"))};
    for (auto* l : {&vowels, &labials, &nasals}) std::sort(l->begin(), l->end());
    // Questions: left vowel, right vowel, left labial, right nasal.
    const std::vector<std::pair<int, const std::vector<uint8_t>*>> questions = {
        {1, &vowels}, {2, &vowels}, {1, &labials}, {2, &nasals}};
    struct Node {
        int q, no, yes;
    };
    std::vector<Node> nodes;
    std::vector<int32_t> roots;
    int next = 3;  // 0..2 are the silence states
    for (int ph = 0; ph < nPhones; ++ph)
        for (int s = 0; s < 3; ++s) {
            roots.push_back(static_cast<int32_t>(nodes.size()));
            if (ph == sil || ph < 4 || ph % 3 == 0) {
                nodes.push_back({-1, ph == sil ? s : next++, 0});
            } else if (ph % 3 == 1) {
                const int a = next++, bState = next++, c = next++;
                nodes.push_back({0, -1, a});      // left vowel? else node +1
                nodes.push_back({1, c, bState});  // right vowel?
            } else {
                const int a = next++, bState = next++;
                nodes.push_back({s == 1 ? 2 : 3, bState, a});
            }
        }
    std::vector<uint8_t> b;
    Preamble(&b, "tamor-navi state map");
    std::vector<uint8_t> lists;
    std::vector<int32_t> starts;
    for (const auto& q : questions) {
        starts.push_back(static_cast<int32_t>(lists.size()));
        lists.insert(lists.end(), q.second->begin(), q.second->end());
    }
    Append32(&b, static_cast<int32_t>(questions.size()));
    Append32(&b, static_cast<int32_t>(lists.size()));
    Append16(&b, easr::HMM_TOTALSTATENUM - 1);  // the extra state
    for (int s = 0; s < 3; ++s) Append16(&b, s);
    b.resize(304, 0);
    const std::size_t nodesAt = 312 + 5 * questions.size() + lists.size() + 4 * roots.size();
    Append32(&b, static_cast<int32_t>(nodesAt));
    Append32(&b, static_cast<int32_t>(nodesAt + 6 * nodes.size()));
    for (int32_t s : starts) Append32(&b, s);
    for (const auto& q : questions) b.push_back(static_cast<uint8_t>(q.first));
    b.insert(b.end(), lists.begin(), lists.end());
    for (int32_t r : roots) Append32(&b, r);
    for (const Node& n : nodes) {
        Append16(&b, n.q);
        Append16(&b, n.no);
        Append16(&b, n.yes);
    }
    return b;
}

bool WriteAsrAcousticModel(const std::string& modelPath, const std::string& mapPath, uint64_t seed,
                           std::string* error) {
    return WriteFile(modelPath, AsrAcousticModelBytes(seed), error) && WriteFile(mapPath, AsrStateMapBytes(), error);
}

}  // namespace tamor_datagen
