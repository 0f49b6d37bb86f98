// The voice command control's default services: the application manager's
// handles and the logic layer, the map location manager and the shared
// recognition manager.
#include <sys/stat.h>

#include <string>

#include "app/location/QMapLocationManager.h"
#include "app/offline/DownloadManager.h"
#include "app/voice/ASRControlManager.h"
#include "app/voice/QVoiceRegManager.h"
#include "engine/guidance/util/CoordTransform.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_datamanager.h"
#include "logic/src/navi_logic_search_if.h"
#include "platform/device/Device.h"

namespace {

bool GeneratedCityModels(int provinceId, int cityId) {
    const std::string stem = tamor_platform::Device::DocumentsDirectory() + "navi/" + std::to_string(provinceId) + "/" +
                             std::to_string(cityId);
    for (const char* ext : {".c_a", ".c_b", ".c_c"}) {
        struct stat st {};
        // One missing file is enough for a no, and a folder of the same name does not count as a
        // file.
        if (::stat((stem + ext).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    }
    return true;
}

}  // namespace

// The entries capture nothing and fetch their singleton at each call, so filling the table touches
// none of the services and the table can be copied freely.
ASRControlCalls defaultASRControlCalls() {
    ASRControlCalls calls;
    calls.checkCityDownload = [](int provinceId, int cityId) {
        CAppMan* app = CAppMan::GetInstance();
        // Without an application manager the engine is still asked, with a null handle.
        void* handle = app ? app->GetDataManagerHandle() : nullptr;
        // Any answer but 0 counts as downloaded; only on 0 are the generated files looked at.
        if (navi::NL_DataManager_CheckCityDownload(handle, provinceId, cityId) != 0) return true;
        // Generated data counts as downloaded as the offline pages count it:
        // a generated province with the city's models in its folder.
        return generatedProvinces().count(provinceId) && GeneratedCityModels(provinceId, cityId);
    };
    calls.coordTransform = navi::NE_CoordTransform;
    calls.getDistrictByPoint = [](const _NE_Search_Point_t* point, _NE_Search_DistrictInfo_t* out) {
        CAppMan* app = CAppMan::GetInstance();
        return navi::NL_Search_GetDistrictByPoint(app ? app->GetSearchHandle() : nullptr, point, out);
    };
    calls.lastLocation = [] { return QMapLocationManager::getInstance()->lastLocation(); };
    calls.voiceRegStatus = [] { return QVoiceRegManager::getInstance()->voiceRegStatus(); };
    calls.start = [] { return QVoiceRegManager::getInstance()->start(); };
    calls.stop = [] { return QVoiceRegManager::getInstance()->stop(); };
    calls.setNetID = [](int netId) { QVoiceRegManager::getInstance()->setNetID(netId); };
    calls.setCityByCityId = [](int cityId) { return QVoiceRegManager::getInstance()->setCityByCityId(cityId); };
    calls.initialVoiceRec = [](int cityId) {
        QVoiceRegManager* manager = QVoiceRegManager::getInstance();
        manager->initialVoiceRec(cityId);
        // The answer is the manager's own state after the call, since the lambda takes no result
        // from initialVoiceRec itself.
        return manager->isInitailSuccessful();
    };
    calls.isInitailSuccessful = [] { return QVoiceRegManager::getInstance()->isInitailSuccessful(); };
    calls.speak = [](const std::string& text) {
        QVoiceRegManager::getInstance()->addSpeakSoundInvocationOperation(text);
    };
    return calls;
}
