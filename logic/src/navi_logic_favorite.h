#pragma once
// The favourites family of the flat API over the favourites store. Results:
// 0 when the store answered success; 1 for a null handle, a control without
// store, or any other answer of the store.
#include "engine/userdata/favorite/navi_engine_favorite.h"
#include "logic/src/navi_logic_def.h"

namespace navi {

class CNLFavoriteControl {
public:
    CNLFavoriteControl() = default;
    virtual ~CNLFavoriteControl();
    CNLFavoriteControl(const CNLFavoriteControl&) = delete;
    CNLFavoriteControl& operator=(const CNLFavoriteControl&) = delete;

    // 0 when a store was created; 1 otherwise (also when one exists).
    int Init(const _NL_SubSys_InitParam_t* param);
    void Uninit();
    navi_engine_favorite::CNaviEngineFavoriteIF* Store() { return m_store; }

private:
    navi_engine_favorite::CNaviEngineFavoriteIF* m_store = nullptr;
};

// 0 and *handle set; 1 failure; -1 for a null out pointer.
int NL_Favorite_Create(const _NL_SubSys_InitParam_t* param, void** handle);
int NL_Favorite_Release(void* handle);
int NL_Favorite_AddItem(void* handle, const navi_engine_favorite::_NE_Favorite_POIItem_t* item);
int NL_Favorite_DeleteItem(void* handle, unsigned id);
int NL_Favorite_UpdateItem(void* handle, const navi_engine_favorite::_NE_Favorite_POIItem_t* item);
int NL_Favorite_GetItemCount(void* handle, int kind, int* count);
int NL_Favorite_GetAllItem(void* handle, int kind, navi_engine_favorite::_NE_Favorite_POIItem_t* items,
                           unsigned* count);

}  // namespace navi
