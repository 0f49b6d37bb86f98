#pragma once
// The favourites store: the user's favourite places in one SQLite database,
// "favpoi.sdb" in the root folder given at creation (the Documents folder).
// CNaviEngineFavorite forwards every operation to CNaviEnginePoiDBManager,
// which owns the connection. Each operation runs in a transaction of its
// own; every value reaches SQL through a bound parameter.
//
// Results: 1 success, 2 failure (no database, a statement that did not
// complete, not found where stated), 3 invalid argument, 5 no such id.
#include <cstdint>
#include <string>

#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {
class CVDatabase;
class CVResultSet;
}  // namespace _tamor_vi

namespace navi_engine_favorite {

enum {
    NE_Ret_Favorite_Success = 1,
    NE_Ret_Favorite_Fail = 2,
    NE_Ret_Favorite_InvalidParam = 3,
    NE_Ret_Favorite_NoSuchId = 5,
};
// The result in words, for commands and logs.
const char* FavoriteResultText(int result);

// Kinds: 1 and 2 are stored; 3 asks for both.
enum { NE_Favorite_KindAll = 3 };

struct _NE_Favorite_Pos_t {
    uint32_t unLongitude;
    uint32_t unLatitude;
};

struct _NE_Favorite_POIItem_t {
    uint32_t id;
    int32_t type;
    _NE_Favorite_Pos_t position;
    unsigned short name[32];
    unsigned short alias[32];
    unsigned short description[64];
    unsigned short address[128];
    unsigned short telephones[64];
};
static_assert(sizeof(_NE_Favorite_POIItem_t) == 656, "the favourite record is 656 bytes");

// What Create is given: a text the store keeps but does not use, and the
// root folder of the database.
struct _NE_Favorite_InitParam_t {
    char szConfig[64];
    unsigned short szRootPath[256];
};

// The pinyin initials of a name: one upper-case letter per GB2312 character
// whose code lies in a letter's range, nothing for other characters.
std::string FavoriteInitials(const unsigned short* name);

class CNaviEnginePoiDBManager;

class CNaviEngineFavoriteIF {
public:
    // The store, with its database opened (or, when that failed, a store
    // whose every operation answers 2); null when memory is out.
    static CNaviEngineFavoriteIF* Create(const _NE_Favorite_InitParam_t* config);
    static void Release(CNaviEngineFavoriteIF* store);

    virtual int AddItem(const _NE_Favorite_POIItem_t* item) = 0;
    virtual int DeleteItem(unsigned id) = 0;
    // Only the kind and the four texts change: name and position identify
    // the place and must be the stored ones (else 3).
    virtual int UpdateItem(const _NE_Favorite_POIItem_t* item) = 0;
    virtual int GetItemByName(const unsigned short* name, _NE_Favorite_POIItem_t* item) = 0;
    virtual int GetItemCount(int kind, int* count) = 0;
    // The index-th item of a kind in the order of the names' initials.
    virtual int GetItemByIndex(int kind, unsigned index, _NE_Favorite_POIItem_t* item) = 0;
    virtual int GetItemById(unsigned id, _NE_Favorite_POIItem_t* item) = 0;
    // *count: in the capacity of items, out the number written.
    virtual int GetAllItem(int kind, _NE_Favorite_POIItem_t* items, unsigned* count) = 0;
    // By name and position; *id is the item's id, or -1.
    virtual int IsItemExist(const _NE_Favorite_POIItem_t* item, int* id) = 0;

    virtual ~CNaviEngineFavoriteIF() = default;
};

class CNaviEngineFavorite : public CNaviEngineFavoriteIF {
public:
    CNaviEngineFavorite() = default;
    ~CNaviEngineFavorite() override;
    CNaviEngineFavorite(const CNaviEngineFavorite&) = delete;
    CNaviEngineFavorite& operator=(const CNaviEngineFavorite&) = delete;

    // 1 when the database is open, else 2.
    int Init(const _NE_Favorite_InitParam_t* config);

    int AddItem(const _NE_Favorite_POIItem_t* item) override;
    int DeleteItem(unsigned id) override;
    int UpdateItem(const _NE_Favorite_POIItem_t* item) override;
    int GetItemByName(const unsigned short* name, _NE_Favorite_POIItem_t* item) override;
    int GetItemCount(int kind, int* count) override;
    int GetItemByIndex(int kind, unsigned index, _NE_Favorite_POIItem_t* item) override;
    int GetItemById(unsigned id, _NE_Favorite_POIItem_t* item) override;
    int GetAllItem(int kind, _NE_Favorite_POIItem_t* items, unsigned* count) override;
    int IsItemExist(const _NE_Favorite_POIItem_t* item, int* id) override;

private:
    CNaviEnginePoiDBManager* m_dbManager = nullptr;
    _tamor_vi::CVString m_config;
    _tamor_vi::CVString m_rootPath;
};

class CNaviEnginePoiDBManager {
public:
    CNaviEnginePoiDBManager();
    virtual ~CNaviEnginePoiDBManager();
    CNaviEnginePoiDBManager(const CNaviEnginePoiDBManager&) = delete;
    CNaviEnginePoiDBManager& operator=(const CNaviEnginePoiDBManager&) = delete;

    // Opens (creating when needed) root + name + ".sdb" and its table; 1, or
    // 2 with no connection kept.
    int OpenDatabase(const _tamor_vi::CVString& root, const _tamor_vi::CVString& name);
    void CloseDatabase();
    bool IsOpen() const { return m_database != nullptr; }
    const _tamor_vi::CVString& Path() const { return m_path; }

    int AddItem(const _NE_Favorite_POIItem_t* item);
    int DeleteItem(unsigned id);
    int UpdateItem(const _NE_Favorite_POIItem_t* item);
    int GetItemByName(const unsigned short* name, _NE_Favorite_POIItem_t* item);
    int GetItemCount(int kind, int* count);
    int GetItemByIndex(int kind, unsigned index, _NE_Favorite_POIItem_t* item);
    int GetItemById(unsigned id, _NE_Favorite_POIItem_t* item);
    int GetAllItem(int kind, _NE_Favorite_POIItem_t* items, unsigned* count);
    int IsItemExist(const _NE_Favorite_POIItem_t* item, int* id);

private:
    static void ReadRow(_tamor_vi::CVResultSet& rs, _NE_Favorite_POIItem_t* item);
    // Rows of the table, of one kind unless kind is 3.
    int CountRows(int kind, int* count);
    void Commit();

    _tamor_vi::CVString m_tableName;
    _tamor_vi::CVString m_path;
    _tamor_vi::CVString m_reserved;
    _tamor_vi::CVDatabase* m_database = nullptr;
};

}  // namespace navi_engine_favorite
