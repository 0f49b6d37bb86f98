/*
 * Loads an acoustic model and its state map from bytes, then answers which tied states belong to a
 * phone in its left and right context. Loading fills the scoring tables, question lists and
 * decision trees, and sets the loaded flag last, so a load that fails part way leaves the lookups
 * refusing. GetModel is the cached entry: it calls AddHMM to build or share a record, which calls
 * GetState once per state position to walk a tree. The walk does no bounds checks of its own,
 * because the loader has already checked node links, questions and state ids. Records belong to
 * this object, so handles die with Free or the next load.
 */
#include "asr/HMMMap.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "asr/ModelCheck.h"
#include "asr/ReportError.h"
#include "vi/vos/vsi/VError.h"

namespace easr {

namespace {

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more never shifts
// into the sign bit of an int.
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
// The cast restores the sign: bytes FF FF make 65535, which becomes -1, the leaf mark in the tree
// nodes.
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

bool Fail(const char* message) {
    ReportError(SERIOUS, message);
    return false;
}

}  // namespace

bool HMMMap::Read(const char* modelPath, const char* mapPath, const MONOPHONE* monophones) {
    Free();
    std::vector<uint8_t> model, map;
    if (!ReadFileReported(modelPath, "HMMMap::Read: can't open the file ", &model) ||
        !ReadFileReported(mapPath, "HMMMap::Read: can't open the file ", &map))
        return false;
    if (!ModelCheckHolds(model, modelPath) || !ModelCheckHolds(map, mapPath)) return false;
    return ReadBytes(model.data(), model.size(), map.data(), map.size(), monophones, modelPath, mapPath);
}

bool HMMMap::ReadBytes(const uint8_t* model, std::size_t modelSize, const uint8_t* map, std::size_t mapSize,
                       const MONOPHONE* monophones, const char* modelPath, const char* mapPath) {
    Free();
    // Both special phones must have a nonzero index, since GetModel uses 0 as the empty context
    // around silence.
    if (!monophones || monophones->count < 2 || !monophones->silIdx || !monophones->wildIdx)
        return Fail("HMMMap::Read: no phone set");
    // The phone set is borrowed, not copied, so the caller must keep it alive while the model is
    // loaded.
    mono_ = monophones;
    nPhones_ = monophones->count;
    // The failure names the file refused, of the two.
    const unsigned long serial = _tamor_vi::VLastFailure().serial;
    // The model is read first and the map only if that succeeds, so this flag alone tells which of
    // the two files was refused.
    const bool modelRead = ReadModel(model, modelSize);
    if (!modelRead || !ReadMap(map, mapSize)) {
        if (const char* path = modelRead ? mapPath : modelPath) NameRefusedFile(path, serial);
        Free();
        return false;
    }
    // Buckets are indexed by a record's first state id and the cache by left phone, so both need
    // their full size before any lookup.
    buckets_.assign(HMM_TOTALSTATENUM, {});
    cache_.assign(static_cast<std::size_t>(nPhones_), {});
    loaded_ = true;
    return true;
}

bool HMMMap::ReadModel(const uint8_t* b, std::size_t n) {
    // Comes before any field is read, as the header fields below all lie under this offset.
    if (n < kHmmLevelsAt) return Fail("HMMMap::Read: the mmf file is too short");
    if (b[276] == 0) return Fail("HMMMap::Read: the mmf file is wrong format");
    struct Want {
        std::size_t at;
        int value;
        const char* message;
    };
    static const Want kHead[] = {
        {256, HMM_VECSIZE, "HMMMap::Read: vecSize==HMM_VECSIZE"},
        {260, HMM_MAXSTATENUM, "HMMMap::Read: stateNum==HMM_MAXSTATENUM"},
        {264, HMM_MAXMIXNUM, "HMMMap::Read: mixNum==HMM_MAXMIXNUM"},
        {268, HMM_SIL_MAXMIXNUM, "HMMMap::Read: silMixNum==HMM_SIL_MAXMIXNUM"},
        {272, HMM_TOTALSTATENUM, "HMMMap::Read: totalStateNum==HMM_TOTALSTATENUM"},
        {280, FVQ_CBSIZE, "HMMMap::Read: fvqSize==FVQ_CBSIZE"},
        {284, GVQ_CBSIZE, "HMMMap::Read: gvqSize==GVQ_CBSIZE"},
        {288, FVQ_STREAMNUM, "HMMMap::Read: streamNum==FVQ_STREAMNUM"},
        {292, FVQ_STREAMLEN, "HMMMap::Read: streamLen==FVQ_STREAMLEN"},
    };
    for (const Want& w : kHead)
        if (I32(b + w.at) != w.value) return Fail(w.message);
    // With the dimensions confirmed, the size is fixed: the last table starts at 833064 and holds
    // 3055 * 64 * 24 = 4692480 bytes, giving 5525544. The table loops below rely on this and check
    // no bounds.
    if (n != kHmmFileBytes) return Fail("HMMMap::Read: the mmf file has the wrong size");
    HmmTables& t = tables_;
    t.level.resize(24 * 32);
    for (std::size_t i = 0; i < t.level.size(); ++i) t.level[i] = I16(b + kHmmLevelsAt + 2 * i);
    t.gauss.resize(24 * 32 * 32);
    for (std::size_t i = 0; i < t.gauss.size(); ++i) t.gauss[i] = I16(b + kHmmGaussAt + 2 * i);
    t.constant.resize(HMM_TOTALSTATENUM * HMM_MAXMIXNUM);
    for (std::size_t i = 0; i < t.constant.size(); ++i) t.constant[i] = I32(b + kHmmConstAt + 4 * i);
    t.proto.assign(b + kHmmProtoAt, b + n);
    for (uint8_t p : t.proto)
        if (p >= GVQ_CBSIZE) return Fail("HMMMap::Read: a prototype index out of range");
    return true;
}

bool HMMMap::ReadMap(const uint8_t* b, std::size_t n) {
    if (n < 312) return Fail("HMMMap::Read: the state map is too short");
    const int32_t q = I32(b + 256), l = I32(b + 260);
    extraState = I16(b + 264);
    for (int s = 0; s < 3; ++s) silState[s] = I16(b + 266 + 2 * s);
    const int32_t x = I32(b + 304), y = I32(b + 308);
    // Negative counts must go before the casts to size_t below, where they would turn into huge
    // sizes.
    if (q < 0 || l < 0 || q > 100000 || l > 1000000) return Fail("HMMMap::Read: question counts out of range");
    if (y < x || (y - x) % 6 != 0) return Fail("HMMMap::Read: the node area is wrong");
    const std::size_t nNodes = static_cast<std::size_t>(y - x) / 6, p3 = static_cast<std::size_t>(nPhones_) * 3;
    // A question costs 5 bytes (a 4-byte start and a 1-byte context), a root 4 and a node 6. With
    // 2 questions, 3 listed phones, 2 phones in the set and 6 nodes: 312 + 10 + 3 + 24 + 36 = 385.
    const std::size_t need = 312 + 5 * static_cast<std::size_t>(q) + static_cast<std::size_t>(l) + 4 * p3 + 6 * nNodes;
    if (n != need) return Fail("HMMMap::Read: the state map's size does not match its counts");
    if (extraState < 0 || extraState >= HMM_TOTALSTATENUM) return Fail("HMMMap::Read: extra state id out of range");
    for (int16_t s : silState)
        if (s < 0 || s >= HMM_TOTALSTATENUM) return Fail("HMMMap::Read: silence state id out of range");
    std::size_t at = 312;
    qStart_.resize(static_cast<std::size_t>(q) + 1);
    for (int32_t i = 0; i < q; ++i, at += 4) qStart_[static_cast<std::size_t>(i)] = I32(b + at);
    // The extra entry closes the last list, so question i always spans qStart_[i] to qStart_[i +
    // 1]. Starts 0 and 2 with a total of 5 give 0..1 and 2..4. As the starts may not fall, this
    // entry also caps them all.
    qStart_[static_cast<std::size_t>(q)] = l;
    for (std::size_t i = 0; i < static_cast<std::size_t>(q); ++i)
        if (qStart_[i] < 0 || qStart_[i] > qStart_[i + 1]) return Fail("HMMMap::Read: a phone list out of range");
    qContext_.assign(b + at, b + at + q);
    at += static_cast<std::size_t>(q);
    for (uint8_t c : qContext_)
        if (c != 1 && c != 2) return Fail("HMMMap::Read: a question context other than 1 or 2");
    qPhones_.assign(b + at, b + at + l);
    at += static_cast<std::size_t>(l);
    root_.resize(p3);
    for (std::size_t i = 0; i < p3; ++i, at += 4) root_[i] = I32(b + at);
    nodes_.resize(nNodes);
    for (std::size_t i = 0; i < nNodes; ++i, at += 6) nodes_[i] = {I16(b + at), I16(b + at + 2), I16(b + at + 4)};
    // A tree runs from its root to the next root above it (or the end).
    std::vector<int32_t> roots(root_);
    std::sort(roots.begin(), roots.end());
    // Several phone states may share one tree, so equal roots are merged before the ends are
    // looked up. Roots 0, 5, 5, 9 over 12 nodes get the ends 5, 9, 9, 12.
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    treeEnd_.resize(p3);
    for (std::size_t i = 0; i < p3; ++i) {
        if (root_[i] < 0 || static_cast<std::size_t>(root_[i]) >= nNodes)
            return Fail("HMMMap::Read: a tree root out of range");
        auto next = std::upper_bound(roots.begin(), roots.end(), root_[i]);
        treeEnd_[i] = next == roots.end() ? static_cast<int32_t>(nNodes) : *next;
    }
    for (std::size_t i = 0; i < p3; ++i) {
        for (int32_t k = root_[i]; k < treeEnd_[i]; ++k) {
            const Node& nd = nodes_[static_cast<std::size_t>(k)];
            if (nd.question < -1 || nd.question >= q) return Fail("HMMMap::Read: a question out of range");
            const int nValues = nd.question == -1 ? 1 : 2;  // a leaf uses its no-value only
            for (int j = 0; j < nValues; ++j) {
                // A value of 0 or more is a final state id; a negative one is a link counted from
                // the root, not from this node. With root 10, -3 leads to node 13.
                const int16_t v = j == 0 ? nd.no : nd.yes;
                if (v >= HMM_TOTALSTATENUM) return Fail("HMMMap::Read: a state id out of range");
                // Children lie after their parent, so a walk always ends.
                if (v < 0 && (root_[i] - v <= k || root_[i] - v >= treeEnd_[i]))
                    return Fail("HMMMap::Read: a node reference outside its tree");
            }
            // GetState returns a leaf's value as it stands, so a negative one would pass for its
            // error result.
            if (nd.question == -1 && nd.no < 0) return Fail("HMMMap::Read: a leaf without a state id");
        }
    }
    for (uint8_t ph : qPhones_)
        if (ph >= nPhones_) return Fail("HMMMap::Read: a phone index out of range");
    return true;
}

int HMMMap::GetState(int left, int middle, int right, int s) const {
    if (!loaded_ || left < 0 || middle < 0 || right < 0 || left >= nPhones_ || middle >= nPhones_ ||
        right >= nPhones_ || s < 0 || s > 2 || middle == mono_->wildIdx) {
        ReportError(SERIOUS, "HMMMap::GetState: internal error, a context out of range");
        return -1;
    }
    // Silence ignores its neighbours and has no tree walk, just one fixed state per position.
    if (middle == mono_->silIdx) return silState[s];
    // Three roots per phone, in state order: phone 4 at position 2 uses entry 14.
    const std::size_t i = static_cast<std::size_t>(middle) * 3 + static_cast<std::size_t>(s);
    const int32_t r = root_[i];
    int32_t k = r;
    for (;;) {
        const Node& nd = nodes_[static_cast<std::size_t>(k)];
        if (nd.question == -1) return nd.no;
        const std::size_t q = static_cast<std::size_t>(nd.question);
        const int phone = qContext_[q] == 1 ? left : right;
        const auto first = qPhones_.begin() + qStart_[q], last = qPhones_.begin() + qStart_[q + 1];
        // The binary search needs each question's phone list in ascending order.
        const int16_t v = std::binary_search(first, last, static_cast<uint8_t>(phone)) ? nd.yes : nd.no;
        if (v >= 0) return v;
        k = r - v;  // checked at load: after k and inside the tree
    }
}

const HmmRecord* HMMMap::AddHMM(int left, int middle, int right, int flag, const int16_t* key) {
    if (!loaded_ || flag == 2 || flag < 0 || flag > 2) {
        ReportError(SERIOUS, "HMMMap::AddHMM: internal error, flag 2 or no model");
        return nullptr;
    }
    HmmRecord want;
    want.left = static_cast<uint8_t>(left);
    want.middle = static_cast<uint8_t>(middle);
    want.right = static_cast<uint8_t>(right);
    // Index of the last state: flag 1 makes a four-state record, flag 0 a three-state one.
    want.last = flag == 1 ? 3 : 2;
    if (key) {
        // A key replaces the tree walk and must hold four shorts whatever the flag, though only
        // those up to last are checked and compared.
        std::memcpy(want.state, key, sizeof want.state);
    } else {
        for (int s = 0; s < 3; ++s) {
            const int st = GetState(left, middle, right, s);
            if (st < 0) return nullptr;
            want.state[s] = static_cast<int16_t>(st);
        }
        if (flag == 1) want.state[3] = extraState;
    }
    for (int s = 0; s <= want.last; ++s)
        if (want.state[s] < 0 || want.state[s] >= HMM_TOTALSTATENUM) {
            ReportError(SERIOUS, "HMMMap::AddHMM: a state id out of range");
            return nullptr;
        }
    auto& bucket = buckets_[static_cast<std::size_t>(want.state[0])];
    // Contexts that reach the same states share one record, which keeps the phones of the triple
    // that first made it. Its left, middle and right may therefore differ from those asked for.
    for (HmmRecord* r : bucket)
        if (r->last == want.last && std::equal(r->state, r->state + r->last + 1, want.state)) return r;
    // A deque keeps its elements in place when it grows at the end, so the pointers in buckets and
    // handles stay good. A vector would break them.
    records_.push_back(want);
    bucket.push_back(&records_.back());
    return &records_.back();
}

HmmHandle HMMMap::GetModel(int left, int middle, int right, int flag, const int16_t* key) {
    HmmHandle none;
    if (!loaded_ || left < 0 || middle < 0 || right < 0 || left >= nPhones_ || middle >= nPhones_ ||
        right >= nPhones_) {
        ReportError(SERIOUS, "HMMMap::GetModel: internal error, a phone out of range");
        return none;
    }
    if (middle == mono_->silIdx) {
        if (left != 0 || right != 0) {
            ReportError(SERIOUS, "HMMMap::GetModel: internal error, silence with a context");
            return none;
        }
        // The packed form is built afresh and leaves the stored silence model untouched.
        if (flag == 2) return HmmHandle{nullptr, PackTriphone(0, middle, 0)};
        if (!silMade_) {
            // Flag 0 is passed whatever the caller gave, so silence has three states; the first
            // successful call's key settles them for later calls.
            silModel_.record = AddHMM(0, middle, 0, 0, key);
            if (!silModel_.record) return none;
            silMade_ = true;
        }
        return silModel_;
    }
    if (left == 0) {
        ReportError(SERIOUS, "HMMMap::GetModel: internal error, no first-level entry");
        return none;
    }
    auto& middles = cache_[static_cast<std::size_t>(left)];
    auto m = std::find_if(middles.begin(), middles.end(), [&](const MiddleList& e) { return e.middle == middle; });
    if (m != middles.end()) {
        // A hit ignores both flag and key.
        for (const RightEntry& e : m->rights)
            if (e.right == right) return e.handle;
    }
    HmmHandle h;
    if (left == mono_->wildIdx || right == mono_->wildIdx) {
        // A wild-card neighbour gives no definite context to walk a tree with, so the phones
        // themselves are packed: 2, 5, 3 become 0x02050300.
        h.packed = PackTriphone(left, middle, right);
    } else {
        h.record = AddHMM(left, middle, right, flag, key);
        // A failure is not cached, so a later call for the same triple tries again.
        if (!h.record) return none;
    }
    if (m == middles.end()) {
        middles.push_back({static_cast<uint8_t>(middle), {}});
        // The push may move the list's storage, so the iterator is taken again before use.
        m = middles.end() - 1;
    }
    m->rights.push_back({static_cast<uint8_t>(right), h});
    return h;
}

void HMMMap::Free() {
    loaded_ = false;
    tables_ = HmmTables{};
    qStart_.clear();
    qContext_.clear();
    qPhones_.clear();
    root_.clear();
    treeEnd_.clear();
    nodes_.clear();
    // Ends the life of every record handed out; the buckets and cache that point at them are
    // emptied along with it.
    records_.clear();
    buckets_.clear();
    cache_.clear();
    silMade_ = false;
    silModel_ = HmmHandle{};
    mono_ = nullptr;
    nPhones_ = 0;
}

}  // namespace easr
