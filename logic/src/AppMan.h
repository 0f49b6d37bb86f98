#pragma once
// CAppMan: the application's owner of the engine. It starts the whole
// engine with one call (on a background queue), keeps the manager record
// and the handles the pages use, switches the search between offline and
// online, re-creates the guidance after new offline data, turns the
// engine's messages into notifications of the application's notification
// centre, installs the resource pack of the application package into the
// Documents folder, and supplies the map's location layer.
//
// What the application shell above it does for it comes through two seams,
// since this layer cannot reach the shell: the shell entries (stop the
// spoken prompts, store a setting in the common store) and the last-location
// provider of the map location manager. Without them nothing is stopped or
// stored and the location layer has no data.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "logic/src/navi_logic_manager.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMsg.h"

// The last fix of the location manager, as a copy taken under its lock.
struct _AppMan_Location_t {
    double longitude = 0;  // WGS-84 degrees
    double latitude = 0;
    double horizontalAccuracy = 0;  // metres
    double course = 0;              // degrees, as the source reports it
};

class CAppMan : public _tamor_vi::CVMsgObserver {
public:
    // What the shell plugs in (null entries are skipped).
    struct ShellEntries {
        void (*stopSpeech)() = nullptr;  // the text-to-speech manager's stop
        // Stores value under key in the common store, without saving.
        void (*storeCommonSetting)(const char* key, const char* value) = nullptr;
    };
    // false when there is no fix (none yet, or no location manager).
    typedef bool (*LastLocationFn)(_AppMan_Location_t* out);

    // The process's instance, made zeroed on the first call (on the main
    // thread, before any background work).
    static CAppMan* GetInstance();
    // Tests make their own; the application uses the singleton only.
    CAppMan() = default;
    ~CAppMan() override;
    CAppMan(const CAppMan&) = delete;
    CAppMan& operator=(const CAppMan&) = delete;

    static void SetShellEntries(const ShellEntries& entries);
    static void SetLastLocationProvider(LastLocationFn provider);
    // The base map page is about to be shown: the next location is handed
    // out even when it did not change.
    static void SetLocationRefresh();

    // The engine start: base library, component registrations, the engine,
    // the message registrations (also after a failed creation). Always 1.
    int Init();
    // 1 when the engine is there with its handles; 0 (manager null) when
    // not.
    int CreateEngine();
    // The start-up record from the Documents folder; 0 (logged) when its
    // path holds 256 units or more, which the record cannot take whole.
    int FillInitParam();
    // Releases the engine and forgets its handles (the end of the process;
    // a later Init starts a new engine).
    void ReleaseEngine();
    // Fetches the handles still null; 0 without a manager record.
    int FetchSubSystemHandles();
    void RegisterMessages();

    void* GetMapHandle() const { return m_map; }
    void* GetGuidanceHandle() const { return m_guidance; }
    void* GetDataManagerHandle() const { return m_dataManager; }
    void* GetFavoriteHandle() const { return m_favorite; }
    // Switches to online search first when there is no search handle.
    void* GetSearchHandle();
    // The stored search handle, without switching.
    void* CurrentSearchHandle() const { return m_search; }
    navi::_NL_Manager_t* GetManager() const { return m_manager; }

    // 1 success, 0 failure. A failed offline switch falls back to online.
    int SwitchSearchMode(int mode);
    int GetSearchMode() const { return m_init.nSearchMode; }
    // 1 success; 0 when the guidance could not be made again (the whole
    // engine is released then).
    int ReCreateGuidance();

    // Resource pack. CheckResPack: 1 when "ResPack.rs" is in its density
    // folder; else the folder "cfg" goes, *version becomes 0, the pack is
    // installed and the answer is 0. UpdateResPack: 0 without change above
    // 510; else the pack is copied and *version becomes 511 (1) when every
    // file of the pack is in place; a source missing from the package (one
    // written only in part) or a copy that failed keeps *version (0), so
    // that the next launch installs again.
    int CheckResPack(int* version);
    int UpdateResPack(int* version);
    // 1 when source was copied over target (through a temporary file
    // renamed over it); 0 when not. A missing source leaves target absent.
    int CopyResFile(const _tamor_vi::CVString& source, const _tamor_vi::CVString& target);
    // The names the last UpdateResPack copied, in order.
    const std::vector<std::string>& LastCopied() const { return m_copied; }
    // What the last UpdateResPack could not put in place: "PATH: why".
    const std::vector<std::string>& LastNotInstalled() const { return m_notInstalled; }
    // The density folder ("h/" or "l/") the map reads.
    static std::string DensityFolder();

    // The location layer's data: "type" 0 and "data" = [{"ptx", "pty"
    // (GCJ-02), "radius", "direction", "name"}]; 1 when filled, 0 when
    // there is no fix, it is not valid or it did not change. Any thread.
    static int GetLocationLayerData(_tamor_vi::CVBundle* out);

    // The bus handler: a notification for the ids the pages observe.
    int Update(unsigned msgId, unsigned wParam, int lParam) override;

private:
    enum CopyResult { kCopied, kNoSource, kCopyFailed };
    CopyResult CopyFile(const std::string& source, const std::string& target, std::string* why = nullptr);

    // The engine starts on a background thread while the main thread may
    // already ask for its handles (the application becoming active), and a
    // cancel on the main thread reads the search handle while a search
    // worker may fetch it: every handle is atomic.
    std::atomic<navi::_NL_Manager_t*> m_manager{nullptr};
    std::atomic<void*> m_map{nullptr};
    std::atomic<void*> m_guidance{nullptr};
    std::atomic<void*> m_dataManager{nullptr};
    std::atomic<void*> m_favorite{nullptr};
    std::atomic<void*> m_search{nullptr};
    navi::_NL_Manager_InitParam_t m_init{};
    std::vector<std::string> m_copied;
    std::vector<std::string> m_notInstalled;
};
