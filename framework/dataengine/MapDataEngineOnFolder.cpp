/*
 * Brings up the map data engine from a plain folder and hands out two counted interfaces, the
 * engine and its system configuration. Open works strictly in sequence: check the folder, start
 * the base library, set the service hosts and messaging when online, register the factories, then
 * create and initialise the configuration and after it the engine. Both objects come out of the
 * component registry, so the factories must be registered before either is requested. A step that
 * fails writes its reason and ends Open, and Close undoes whatever had been created by then.
 */
#include "framework/dataengine/MapDataEngineOnFolder.h"

#include <filesystem>
#include <system_error>

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/dataengine/QVDEQuery.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/storage/VDataStorage.h"
#include "framework/sysconfig/VSysConfig.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

namespace {

// The byte length is passed explicitly, taken from the UTF-8 string rather than from a count of
// characters.
_tamor_vi::CVString Wide(const std::string& s) {
    _tamor_vi::CVString out;
    _tamor_vi::CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.c_str()),
                                     static_cast<int>(s.size()));
    return out;
}

std::string LastFailure() {
    const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
    // A failure record whose message is empty still yields readable text, so the callers can
    // append the result without a test.
    return f.message[0] ? std::string(f.message) : std::string("reason unknown");
}

// The process's registry entries the engine and its packages use; the
// client pool only for a view that goes online.
void RegisterViewFactories(bool online) {
    using _tamor_vi::CVString;
    // Starts from an empty registry, so a call to Open also drops the factories that other code in
    // the process had registered.
    CVComponentRegistry::UnregisterAll();
    if (online) CVComponentRegistry::Register(CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
    CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    CVComponentRegistry::Register(CVString(kSysConfigName), CreateSysConfigInstance);
    CVComponentRegistry::Register(CVString(kMapDataEngineName), CreateMapDataEngineInstance);
}

}  // namespace

MapDataEngineOnFolder::~MapDataEngineOnFolder() { Close(); }

void MapDataEngineOnFolder::Close() {
    // The engine goes before the configuration, the reverse of their creation. Clearing each
    // pointer lets Close run twice, as it does when a failed Open is followed by the destructor.
    if (engine) engine->Release();
    engine = nullptr;
    if (config) config->Release();
    config = nullptr;
}

// why must point to a string, since each failure path writes through it without a test.
bool MapDataEngineOnFolder::Open(const std::string& dir, int width, int height, const std::string& onlineHost,
                                 std::string* why, const std::string& naviRoot, int itsTmpMax) {
    std::error_code ec;
    // The error_code overloads turn a file system error into a plain false, so an unreadable
    // folder is reported like a missing one instead of throwing.
    if (!std::filesystem::is_directory(dir + "/cfg", ec) || !std::filesystem::is_directory(dir + "/vmp", ec)) {
        *why = dir + ": no map data folder (tamor-navi mapdata gen writes one)";
        return false;
    }
    if (!_tamor_vi::VOSInit()) {
        *why = "the base library did not start";
        return false;
    }
    _tamor_vi::CVCMMap::LoadCodePageTables();
    for (const char* sub : {"tmp", "import"}) std::filesystem::create_directories(dir + "/" + sub, ec);
    // For a dir of "maps/./a" base becomes "maps/a/", and root("cfg") then gives "maps/a/cfg/".
    // The roots are passed on with their closing slash.
    const std::string base = std::filesystem::path(dir).lexically_normal().string() + "/";
    auto root = [&](const char* sub) { return Wide(base + sub + "/"); };

    if (!onlineHost.empty()) {
        for (int service = 0; service < CQVDBUrl::kHostCount; ++service) CQVDBUrl::SetHost(service, Wide(onlineHost));
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVHttpClient::StartSocketManager();
    }
    RegisterViewFactories(!onlineHost.empty());
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(_tamor_vi::CVString(kSysConfigName), _tamor_vi::CVString(kSysConfigClassId),
                                            &out) == VCOM_OK)
        config = static_cast<IVSysConfigInterface*>(out);
    if (!config || !config->Init(root("tmp"), Wide("sysconfig"), Wide("fifo"), 16, 20480, -1, {})) {
        *why = base + "tmp/: the system configuration does not open: " + LastFailure();
        Close();
        return false;
    }
    out = nullptr;
    if (CVComponentRegistry::CreateInstance(_tamor_vi::CVString(kMapDataEngineName),
                                            _tamor_vi::CVString(kMapDataEngineClassId), &out) == VCOM_OK)
        engine = static_cast<IVMapDataengineInterface*>(out);
    const _tamor_vi::CVSize viewSize(width, height);
    const _tamor_vi::CVString navi = naviRoot.empty() ? _tamor_vi::CVString() : Wide(naviRoot);
    // The empty argument is tmpPast, which the engine accepts empty, unlike the four folder roots.
    // The closing numbers are density mode 2 and the store limits for vector map, satellite,
    // traffic and street roads. A width or height below 1 is refused here, not earlier.
    if (!engine || !engine->Init(root("cfg"), root("vmp"), root("tmp"), {}, root("import"), navi, &viewSize, 2,
                                 kMapTmpMax, 0, itsTmpMax, 0)) {
        *why = dir + ": the map data engine does not start: " + LastFailure();
        Close();
        return false;
    }
    return true;
}

}  // namespace _tamor_framework
