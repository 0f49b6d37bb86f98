#pragma once
// CVStyle: the style engine. It owns the current style set; when the
// offline-data downloader announces new style data (message 65289 with
// (13, 0)) it merges the downloaded pack update on the delivering thread
// and loads a complete new set on a reload thread of its own, then
// announces (13, 1) so that the map control switches to it.
//
// Layers read records on the map's update and drawing threads while the
// main thread may switch sets: the current set is published through an
// atomic pointer and the set it replaces is kept until the engine is
// destroyed (an engine reloads at most once, so at most one old set), so a
// record a layer holds never dangles.
#include <atomic>
#include <string>

#include "framework/mapdata/MapDataEvents.h"
#include "framework/style/IVStyleInterface.h"
#include "framework/style/StyleSet.h"
#include "vi/vos/vsi/VMsg.h"
#include "vi/vos/vsi/VThread.h"

namespace _tamor_framework {

// The style events of the map-data message.
constexpr unsigned kStyleDataEvent = 13;

class CVStyle : public IVStyleInterface, public _tamor_vi::CVMsgObserver {
public:
    // Attaches to message 65289 (the bus must have been started).
    CVStyle();
    // Detaches, waits for the reload thread and destroys the sets.
    ~CVStyle() override;
    CVStyle(const CVStyle&) = delete;
    CVStyle& operator=(const CVStyle&) = delete;

    // Non-zero for the style's class id.
    static int AnswersTo(const _tamor_vi::CVString& classId);
    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override;

    int LoadResPack(const _tamor_vi::CVString& folder) override;
    int LoadStyle(const _tamor_vi::CVString& folder, int dpi, int mode, float factor) override;
    int SwitchStyle() override;
    void ReleaseStyle() override;
    tagStyleRecord* GetStyle(int styleId, unsigned level, int kind, unsigned fileIndex) override;
    tagStyleColor GetBackColor(int fileIndex) override;
    int GetSatEmptyMap(unsigned char** data, int* size) override;
    void GetTextureSize(unsigned width, unsigned height, unsigned* outWidth, unsigned* outHeight) override;
    int LoadImageRes(tagStyleIcon* record) override;
    int LoadBitmapRes(tagStyleIcon* record) override;
    int LoadExtStyle() override;
    void ReleaseExtStyle() override;
    tagStyleIcon* GetPointImage(int n) override;
    tagLineStyle* GetLineStyle(int id) override;
    tagSurfaceStyle* GetSurfaceStyle(int id) override;
    tagTextStyle* GetTextStyle(int id) override;

    int Update(unsigned int msgId, unsigned int param1, int param2) override;

    // The current set (null before the first load), for listings and tests.
    CVStyleSet* GetCurrentSet() const { return m_current.load(); }
    int IsReloading() const { return m_reloading.load(); }
    // 1 once a reload has finished (successfully or not).
    int ReloadDone() const { return m_reloadDone.load(); }
    // The last merge of a pack update: -1 before any, 1 merged, 0 not
    // (MergeFailure says why). Set before the reload it leads to starts.
    int Merged() const { return m_merged.load(); }
    const std::string& MergeFailure() const { return m_mergeFailure; }

private:
    static void* ReloadProc(void* self);
    void Reload();
    CVStyleSet* Current();  // creates the set on first need
    int ReadEntry(const _tamor_vi::CVString& name, unsigned char** data, int* size);

    std::atomic<CVStyleSet*> m_current;
    std::atomic<CVStyleSet*> m_pending;
    CVStyleSet* m_retired;  // the set a switch replaced
    int m_dpi;
    int m_mode;
    float m_factor;
    _tamor_vi::CVString m_folder;
    _tamor_vi::CVThread m_reloadThread;
    std::atomic<int> m_reloading;
    std::atomic<int> m_reloadDone;
    std::atomic<int> m_merged;
    std::string m_mergeFailure;  // written before m_merged
    CVRefCount m_ref;
};

// The factory of "tamor_map_style_0": a new engine per call.
int CreateStyleInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
