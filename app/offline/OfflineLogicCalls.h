#pragma once
// The logic-layer calls the offline-data module makes, gathered in one
// table so that tests can put a scripted engine in their place. This
// library does not link the logic layer: the table going to the
// application manager's handles and the data manager's NL_ functions is
// tamor_app_offlinelogic's (app/offlinelogic/DefaultOfflineLogicCalls.h),
// which the application puts in place when its process starts.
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

// The calls in use: the table put in place, or the detached one.
const OfflineLogicCalls& offlineLogicCalls();
// Puts a table in place; nullptr goes back to the detached table.
void setOfflineLogicCalls(const OfflineLogicCalls* calls);
// The answers of a process without the logic layer's data manager and map:
// no handles, and every call fails as the NL_ functions do on a null
// handle. Tests start their fakes from it.
const OfflineLogicCalls& detachedOfflineLogicCalls();
