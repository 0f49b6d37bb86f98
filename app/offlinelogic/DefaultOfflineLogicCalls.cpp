/*
 * Fills the offline module's call table with the logic layer's functions. The two handle getters
 * ask the application manager on every call and give null while there is none.
 */
#include "app/offlinelogic/DefaultOfflineLogicCalls.h"

#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_datamanager.h"
#include "logic/src/navi_logic_map_if.h"

namespace {

void* appDataManager() {
    CAppMan* app = CAppMan::GetInstance();
    return app ? app->GetDataManagerHandle() : nullptr;
}

void* appMap() {
    CAppMan* app = CAppMan::GetInstance();
    return app ? app->GetMapHandle() : nullptr;
}

// Entries match the table's fields by position, so their order must follow the declaration of
// OfflineLogicCalls.
const OfflineLogicCalls kDefault = {
    appDataManager,
    appMap,
    navi::NL_DataManager_GetDataItemTable,
    navi::NL_DataManager_DownLoadDataRequest,
    navi::NL_DataManager_DownLoadData,
    navi::NL_DataManager_PauseDataDownLoad,
    navi::NL_DataManager_RemoveData,
    navi::NL_DataManager_UpdateData,
    navi::NL_DataManager_RenameProvinceData,
    navi::NL_DataManager_CheckProvinceFolderStatus,
    navi::NL_Map_ImportVmpMapRecord,
};

}  // namespace

const OfflineLogicCalls& defaultOfflineLogicCalls() { return kDefault; }
