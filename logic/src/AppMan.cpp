/*
 * Starts and holds the navigation engine, and connects it to the application's notifications,
 * resource files and location source. Init prepares the base library and component factories, then
 * CreateEngine fills the start-up record, creates the manager and fetches its handles, and
 * RegisterMessages subscribes the object so that engine messages reach Update. That record lives
 * on in m_init and is passed again to each search switch and guidance rebuild. The location
 * callback is static, so its state sits in file-level atomics rather than in the object. Pack
 * installation works on files alone and needs no engine.
 */
#include "logic/src/AppMan.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/guidance/util/CoordTransform.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/mapcontrol/MapView.h"
#include "framework/storage/VDataStorage.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/ui/NotificationCenter.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VPathLength.h"
#include "vi/vos/vsi/VSysInfo.h"

namespace fs = std::filesystem;

using _tamor_vi::CVBundle;
using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace {

constexpr char kNeedRestartEngine[] = "q_navi_config_need_restart_engine";
// UpdateResPack writes this number after a whole install and returns early for versions above 510,
// so 511 is the first value that skips the copy.
constexpr int kInstalledPackVersion = 511;

// Guards g_shell, whose two function pointers must be read and replaced as a pair.
std::mutex g_shellMutex;
CAppMan::ShellEntries g_shell;
std::atomic<CAppMan::LastLocationFn> g_lastLocation{nullptr};

// The provider's module state: the last point handed out (1e10: none yet)
// and the refresh flag of the base map page.
std::atomic<double> g_lastLongitude{1e10};
// The start value 1e10 lies outside the range ValidCoordinate accepts, so the first valid fix can
// never equal it and is handed out.
std::atomic<double> g_lastLatitude{1e10};
std::atomic<int> g_refresh{0};

// Returns a copy, so the lock is released before the caller runs an entry; an entry that itself
// calls SetShellEntries does not deadlock.
CAppMan::ShellEntries Shell() {
    std::lock_guard<std::mutex> l(g_shellMutex);
    return g_shell;
}

std::string AppUtf8(const CVString& s) { return navi_engine_data_manager::PathUtf8(s); }

CVString FromUtf8(const std::string& s) {
    CVString out;
    _tamor_vi::CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    return out;
}

// The result ends in a slash, so callers append relative names such as "cfg/" directly.
std::string DocumentsPath() {
    CVString path;
    _tamor_vi::CVSysInfo::GetDocumentPath(path);
    return _tamor_vi::VEnsureTrailingSlash(AppUtf8(path));
}

std::string AppPackagePath() {
    CVString path;
    _tamor_vi::CVSysInfo::GetAppPath(path);
    return _tamor_vi::VEnsureTrailingSlash(AppUtf8(path));
}

// Same rule as the location framework's coordinate test.
bool ValidCoordinate(double longitude, double latitude) {
    // The limits themselves are accepted: longitude 180 with latitude -90 passes, longitude 180.5
    // does not.
    return std::isfinite(longitude) && std::isfinite(latitude) && latitude >= -90 && latitude <= 90 &&
           longitude >= -180 && longitude <= 180;
}

}  // namespace

CAppMan* CAppMan::GetInstance() {
    // Made on the first call and never destroyed: the engine lives until the
    // process ends.
    static CAppMan* instance = new CAppMan();
    return instance;
}

// RegisterMessages hands the bus a bare this pointer, so it has to be taken back before the object
// goes. The singleton is never destroyed; this serves instances made separately.
CAppMan::~CAppMan() { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }

void CAppMan::SetShellEntries(const ShellEntries& entries) {
    std::lock_guard<std::mutex> l(g_shellMutex);
    g_shell = entries;
}

void CAppMan::SetLastLocationProvider(LastLocationFn provider) { g_lastLocation.store(provider); }

// The flag stays set until GetLocationLayerData next gets a valid fix, which clears it; a call
// without a fix leaves it pending.
void CAppMan::SetLocationRefresh() { g_refresh.store(1); }

// ---- engine start -------------------------------------------------------------

int CAppMan::Init() {
    _tamor_vi::VOSInit();
    // The engine's HTTP requests (data manager, online search, map tiles)
    // run on the socket manager's thread.
    _tamor_vi::CVHttpClient::StartSocketManager();
    // Clears earlier registrations first, so a repeated Init starts from the same two components.
    // Both are registered before CreateEngine runs.
    _tamor_framework::CVComponentRegistry::UnregisterAll();
    _tamor_framework::CVComponentRegistry::Register(CVString(_tamor_framework::kDataStorageSqliteName),
                                                    &_tamor_framework::CreateDataStorageInstance);
    _tamor_framework::CVComponentRegistry::Register(CVString(_tamor_framework::kHttpClientPoolName),
                                                    &_tamor_framework::CreateHttpClientPoolInstance);
    // The result is dropped: a failed creation shows as a null GetManager, not in Init's return
    // value.
    CreateEngine();
    RegisterMessages();
    return 1;
}

int CAppMan::FillInitParam() {
    // The zeroing does real work: it terminates the strings copied below without a terminator, and
    // it sets nSearchMode to 0, the mode CreateEngine asks for.
    std::memset(&m_init, 0, sizeof m_init);
    const CVString docs = FromUtf8(DocumentsPath());
    // A length equal to the array size is refused too, because one zero unit must remain as the
    // terminator: with 256 units, 255 fit and 256 do not.
    if (docs.GetLength() >= navi::NL_DataPathUnits) {
        std::string shown = DocumentsPath();  // named as given, without the slash it gets
        if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        CVLog::Log(CVLog::kError, "CAppMan: %s\n",
                   _tamor_vi::VPathTooLongText(shown, navi::NL_DataPathUnits - 1).c_str());
        return 0;
    }
    std::memcpy(m_init.szDataPath, docs.GetBuffer(),
                sizeof(unsigned short) * static_cast<std::size_t>(docs.GetLength()));
    // Each data name is its own index in decimal, widened digit by digit to 16-bit units: index 0
    // gives "0", index 1 gives "1".
    for (int i = 0; i < navi::NL_DataNameCount; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", i);
        for (int k = 0; text[k]; ++k) m_init.szDataName[i][k] = static_cast<unsigned short>(text[k]);
    }
    return 1;
}

int CAppMan::CreateEngine() {
    if (!FillInitParam()) {
        m_manager = nullptr;
        return 0;
    }
    int32_t version[3] = {0, 0, 0};
    navi::_NL_Manager_t* manager = nullptr;
    // Zero means success here and in the other NL_Manager calls whose result is tested, the
    // reverse of this class's own 1 for success.
    if (navi::NL_Manager_Create(&m_init, &CAppMan::GetLocationLayerData, &manager, version) != 0) {
        navi::NL_Manager_Release(manager);
        m_manager = nullptr;
        return 0;
    }
    // Must be stored before the next two calls, which both work through m_manager.
    m_manager = manager;
    FetchSubSystemHandles();
    // Returns at once when the fetch above already found a search handle, since the mode is still
    // 0; otherwise it makes a real switch, with the fallback to online.
    SwitchSearchMode(0);
    if (auto store = Shell().storeCommonSetting) store(kNeedRestartEngine, "0");
    return 1;
}

void CAppMan::ReleaseEngine() {
    if (m_manager) navi::NL_Manager_Release(m_manager);
    m_manager = nullptr;
    // FetchSubSystemHandles skips slots that are not null, so handles left here would survive into
    // the next engine.
    m_map = m_guidance = m_dataManager = m_favorite = m_search = nullptr;
}

// Can be called repeatedly: handles already present are kept, and one that cannot be fetched stays
// null for a later call to try again. The answer 1 therefore means only that a manager was there.
int CAppMan::FetchSubSystemHandles() {
    if (!m_manager) return 0;
    struct Slot {
        int type;
        std::atomic<void*>* member;
    } slots[] = {{navi::NL_SubSys_Map, &m_map},
                 {navi::NL_SubSys_Guidance, &m_guidance},
                 {navi::NL_SubSys_DataManager, &m_dataManager},
                 {navi::NL_SubSys_Favorite, &m_favorite}};
    for (const Slot& s : slots) {
        if (*s.member) continue;
        void* h = nullptr;
        if (navi::NL_Manager_GetSubSysHandle(m_manager, s.type, &h) == 0) *s.member = h;
    }
    void* h = nullptr;
    if (!m_search && navi::NL_Manager_GetSubSysHandle(m_manager, navi::NL_SubSys_Search, &h) == 0) m_search = h;
    return 1;
}

void CAppMan::RegisterMessages() {
    for (unsigned id : navi::kAppManMessageIds) _tamor_vi::CVMsg::AttachMsgObserver(id, this);
}

// ---- search and guidance ---------------------------------------------------------

void* CAppMan::GetSearchHandle() {
    if (!m_search) SwitchSearchMode(1);
    return m_search;
}

int CAppMan::SwitchSearchMode(int mode) {
    // The same mode alone is not enough to skip the work: without a handle the switch is made
    // again.
    if (mode == m_init.nSearchMode && m_search) return 1;
    // Written before the call because the manager reads the mode from m_init. It keeps the new
    // value even when the switch fails.
    m_init.nSearchMode = mode;
    const uint32_t t0 = _tamor_vi::VGetTickCount();
    const int r = navi::NL_Manager_SwitchSearchMode(m_manager, &m_init);
    CVLog::Log(CVLog::kDebug, " switch searchmode time = %ld\n", static_cast<long>(_tamor_vi::VGetTickCount() - t0));
    if (r != 0) {
        m_search = nullptr;
        return 0;
    }
    void* h = nullptr;
    if (navi::NL_Manager_GetSubSysHandle(m_manager, navi::NL_SubSys_Search, &h) == 0 && h) {
        m_search = h;
        return 1;
    }
    // The switch itself succeeded but offline search gave no handle, so online is tried once.
    // After SwitchSearchMode(0) takes this path, GetSearchMode reports 1.
    if (m_init.nSearchMode == 0) {
        m_init.nSearchMode = 1;
        navi::NL_Manager_SwitchSearchMode(m_manager, &m_init);
        h = nullptr;
        navi::NL_Manager_GetSubSysHandle(m_manager, navi::NL_SubSys_Search, &h);
        m_search = h;
        return 1;
    }
    m_search = nullptr;
    return 1;
}

int CAppMan::ReCreateGuidance() {
    // Cleared before the rebuild, so that pages asking meanwhile get null rather than an old
    // handle, and so that the fetch afterwards fills every slot anew.
    m_map = m_guidance = m_dataManager = m_favorite = nullptr;
    m_search = nullptr;
    if (auto stop = Shell().stopSpeech) stop();
    // Reuses m_init as it stands, so the data path and the current search mode carry over.
    if (navi::NL_Manager_ReCreateGuidance(m_manager, &m_init) != 0) {
        navi::NL_Manager_Release(m_manager);
        m_manager = nullptr;
        return 0;
    }
    FetchSubSystemHandles();
    return 1;
}

// ---- resource pack ---------------------------------------------------------------

std::string CAppMan::DensityFolder() {
    using namespace navi_engine_data_manager;
    return DensityFolderName(DensityClassForDpi(ScreenDpi()));
}

int CAppMan::CheckResPack(int* version) {
    const std::string docs = DocumentsPath();
    std::error_code ec;
    // The presence of this one file stands for the installed pack; its content is not examined.
    if (fs::exists(docs + "cfg/" + DensityFolder() + "ResPack.rs", ec)) return 1;
    // Removes the whole "cfg" folder, including any other density's subfolder.
    fs::remove_all(docs + "cfg", ec);
    // Zero gets past the version test in UpdateResPack. This function answers 0 even after a good
    // install, so the caller learns the outcome from *version: 511 when whole, 0 when not.
    if (version) *version = 0;
    UpdateResPack(version);
    return 0;
}

CAppMan::CopyResult CAppMan::CopyFile(const std::string& source, const std::string& target, std::string* why) {
    std::error_code ec;
    // A folder or other non-regular file counts as missing too, and an existing target is then
    // deleted.
    if (!fs::is_regular_file(source, ec)) {
        fs::remove(target, ec);
        if (why) *why = source + ": no such file";
        return kNoSource;
    }
    // A temporary file renamed over the target: an interrupted copy leaves
    // the old file or none, never half of one.
    const std::string temp = target + ".tmp" + std::to_string(static_cast<long>(getpid()));
    fs::remove(temp, ec);
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        CVLog::Log(CVLog::kError, "CAppMan: %s cannot be copied to %s: %s\n", source.c_str(), temp.c_str(),
                   ec.message().c_str());
        // The reason is saved before the clean-up, because fs::remove overwrites ec.
        if (why) *why = temp + ": " + ec.message();
        fs::remove(temp, ec);
        return kCopyFailed;
    }
    // The temporary file lies beside its target, so the rename stays within one folder and
    // replaces an existing file in a single step.
    fs::rename(temp, target, ec);
    if (ec) {
        CVLog::Log(CVLog::kError, "CAppMan: %s cannot be put in place: %s\n", target.c_str(), ec.message().c_str());
        if (why) *why = target + ": " + ec.message();
        fs::remove(temp, ec);
        return kCopyFailed;
    }
    return kCopied;
}

int CAppMan::CopyResFile(const CVString& source, const CVString& target) {
    return CopyFile(AppUtf8(source), AppUtf8(target)) == kCopied ? 1 : 0;
}

int CAppMan::UpdateResPack(int* version) {
    // Emptied before the version test, so after a skipped call both lists are empty instead of
    // showing an earlier install.
    m_copied.clear();
    m_notInstalled.clear();
    if (!version || *version > 510) return 0;
    const uint32_t t0 = _tamor_vi::VGetTickCount();
    const std::string docs = DocumentsPath();
    const std::string app = AppPackagePath();
    const std::string density = DensityFolder();
    const std::string target = docs + "cfg/" + density;
    const std::string source = app + "cfg/" + density;
    std::error_code ec;
    // A folder that already exists is no error. The lambda has its own error code, and a failure
    // is only noted, so the install goes on.
    auto folder = [&](const std::string& path) {
        std::error_code made;
        fs::create_directories(path, made);
        if (made) m_notInstalled.push_back(path + ": " + made.message());
    };
    folder(target);
    // A source missing from the package fails the install as a failed copy
    // does: a package written only in part (its generation cut short) would
    // otherwise be recorded as installed and never be installed again.
    auto copy = [&](const std::string& from, const std::string& to, const char* name) {
        std::string why;
        if (CopyFile(from + name, to + name, &why) == kCopied)
            m_copied.push_back(name);
        else
            m_notInstalled.push_back(why);
    };
    copy(source, target, "ResPack.rs");
    // The usual case is that neither file exists; ec only keeps the call from throwing and is not
    // examined.
    fs::remove(target + "ResPack.rs_new", ec);
    fs::remove(target + "ResPack.rs_svc", ec);
    static const char* const kStyleFiles[] = {"mapstyle.sty",
                                              "satellitestyle.sty",
                                              "trafficstyle.sty",
                                              "indoormap.sty",
                                              "DVDirectory.cfg",
                                              "DVHotcity.cfg",
                                              "DVVersion.cfg",
                                              "navdaymapstyle.sty",
                                              "navdaysatellitestyle.sty",
                                              "navdaytrafficstyle.sty",
                                              "navnightmapstyle.sty",
                                              "navnightsatellitestyle.sty",
                                              "navnighttrafficstyle.sty"};
    // These go into the density folder, while the shared files below are taken from the package
    // root and go to Documents or "navi/pub/".
    for (const char* name : kStyleFiles) copy(source, target, name);
    for (const char* name : {"CMRequire.dat", "VerDatset.dat"}) copy(app, docs, name);
    // The data configuration is the data manager's record of what was
    // downloaded: the shipped one only starts it, it never replaces it.
    if (!fs::exists(docs + "naviDataCfg.dat", ec)) copy(app, docs, "naviDataCfg.dat");
    const std::string pub = docs + "navi/pub/";
    folder(pub);
    for (const char* name : {"catalog.dat", "district.dat", "district_city.dat", "district_polygon.dat"})
        copy(app, pub, name);
    // A bare number: for a developer's debug log only, never glued to the
    // front of the next line a user reads.
    CVLog::Log(CVLog::kDebug, "%ld", static_cast<long>(_tamor_vi::VGetTickCount() - t0));
    // One failure does not stop the other copies. If only "district.dat" is missing, the rest are
    // in place, yet *version stays as it was and the answer is 0.
    if (!m_notInstalled.empty()) {
        CVLog::Log(CVLog::kError,
                   "CAppMan: the resource pack was not installed whole (%s); the next launch tries again\n",
                   m_notInstalled.front().c_str());
        return 0;
    }
    *version = kInstalledPackVersion;
    return 1;
}

// ---- location layer ----------------------------------------------------------------

int CAppMan::GetLocationLayerData(CVBundle* out) {
    const LastLocationFn provider = g_lastLocation.load();
    _AppMan_Location_t fix;
    if (!provider || !provider(&fix)) return 0;
    if (!ValidCoordinate(fix.longitude, fix.latitude)) return 0;
    // The comparison is exact and covers position only: a fix that differs just in accuracy or
    // course counts as unchanged. A parked device thus gets 1 once, then 0 until it moves or
    // SetLocationRefresh is called.
    if (g_refresh.load() == 0 && fix.latitude == g_lastLatitude.load() && fix.longitude == g_lastLongitude.load())
        return 0;
    g_refresh.store(0);
    // Keeps the untransformed point, since the next fix is compared before its conversion.
    g_lastLatitude.store(fix.latitude);
    g_lastLongitude.store(fix.longitude);
    // Starting from the input leaves x and y defined even if the transform writes nothing.
    double x = fix.longitude, y = fix.latitude;
    navi::NE_CoordTransform("wgs84ll", "gcj02ll", fix.longitude, fix.latitude, &x, &y);
    if (!out) return 1;
    CVBundle item;
    item.SetDouble(CVString("ptx"), x);
    item.SetDouble(CVString("pty"), y);
    item.SetDouble(CVString("radius"), fix.horizontalAccuracy);
    item.SetDouble(CVString("direction"), fix.course);
    item.SetString(CVString("name"), FromUtf8("我的位置"));
    _tamor_vi::CVArray<CVBundle, CVBundle&> data;
    data.Add(item);
    out->SetInt(CVString("type"), 0);
    out->SetBundleArray(CVString("data"), data);
    return 1;
}

// ---- messages ------------------------------------------------------------------------

int CAppMan::Update(unsigned msgId, unsigned wParam, int lParam) {
    const char* name = navi::NL_MessageNotificationName(msgId);
    // An id without a notification name is answered 0 and posted nowhere.
    if (!name) return 0;
    // Map messages are swallowed while the map view is in the background, but still answered 1, as
    // handled.
    if (msgId == navi::NL_MSG_BASEMAP_ENGINE && _tamor_framework::IsMapViewInBackground()) return 1;
    // The object is the value of the three integers; it lives while the
    // observers run (the post is synchronous, on this thread).
    const _tamor_vi::_MsgParam_t value{msgId, wParam, lParam};
    // Observers receive a pointer to a local value, so one that needs the numbers later must copy
    // them before returning.
    tamor_platform::NotificationCenter::Default().Post(name, &value);
    return 1;
}
