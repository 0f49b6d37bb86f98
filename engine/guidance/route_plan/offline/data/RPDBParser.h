#pragma once
// Reader of one district route file: header block, calc and region tables,
// units (plain or deflated), name block, area table and node maps, read
// piecewise on demand. Every read checks that the file is open (else 2) and
// that what it reads lies inside the file.
#include <cstdint>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"
#include "engine/guidance/route_plan/offline/data/RPFile.h"
#include "vi/com/http/GZipHelper.h"

namespace navi {

class CRPDBParser {
public:
    CRPDBParser() = default;
    ~CRPDBParser() = default;
    CRPDBParser(const CRPDBParser&) = delete;
    CRPDBParser& operator=(const CRPDBParser&) = delete;

    // Opens the file and keeps bit 0 of its first word, the little-endian
    // flag. 1; 3 for a null or empty path; 6 when it does not open; 2 on a
    // short read.
    int Open(const unsigned short* path);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    int LittleEndianFlag() const { return flag_; }
    uint64_t FileSize() const { return file_.Size(); }
    const char* Path() const { return file_.Path(); }

    // Size of the header block (the word at 4); 6 with size 0 when closed.
    int GetHeaderSize(uint32_t* size);
    // Reads and decodes the header block (header and level records).
    int ReadHeader(uint32_t size, _RPDB_HeaderBlock_t* out);
    int ReadCalcTable(uint32_t offset, uint32_t size, CRPCalcTable* out);
    int ReadRegionTable(uint32_t offset, uint32_t size, CRPRegionTable* out);

    // Reads one stored unit into `buffer` (unpackedSize bytes). Plain: the
    // unpacked bytes at the offset. Deflated: storedSize bytes of a zlib
    // stream that must inflate to exactly unpackedSize bytes. 1; 2 for an
    // invalid unit (offset 0, size 0, stored above unpacked), a read outside
    // the file or a stream of any other length; 3 for a null buffer; 4 when
    // the scratch buffer cannot grow.
    int ReadUnit(int deflated, uint32_t offset, uint32_t storedSize, uint32_t unpackedSize, unsigned char* buffer);

    // Decode an unpacked unit (converting from the file's order when the
    // flag is set) and check every index it stores.
    static int FixCalcUnit(int flag, const unsigned char* unit, uint32_t size, uint32_t idBase, CRPCalcUnit* out);
    static int FixRegionUnit(int flag, const unsigned char* unit, uint32_t size, CRPRegionUnit* out);

    // Calc or region unit `region` of `level`, read and decoded: what the
    // route database does on a cache miss. 2 for a damaged or missing unit,
    // 3 for a level or region out of range, 4 when memory is out.
    int LoadCalcUnit(const _RPDB_HeaderBlock_t& header, uint32_t level, const CRPCalcTable& table, uint32_t region,
                     CRPCalcUnit* out);
    int LoadRegionUnit(const _RPDB_HeaderBlock_t& header, uint32_t level, const CRPRegionTable& table,
                       uint32_t region, CRPRegionUnit* out);

    // Name block at header offset 76 and area table at header offset 80.
    int GetNameBlockSize(uint32_t* size);
    int ReadNameBlock(uint32_t offset, uint32_t size, CRPNameBlock* out);
    int GetAreaTableSize(uint32_t* size);
    int ReadAreaTable(uint32_t offset, uint32_t size, CRPAreaTable* out);

    // Node map at file offset `offset`: entry `number` (1-based), or -1 (all
    // bits) when the map has no such entry. 1; 2 on a read error; 3 for a
    // zero offset or number or a null out-parameter.
    int ReadNodeMapEntry(uint32_t offset, uint32_t number, uint32_t* value);
    // The whole node map at offset in one read: its count word and as many
    // of its entries (entry n at n - 1) as the file holds. 1; 2 when even
    // the count cannot be read; 4 when memory is out.
    int ReadNodeMap(uint32_t offset, uint32_t* count, std::vector<uint32_t>* entries);

private:
    int ReadTableUnit(int deflated, uint32_t sectionOffset, uint32_t offset, uint32_t storedSize, uint32_t unpackedSize,
                      const unsigned char** unit);
    int UnitFailure(int rc, unsigned long before, const char* kind, uint32_t level, uint32_t region) const;
    int ReadBlock(uint64_t offset, uint32_t size, std::vector<unsigned char>* out);
    int ReadHeaderWord(uint32_t at, uint32_t* value);
    int GetBlockSize(uint32_t headerField, uint32_t* size);

    CRPFile file_;
    int flag_ = 0;
    std::vector<unsigned char> scratch_;  // deflated units, grows to the largest
    std::vector<unsigned char> unpacked_;  // units as inflated, grows to the largest
    _tamor_vi::ZlibInflater inflater_;     // one inflate state for all units
};

}  // namespace navi
