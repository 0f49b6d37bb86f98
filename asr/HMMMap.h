#pragma once
// The acoustic model: 3055 tied states of three-state triphone models, each
// a 64-component mixture over the 24 projected feature values in quantised
// form (32 levels per value, 32 Gaussian prototypes per value), the
// state-tying trees that map a phone context to tied states, and the cache
// of the triphone models the grammar networks ask for. Layout of "f_3.asr"
// and "f_4.asr": tools/datagen/asr_layout.md.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "asr/MONOPHONE.h"

namespace easr {

enum {
    HMM_VECSIZE = 24,
    HMM_MAXSTATENUM = 3,
    HMM_MAXMIXNUM = 64,
    HMM_SIL_MAXMIXNUM = 64,
    HMM_TOTALSTATENUM = 3055,
    FVQ_CBSIZE = 32,
    GVQ_CBSIZE = 32,
    FVQ_STREAMNUM = 24,
    FVQ_STREAMLEN = 1,
};
enum : std::size_t {
    kHmmHeadBytes = 256,
    kHmmLevelsAt = 296,
    kHmmGaussAt = 1832,
    kHmmConstAt = 50984,
    kHmmProtoAt = 833064,
    kHmmFileBytes = 5525544,
};

// The four scoring tables, read whole.
struct HmmTables {
    std::vector<int16_t> level;     // [24][32], ascending per dimension
    std::vector<int16_t> gauss;     // [24][32 levels][32 prototypes]
    std::vector<int32_t> constant;  // [3055][64]
    std::vector<uint8_t> proto;     // [3055][64][24], each below 32
};

// A model record: the tied states of a triphone (a fourth when made with
// flag 1), its phones, and the number of states − 1.
struct HmmRecord {
    int16_t state[4] = {0, 0, 0, 0};
    uint8_t left = 0, middle = 0, right = 0;
    uint8_t last = 2;  // 2 or 3
};

// A model handle: a record, or for a context with the wild-card phone the
// packed triple (left << 24) | (middle << 16) | (right << 8), low byte 0.
struct HmmHandle {
    const HmmRecord* record = nullptr;
    uint32_t packed = 0;
    bool IsNull() const { return !record && !packed; }
    bool IsPacked() const { return !record && packed; }
};
inline uint32_t PackTriphone(int left, int middle, int right) {
    return (static_cast<uint32_t>(left) << 24) | (static_cast<uint32_t>(middle) << 16) |
           (static_cast<uint32_t>(right) << 8);
}

class HMMMap {
public:
    // Frees any earlier model, then reads both files. False with a SERIOUS
    // report when a file cannot be opened or is not a valid model or map for
    // the phone set (and the thread's failure naming the file refused); the
    // model is then empty.
    bool Read(const char* modelPath, const char* mapPath, const MONOPHONE* monophones);
    // The same from bytes; with paths, a refusal names the file refused.
    bool ReadBytes(const uint8_t* model, std::size_t modelSize, const uint8_t* map, std::size_t mapSize,
                   const MONOPHONE* monophones, const char* modelPath = nullptr, const char* mapPath = nullptr);

    // The tied state of (left, middle, right) at state position s; −1 with
    // an internal-error report for a context out of range.
    int GetState(int left, int middle, int right, int s) const;
    // The shared record of the context's states (or of the key's four
    // shorts); null for flag 2 or a context out of range.
    const HmmRecord* AddHMM(int left, int middle, int right, int flag, const int16_t* key);
    // The cached handle of the triple; the flag of the first call for a
    // triple decides its handle. Null handle on a fault.
    HmmHandle GetModel(int left, int middle, int right, int flag, const int16_t* key);
    void Free();

    bool Loaded() const { return loaded_; }
    const HmmTables* Tables() const { return loaded_ ? &tables_ : nullptr; }
    int RecordCount() const { return static_cast<int>(records_.size()); }
    int16_t extraState = 0;
    int16_t silState[3] = {0, 0, 0};

private:
    bool ReadModel(const uint8_t* b, std::size_t n);
    bool ReadMap(const uint8_t* b, std::size_t n);

    struct Node {
        int16_t question, no, yes;
    };
    bool loaded_ = false;
    HmmTables tables_;
    std::vector<int32_t> qStart_;  // Q + 1 entries, the last is L
    std::vector<uint8_t> qContext_;
    std::vector<uint8_t> qPhones_;
    std::vector<int32_t> root_;     // [P × 3]
    std::vector<int32_t> treeEnd_;  // past the last node of each root's tree
    std::vector<Node> nodes_;
    const MONOPHONE* mono_ = nullptr;
    int nPhones_ = 0;

    std::deque<HmmRecord> records_;
    std::vector<std::vector<HmmRecord*>> buckets_;
    struct RightEntry {
        uint8_t right;
        HmmHandle handle;
    };
    struct MiddleList {
        uint8_t middle;
        std::vector<RightEntry> rights;
    };
    std::vector<std::vector<MiddleList>> cache_;  // by left phone
    bool silMade_ = false;
    HmmHandle silModel_;
};

}  // namespace easr
