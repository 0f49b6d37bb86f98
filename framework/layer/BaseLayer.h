#pragma once
// CBaseLayer: what every map layer shares. A layer is a component that the
// map control creates by class id, refreshes from its data-update thread
// (CheckUpdate, then UpdateData) and draws from the GL thread (Draw). This
// holds its update decision, its three data slots, and its caches of GL
// textures and vertex buffers by key with reference counts: the update
// thread takes references and records sizes, the GL thread creates the GL
// objects and deletes those no data holds any more.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/component/IVInterface.h"
#include "framework/layer/DataControl.h"
#include "framework/layer/SharedValue.h"
#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapStatus.h"
#include "framework/style/IVStyleInterface.h"
#include "framework/style/StyleRecords.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class IVMapDataengineInterface;
class CNameMask;

// When a layer wants fresh data (bits of its update flags), and what
// CheckUpdate answers besides them.
enum EEXTENSIONUPDATATYPE : unsigned int {
    UPDATE_TYPE_NONE = 0,
    UPDATE_TYPE_FORCED = 1,      // refresh asked by the control (UpdateLayer)
    UPDATE_TYPE_BOUND = 2,       // the status differs from the last one
    UPDATE_TYPE_SETTLED = 4,     // changed, then unchanged for the interval
    UPDATE_TYPE_PERIODIC = 8,    // the interval has passed since the last refresh
    UPDATE_TYPE_DATA_WAIT = 16,  // finished data not drawn yet
};

// One size of a texture record. The update thread records an estimate and
// reads the sizes as it lays out what uses the texture; the GL thread sets
// them again as it builds the texture.
using TextureSize = SharedValue<int>;

// One cached GL texture or vertex buffer of a layer. For text: the text box
// and the texture size.
struct tagTextureRecord {
    TextureSize width = 0;
    TextureSize height = 0;
    TextureSize texWidth = 0;
    TextureSize texHeight = 0;
    unsigned int glId = 0;  // texture or buffer name; 0 = none
    // Free for the layer's own use; freed with the GL ids.
    _tamor_vi::CVArray<unsigned short, unsigned short> values;
    int refCount = 0;
};

// One entry of the control's draw list: the layer's Draw with a pass number.
struct DrawElement {
    int (CBaseLayer::*pfnDraw)(CMapStatus& status, int pass);
    CBaseLayer* pLayer;
    int nPass;
};

class CBaseLayer : public IVInterface {
public:
    CBaseLayer();
    // Frees every record of both caches; no GL call (the GL thread deletes
    // GL names in ReleaseUnusedTextures).
    ~CBaseLayer() override;
    CBaseLayer(const CBaseLayer&) = delete;
    CBaseLayer& operator=(const CBaseLayer&) = delete;

    // ---- the component slots: a bare layer answers nothing and counts nothing
    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // ---- the layer's virtual operations, in slot order
    // Non-zero while the layer still needs frames.
    virtual int Draw(CMapStatus& frameStatus, int pass) = 0;
    // Update thread; non-zero when it produced new data.
    virtual int UpdateData(CMapStatus& status) = 0;
    // The update decision: 0 (nothing), 1, 2, 4 or 8 (the update owed), or
    // 16 (data waiting to be drawn).
    virtual int CheckUpdate(CMapStatus& status);
    virtual void SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) = 0;
    // Hit test: out gets "dataset", an array of bundles each with an int
    // "dis", plus the layer's keys; non-zero on a hit.
    virtual int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) = 0;
    virtual void ClearData() = 0;
    virtual void MouseEvent(int a, int b, int c) { (void)a, (void)b, (void)c; }
    virtual void Show(int show) { m_bShow.store(show); }
    virtual void SetDataCallBackFunc(VLayerDataCallBack callback) { (void)callback; }
    virtual void SetStyleMode(EMAPSTYLEMODE mode) { m_styleMode = mode; }
    virtual EMAPSTYLEMODE GetStyleMode() { return m_styleMode; }
    virtual void SetTag(const _tamor_vi::CVString& tag) { m_tag = tag; }

    // ---- update flags
    void SetDataUpdataType(unsigned int flags, unsigned long intervalMs);
    int IsShow() const { return m_bShow.load(); }
    int GetPendingUpdate() const { return m_nPendingUpdate.load(); }
    void SetPendingUpdate(int value) { m_nPendingUpdate.store(value); }

    // ---- texture cache (every operation takes the layer mutex)
    // A record sized from an image: a referenced record gains a reference;
    // otherwise it takes the image's sizes and count 1. Null for an empty
    // key or no image.
    tagTextureRecord* AddImageRes(const _tamor_vi::CVString& key, tagImageRes* image);
    // Update thread: a reference on the texture of key, recording the size
    // of the item's image (icons, line textures) or an estimate of the text
    // box (texts); the GL texture is made later by BuildTexture.
    tagTextureRecord* AcquireTexture(const _tamor_vi::CVString& key, tagStyleRecord* item,
                                     const _tamor_vi::CVString* text);
    // GL thread: the record's texture from an image with pixels.
    tagTextureRecord* UploadTexture(const _tamor_vi::CVString& key, tagImageRes* image);
    // GL thread: the record's texture from the item (an icon or line
    // texture loaded by the style engine, or the text rendered).
    tagTextureRecord* BuildTexture(const _tamor_vi::CVString& key, tagStyleRecord* item,
                                   const _tamor_vi::CVString* text);
    // The record while it is referenced, else null.
    tagTextureRecord* GetTexture(const _tamor_vi::CVString& key);
    void ReleaseTexture(const _tamor_vi::CVString& key);
    // GL thread: deletes the GL objects and records nobody references.
    void ReleaseUnusedTextures();
    // After the GL context was recreated: every GL id becomes 0 (not
    // deleted: the context that owned them is gone); records and counts stay.
    void ResetTextures();

    // ---- vertex-buffer cache (GL thread)
    // The buffer of key: a referenced one gains a reference; else a new
    // buffer with size bytes of data (left bound as the array buffer).
    // 0 for an empty key or size 0.
    unsigned int AddVertexBuffer(const _tamor_vi::CVString& key, const unsigned char* data, int size);
    unsigned int GetVertexBuffer(const _tamor_vi::CVString& key);
    void ReleaseVertexBuffer(const _tamor_vi::CVString& key);

    // The text-box estimate for a label: size F per character, a backslash
    // starting a new line.
    static void EstimateTextSize(const _tamor_vi::CVString& text, unsigned fontSize, int* width, int* height);

    // ---- fields, in order
    _tamor_vi::CVMutex m_mutex;  // guards the two caches
    CDataControl m_dataControl;
    unsigned int m_updateFlags;
    _tamor_vi::CVMapStringToPtr m_textureMap;  // key -> tagTextureRecord*
    _tamor_vi::CVMapStringToPtr m_bufferMap;   // key -> tagTextureRecord*
    // The shown flag and the pending update are written by the control on
    // the main thread and read on the update thread.
    std::atomic<int> m_bShow;
    std::atomic<int> m_nPendingUpdate;
    int m_bClickable;
    // The status the last CheckUpdate saw. The update thread writes it (through
    // SetLastStatus, and reads it there freely); a hit test on the main thread
    // takes a copy through LastStatus.
    CMapStatus m_lastStatus;
    CMapStatus LastStatus() const {
        std::lock_guard<std::mutex> g(m_lastStatusLock);
        return m_lastStatus;
    }
    void SetLastStatus(const CMapStatus& status) {
        std::lock_guard<std::mutex> g(m_lastStatusLock);
        m_lastStatus = status;
    }
    mutable std::mutex m_lastStatusLock;
    uint32_t m_interval;      // ms
    uint32_t m_changeTick;    // VGetTickCount of the last relevant change; 0 = none
    IVStyleInterface* m_pStyle;
    IVMapDataengineInterface* m_pDataEngine;
    // The control's mask of road names drawn (the label layer writes it,
    // the base map reads it); null outside a control.
    CNameMask* m_pNameMask = nullptr;
    void* m_pDC;  // the 2D control's drawing context
    _tamor_vi::CVString m_tag;
    EMAPSTYLEMODE m_styleMode;

private:
    static tagTextureRecord* Find(_tamor_vi::CVMapStringToPtr& map, const _tamor_vi::CVString& key);
    static tagTextureRecord* FindOrAdd(_tamor_vi::CVMapStringToPtr& map, const _tamor_vi::CVString& key);
    static void FreeAll(_tamor_vi::CVMapStringToPtr& map);
};

}  // namespace _tamor_framework
