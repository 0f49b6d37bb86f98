#pragma once
// Decoded blocks of the route data: tables, calc and region units, the name
// block, the area table and the mesh index. Each Parse checks every count,
// offset and index against the block it lies in; a block that fails is
// refused as a whole (code 2) and the caller treats it as absent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "vi/com/util/ByteLayout.h"

namespace _tamor_vi {
class ZlibInflater;
}

namespace navi {

// Byte order of a district file: little-endian when its flag is set, else
// the order of the machine (fields are used as stored).
inline _tamor_vi::VByteOrder RPFileOrder(int littleEndianFlag) {
    return littleEndianFlag ? _tamor_vi::VByteOrder::Little : _tamor_vi::VHostByteOrder();
}

// Largest number of regions that a link or node id can name (11 bits).
constexpr uint32_t kRPMaxRegions = 0x800;

struct CRPCalcTable {
    uint32_t reserved[2] = {0, 0};
    uint32_t regionCount = 0;
    uint32_t entryOffset = 0;
    std::vector<_RPDB_CalcTableEntry_t> entries;

    int Parse(const unsigned char* data, uint32_t size, int flag);
};

struct CRPRegionTable {
    uint32_t reserved[2] = {0, 0};
    uint32_t speedLimitCount = 0;
    uint8_t speedLimits[kRPMaxSpeedLimits] = {};
    uint32_t nodeMapOffset = 0;
    uint32_t regionCount = 0;
    uint32_t entryOffset = 0;
    std::vector<_RPDB_RegionTableEntry_t> entries;

    int Parse(const unsigned char* data, uint32_t size, int flag);
};

// An array of decoded records inside a unit's block (see RPUnitBlock).
template <typename T>
class RPUnitArray {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_default_constructible<T>::value,
                  "plain records only: the block is not initialised");

public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    friend class RPUnitBlock;
    T* data_ = nullptr;
    uint32_t size_ = 0;
};

// The memory of a decoded unit: one block for all its arrays, taken
// without zero-filling (the decoder writes every field of every record) and
// kept when the unit object decodes another unit that fits it, so a unit
// object taken up again costs no allocation. Arrays are planned, the block
// made, then the arrays placed in the same order.
class RPUnitBlock {
public:
    // Lays out the arrays that `arrays` names, calling its argument with
    // (count, &array) for each, in the block: false when memory is out or
    // the arrays are beyond any unit (nothing is placed then).
    template <typename Arrays>
    bool Lay(const Arrays& arrays) {
        planned_ = used_ = 0;
        arrays([&](uint32_t count, auto* array) { Plan(count, array); });
        if (!Allocate()) return false;
        arrays([&](uint32_t count, auto* array) { Place(count, array); });
        return true;
    }

private:
    template <typename T>
    void Plan(uint32_t count, const RPUnitArray<T>*) {
        planned_ = Aligned(planned_) + uint64_t(count) * sizeof(T);
    }
    bool Allocate();
    template <typename T>
    void Place(uint32_t count, RPUnitArray<T>* out) {
        used_ = Aligned(used_);
        out->data_ = count ? reinterpret_cast<T*>(block_.get() + used_) : nullptr;
        out->size_ = count;
        used_ += uint64_t(count) * sizeof(T);
    }

    static uint64_t Aligned(uint64_t n) {
        return (n + alignof(std::max_align_t) - 1) & ~uint64_t(alignof(std::max_align_t) - 1);
    }
    std::unique_ptr<unsigned char[]> block_;
    uint64_t capacity_ = 0, planned_ = 0, used_ = 0;
};

class CRPCalcUnit {
public:
    // Decodes an unpacked calc unit. idBase is the level's link-id base plus
    // the unit's id offset: in- and out-list entries must name links of this
    // unit and are resolved to link indexes here.
    int Parse(const unsigned char* data, uint32_t size, int flag, uint32_t idBase);

    uint32_t IdBase() const { return idBase_; }
    uint32_t NodeCount() const { return static_cast<uint32_t>(nodes_.size()); }
    uint32_t LinkCount() const { return static_cast<uint32_t>(links_.size()); }
    uint32_t TurnCount() const { return static_cast<uint32_t>(turns_.size()); }
    uint32_t InListCount() const { return static_cast<uint32_t>(inList_.size()); }
    uint32_t OutListCount() const { return static_cast<uint32_t>(outList_.size()); }
    uint32_t UnpackedSize() const { return size_; }

    const _RPDB_CalcNode_t* Node(uint32_t i) const { return i < nodes_.size() ? &nodes_[i] : nullptr; }
    const _RPDB_CalcLink_t* Link(uint32_t i) const { return i < links_.size() ? &links_[i] : nullptr; }
    // Index of the link whose id (bits 0-27) is given; -1 when it is none of
    // this unit's links. Inline: the decoder resolves every list entry.
    int LinkIndexOfId(uint32_t id) const {
        const uint64_t first = uint64_t(idBase_) + kRPCalcUnitHeadSize + uint64_t(kRPNodeSize) * nodes_.size();
        if (id < first) return -1;
        const uint64_t d = id - first;
        if (d % kRPLinkSize) return -1;
        const uint64_t k = d / kRPLinkSize;
        return k < links_.size() ? static_cast<int>(k) : -1;
    }
    uint32_t LinkIdOf(uint32_t index) const { return RPLinkPosition(idBase_, NodeCount(), index); }

    // The node's k-th turn entry, in-list and out-list link (as link index);
    // false when k is outside the node's range.
    bool TurnEntry(const _RPDB_CalcNode_t& n, uint32_t k, uint32_t* entry) const;
    bool InLink(const _RPDB_CalcNode_t& n, uint32_t k, uint32_t* linkIndex, uint32_t* linkId = nullptr) const;
    bool OutLink(const _RPDB_CalcNode_t& n, uint32_t k, uint32_t* linkIndex, uint32_t* linkId = nullptr) const;
    // The node's turn entries and in- and out-list link ids where they lie
    // in the unit (null for an empty list); false when any of them is out of
    // the unit's range (as TurnEntry, InLink or OutLink would find).
    struct NodeLists {
        const uint32_t* turns;
        uint32_t turnCount;
        const uint32_t* inIds;
        uint32_t inCount;
        const uint32_t* outIds;
        uint32_t outCount;
    };
    bool Lists(const _RPDB_CalcNode_t& n, NodeLists* out) const;

private:
    // Empty, keeping the block.
    void Clear();
    int Decode(const unsigned char* data, uint32_t size, int flag, uint32_t idBase);
    uint32_t idBase_ = 0;
    uint32_t size_ = 0;
    RPUnitBlock block_;
    RPUnitArray<_RPDB_CalcNode_t> nodes_;
    RPUnitArray<_RPDB_CalcLink_t> links_;
    RPUnitArray<uint32_t> turns_;
    RPUnitArray<uint32_t> inList_;
    RPUnitArray<uint32_t> outList_;
    RPUnitArray<uint16_t> inIndex_;  // side tables: list entry -> link index
    RPUnitArray<uint16_t> outIndex_;
};

class CRPRegionUnit {
public:
    int Parse(const unsigned char* data, uint32_t size, int flag);

    uint32_t UnpackedSize() const { return size_; }
    uint32_t RegionLinkCount() const { return static_cast<uint32_t>(links_.size()); }
    uint32_t TransitionCount() const { return static_cast<uint32_t>(transitions_.size()); }
    uint32_t TransitionEntryCount() const { return static_cast<uint32_t>(transitionEntries_.size()); }
    uint32_t ShapeCount() const { return static_cast<uint32_t>(shapes_.size()); }
    uint32_t ShapeDeltaCount() const { return static_cast<uint32_t>(deltas_.size()); }
    uint32_t GuideIndexCount() const { return static_cast<uint32_t>(guideIndex_.size()); }
    uint32_t GuideRecordCount(int kind) const;

    const _RPDB_RegionLink_t* RegionLink(uint32_t i) const { return i < links_.size() ? &links_[i] : nullptr; }
    const _RPDB_Transition_t* Transition(uint32_t i) const {
        return i < transitions_.size() ? &transitions_[i] : nullptr;
    }
    // Transition list entry: bit 31 travel from start to end, bits 0-30 the
    // region link.
    bool TransitionEntry(uint32_t i, uint32_t* entry) const;
    const _RPDB_Shape_t* Shape(uint32_t i) const { return i < shapes_.size() ? &shapes_[i] : nullptr; }
    // All points of shape i in stored order (first point, then each delta).
    bool ShapePoints(uint32_t i, std::vector<std::pair<int32_t, int32_t>>* points) const;
    // Calls f(x, y) for each point of shape i in stored order until f
    // returns false; false when there is no shape i.
    template <typename F>
    bool ForEachShapePoint(uint32_t i, F&& f) const {
        const _RPDB_Shape_t* s = Shape(i);
        if (!s) return false;
        // Wrapping arithmetic: hostile deltas must not overflow a signed int.
        uint32_t x = static_cast<uint32_t>(s->x), y = static_cast<uint32_t>(s->y);
        if (!f(s->x, s->y)) return true;
        for (uint32_t k = 0; k < s->count; ++k) {
            const _RPDB_ShapeDelta_t& d = deltas_[s->firstDelta + k];
            x += static_cast<uint32_t>(static_cast<int32_t>(d.dx));
            y += static_cast<uint32_t>(static_cast<int32_t>(d.dy));
            if (!f(static_cast<int32_t>(x), static_cast<int32_t>(y))) break;
        }
        return true;
    }
    bool GuideIndexEntry(uint32_t i, uint32_t* entry) const;

    const _RPDB_Guide0_t* Guide0(uint32_t i) const { return i < guide0_.size() ? &guide0_[i] : nullptr; }
    const _RPDB_Guide1_t* Guide1(uint32_t i) const { return i < guide1_.size() ? &guide1_[i] : nullptr; }
    const _RPDB_Guide2_t* Guide2(uint32_t i) const { return i < guide2_.size() ? &guide2_[i] : nullptr; }
    const _RPDB_Guide3_t* Guide3(uint32_t i) const { return i < guide3_.size() ? &guide3_[i] : nullptr; }
    const _RPDB_Guide56_t* Guide5(uint32_t i) const { return i < guide5_.size() ? &guide5_[i] : nullptr; }
    const _RPDB_Guide56_t* Guide6(uint32_t i) const { return i < guide6_.size() ? &guide6_[i] : nullptr; }

private:
    void Clear();
    int Decode(const unsigned char* data, uint32_t size, int flag);
    uint32_t size_ = 0;
    RPUnitBlock block_;
    RPUnitArray<_RPDB_RegionLink_t> links_;
    RPUnitArray<_RPDB_Transition_t> transitions_;
    RPUnitArray<uint32_t> transitionEntries_;
    RPUnitArray<_RPDB_ShapeDelta_t> deltas_;
    RPUnitArray<_RPDB_Shape_t> shapes_;
    RPUnitArray<uint32_t> guideIndex_;
    RPUnitArray<_RPDB_Guide0_t> guide0_;
    RPUnitArray<_RPDB_Guide1_t> guide1_;
    RPUnitArray<_RPDB_Guide2_t> guide2_;
    RPUnitArray<_RPDB_Guide3_t> guide3_;
    RPUnitArray<_RPDB_Guide56_t> guide5_;
    RPUnitArray<_RPDB_Guide56_t> guide6_;
};

class CRPNameBlock {
public:
    int Parse(const unsigned char* data, uint32_t size, int flag);
    uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
    uint32_t BlockSize() const { return size_; }
    // Entry i: start (units from the string area) and length in units.
    bool Entry(uint32_t i, uint32_t* start, uint32_t* length) const;
    uint32_t StringUnits() const { return static_cast<uint32_t>(units_.size()); }
    const unsigned short* Units() const { return units_.data(); }
    // The name's units, cut at the end of the string area.
    std::vector<unsigned short> Name(uint32_t i) const;
    std::string NameUtf8(uint32_t i) const;

private:
    uint32_t size_ = 0;
    std::vector<uint32_t> entries_;
    std::vector<unsigned short> units_;
};

class CRPAreaTable {
public:
    int Parse(const unsigned char* data, uint32_t size, int flag);
    uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
    uint32_t TableSize() const { return size_; }
    // Two name indexes packed as stored: first in bits 0-15, second in 16-31.
    bool Entry(uint32_t i, uint32_t* entry) const;

private:
    uint32_t size_ = 0;
    std::vector<uint32_t> entries_;
};

// The mesh index in memory: district grid and district-pair table.
class CRPMeshIndex {
public:
    // Decodes and checks the whole file image (not the version text).
    int Parse(const unsigned char* data, uint32_t size);
    const _RPDB_MeshHeader_t& Header() const { return header_; }
    bool VersionMatches() const;
    // Cell of a position (1e-5 degree): 1 and its value, or 3 and 0 when the
    // position lies outside the grid.
    int GetCell(int32_t x, int32_t y, uint16_t* value) const;
    uint16_t CellAt(uint32_t column, uint32_t row) const;
    // Mask of districts a route from -> to may pass (0 outside the table).
    uint32_t PairMask(uint32_t from, uint32_t to) const;
    bool PairPasses(uint32_t from, uint32_t to, uint32_t j) const;
    int32_t CellWidth() const;
    int32_t CellHeight() const;

    // A border cell names two districts; 0 when the cell covers nothing and
    // -1 when it is invalid.
    static int SplitCell(uint16_t value, int* low, int* high);

private:
    _RPDB_MeshHeader_t header_{};
    std::vector<uint16_t> grid_;
    std::vector<uint32_t> pairs_;
};

// The calc and region tables of a level count the same regions; false with
// why (the file at path and the level) when they do not.
bool RPLevelTablesAgree(const CRPCalcTable& calc, const CRPRegionTable& region, const std::string& path, uint32_t level,
                        std::string* why);

// A district file names no district: what it holds shows in its level-0
// region rectangles, which lie in the cells the mesh index gives to its
// district: false when there are regions and the centre of none lies in a
// cell naming district d (another district's file under d's name). A border
// or a mesh that covers the district only in part keeps some inside.
bool RPRegionsInDistrict(const CRPMeshIndex& mesh, uint32_t d, const CRPRegionTable& regions);
// The failure RPRegionsInDistrict stands for, said of the file at path.
std::string RPOtherDistrictText(const std::string& path, uint32_t d, std::size_t regions);

// deflate cannot shrink data by more than about 1032:1: an unpacked size
// beyond that from the stored bytes is a damaged table, refused before
// anything is allocated for it.
inline bool RPUnpackedSizePlausible(uint64_t storedSize, uint64_t unpackedSize) {
    return unpackedSize <= storedSize * 1032 + 1024;
}

// Inflates a zlib stream that must give exactly `unpackedSize` bytes into
// `out`, with the inflater given (a reader keeps one for all its units) or
// one made for this stream. 1; 2 for a stream of any other length or a
// damaged one.
int RPInflateExact(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t unpackedSize,
                   _tamor_vi::ZlibInflater* inflater = nullptr);

// Decodes the 100-byte mesh header (always little-endian).
bool RPParseMeshHeader(const unsigned char* data, uint32_t size, _RPDB_MeshHeader_t* out);
// Decodes a header block (header and level records); 2 when it is short or
// its level count does not fit.
int RPParseHeaderBlock(const unsigned char* data, uint32_t size, int flag, _RPDB_HeaderBlock_t* out);

}  // namespace navi
