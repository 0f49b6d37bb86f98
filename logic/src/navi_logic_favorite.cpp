/*
 * Wraps one favourites store in a heap-allocated control whose address serves as the opaque
 * handle. Creating a handle builds the control and its store together, the item calls reach the
 * store through the handle and fold its answer into 0 or 1, and releasing the handle destroys
 * both. Nothing may use the handle after that.
 */
#include "logic/src/navi_logic_favorite.h"

#include <cstring>

#include "vi/vos/vsi/VMem.h"

namespace navi {

using navi_engine_favorite::CNaviEngineFavoriteIF;

CNLFavoriteControl::~CNLFavoriteControl() { Uninit(); }

int CNLFavoriteControl::Init(const _NL_SubSys_InitParam_t* param) {
    // A second Init is refused, because replacing m_store would leak the store already held.
    if (m_store || !param) return NL_Ret_Fail;
    navi_engine_favorite::_NE_Favorite_InitParam_t config;
    std::memset(&config, 0, sizeof config);
    // The byte count comes from the destination, so szDataPath must be at least as large as
    // szRootPath. The next line forces a terminator in case the path fills the array.
    std::memcpy(config.szRootPath, param->szDataPath, sizeof config.szRootPath);
    config.szRootPath[NL_DataPathUnits - 1] = 0;
    m_store = CNaviEngineFavoriteIF::Create(&config);
    return m_store ? NL_Ret_Success : NL_Ret_Fail;
}

void CNLFavoriteControl::Uninit() {
    if (!m_store) return;
    CNaviEngineFavoriteIF::Release(m_store);
    // Clearing the pointer lets the destructor run Uninit again without a second release.
    m_store = nullptr;
}

int NL_Favorite_Create(const _NL_SubSys_InitParam_t* param, void** handle) {
    if (!handle) return NL_Ret_InvalidParam;
    CNLFavoriteControl* control = VNew(CNLFavoriteControl, 1);
    if (!control) return NL_Ret_Fail;
    // A null param fails inside Init, so it gives 1 and not -1, and *handle stays untouched.
    if (control->Init(param) != NL_Ret_Success) {
        VDelete(control);
        return NL_Ret_Fail;
    }
    *handle = control;
    return NL_Ret_Success;
}

int NL_Favorite_Release(void* handle) {
    if (!handle) return NL_Ret_Fail;
    VDelete(static_cast<CNLFavoriteControl*>(handle));
    return NL_Ret_Success;
}

namespace {

CNaviEngineFavoriteIF* StoreOf(void* handle) {
    return handle ? static_cast<CNLFavoriteControl*>(handle)->Store() : nullptr;
}

int Forwarded(int storeResult) {
    return storeResult == navi_engine_favorite::NE_Ret_Favorite_Success ? NL_Ret_Success : NL_Ret_Fail;
}

}  // namespace

int NL_Favorite_AddItem(void* handle, const navi_engine_favorite::_NE_Favorite_POIItem_t* item) {
    CNaviEngineFavoriteIF* s = StoreOf(handle);
    return s ? Forwarded(s->AddItem(item)) : NL_Ret_Fail;
}

int NL_Favorite_DeleteItem(void* handle, unsigned id) {
    CNaviEngineFavoriteIF* s = StoreOf(handle);
    return s ? Forwarded(s->DeleteItem(id)) : NL_Ret_Fail;
}

int NL_Favorite_UpdateItem(void* handle, const navi_engine_favorite::_NE_Favorite_POIItem_t* item) {
    CNaviEngineFavoriteIF* s = StoreOf(handle);
    return s ? Forwarded(s->UpdateItem(item)) : NL_Ret_Fail;
}

int NL_Favorite_GetItemCount(void* handle, int kind, int* count) {
    CNaviEngineFavoriteIF* s = StoreOf(handle);
    return s ? Forwarded(s->GetItemCount(kind, count)) : NL_Ret_Fail;
}

int NL_Favorite_GetAllItem(void* handle, int kind, navi_engine_favorite::_NE_Favorite_POIItem_t* items,
                           unsigned* count) {
    CNaviEngineFavoriteIF* s = StoreOf(handle);
    return s ? Forwarded(s->GetAllItem(kind, items, count)) : NL_Ret_Fail;
}

}  // namespace navi
