#pragma once
// The POI categories ("catalog.dat" in the public search folder), loaded
// whole: ids to names and names, and each "/"-separated part of a compound
// name, to the ids registered under them.
//
// Category ids (u16): bits 11-15 the top category, bits 6-10 the middle
// one, bits 0-5 the leaf. File layout (little-endian): the common header;
// K (u32); K entries of an id (u16), a name length L (u32) and L bytes of
// GBK name (not terminated; names over 127 bytes keep their first 127).
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VMapWordToPtr.h"

namespace navi_engine_search {

constexpr unsigned kCatalogNameMax = 127;

class CatalogReader : public SEBaseDataModule {
public:
    using IdArray = _tamor_vi::CVArray<unsigned short, unsigned short>;

    CatalogReader() = default;
    ~CatalogReader() override;
    CatalogReader(const CatalogReader&) = delete;
    CatalogReader& operator=(const CatalogReader&) = delete;

    // Loads dataFolder followed by "../pub/catalog.dat" (the folder is made
    // when missing). 1 when ready.
    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int IsReady() override { return m_ready; }
    int UnInit() override;
    unsigned int GetMemSize() override;
    int GetVersion(char*, unsigned int) override { return 0; }
    int GetDataVersion(char*, unsigned int) override { return 0; }
    int IsLittleEndian() override { return 1; }
    virtual int GetReserved1() { return 0; }
    virtual int GetReserved2() { return 0; }

    // 1 when the file holds every category it promises; else 0 with the
    // failure recorded naming the file (nothing is kept).
    int Load(const _tamor_vi::CVString& path);

    // The GBK name of a category, null when there is none.
    const char* GetCatalogNameById(unsigned short id);
    // The ids registered under a GBK name (whole, or a "/"-part of one), in
    // file order; null when none.
    const IdArray* GetCatalogIdByName(const char* name);

    unsigned int GetCount() const { return m_count; }
    unsigned short GetIdAt(unsigned int i) const { return i < m_count ? m_entries[i].id : 0; }

private:
    struct Entry {
        unsigned short id;
        char* name;
    };
    int Register(const _tamor_vi::CVString& key, unsigned short id);

    Entry* m_entries = nullptr;
    unsigned int m_count = 0;
    _tamor_vi::CVMapWordToPtr m_byId;
    _tamor_vi::CVMapStringToPtr m_byName;
    int m_ready = 0;
};

}  // namespace navi_engine_search
