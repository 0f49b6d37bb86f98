/*
 * Turns the byte blocks of offline route-plan data into records in the host's byte order and
 * answers lookups on them. The mesh index is read as little-endian; the other blocks take their
 * order from a flag. A Parse method drops the old contents, checks counts and offsets against the
 * block size, and then converts the records. The two unit classes place their arrays in one
 * reusable memory block and read them with unchecked loads, so their range checks must come first.
 * Lookups rely on what Parse verified, so they are meaningful after it has returned RPDB_OK.
 */
#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"

#include <climits>
#include <cstring>
#include <new>

#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "vi/com/http/GZipHelper.h"

using _tamor_vi::CVByteReader;
using _tamor_vi::VByteOrder;
using _tamor_vi::VHostByteOrder;
using _tamor_vi::VRangeFits;

namespace navi {

namespace {

// Counts set bits: v & (v - 1) clears the lowest one, so 0b1011 takes three rounds. The region
// unit uses it to find guide index slots.
int UnitsPopcount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Fields of a unit's records, read with explicit widths and in the unit's
// byte order with CVByteReader's loads, but without its check on every
// field: only for arrays whose offset, count and record width were checked
// against the unit's size as a whole (VRangeFits) before.
class RPRecordLoader {
public:
    // Whether to swap is settled once per unit, by comparing the file's order with the host's, not
    // at each load.
    RPRecordLoader(const unsigned char* unit, int flag) : unit_(unit), swap_(RPFileOrder(flag) != VHostByteOrder()) {}
    uint8_t U8(std::size_t at) const { return unit_[at]; }
    int8_t S8(std::size_t at) const { return static_cast<int8_t>(unit_[at]); }
    uint16_t U16(std::size_t at) const { return _tamor_vi::VLoadU16(unit_ + at, swap_); }
    int16_t S16(std::size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(std::size_t at) const { return _tamor_vi::VLoadU32(unit_ + at, swap_); }
    int32_t S32(std::size_t at) const { return static_cast<int32_t>(U32(at)); }
    // A field the format keeps in the writing machine's order.
    uint32_t U32Host(std::size_t at) const { return _tamor_vi::VLoadU32(unit_ + at, false); }
    // Copies bytes as stored, with no swapping, so it suits byte arrays and not wider numbers.
    void Bytes(std::size_t at, void* out, std::size_t n) const { std::memcpy(out, unit_ + at, n); }

private:
    // Borrowed, not owned: the unit's bytes must outlive the loader.
    const unsigned char* unit_;
    bool swap_;
};

}  // namespace

// Unpacks one stored block into a buffer the caller has sized to unpackedSize. A null buffer gives
// RPDB_BAD_ARGUMENT, and a failed inflate gives RPDB_FAILED.
int RPInflateExact(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t unpackedSize,
                   _tamor_vi::ZlibInflater* inflater) {
    if (!stored || !out) return RPDB_BAD_ARGUMENT;
    // Serves when the caller passes no inflater; a caller with many blocks can pass the same one
    // each time.
    _tamor_vi::ZlibInflater own;
    _tamor_vi::ZlibInflater& z = inflater ? *inflater : own;
    return z.InflateExact(out, unpackedSize, stored, storedSize) ? RPDB_OK : RPDB_FAILED;
}

// Fills a local header and copies it out at the end, so *out is untouched on failure. Only the
// size is judged here; the mark, the file size and the grid are checked in CRPMeshIndex::Parse.
bool RPParseMeshHeader(const unsigned char* data, uint32_t size, _RPDB_MeshHeader_t* out) {
    if (!data || !out || size < kRPMeshHeaderSize) return false;
    CVByteReader r(data, size, VByteOrder::Little);
    _RPDB_MeshHeader_t h{};
    h.reserved0 = r.U32();
    h.validMark = r.U32();
    h.fileSize = r.U32();
    r.Bytes(h.version, sizeof h.version);
    // Forces a terminator, since VersionMatches runs strcmp over this array and the file may fill
    // it to the last byte.
    h.version[sizeof h.version - 1] = 0;
    h.pairRowLength = r.U32();
    h.reserved64[0] = r.U32();
    h.reserved64[1] = r.U32();
    h.gridLeft = r.S32();
    h.gridBottom = r.S32();
    h.gridRight = r.S32();
    h.gridTop = r.S32();
    h.gridRows = r.U16();
    h.gridColumns = r.U16();
    h.pairTableOffset = r.U32();
    h.gridOffset = r.U32();
    if (!r.Ok()) return false;
    *out = h;
    return true;
}

// The block must be exactly as long as its own headerBlockSize says. *out is written on success
// alone.
int RPParseHeaderBlock(const unsigned char* data, uint32_t size, int flag, _RPDB_HeaderBlock_t* out) {
    if (!data || !out) return RPDB_BAD_ARGUMENT;
    if (size < kRPDistrictHeaderSize) return RPDB_FAILED;
    CVByteReader r(data, size, RPFileOrder(flag));
    _RPDB_HeaderBlock_t b{};
    _RPDB_DistrictHeader_t& h = b.header;
    h.flags = r.U32();
    h.headerBlockSize = r.U32();
    h.reserved8 = r.U32();
    r.Bytes(h.reserved12, sizeof h.reserved12);
    h.reserved60 = r.U32();
    h.reserved64 = r.U32();
    h.maxShapePoints = r.U32();
    h.reserved72 = r.U32();
    h.nameBlockOffset = r.U32();
    h.areaTableOffset = r.U32();
    h.levelCount = r.U32();
    // The value is dropped, but the read is needed: it moves the reader on to the first level
    // record.
    r.U32();  // a pointer slot in memory; the records follow the header
    h.levelRecordOffset = kRPDistrictHeaderSize;
    if (!r.Ok() || h.headerBlockSize != size) return RPDB_FAILED;
    // Bounds the index into b.levels in the loop below, so it must come before it.
    if (h.levelCount > static_cast<uint32_t>(kRPLevelCount)) return RPDB_FAILED;
    if (!VRangeFits(kRPDistrictHeaderSize, h.levelCount, kRPLevelRecordSize, size)) return RPDB_FAILED;
    // There is no Seek, so the reads above must consume exactly kRPDistrictHeaderSize bytes.
    // Levels from levelCount on keep the zeros of b{}.
    for (uint32_t i = 0; i < h.levelCount; ++i) {
        _RPDB_LevelRecord_t& l = b.levels[i];
        l.flags = r.U32();
        l.calcSectionOffset = r.U32();
        l.linkIdBase = r.U32();
        l.calcTableSize = r.U32();
        l.regionSectionOffset = r.U32();
        l.regionTableSize = r.U32();
    }
    if (!r.Ok()) return RPDB_FAILED;
    *out = b;
    return RPDB_OK;
}

// Reads the head, then one entry per region from entryOffset. The head goes straight into the
// members, so the return code, not regionCount, tells whether the table is usable.
int CRPCalcTable::Parse(const unsigned char* data, uint32_t size, int flag) {
    *this = CRPCalcTable();
    if (!data || size < kRPCalcTableHeadSize) return RPDB_FAILED;
    CVByteReader r(data, size, RPFileOrder(flag));
    reserved[0] = r.U32();
    reserved[1] = r.U32();
    regionCount = r.U32();
    entryOffset = r.U32();
    // Both limits hold before the resize below, so a damaged count cannot ask for a huge vector.
    if (!r.Ok() || regionCount > kRPMaxRegions ||
        !VRangeFits(entryOffset, regionCount, kRPCalcTableEntrySize, size))
        return RPDB_FAILED;
    // Entries are found by the offset in the head and need not follow it directly.
    r.Seek(entryOffset);
    entries.resize(regionCount);
    for (auto& e : entries) {
        e.offset = r.U32();
        e.idOffset = r.U32();
        e.unpackedSize = r.U32();
        e.storedSize = r.U32();
    }
    return r.Ok() ? RPDB_OK : RPDB_FAILED;
}

// Works like CRPCalcTable::Parse, with a speed limit list in the head and a bounding box in each
// entry.
int CRPRegionTable::Parse(const unsigned char* data, uint32_t size, int flag) {
    *this = CRPRegionTable();
    if (!data || size < kRPRegionTableHeadSize) return RPDB_FAILED;
    CVByteReader r(data, size, RPFileOrder(flag));
    reserved[0] = r.U32();
    reserved[1] = r.U32();
    speedLimitCount = r.U32();
    // The whole array is read whatever speedLimitCount says, because the fields after it sit at a
    // fixed place.
    r.Bytes(speedLimits, sizeof speedLimits);
    nodeMapOffset = r.U32();
    regionCount = r.U32();
    entryOffset = r.U32();
    if (!r.Ok() || speedLimitCount > static_cast<uint32_t>(kRPMaxSpeedLimits) || regionCount > kRPMaxRegions ||
        !VRangeFits(entryOffset, regionCount, kRPRegionTableEntrySize, size))
        return RPDB_FAILED;
    r.Seek(entryOffset);
    entries.resize(regionCount);
    for (auto& e : entries) {
        e.offset = r.U32();
        e.unpackedSize = r.U32();
        e.storedSize = r.U32();
        e.left = r.S32();
        e.top = r.S32();
        e.right = r.S32();
        e.bottom = r.S32();
    }
    return r.Ok() ? RPDB_OK : RPDB_FAILED;
}

// ---- unit blocks ----

bool RPUnitBlock::Allocate() {
    // A unit's records take about its unpacked bytes; nothing near 4 GB is
    // a unit.
    if (planned_ > UINT32_MAX) return false;
    // A block much larger than needed is not kept for a small unit.
    if (capacity_ >= planned_ && capacity_ <= 2 * planned_ + 4096) return true;
    // Reached when the old block is too small or far too big: a plan of 1000 bytes keeps a block
    // of 1000 to 6096 bytes. The old one is released first, so the two do not take up memory
    // together.
    block_.reset();
    capacity_ = 0;
    // An empty plan succeeds without a block.
    if (planned_ == 0) return true;
    // Default-initialised: no zero-filling.
    block_.reset(new (std::nothrow) unsigned char[planned_]);
    // The nothrow form yields null where plain new would throw. capacity_ is still 0 here, so a
    // later non-empty plan does not take the missing block for a usable one.
    if (!block_) return false;
    capacity_ = planned_;
    return true;
}

// ---- calc unit ----

void CRPCalcUnit::Clear() {
    // Empties the arrays but leaves block_ alone, so that the next Parse can reuse its memory.
    idBase_ = size_ = 0;
    nodes_ = {};
    links_ = {};
    turns_ = {};
    inList_ = {};
    outList_ = {};
    inIndex_ = {};
    outIndex_ = {};
}

// Replaces the unit's contents. idBase is the base that the link ids of this unit count from, and
// it must be the one the in- and out-lists were written with, or their entries will not resolve.
int CRPCalcUnit::Parse(const unsigned char* data, uint32_t size, int flag, uint32_t idBase) {
    Clear();
    const int rc = Decode(data, size, flag, idBase);
    // A unit refused holds nothing (its block is not initialised).
    if (rc != RPDB_OK) Clear();
    return rc;
}

// Works in a fixed order: head, range checks, array layout, nodes, links, turns, then the in- and
// out-lists. The lists come last because each entry is looked up among the links.
int CRPCalcUnit::Decode(const unsigned char* data, uint32_t size, int flag, uint32_t idBase) {
    if (!data || size < kRPCalcUnitHeadSize) return RPDB_FAILED;
    CVByteReader r(data, size, RPFileOrder(flag));
    // Read and dropped to bring the reader to the counts.
    r.U16();
    uint32_t nodeCount = r.U16();
    // A 16-bit count, so any link index of the unit fits the uint16_t elements of inIndex_ and
    // outIndex_.
    uint32_t linkCount = r.U16();
    uint32_t turnCount = r.U16();
    uint32_t inCount = r.U16();
    uint32_t outCount = r.U16();
    uint32_t nodeOff = r.U32();
    uint32_t linkOff = r.U32();
    uint32_t turnOff = r.U32();
    uint32_t inOff = r.U32();
    uint32_t outOff = r.U32();
    if (!r.Ok()) return RPDB_FAILED;
    // Link ids count on nodes right after the head and links right after
    // the nodes.
    if (nodeOff != kRPCalcUnitHeadSize || linkOff != kRPCalcUnitHeadSize + kRPNodeSize * nodeCount) return RPDB_FAILED;
    // Each array is checked as a whole here because RPRecordLoader checks nothing per field. Turn,
    // in and out entries take 4 bytes each.
    if (!VRangeFits(nodeOff, nodeCount, kRPNodeSize, size) || !VRangeFits(linkOff, linkCount, kRPLinkSize, size) ||
        !VRangeFits(turnOff, turnCount, 4, size) || !VRangeFits(inOff, inCount, 4, size) ||
        !VRangeFits(outOff, outCount, 4, size))
        return RPDB_FAILED;
    // The last link's id must fit the 28 bits of a link id.
    if (linkCount && static_cast<uint64_t>(idBase) + linkOff + uint64_t(kRPLinkSize) * linkCount > 0x10000000ull)
        return RPDB_FAILED;

    // Lists every array with its element count. inIndex_ and outIndex_ are as long as inList_ and
    // outList_ because they run parallel: position i of one belongs to position i of the other.
    const bool laid = block_.Lay([&](auto&& each) {
        each(nodeCount, &nodes_);
        each(linkCount, &links_);
        each(turnCount, &turns_);
        each(inCount, &inList_);
        each(outCount, &outList_);
        each(inCount, &inIndex_);
        each(outCount, &outIndex_);
    });
    if (!laid) return RPDB_NO_MEMORY;
    // LinkIndexOfId is given just the id, so the unit's own members must be in place before the
    // lists are read below.
    idBase_ = idBase;
    size_ = size;
    const RPRecordLoader in(data, flag);
    std::size_t at = nodeOff;
    for (auto& n : nodes_) {
        n.id[0] = in.U32(at);
        n.id[1] = in.U32(at + 4);
        n.x = in.S32(at + 8);
        n.y = in.S32(at + 12);
        // Word 4 holds two 16-bit fields; it is converted as one 32-bit word.
        const RPNodeTurnWord turn = RPNodeTurnWord::Decode(in.U32(at + 16));
        n.firstTurn = static_cast<uint16_t>(turn.firstTurn);
        n.firstTransition = static_cast<uint16_t>(turn.firstTransition);
        n.counts = in.U32(at + 20);
        n.firstIn = in.U32(at + 24);
        n.firstOut = in.U32(at + 28);
        at += kRPNodeSize;
        // The node's slices must lie within the unit's lists. With 10 turns in the unit, a node
        // with firstTurn 8 and 3 turns would end at 11 and the unit is refused.
        if (!VRangeFits(n.firstTurn, RPNodeTurnCount(n), 1, turnCount) ||
            !VRangeFits(n.firstIn, RPNodeInCount(n), 1, inCount) ||
            !VRangeFits(n.firstOut, RPNodeOutCount(n), 1, outCount))
            return RPDB_FAILED;
    }
    at = linkOff;
    for (auto& l : links_) {
        l.startNode[0] = in.U32(at);
        l.startNode[1] = in.U32(at + 4);
        l.endNode[0] = in.U32(at + 8);
        l.endNode[1] = in.U32(at + 12);
        l.linkId[0] = in.U32(at + 16);
        l.linkId[1] = in.U32(at + 20);
        l.linkId[2] = in.U32(at + 24);
        l.attr = in.U32(at + 28);
        // Not swapped, unlike the fields around it, even when the file's order differs from the
        // host's.
        l.history[0] = in.U32Host(at + 32);
        l.history[1] = in.U32Host(at + 36);
        at += kRPLinkSize;
    }
    for (std::size_t i = 0; i < turns_.size(); ++i) turns_[i] = in.U32(turnOff + 4 * i);
    // In- and out-list entries must name links of this unit: each is
    // resolved to its link index as it is read.
    auto readList = [&](uint32_t off, RPUnitArray<uint32_t>* list, RPUnitArray<uint16_t>* index) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            // The low 28 bits are the link id; the top four are kept as read. 0x30001234 is looked
            // up as 0x00001234 but stored whole, so callers must mask the ids they get from
            // InLink, OutLink or Lists before comparing them.
            const uint32_t v = in.U32(off + 4 * i);
            const int k = LinkIndexOfId(v & 0x0FFFFFFF);
            if (k < 0) return false;
            (*list)[i] = v;
            (*index)[i] = static_cast<uint16_t>(k);
        }
        return true;
    };
    // One entry that names no link here refuses the whole unit, and Parse then clears it.
    if (!readList(inOff, &inList_, &inIndex_) || !readList(outOff, &outList_, &outIndex_)) return RPDB_FAILED;
    return RPDB_OK;
}

// k counts within the node, not the unit. The second test covers a node record that does not come
// from this unit, and its 64-bit sum cannot wrap.
bool CRPCalcUnit::TurnEntry(const _RPDB_CalcNode_t& n, uint32_t k, uint32_t* entry) const {
    if (k >= RPNodeTurnCount(n) || uint64_t(n.firstTurn) + k >= turns_.size()) return false;
    if (entry) *entry = turns_[n.firstTurn + k];
    return true;
}

// The link index comes from the parallel array filled by Decode, so no search is needed here.
// Either output may be null.
bool CRPCalcUnit::InLink(const _RPDB_CalcNode_t& n, uint32_t k, uint32_t* linkIndex, uint32_t* linkId) const {
    if (k >= RPNodeInCount(n) || uint64_t(n.firstIn) + k >= inList_.size()) return false;
    if (linkIndex) *linkIndex = inIndex_[n.firstIn + k];
    if (linkId) *linkId = inList_[n.firstIn + k];
    return true;
}

// Same scheme as InLink, over the out-list and its parallel index array.
bool CRPCalcUnit::OutLink(const _RPDB_CalcNode_t& n, uint32_t k, uint32_t* linkIndex, uint32_t* linkId) const {
    if (k >= RPNodeOutCount(n) || uint64_t(n.firstOut) + k >= outList_.size()) return false;
    if (linkIndex) *linkIndex = outIndex_[n.firstOut + k];
    if (linkId) *linkId = outList_[n.firstOut + k];
    return true;
}

// Gives the node's three lists as pointers into this unit's arrays, valid until the unit is parsed
// again or destroyed. Use the result only when it returns true: the chain of && stops at the first
// list that does not fit and leaves the later pointers unwritten.
bool CRPCalcUnit::Lists(const _RPDB_CalcNode_t& n, NodeLists* out) const {
    auto range = [](const RPUnitArray<uint32_t>& v, uint32_t first, uint32_t count, const uint32_t** at) {
        *at = nullptr;
        // An empty list succeeds with a null pointer, whatever its first index holds.
        if (count == 0) return true;
        if (uint64_t(first) + count > v.size()) return false;
        *at = v.data() + first;
        return true;
    };
    out->turnCount = RPNodeTurnCount(n);
    out->inCount = RPNodeInCount(n);
    out->outCount = RPNodeOutCount(n);
    return range(turns_, n.firstTurn, out->turnCount, &out->turns) &&
           range(inList_, n.firstIn, out->inCount, &out->inIds) &&
           range(outList_, n.firstOut, out->outCount, &out->outIds);
}

// ---- region unit ----

void CRPRegionUnit::Clear() {
    // As in the calc unit, block_ is kept for the next Parse.
    size_ = 0;
    links_ = {};
    transitions_ = {};
    transitionEntries_ = {};
    deltas_ = {};
    shapes_ = {};
    guideIndex_ = {};
    guide0_ = {};
    guide1_ = {};
    guide2_ = {};
    guide3_ = {};
    guide5_ = {};
    guide6_ = {};
}

// Decode checks the stored indexes after it has filled the arrays, so a refusal can come with
// records already in place; the second Clear removes them.
int CRPRegionUnit::Parse(const unsigned char* data, uint32_t size, int flag) {
    Clear();
    const int rc = Decode(data, size, flag);
    if (rc != RPDB_OK) Clear();
    return rc;
}

// Reads the head, checks the arrays against the size, lays them out, converts them, and at the end
// follows every stored index between them. Those last checks need all arrays filled.
int CRPRegionUnit::Decode(const unsigned char* data, uint32_t size, int flag) {
    if (!data || size < kRPRegionUnitHeadSize) return RPDB_FAILED;
    CVByteReader r(data, size, RPFileOrder(flag));
    r.U32();
    uint32_t aCount = r.U16();
    uint32_t bCount = r.U16();
    uint32_t cCount = r.U32();
    uint32_t dCount = r.U32();
    uint32_t eCount = r.U32();
    uint32_t gCount = r.U16();
    // Indexed by guide kind. Kind 4 has no count or offset in the head; its slot stays 0 and the
    // loops below pass over it.
    uint32_t kindCount[kRPGuideKindCount] = {};
    kindCount[0] = r.U16();
    kindCount[1] = r.U16();
    kindCount[2] = r.U16();
    kindCount[3] = r.U16();
    kindCount[5] = r.U16();
    kindCount[6] = r.U16();
    // Skipped to bring the reader to the offsets.
    r.U16();
    r.U32();  // array A always starts right after the head
    uint32_t bOff = r.U32();
    uint32_t cOff = r.U32();
    uint32_t dOff = r.U32();
    uint32_t eOff = r.U32();
    uint32_t gOff = r.U32();
    uint32_t kindOff[kRPGuideKindCount] = {};
    kindOff[0] = r.U32();
    kindOff[1] = r.U32();
    kindOff[2] = r.U32();
    kindOff[3] = r.U32();
    kindOff[5] = r.U32();
    kindOff[6] = r.U32();
    if (!r.Ok()) return RPDB_FAILED;
    const uint32_t aOff = kRPRegionUnitHeadSize;
    // The delta and shape offsets are checked only when their counts are not zero, so an empty
    // array of either sort may carry any offset.
    if (!VRangeFits(aOff, aCount, kRPRegionLinkSize, size) || !VRangeFits(bOff, bCount, kRPTransitionSize, size) ||
        !VRangeFits(cOff, cCount, 4, size) || (dCount && !VRangeFits(dOff, dCount, 4, size)) ||
        (eCount && !VRangeFits(eOff, eCount, kRPShapeSize, size)) || !VRangeFits(gOff, gCount, 4, size))
        return RPDB_FAILED;
    // Each kind has its own record width.
    for (int k = 0; k < kRPGuideKindCount; ++k)
        if (k != 4 && !VRangeFits(kindOff[k], kindCount[k], static_cast<uint64_t>(kRPGuideRecordSize[k]), size))
            return RPDB_FAILED;

    const bool laid = block_.Lay([&](auto&& each) {
        each(aCount, &links_);
        each(bCount, &transitions_);
        each(cCount, &transitionEntries_);
        each(dCount, &deltas_);
        each(eCount, &shapes_);
        each(gCount, &guideIndex_);
        each(kindCount[0], &guide0_);
        each(kindCount[1], &guide1_);
        each(kindCount[2], &guide2_);
        each(kindCount[3], &guide3_);
        each(kindCount[5], &guide5_);
        each(kindCount[6], &guide6_);
    });
    if (!laid) return RPDB_NO_MEMORY;
    size_ = size;
    const RPRecordLoader in(data, flag);
    std::size_t at = aOff;
    for (auto& l : links_) {
        l.calcLinkIndex = in.U16(at);
        l.nameIndex = in.U16(at + 2);
        l.word4 = in.U32(at + 4);
        l.word8 = in.U32(at + 8);
        l.word12 = in.U32(at + 12);
        l.word16 = in.U32(at + 16);
        l.guide = in.U32(at + 20);
        l.shapeIndex = in.U32(at + 24);
        at += kRPRegionLinkSize;
    }
    at = bOff;
    for (auto& t : transitions_) {
        t.arrivingLink = in.U32(at);
        t.leavingLink = in.U32(at + 4);
        t.count = in.U32(at + 8);
        t.firstEntry = in.U32(at + 12);
        at += kRPTransitionSize;
    }
    for (std::size_t i = 0; i < transitionEntries_.size(); ++i) transitionEntries_[i] = in.U32(cOff + 4 * i);
    // The two halves are converted separately. Loading them as one 32-bit word would put dx and dy
    // in different halves depending on the file's order.
    for (std::size_t i = 0; i < deltas_.size(); ++i) {
        deltas_[i].dx = in.S16(dOff + 4 * i);
        deltas_[i].dy = in.S16(dOff + 4 * i + 2);
    }
    at = eOff;
    for (auto& sh : shapes_) {
        sh.x = in.S32(at);
        sh.y = in.S32(at + 4);
        sh.count = in.U32(at + 8);
        sh.firstDelta = in.U32(at + 12);
        at += kRPShapeSize;
    }
    for (std::size_t i = 0; i < guideIndex_.size(); ++i) guideIndex_[i] = in.U32(gOff + 4 * i);

    at = kindOff[0];
    for (auto& g : guide0_) {
        // Byte arrays, so they are copied as stored.
        in.Bytes(at, g.field0, sizeof g.field0);
        in.Bytes(at + 12, g.field1, sizeof g.field1);
        g.value24 = in.U8(at + 24);
        g.position = in.U8(at + 25);
        in.Bytes(at + 26, g.reserved, sizeof g.reserved);
        g.fromNodeKey = in.U32(at + 28);
        g.toNodeKey = in.U32(at + 32);
        at += kRPGuideRecordSize[0];
    }
    at = kindOff[1];
    for (auto& g : guide1_) {
        g.lanes = in.U32(at);
        g.laneCount = in.U8(at + 4);
        g.laneAttr = in.S8(at + 5);
        g.sideLanes = in.U8(at + 6);
        g.position = in.U8(at + 7);
        g.fromNodeKey = in.U32(at + 8);
        g.toNodeKey = in.U32(at + 12);
        at += kRPGuideRecordSize[1];
    }
    at = kindOff[2];
    for (auto& g : guide2_) {
        g.type = in.U8(at);
        g.value = in.U8(at + 1);
        // Position is 16 bits wide in kinds 2 and 3 but 8 bits in kinds 0, 1, 5 and 6, so these
        // loads cannot be shared between the two groups.
        g.position = in.U16(at + 2);
        at += kRPGuideRecordSize[2];
    }
    at = kindOff[3];
    for (auto& g : guide3_) {
        g.value = in.U16(at);
        g.position = in.U16(at + 2);
        g.reserved[0] = in.U16(at + 4);
        g.reserved[1] = in.U16(at + 6);
        at += kRPGuideRecordSize[3];
    }
    // Kinds 5 and 6 share one record layout; the offset and the step still come from the kind's
    // own table slots.
    auto read56 = [&](int kind, RPUnitArray<_RPDB_Guide56_t>* v) {
        std::size_t p = kindOff[kind];
        for (auto& g : *v) {
            g.position = in.U8(p);
            g.reserved = in.U8(p + 1);
            g.values[0] = in.U16(p + 2);
            g.values[1] = in.U16(p + 4);
            g.values[2] = in.U16(p + 6);
            g.fromNodeKey = in.U32(p + 8);
            g.toNodeKey = in.U32(p + 12);
            p += kRPGuideRecordSize[kind];
        }
    };
    read56(5, &guide5_);
    read56(6, &guide6_);

    // Every stored index must land inside this unit.
    for (const auto& s : shapes_)
        if (!VRangeFits(s.firstDelta, s.count, 1, dCount)) return RPDB_FAILED;
    // A transition owns a run of transitionEntries_, which must end within that array.
    for (const auto& t : transitions_)
        if (!VRangeFits(t.firstEntry, t.count, 1, cCount)) return RPDB_FAILED;
    // The index part of an entry names one of this unit's region links.
    for (uint32_t e : transitionEntries_)
        if (RPTransitionEntry::Decode(e).index >= aCount) return RPDB_FAILED;
    for (const auto& l : links_) {
        // Every link needs a shape, so a unit with links but no shapes is refused.
        if (l.shapeIndex >= eCount) return RPDB_FAILED;
        // base is one-based, with 0 meaning no guide data; present has one bit per guide kind.
        uint32_t base = RPRegionLinkGuideBase(l);
        uint32_t present = RPRegionLinkGuidePresence(l);
        if (base == 0 || present == 0) continue;
        // The kinds present take consecutive slots in guideIndex_ from base - 1. With base 5 and
        // three bits set, slots 4 to 6 are used and gCount must be at least 7. A set bit 4 takes
        // up a slot too, although it has no records.
        if (uint64_t(base) - 1 + UnitsPopcount(present) > gCount) return RPDB_FAILED;
        for (int k = 0; k < kRPGuideKindCount; ++k) {
            if (k == 4 || !(present & (1u << k))) continue;
            // A kind's slot is the number of lower bits set, counted from base - 1. With base 5
            // and kinds 0, 3 and 5 present, kind 3 has one lower bit and reads slot 5; kind 5 has
            // two and reads slot 6.
            uint32_t e = guideIndex_[base - 1 + UnitsPopcount(present & ((1u << k) - 1))];
            const RPGuideIndexEntry entry = RPGuideIndexEntry::Decode(e);
            // first is one-based as well, and 0 means no records. First 3 with count 2 stands for
            // records 2 and 3, so the kind needs at least 4.
            if (entry.first && !VRangeFits(entry.first - 1, entry.count, 1, kindCount[k])) return RPDB_FAILED;
        }
    }
    return RPDB_OK;
}

// Kind 4 has no array and gives 0, as does any number outside the known kinds.
uint32_t CRPRegionUnit::GuideRecordCount(int kind) const {
    switch (kind) {
        case 0: return static_cast<uint32_t>(guide0_.size());
        case 1: return static_cast<uint32_t>(guide1_.size());
        case 2: return static_cast<uint32_t>(guide2_.size());
        case 3: return static_cast<uint32_t>(guide3_.size());
        case 5: return static_cast<uint32_t>(guide5_.size());
        case 6: return static_cast<uint32_t>(guide6_.size());
        default: return 0;
    }
}

// Returns the packed word; on false, *entry is left as it was.
bool CRPRegionUnit::TransitionEntry(uint32_t i, uint32_t* entry) const {
    if (i >= transitionEntries_.size()) return false;
    if (entry) *entry = transitionEntries_[i];
    return true;
}

// Expands shape i into absolute points. The vector is cleared first, so an unknown shape leaves it
// empty.
bool CRPRegionUnit::ShapePoints(uint32_t i, std::vector<std::pair<int32_t, int32_t>>* points) const {
    if (!points) return false;
    points->clear();
    const _RPDB_Shape_t* s = Shape(i);
    if (!s) return false;
    // One more than the number of deltas, because the start point comes first.
    points->reserve(s->count + 1);
    return ForEachShapePoint(i, [points](int32_t x, int32_t y) {
        points->emplace_back(x, y);
        return true;
    });
}

bool CRPRegionUnit::GuideIndexEntry(uint32_t i, uint32_t* entry) const {
    if (i >= guideIndex_.size()) return false;
    if (entry) *entry = guideIndex_[i];
    return true;
}

// ---- names and areas ----

int CRPNameBlock::Parse(const unsigned char* data, uint32_t size, int flag) {
    *this = CRPNameBlock();
    if (!data || size < 16) return RPDB_FAILED;
    CVByteReader r(data, size, RPFileOrder(flag));
    uint32_t total = r.U32();
    uint32_t count = r.U32();
    uint32_t entryOff = r.U32();
    uint32_t stringOff = r.U32();
    // The strings are 16-bit units, so the total must be even. The entries must start at 16, right
    // after the head, which lets the loop below read on without a Seek.
    if (!r.Ok() || total != size || total == 0 || (total & 1) || count == 0 || entryOff != 16) return RPDB_FAILED;
    // Refuses a block that ends with its entries and has no room for text, such as 28 bytes with 3
    // entries.
    if (uint64_t(total) == 16 + uint64_t(4) * count) return RPDB_FAILED;
    if (!VRangeFits(entryOff, count, 4, size) || stringOff > size) return RPDB_FAILED;
    entries_.resize(count);
    for (auto& e : entries_) e = r.U32();
    // The text runs from stringOff to the end of the block: 100 bytes with stringOff 40 hold 30
    // units.
    units_.resize((size - stringOff) / 2);
    r.Seek(stringOff);
    for (auto& u : units_) u = r.U16();
    if (!r.Ok()) return RPDB_FAILED;
    size_ = size;
    return RPDB_OK;
}

// Unpacks start and length, both in 16-bit units, without comparing them with the text; Name does
// that.
bool CRPNameBlock::Entry(uint32_t i, uint32_t* start, uint32_t* length) const {
    if (i >= entries_.size()) return false;
    const RPNameEntry e = RPNameEntry::Decode(entries_[i]);
    if (start) *start = e.start;
    if (length) *length = e.length;
    return true;
}

// Returns the name cut to the text that exists. With 30 units, start 28 and length 5, the end 33
// becomes 30 and two units are returned. An unknown index or a start beyond the text gives an
// empty name.
std::vector<unsigned short> CRPNameBlock::Name(uint32_t i) const {
    uint32_t start = 0, length = 0;
    if (!Entry(i, &start, &length) || start >= units_.size()) return {};
    uint32_t end = start + length;
    if (end > units_.size()) end = static_cast<uint32_t>(units_.size());
    return std::vector<unsigned short>(units_.begin() + start, units_.begin() + end);
}

std::string CRPNameBlock::NameUtf8(uint32_t i) const {
    std::vector<unsigned short> u = Name(i);
    return RPUtf16ToUtf8(u.data(), u.size());
}

int CRPAreaTable::Parse(const unsigned char* data, uint32_t size, int flag) {
    *this = CRPAreaTable();
    if (!data || size < 12) return RPDB_FAILED;
    CVByteReader r(data, size, RPFileOrder(flag));
    uint32_t total = r.U32();
    uint32_t count = r.U32();
    uint32_t entryOff = r.U32();
    // The entries must follow the 12-byte head directly, since they are read without a Seek.
    if (!r.Ok() || total != size || total == 0 || count == 0 || entryOff != 12 ||
        !VRangeFits(entryOff, count, 4, size))
        return RPDB_FAILED;
    entries_.resize(count);
    // Two 16-bit name indexes, each converted on its own.
    for (auto& e : entries_) {
        // The first index ends up in the low half in either file order: 0x0005 then 0x0012 gives
        // 0x00120005. One 32-bit load would exchange them in a big-endian file.
        uint32_t first = r.U16();
        uint32_t second = r.U16();
        e = first | (second << 16);
    }
    if (!r.Ok()) return RPDB_FAILED;
    size_ = size;
    return RPDB_OK;
}

bool CRPAreaTable::Entry(uint32_t i, uint32_t* entry) const {
    if (i >= entries_.size()) return false;
    if (entry) *entry = entries_[i];
    return true;
}

// ---- mesh index ----

int CRPMeshIndex::Parse(const unsigned char* data, uint32_t size) {
    *this = CRPMeshIndex();
    _RPDB_MeshHeader_t h{};
    if (!RPParseMeshHeader(data, size, &h)) return RPDB_FAILED;
    if (h.validMark == 0 || h.fileSize != size) return RPDB_FAILED;
    // A grid whose cells have no width or height cannot be looked up.
    if (h.gridRows == 0 || h.gridColumns == 0) return RPDB_FAILED;
    // Subtracted in 64 bits, because two int32_t edges can lie further apart than an int32_t
    // holds. Limits from 0 to 1000 with 3 columns give a width of 333. The checks that follow let
    // GetCell divide by the cell size and let CellWidth and CellHeight narrow it.
    int64_t w = (int64_t(h.gridRight) - h.gridLeft) / h.gridColumns;
    int64_t ht = (int64_t(h.gridTop) - h.gridBottom) / h.gridRows;
    if (w <= 0 || ht <= 0 || w > INT32_MAX || ht > INT32_MAX) return RPDB_FAILED;
    uint64_t cells = uint64_t(h.gridRows) * h.gridColumns;
    // The pair table is square, with one row and one column for each number from 1 to
    // pairRowLength.
    uint64_t pairs = uint64_t(h.pairRowLength) * h.pairRowLength;
    if (!VRangeFits(h.gridOffset, cells, 2, size) || !VRangeFits(h.pairTableOffset, pairs, 4, size))
        return RPDB_FAILED;
    CVByteReader r(data, size, VByteOrder::Little);
    r.Seek(h.gridOffset);
    grid_.resize(cells);
    for (auto& c : grid_) c = r.U16();
    r.Seek(h.pairTableOffset);
    pairs_.resize(pairs);
    for (auto& p : pairs_) p = r.U32();
    if (!r.Ok()) return RPDB_FAILED;
    // Taken over once both tables are read, so the dimensions never describe a grid that was
    // refused.
    header_ = h;
    return RPDB_OK;
}

// Parse does not look at the version, so a caller that depends on it must ask here.
bool CRPMeshIndex::VersionMatches() const { return std::strcmp(header_.version, kRPDataVersion) == 0; }

// Must stay the same formula as in Parse, whose check keeps the result positive. With no columns
// it returns 0 and avoids the division.
int32_t CRPMeshIndex::CellWidth() const {
    return header_.gridColumns ? static_cast<int32_t>((int64_t(header_.gridRight) - header_.gridLeft) / header_.gridColumns)
                               : 0;
}

int32_t CRPMeshIndex::CellHeight() const {
    return header_.gridRows ? static_cast<int32_t>((int64_t(header_.gridTop) - header_.gridBottom) / header_.gridRows)
                            : 0;
}

// Finds the cell that holds a point. *value is set to 0 first, so it is defined on failure too.
int CRPMeshIndex::GetCell(int32_t x, int32_t y, uint16_t* value) const {
    if (value) *value = 0;
    if (grid_.empty()) return RPDB_BAD_ARGUMENT;
    const _RPDB_MeshHeader_t& h = header_;
    // All four edges count as inside at this step; the column and row test below has the last
    // word.
    if (x < h.gridLeft || x > h.gridRight || y < h.gridBottom || y > h.gridTop) return RPDB_BAD_ARGUMENT;
    // The distance can exceed int32_t but fits uint32_t. With limits 0 to 1000, 3 columns and
    // width 333, x = 998 is column 2, while 999 and 1000 give 3, which does not exist. With limits
    // 0 to 900, x = 900 gives 3 as well.
    uint32_t c = static_cast<uint32_t>(int64_t(x) - h.gridLeft) / static_cast<uint32_t>(CellWidth());
    uint32_t r = static_cast<uint32_t>(int64_t(y) - h.gridBottom) / static_cast<uint32_t>(CellHeight());
    // The top and right edges can fall one cell beyond the grid when the
    // extent is not a multiple of the cell size: no cell there.
    if (c >= h.gridColumns || r >= h.gridRows) return RPDB_BAD_ARGUMENT;
    if (value) *value = CellAt(c, r);
    return RPDB_OK;
}

uint16_t CRPMeshIndex::CellAt(uint32_t column, uint32_t row) const {
    if (column >= header_.gridColumns || row >= header_.gridRows) return 0;
    // Cells are stored row by row from gridBottom upwards: with 10 columns, column 3 of row 2 is
    // element 23.
    return grid_[column + uint64_t(header_.gridColumns) * row];
}

// from and to are one-based, and a pair outside the table gives an empty mask. With rows of 3,
// from 2 to 3 is element 1 * 3 + 2 = 5.
uint32_t CRPMeshIndex::PairMask(uint32_t from, uint32_t to) const {
    uint32_t n = header_.pairRowLength;
    if (from < 1 || to < 1 || from > n || to > n) return 0;
    return pairs_[uint64_t(from - 1) * n + (to - 1)];
}

bool CRPMeshIndex::PairPasses(uint32_t from, uint32_t to, uint32_t j) const {
    int bit = RPPairMaskBit(static_cast<int>(from), static_cast<int>(j));
    // A negative bit number means that j has no bit for this from. It is tested before the shift,
    // which must not get a negative count.
    return bit >= 0 && ((PairMask(from, to) >> bit) & 1);
}

// Tells whether at least one region's centre lies in a mesh cell that names district d. One hit is
// enough, because regions at the border may have their centre in a neighbour's cell.
bool RPRegionsInDistrict(const CRPMeshIndex& mesh, uint32_t d, const CRPRegionTable& regions) {
    for (const _RPDB_RegionTableEntry_t& e : regions.entries) {
        // Summed in 64 bits so that two large coordinates do not overflow; the midpoint fits
        // int32_t again.
        const int32_t x = static_cast<int32_t>((int64_t(e.left) + e.right) / 2);
        const int32_t y = static_cast<int32_t>((int64_t(e.top) + e.bottom) / 2);
        uint16_t cell = 0;
        int low = 0, high = 0;
        if (mesh.GetCell(x, y, &cell) == RPDB_OK && CRPMeshIndex::SplitCell(cell, &low, &high) > 0 &&
            (static_cast<uint32_t>(low) == d || static_cast<uint32_t>(high) == d))
            return true;
    }
    // With no hit the answer is false, unless the table has no regions and so nothing speaks
    // against d.
    return regions.entries.empty();
}

// Compares the two region counts and nothing else. *why is written only when they differ, and must
// then not be null.
bool RPLevelTablesAgree(const CRPCalcTable& calc, const CRPRegionTable& region, const std::string& path, uint32_t level,
                        std::string* why) {
    if (calc.regionCount == region.regionCount) return true;
    *why = path + ": damaged: level " + std::to_string(level) + " has " + std::to_string(calc.regionCount) +
           " calc units and " + std::to_string(region.regionCount) + " region units";
    return false;
}

// Words the case where RPRegionsInDistrict is false. The text speaks of level 0, so regions should
// be the count from that level's table.
std::string RPOtherDistrictText(const std::string& path, uint32_t d, std::size_t regions) {
    return path + ": holds another district's roads: none of its " + std::to_string(regions) +
           " level-0 regions lies where the mesh index has district " + std::to_string(d);
}

// Splits a cell into one or two district numbers and returns how many it names, or -1 when a pair
// holds a number above kRPDistrictCount. 5 gives low 5 and result 1; 0x0305 gives low 5, high 3
// and result 2.
int CRPMeshIndex::SplitCell(uint16_t value, int* low, int* high) {
    int lo = 0, hi = 0, result;
    if (value == 0) {
        result = 0;
    } else if (value <= 255) {
        lo = value;
        result = 1;
    } else {
        lo = value & 0xFF;
        hi = value >> 8;
        // A zero low byte counts as no district even though high is still handed out: 0x0300
        // returns 0 with high 3. Callers must therefore test the result before using low and high,
        // as RPRegionsInDistrict does.
        result = lo == 0 ? 0 : (lo > kRPDistrictCount || hi > kRPDistrictCount) ? -1 : 2;
    }
    if (low) *low = lo;
    if (high) *high = hi;
    return result;
}

}  // namespace navi
