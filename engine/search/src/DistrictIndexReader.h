#pragma once
// The country-wide district tree ("district.dat" in the public search
// folder): the top district (id 1), the provinces (level 2), their cities
// (level 3) and the levels below. Only the 13-byte index and a map from name
// hash to index entries stay in memory; district records (centre, name,
// children) are read from the file on demand, one at a time.
//
// File layout (little-endian): the common header; N (u32); the index
// offset (u32); 12 bytes not read. The index: N entries of 13 bytes sorted
// by id: level (u8), id, parent id, low 16 bits of the name's Hash131 (u16
// each), a byte not read, a packed u32 (bits 8-17 the province, bits 18-31
// the low 14 bits of the record offset), the high 8 bits of the record
// offset (u8). A record: its total size (u16, at most 1024), centre x and y
// (i32), name length L (u8, at most 63), child count k (u8), the child
// list's offset counted from byte 13 (u8), the GBK name, k u16 child ids.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapWordToPtr.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

// A district as the tree's questions answer it. Without record data only
// id, parent and level are filled and the rest is zero.
struct DistrictInfo {
    uint16_t id;
    uint16_t parentId;
    uint8_t level;
    uint8_t childCount;
    int32_t x;  // centre
    int32_t y;
    char name[64];  // GBK, zero-terminated
};

constexpr unsigned kDistrictIndexEntrySize = 13;
constexpr unsigned kDistrictFileHeaderSize = 88;  // common header, N, index offset, 12 bytes
constexpr unsigned kDistrictRecordMax = 1024;
// A record's fixed part: size, centre, name length, child count, child-list offset.
constexpr unsigned kDistrictRecordFixed = 13;
constexpr unsigned kDistrictNameMax = 63;

class DistrictIndexReader : public SEBaseDataModule {
public:
    DistrictIndexReader() = default;
    ~DistrictIndexReader() override;
    DistrictIndexReader(const DistrictIndexReader&) = delete;
    DistrictIndexReader& operator=(const DistrictIndexReader&) = delete;

    // Makes sure dataFolder exists, then loads dataFolder followed by
    // "../pub/district.dat". 1 when ready (at once when already ready).
    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int IsReady() override { return m_ready; }
    int UnInit() override;
    unsigned int GetMemSize() override;
    int GetVersion(char*, unsigned int) override { return 0; }
    int GetDataVersion(char*, unsigned int) override { return 0; }
    int IsLittleEndian() override { return 0; }
    virtual int GetReserved1() { return 0; }
    virtual int GetReserved2() { return 0; }

    // Loads the district file at path (Init's second step). 1 when ready.
    int Load(const _tamor_vi::CVString& path);

    // Number of districts in the index (0 when not ready).
    unsigned int GetCount() const { return m_ready ? m_count : 0; }
    // The id of index entry i (in ascending id order), 0 outside.
    uint16_t GetIdAt(unsigned int i) const;

    int GetDistrictInfo(unsigned short id, DistrictInfo* out, int withData);
    int GetTopDistrictInfo(DistrictInfo* out, int withData) { return GetDistrictInfo(1, out, withData); }
    int GetChildren(unsigned short id, _tamor_vi::CVArray<DistrictInfo, DistrictInfo&>& out, int withData);
    // A district named `name` (GBK) in the province of contextId: 1 and its
    // full record, or 0.
    int FindByName(unsigned short contextId, const char* name, DistrictInfo* out);
    // Every district of that name in the province (two cities may each hold
    // a county of one name), in index order, at most max: their number.
    int FindAllByName(unsigned short contextId, const char* name, DistrictInfo* out, int max);
    // The level-2 ancestor (the province; a province itself).
    unsigned short GetProvinceId(unsigned short id);
    // The level-3 ancestor (the city; a city itself).
    unsigned short GetCityId(unsigned short id);
    // 1 when ancestor is reached walking up from id through districts of
    // level 2 or deeper.
    int IsUnder(unsigned short ancestor, unsigned short id);
    // The names of the district and its ancestors down to level 3, outermost
    // first, without separators (GBK, zero-terminated within max bytes). 0
    // when there is no such name (a province) or it does not fit.
    int GetPathName(unsigned short id, char* out, int max);

private:
    struct Entry {
        uint8_t level;
        uint16_t id;
        uint16_t parent;
        uint16_t nameHash;
        uint16_t province;  // 10 bits
        uint32_t recordOffset;
    };
    Entry EntryAt(unsigned int i) const;
    // Index position of id, -1 when absent.
    int Find(unsigned short id) const;
    // The record at offset into out (the name and child list within the
    // record); 0 when it cannot be read or does not hold together.
    int ReadRecord(const Entry& e, DistrictInfo* out, unsigned char* record, unsigned* recordSize);
    // GetPathName from the file.
    int ReadPathName(unsigned short id, char* out, int max);
    int BuildHashMap();
    void FreeHashMap();
    // Parent step of the walks: the district's id, level and parent, 0 when
    // it is unknown.
    int Step(unsigned short id, uint8_t* level, unsigned short* parent) const;
    unsigned short WalkUp(unsigned short id, int level);

    _tamor_vi::CVFile m_file;
    uint32_t m_count = 0;
    SEBlock<unsigned char> m_index;      // 13 bytes per district
    _tamor_vi::CVMapWordToPtr m_byName;  // name hash -> CVArray of index positions
    int m_ready = 0;
    // Path names already read, by district: every record read of a search
    // result asks for its district's, each a walk of file reads. The
    // searches of the engines sharing this reader may run at once.
    struct PathName {
        bool has;  // false: the district has none
        std::string name;
    };
    std::mutex m_pathLock;
    std::unordered_map<unsigned short, PathName> m_paths;
};

}  // namespace navi_engine_search
