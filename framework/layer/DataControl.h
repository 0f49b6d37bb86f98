#pragma once
// The three-slot data exchange between a layer's update thread and the GL
// thread. The update thread clears and fills the fill object and swaps it
// in as the ready one; the GL thread takes the ready object over as the
// drawn one, trying the lock once per frame so that a frame never waits.
// The three objects rotate between the slots and belong to the layer: the
// exchange neither creates nor deletes one.
#include <atomic>

#include "framework/mapcontrol/MapStatus.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CBaseLayer;

// The base of a layer's data objects.
class CBaseLayerData {
public:
    CBaseLayerData() : m_pLayer(nullptr) {}
    virtual ~CBaseLayerData() {}
    CBaseLayerData(const CBaseLayerData&) = delete;
    CBaseLayerData& operator=(const CBaseLayerData&) = delete;

    // Becoming the drawn data: previous is the data drawn until now (may
    // carry state over, such as fading labels). Does nothing by default.
    virtual void TakeOver(CBaseLayerData* previous, CMapStatus* status) { (void)previous, (void)status; }
    // No longer drawn (GL thread): the owner's textures no data holds any
    // more are deleted.
    virtual void OnSwappedOut();
    virtual void Clear() = 0;

    CBaseLayer* m_pLayer;  // the owner, set by the concrete data class
};

class CDataControl {
public:
    enum { kDrawn = 0, kReady = 1, kFill = 2 };

    CDataControl();
    // Forgets the three objects (they belong to the layer).
    virtual ~CDataControl();
    CDataControl(const CDataControl&) = delete;
    CDataControl& operator=(const CDataControl&) = delete;

    // The three objects, once, by the layer's constructor.
    void SetData(CBaseLayerData* drawn, CBaseLayerData* ready, CBaseLayerData* fill);
    // The object of slot 0 (drawn), 1 (ready) or 2 (fill); null otherwise.
    CBaseLayerData* GetData(int index) const;

    // Update thread: the filled object becomes ready, the former ready one
    // the next to fill, and the new-data flag rises. Waits for the lock.
    // Without a fill object only the flag rises (the ready one was filled
    // in place).
    void SwapBuffer();

    // GL thread: takes new data over (waiting for the lock when flag is
    // non-zero on entry, else trying once), then sets flag to whether new
    // data is still waiting; answers the drawn object.
    CBaseLayerData* GetDrawData(CMapStatus* status, int& flag);
    void TakeOverNewData(CMapStatus* status, int blocking);

    int HasNewData() const { return m_newData.load(); }
    void ClearNewFlag() { m_newData.store(0); }

    // The exchange lock, for tests that hold it from another thread.
    _tamor_vi::CVMutex& GetMutex() { return m_mutex; }

private:
    void TakeOver(CMapStatus* status);  // under the lock

    CBaseLayerData* m_pDrawn;
    CBaseLayerData* m_pReady;
    CBaseLayerData* m_pFill;
    // Read by the update thread without the lock (CheckUpdate).
    std::atomic<int> m_newData;
    _tamor_vi::CVMutex m_mutex;
};

}  // namespace _tamor_framework
