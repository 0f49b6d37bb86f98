/*
 * Reads one district route file piecewise and hands the bytes to the decoders of its blocks,
 * tables and units. A caller goes from Open to the header, from there to the tables of a level and
 * then to single units, because each step needs offsets that the one before it decoded. A unit
 * passes through ReadTableUnit, which yields its bytes in the mapped file or in a kept buffer,
 * then through its Fix method, and a failure on the way is reworded by UnitFailure. The buffers
 * and the inflate state serve every unit of one parser without a lock, so two loads on the same
 * parser must not overlap.
 */
#include "engine/guidance/route_plan/offline/data/RPDBParser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"

using _tamor_vi::CVByteReader;

namespace navi {

namespace {

// Sizes come out of the file, so a failed allocation becomes false, which callers return as
// RPDB_NO_MEMORY instead of letting an exception out. The vector keeps its old contents in that
// case.
bool ResizeNoThrow(std::vector<unsigned char>* v, std::size_t n) {
    try {
        v->resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace

// Closing comes before the argument check, so even a refused path leaves the parser closed with
// flag 0 and nothing of the previous file.
int CRPDBParser::Open(const unsigned short* path) {
    Close();
    if (!path || !path[0]) return RPDB_BAD_ARGUMENT;
    if (!file_.Open(path)) return RPDB_NOT_OPEN;
    unsigned char w[4];
    if (!file_.ReadExact(0, w, 4)) {
        V_FAIL(RPDB_FAILED, "%s: damaged: %llu bytes, too short for a district route file", file_.Path(),
               static_cast<unsigned long long>(file_.Size()));
        // The file did open, so it is closed again here; otherwise IsOpen would hold after a
        // failed Open.
        file_.Close();
        return RPDB_FAILED;
    }
    // The first word as stored; its bit 0 says whether the file is
    // little-endian.
    CVByteReader r(w, 4, _tamor_vi::VHostByteOrder());
    // The file's order is unknown until this bit is read, so this word alone is taken in the
    // host's order. Later words use RPFileOrder(flag_).
    flag_ = static_cast<int>(r.U32() & 1);
    return RPDB_OK;
}

void CRPDBParser::Close() {
    file_.Close();
    flag_ = 0;
    // Swapping with an empty temporary gives the memory back, which clear would not do.
    std::vector<unsigned char>().swap(scratch_);
    std::vector<unsigned char>().swap(unpacked_);
}

int CRPDBParser::ReadBlock(uint64_t offset, uint32_t size, std::vector<unsigned char>* out) {
    if (!file_.IsOpen()) return RPDB_FAILED;
    // The offset is tested first so that the subtraction cannot wrap. In a 200-byte file an offset
    // of 150 leaves 50, and a size of 51 is refused before memory is taken for it.
    if (offset > file_.Size() || size > file_.Size() - offset)
        return V_FAIL(RPDB_FAILED, "%s: damaged: a block of %u bytes at %llu runs past the end of the file (%llu bytes)",
                      file_.Path(), size, static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(file_.Size()));
    if (!ResizeNoThrow(out, size)) return RPDB_NO_MEMORY;
    // A block of size 0 succeeds with an empty vector and no read.
    if (size && !file_.ReadExact(offset, out->data(), size))
        return V_FAIL(RPDB_FAILED, "%s: cannot read %u bytes at %llu", file_.Path(), size,
                      static_cast<unsigned long long>(offset));
    return RPDB_OK;
}

// Reads a word at any file offset, not just in the header: block sizes and node map words come
// through here too. On failure *value is left as it was.
int CRPDBParser::ReadHeaderWord(uint32_t at, uint32_t* value) {
    unsigned char w[4];
    if (!file_.IsOpen()) return RPDB_FAILED;
    if (!file_.ReadExact(at, w, 4))
        return V_FAIL(RPDB_FAILED, "%s: damaged: the word at %u lies past the end of the file (%llu bytes)", file_.Path(),
                      at, static_cast<unsigned long long>(file_.Size()));
    CVByteReader r(w, 4, RPFileOrder(flag_));
    *value = r.U32();
    return RPDB_OK;
}

int CRPDBParser::GetHeaderSize(uint32_t* size) {
    if (!size) return RPDB_BAD_ARGUMENT;
    *size = 0;
    // Tested here because ReadHeaderWord would answer RPDB_FAILED for a closed file, and this
    // method promises RPDB_NOT_OPEN.
    if (!file_.IsOpen()) return RPDB_NOT_OPEN;
    return ReadHeaderWord(4, size);
}

int CRPDBParser::ReadHeader(uint32_t size, _RPDB_HeaderBlock_t* out) {
    if (!out || size == 0) return RPDB_BAD_ARGUMENT;
    std::vector<unsigned char> b;
    int rc = ReadBlock(0, size, &b);
    if (rc != RPDB_OK) return rc;
    rc = RPParseHeaderBlock(b.data(), size, flag_, out);
    if (rc == RPDB_FAILED) return V_FAIL(rc, "%s: damaged header block (%u bytes)", file_.Path(), size);
    return rc;
}

int CRPDBParser::ReadCalcTable(uint32_t offset, uint32_t size, CRPCalcTable* out) {
    if (!out || size == 0) return RPDB_BAD_ARGUMENT;
    std::vector<unsigned char> b;
    int rc = ReadBlock(offset, size, &b);
    if (rc != RPDB_OK) return rc;
    // The bytes in b end with this call, so the table must not keep pointers into them. The same
    // holds for the other blocks read this way.
    return out->Parse(b.data(), size, flag_);
}

int CRPDBParser::ReadRegionTable(uint32_t offset, uint32_t size, CRPRegionTable* out) {
    if (!out || size == 0) return RPDB_BAD_ARGUMENT;
    std::vector<unsigned char> b;
    int rc = ReadBlock(offset, size, &b);
    if (rc != RPDB_OK) return rc;
    return out->Parse(b.data(), size, flag_);
}

// The offset counts from the start of the file, unlike the one in a table entry. The buffer's
// length is not passed, so the caller must provide at least unpackedSize bytes.
int CRPDBParser::ReadUnit(int deflated, uint32_t offset, uint32_t storedSize, uint32_t unpackedSize,
                          unsigned char* buffer) {
    if (!buffer) return RPDB_BAD_ARGUMENT;
    if (offset == 0 || unpackedSize == 0 || storedSize > unpackedSize)
        return V_FAIL(RPDB_FAILED, "its entry is impossible (offset %u, %u stored of %u bytes)", offset, storedSize,
                      unpackedSize);
    if (!file_.IsOpen()) return RPDB_FAILED;
    // An offset past the end leaves 0 bytes available instead of a wrapped, huge number.
    uint64_t avail = offset <= file_.Size() ? file_.Size() - offset : 0;
    const uint32_t need = deflated ? storedSize : unpackedSize;
    // A deflated unit of 0 stored bytes needs its own test, since a need of 0 is never more than
    // what is available.
    if (need > avail || (deflated && storedSize == 0))
        return V_FAIL(RPDB_FAILED, "its %u bytes at %u run past the end of the file (%llu bytes)", need, offset,
                      static_cast<unsigned long long>(file_.Size()));
    if (!deflated) {
        return file_.ReadExact(offset, buffer, unpackedSize)
                   ? RPDB_OK
                   : V_FAIL(RPDB_FAILED, "its %u bytes at %u cannot be read", unpackedSize, offset);
    }
    // Inflated from the mapped file in place, else from a copy.
    const unsigned char* stored = file_.View(offset, storedSize);
    // scratch_ holds the deflated input and has to stay apart from unpacked_, which ReadTableUnit
    // passes in as the output of the same inflate.
    if (!stored) {
        if (scratch_.size() < storedSize && !ResizeNoThrow(&scratch_, storedSize)) return RPDB_NO_MEMORY;
        if (!file_.ReadExact(offset, scratch_.data(), storedSize))
            return V_FAIL(RPDB_FAILED, "its %u bytes at %u cannot be read", storedSize, offset);
        stored = scratch_.data();
    }

    int rc = RPInflateExact(stored, storedSize, buffer, unpackedSize, &inflater_);
    if (rc == RPDB_FAILED)
        return V_FAIL(rc, "its %u deflated bytes at %u do not inflate to %u bytes", storedSize, offset, unpackedSize);
    return rc;
}

int CRPDBParser::FixCalcUnit(int flag, const unsigned char* unit, uint32_t size, uint32_t idBase, CRPCalcUnit* out) {
    if (!unit || !out) return RPDB_BAD_ARGUMENT;
    return out->Parse(unit, size, flag, idBase);
}

int CRPDBParser::FixRegionUnit(int flag, const unsigned char* unit, uint32_t size, CRPRegionUnit* out) {
    if (!unit || !out) return RPDB_BAD_ARGUMENT;
    return out->Parse(unit, size, flag);
}

// A damaged unit's failure names the file, the unit and what is wrong
// (the detail recorded below this call, when there is one).
int CRPDBParser::UnitFailure(int rc, unsigned long before, const char* kind, uint32_t level, uint32_t region) const {
    // Running out of memory says nothing about the file, so that code goes back without the damage
    // message.
    if (rc == RPDB_OK || rc == RPDB_NO_MEMORY) return rc;
    const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
    // A changed serial means a failure was recorded during this load, so its text is the cause;
    // otherwise the record is an older one and is not quoted. The text is copied before V_FAIL
    // records the new failure, as f may refer to the record being replaced.
    const std::string detail = f.serial != before ? f.message : "its records fail their checks";
    return V_FAIL(rc, "%s: damaged unit: level %u %s unit %u: %s", file_.Path(), level, kind, region, detail.c_str());
}

// A unit named by a calc or region table entry, read (and inflated) whole,
// after the entry's numbers are checked against the file: *unit points to
// its unpacked bytes, in the mapped file for a plain unit, else in a buffer
// kept for the next unit.
int CRPDBParser::ReadTableUnit(int deflated, uint32_t sectionOffset, uint32_t offset, uint32_t storedSize,
                               uint32_t unpackedSize, const unsigned char** unit) {
    // ReadUnit tests this too, but a plain unit served straight from the mapped file never gets
    // there.
    if (offset == 0 || unpackedSize == 0 || storedSize > unpackedSize)
        return V_FAIL(RPDB_FAILED, "its entry is impossible (offset %u, %u stored of %u bytes)", offset, storedSize,
                      unpackedSize);
    // Summed in 64 bits: a section at 0xFFFFFFF0 with an offset of 0x20 gives 0x100000010 and is
    // refused, where 32 bits would wrap to 0x10.
    uint64_t at = uint64_t(sectionOffset) + offset;
    if (at > UINT32_MAX) return V_FAIL(RPDB_FAILED, "its offset %llu is beyond any file", static_cast<unsigned long long>(at));
    // This and the next check come before the buffer grows, because the size claimed by the entry
    // decides how much memory is asked for.
    if (deflated && !RPUnpackedSizePlausible(storedSize, unpackedSize))
        return V_FAIL(RPDB_FAILED, "%u deflated bytes cannot hold %u bytes", storedSize, unpackedSize);
    if (!deflated && unpackedSize > file_.Size())
        return V_FAIL(RPDB_FAILED, "its %u bytes are more than the file holds (%llu bytes)", unpackedSize,
                      static_cast<unsigned long long>(file_.Size()));
    if (!deflated && storedSize <= unpackedSize && at != 0) {
        // A null view is no failure: control falls through to the buffer, and ReadUnit reports a
        // unit that really runs past the end.
        if (const unsigned char* in = file_.View(at, unpackedSize)) {
            *unit = in;
            return RPDB_OK;
        }
    }
    // The buffer keeps its size: the next unit of about the same size
    // needs no new memory.
    if (unpacked_.size() < unpackedSize && !ResizeNoThrow(&unpacked_, unpackedSize)) return RPDB_NO_MEMORY;
    *unit = unpacked_.data();
    // *unit is already set when this fails, so callers use it only after RPDB_OK. The bytes last
    // until the next unit is unpacked.
    return ReadUnit(deflated, static_cast<uint32_t>(at), storedSize, unpackedSize, unpacked_.data());
}

// The header and table must have been read from the file now open, since section offset, storage
// form and entry are taken from them.
int CRPDBParser::LoadCalcUnit(const _RPDB_HeaderBlock_t& header, uint32_t level, const CRPCalcTable& table,
                              uint32_t region, CRPCalcUnit* out) {
    if (!out) return RPDB_BAD_ARGUMENT;
    if (level >= header.header.levelCount || region >= table.entries.size()) return RPDB_BAD_ARGUMENT;
    const _RPDB_LevelRecord_t& lv = header.levels[level];
    const _RPDB_CalcTableEntry_t& e = table.entries[region];
    const unsigned char* unit = nullptr;
    // Taken before the first step that can fail, so that UnitFailure can tell this load's failure
    // from an earlier one.
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    int rc = ReadTableUnit((lv.flags & kRPLevelCalcDeflated) ? 1 : 0, lv.calcSectionOffset, e.offset, e.storedSize,
                           e.unpackedSize, &unit);
    uint64_t idBase = uint64_t(lv.linkIdBase) + e.idOffset;
    // A link-id base must fit in 28 bits: 0x0FFFFFFF passes, one more is refused. The test on rc
    // keeps an earlier failure from being replaced.
    if (rc == RPDB_OK && idBase > 0x0FFFFFFF) rc = V_FAIL(RPDB_FAILED, "its link-id base %llu is out of range",
                                                          static_cast<unsigned long long>(idBase));
    if (rc == RPDB_OK) rc = FixCalcUnit(flag_, unit, e.unpackedSize, static_cast<uint32_t>(idBase), out);
    return UnitFailure(rc, before, "calc", level, region);
}

// Takes the same path as LoadCalcUnit through the region section and its own deflate flag; a
// region unit has no link-id base to work out.
int CRPDBParser::LoadRegionUnit(const _RPDB_HeaderBlock_t& header, uint32_t level, const CRPRegionTable& table,
                                uint32_t region, CRPRegionUnit* out) {
    if (!out) return RPDB_BAD_ARGUMENT;
    if (level >= header.header.levelCount || region >= table.entries.size()) return RPDB_BAD_ARGUMENT;
    const _RPDB_LevelRecord_t& lv = header.levels[level];
    const _RPDB_RegionTableEntry_t& e = table.entries[region];
    const unsigned char* unit = nullptr;
    const unsigned long before = _tamor_vi::VLastFailure().serial;
    int rc = ReadTableUnit((lv.flags & kRPLevelRegionDeflated) ? 1 : 0, lv.regionSectionOffset, e.offset, e.storedSize,
                           e.unpackedSize, &unit);
    if (rc == RPDB_OK) rc = FixRegionUnit(flag_, unit, e.unpackedSize, out);
    return UnitFailure(rc, before, "region", level, region);
}

// Two steps: the header field holds the block's offset, and the first word at that offset is the
// block's size. An offset of 0 means there is no block, and following it would return the file's
// first word as a size.
int CRPDBParser::GetBlockSize(uint32_t headerField, uint32_t* size) {
    if (!size) return RPDB_BAD_ARGUMENT;
    *size = 0;
    if (!file_.IsOpen()) return RPDB_FAILED;
    uint32_t offset = 0;
    int rc = ReadHeaderWord(headerField, &offset);
    if (rc != RPDB_OK) return rc;
    if (offset == 0) return RPDB_FAILED;
    return ReadHeaderWord(offset, size);
}

int CRPDBParser::GetNameBlockSize(uint32_t* size) { return GetBlockSize(76, size); }
int CRPDBParser::GetAreaTableSize(uint32_t* size) { return GetBlockSize(80, size); }

int CRPDBParser::ReadNameBlock(uint32_t offset, uint32_t size, CRPNameBlock* out) {
    if (!out || size == 0 || offset == 0) return RPDB_BAD_ARGUMENT;
    std::vector<unsigned char> b;
    int rc = ReadBlock(offset, size, &b);
    if (rc != RPDB_OK) return rc;
    return out->Parse(b.data(), size, flag_);
}

int CRPDBParser::ReadAreaTable(uint32_t offset, uint32_t size, CRPAreaTable* out) {
    if (!out || size == 0 || offset == 0) return RPDB_BAD_ARGUMENT;
    std::vector<unsigned char> b;
    int rc = ReadBlock(offset, size, &b);
    if (rc != RPDB_OK) return rc;
    return out->Parse(b.data(), size, flag_);
}

int CRPDBParser::ReadNodeMapEntry(uint32_t offset, uint32_t number, uint32_t* value) {
    if (offset == 0 || number == 0 || !value) return RPDB_BAD_ARGUMENT;
    uint32_t count = 0;
    int rc = ReadHeaderWord(offset, &count);
    if (rc != RPDB_OK) return rc;
    // An entry outside the map is an answer and not an error, so callers have to compare the value
    // as well as the code.
    if (count == 0 || count < number) {
        *value = kRPNoNodeMapEntry;
        return RPDB_OK;
    }
    // The count word comes first, so entry 1 lies at offset + 4 and entry n at offset + 4n.
    uint64_t at = uint64_t(offset) + uint64_t(4) * number;
    if (at > UINT32_MAX - 3) return RPDB_FAILED;
    return ReadHeaderWord(static_cast<uint32_t>(at), value);
}

// *count is the number the file claims, which may exceed entries->size(); an index has to be
// checked against the vector.
int CRPDBParser::ReadNodeMap(uint32_t offset, uint32_t* count, std::vector<uint32_t>* entries) {
    if (offset == 0 || !count || !entries) return RPDB_BAD_ARGUMENT;
    entries->clear();
    int rc = ReadHeaderWord(offset, count);
    if (rc != RPDB_OK) return rc;
    // Only the entries that lie wholly inside the file (and below the
    // offsets a positioned read can reach); a count claiming more
    // leaves the rest unreadable, as reading them one by one would.
    const uint64_t first = uint64_t(offset) + 4;
    const uint64_t end = std::min<uint64_t>(file_.Size(), uint64_t(INT_MAX) + 4);
    // In a 1000-byte file a map at 900 has its first entry at 904, so (1000 - 904) / 4 = 24
    // entries fit. A count of 50 then gives 24 entries and RPDB_OK.
    const uint64_t fit = first < end ? (end - first) / 4 : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(*count, fit));
    if (n == 0) return RPDB_OK;
    // Converted straight from the mapped file when it is mapped.
    std::vector<unsigned char> b;
    // n * 4 stays within 32 bits, because it is at most end - first and end is capped just above
    // INT_MAX.
    const unsigned char* in = file_.View(first, n * 4);
    if (!in) {
        rc = ReadBlock(first, n * 4, &b);
        if (rc != RPDB_OK) return rc;
        in = b.data();
    }
    try {
        entries->resize(n);
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    CVByteReader r(in, uint64_t(n) * 4, RPFileOrder(flag_));
    for (uint32_t i = 0; i < n; ++i) (*entries)[i] = r.U32();
    return RPDB_OK;
}

}  // namespace navi
