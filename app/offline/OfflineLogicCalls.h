#pragma once
// The logic-layer calls the offline-data module makes, gathered in one
// table so that tests can put a scripted engine in their place. The
// default table goes to the application manager's handles and the
// data manager's NL_ functions.
#include "engine/userdata/data_manager/src/navi_engine_data_manager_def.h"

struct OfflineLogicCalls {
    void* (*getDataManagerHandle)();
    void* (*getMapHandle)();
    int (*getDataItemTable)(void* handle, unsigned kind, navi_engine_data_manager::_NE_DM_DataItem_t items[],
                            unsigned* count);
    int (*downLoadDataRequest)(void* handle, unsigned id);
    int (*downLoadData)(void* handle, unsigned id);
    int (*pauseDataDownLoad)(void* handle, int id);
    int (*removeData)(void* handle, unsigned id);
    int (*updateData)(void* handle, unsigned id);
    int (*renameProvinceData)(void* handle, int id);
    int (*checkProvinceFolderStatus)(void* handle, int id);
    int (*importVmpMapRecord)(void* mapHandle);
};

// The calls in use (the default table unless a test set another).
const OfflineLogicCalls& offlineLogicCalls();
// Puts a table in place; nullptr restores the default.
void setOfflineLogicCalls(const OfflineLogicCalls* calls);
// The table going to the application manager and the NL_ functions.
const OfflineLogicCalls& defaultOfflineLogicCalls();
