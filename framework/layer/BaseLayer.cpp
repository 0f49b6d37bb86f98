/*
 * Decides when a layer owes a data refresh and keeps two maps of reference-counted records, one
 * for GL textures and one for vertex buffers. A texture record starts in AcquireTexture or
 * AddImageRes, gets its GL name in BuildTexture or UploadTexture, which need the record to exist
 * already, and loses holders in ReleaseTexture. A count of 0 frees nothing by itself: the record
 * can be taken up again until ReleaseUnusedTextures sweeps it. The public cache methods hold
 * m_mutex while they touch the maps; CheckUpdate does not take it.
 */
#include "framework/layer/BaseLayer.h"

#include <GLES/gl.h>

#include <algorithm>

#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVMapStringToPtr;
using _tamor_vi::CVString;

namespace {

// Holds the layer mutex for a scope.
class CacheLock {
public:
    explicit CacheLock(_tamor_vi::CVMutex& m) : m_(m) { m_.Lock(); }
    ~CacheLock() { m_.Unlock(); }
    // Not copyable: a copy would unlock a second time a mutex that was locked once.
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    _tamor_vi::CVMutex& m_;
};

// Accepts null, so a map walk can pass its value untested. The GL name in the record is only a
// number here; deleting the GL object is up to the caller.
void FreeRecord(tagTextureRecord* r) {
    if (r) VDelete(r);
}

}  // namespace

// m_changeTick 0 means that no change is waiting to settle. The periodic test subtracts it all the
// same, so a first periodic refresh is due once the tick count itself exceeds the interval.
CBaseLayer::CBaseLayer()
    : m_updateFlags(0),
      m_textureMap(10),
      m_bufferMap(10),
      m_bShow(1),
      m_nPendingUpdate(0),
      m_bClickable(0),
      m_interval(0),
      m_changeTick(0),
      m_pStyle(nullptr),
      m_pDataEngine(nullptr),
      m_pDC(nullptr),
      m_styleMode(MAP_STYLE_MODE_NORMAL) {
    m_mutex.Create(nullptr);
}

CBaseLayer::~CBaseLayer() {
    // The lock waits for a cache call in progress. Callers must have stopped using the layer by
    // then, since the records and the mutex go with it.
    m_mutex.Lock();
    FreeAll(m_textureMap);
    FreeAll(m_bufferMap);
    m_mutex.Unlock();
}

int CBaseLayer::QueryInterface(const CVString& classId, void** out) {
    (void)classId, (void)out;
    return VCOM_NOTIMPL;
}

// ---------------------------------------------------------------- updates

void CBaseLayer::SetDataUpdataType(unsigned int flags, unsigned long intervalMs) {
    // Neither the pending update nor m_changeTick is reset, so a new interval is measured from the
    // change already noted.
    m_updateFlags = flags;
    m_interval = static_cast<uint32_t>(intervalMs);
}

// Bound, settled and periodic are tried in that order and only with nothing pending. Their answer
// is stored in m_nPendingUpdate and repeated by later calls until someone sets it back to 0.
int CBaseLayer::CheckUpdate(CMapStatus& status) {
    // Returns before SetLastStatus, so a move made while hidden still counts as a change at the
    // first check after the layer is shown.
    if (!m_bShow.load()) return m_nPendingUpdate.load();
    // The wait is only answered, not stored as pending, and the last status stays as it was, so a
    // move during the wait is noticed later.
    if (m_dataControl.HasNewData()) return UPDATE_TYPE_DATA_WAIT;
    // Unsigned 32-bit ticks keep the differences right across a wrap: a change at 0xFFFFFF00
    // checked at 0x100 gives 0x200, which is 512 ms.
    const uint32_t now = _tamor_vi::VGetTickCount();
    const unsigned flags = m_updateFlags;
    int pending = m_nPendingUpdate.load();
    // A forced update is not cleared here. With a settled or periodic flag it also restarts the
    // tick, so the next interval counts from it; the tests below are skipped because pending is 1,
    // and 1 is returned at the end.
    if (pending == UPDATE_TYPE_FORCED) {
        if (!(flags & (UPDATE_TYPE_SETTLED | UPDATE_TYPE_PERIODIC))) {
            SetLastStatus(status);
            return UPDATE_TYPE_FORCED;
        }
        m_changeTick = now;
    }
    if (pending == 0 && (flags & UPDATE_TYPE_BOUND) && !CMapStatus::IsEqualMapBound(status, m_lastStatus)) {
        // A bound refresh also arms the settle test, so the same move is answered again with 4
        // once the map has rested.
        if (flags & UPDATE_TYPE_SETTLED) m_changeTick = now;
        m_nPendingUpdate.store(UPDATE_TYPE_BOUND);
        SetLastStatus(status);
        return UPDATE_TYPE_BOUND;
    }
    // With the bound flag also set, a move has already returned above, and only the settling half
    // can apply here.
    if (pending == 0 && (flags & UPDATE_TYPE_SETTLED)) {
        if (!CMapStatus::IsEqualMapBound(status, m_lastStatus)) {
            m_changeTick = now;
            SetLastStatus(status);
        } else if (m_changeTick != 0 && now - m_changeTick > m_interval) {
            // Zero disarms the test, so one change settles once; the next move or forced update
            // arms it again.
            m_changeTick = 0;
            m_nPendingUpdate.store(UPDATE_TYPE_SETTLED);
            SetLastStatus(status);
            return UPDATE_TYPE_SETTLED;
        }
    }
    if (pending == 0 && (flags & UPDATE_TYPE_PERIODIC) && now - m_changeTick > m_interval) {
        m_changeTick = now;
        pending = UPDATE_TYPE_PERIODIC;
        m_nPendingUpdate.store(pending);
    }
    // Also reached while an older update is owed. The new status is taken over then, so that move
    // does not count as another change after pending is cleared.
    SetLastStatus(status);
    return pending;
}

// ---------------------------------------------------------------- caches

tagTextureRecord* CBaseLayer::Find(CVMapStringToPtr& map, const CVString& key) {
    // Takes no lock: the caller holds m_mutex. A key stored with a null value looks the same as a
    // missing one.
    void* value = nullptr;
    if (!map.Lookup(key.GetBuffer(), value)) return nullptr;
    return static_cast<tagTextureRecord*>(value);
}

// A new record has count 0, so the caller must set refCount before it lets go of the mutex, or a
// sweep could free the record. An existing one comes back with its old sizes and GL name.
tagTextureRecord* CBaseLayer::FindOrAdd(CVMapStringToPtr& map, const CVString& key) {
    tagTextureRecord* r = Find(map, key);
    if (r) return r;
    r = VNew(tagTextureRecord, 1);
    if (r) map.SetAt(key.GetBuffer(), r);
    return r;
}

void CBaseLayer::FreeAll(CVMapStringToPtr& map) {
    void* pos = map.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        FreeRecord(static_cast<tagTextureRecord*>(value));
    }
    // The map still holds the freed pointers until this call; removing keys inside the loop would
    // disturb the walk.
    map.RemoveAll();
}

// Only sizes are read, so the image needs no pixels yet. A record already held keeps its sizes
// even if this image differs.
tagTextureRecord* CBaseLayer::AddImageRes(const CVString& key, tagImageRes* image) {
    if (key.IsEmpty() || !image) return nullptr;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_textureMap, key);
    if (r && r->refCount > 0) {
        ++r->refCount;
        return r;
    }
    r = FindOrAdd(m_textureMap, key);
    if (!r) return nullptr;
    r->width = image->width;
    r->height = image->height;
    r->texWidth = image->texWidth;
    r->texHeight = image->texHeight;
    r->refCount = 1;
    return r;
}

// Example with size 12 and abc\defgh\i: the separators are at 3 and 9, so widest is max(3, 9 - 3)
// = 6, the width 12 * 6 + 6 = 78 and the height 12 * 3 + 6 = 42.
void CBaseLayer::EstimateTextSize(const CVString& text, unsigned fontSize, int* width, int* height) {
    const int F = static_cast<int>(fontSize);
    const unsigned short* s = text.GetBuffer();
    const int n = text.GetLength();
    int separators = 0, widest = 0, last = -1;
    for (int i = 0; i < n; ++i) {
        if (s[i] != '\\') continue;
        // Up to the first separator its index; between two their distance.
        // The part after the last one is not measured.
        widest = std::max(widest, last < 0 ? i : i - last);
        last = i;
        ++separators;
    }
    if (separators == 0) {
        *width = F * n;
        *height = F;
    } else {
        *width = F * widest + F / 2;
        *height = F * (separators + 1) + F / 2;
    }
}

tagTextureRecord* CBaseLayer::AcquireTexture(const CVString& key, tagStyleRecord* item, const CVString* text) {
    if (key.IsEmpty()) return nullptr;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_textureMap, key);
    if (r && r->refCount > 0) {
        ++r->refCount;
        return r;
    }
    // A record with count 0 is returned here without gaining a reference, so the next sweep may
    // free it.
    if (!item) return r;
    switch (item->kind) {
        case kStyleKindIcon:
        case kStyleKindTexture: {
            tagStyleIcon* icon = static_cast<tagStyleIcon*>(item);
            // Loading comes before FindOrAdd, so a failed load leaves no empty record in the map.
            if (!m_pStyle || !m_pStyle->LoadImageRes(icon)) return nullptr;
            r = FindOrAdd(m_textureMap, key);
            if (!r) return nullptr;
            r->width = icon->image.width;
            r->height = icon->image.height;
            r->texWidth = icon->image.texWidth;
            r->texHeight = icon->image.texHeight;
            break;
        }
        case kStyleKindText: {
            r = FindOrAdd(m_textureMap, key);
            if (!r) return nullptr;
            // The text was drawn before and not swept yet: its sizes belong to that texture, and a
            // fresh estimate would overwrite them.
            if (r->glId != 0) {
                r->refCount = 1;
                return r;
            }
            const tagStyleText* style = static_cast<const tagStyleText*>(item);
            int width = 0, height = 0;
            EstimateTextSize(text ? *text : key, style->size, &width, &height);
            r->width = width;
            r->height = height;
            break;
        }
        default:
            return r;
    }
    r->refCount = 1;
    return r;
}

// Neither checks nor changes the count. Null after a failed creation still leaves the record in
// the map, with the new sizes.
tagTextureRecord* CBaseLayer::UploadTexture(const CVString& key, tagImageRes* image) {
    if (key.IsEmpty()) return nullptr;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_textureMap, key);
    if (!r || !image || !image->pixels) return nullptr;
    r->width = image->width;
    r->height = image->height;
    r->texWidth = image->texWidth;
    r->texHeight = image->texHeight;
    // Must come before the creation, which writes a new name into glId; the old texture could not
    // be deleted afterwards.
    if (r->glId) _tamor_vi::QGLDeleteTexture(&r->glId);
    _tamor_vi::QGLCreateTexture(&r->glId, r->texWidth, r->texHeight, image->bitsPerPixel, image->pixels);
    return r->glId ? r : nullptr;
}

// A record can come back without a texture: with no item, a failed image load or another kind of
// item it is returned as it is, so glId has to be checked.
tagTextureRecord* CBaseLayer::BuildTexture(const CVString& key, tagStyleRecord* item, const CVString* text) {
    if (key.IsEmpty()) return nullptr;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_textureMap, key);
    if (!r || !item) return r;
    switch (item->kind) {
        case kStyleKindIcon:
        case kStyleKindTexture: {
            tagStyleIcon* icon = static_cast<tagStyleIcon*>(item);
            // Leaves before the old texture is deleted, so a failed reload keeps what was being
            // drawn.
            if (!m_pStyle || !m_pStyle->LoadImageRes(icon)) return r;
            const tagImageRes& img = icon->image;
            r->width = img.width;
            r->height = img.height;
            r->texWidth = img.texWidth;
            r->texHeight = img.texHeight;
            // A texture built again replaces the one it had.
            if (r->glId) _tamor_vi::QGLDeleteTexture(&r->glId);
            _tamor_vi::QGLCreateTexture(&r->glId, img.texWidth, img.texHeight, img.bitsPerPixel, img.pixels);
            break;
        }
        case kStyleKindText: {
            const tagStyleText* style = static_cast<const tagStyleText*>(item);
            const CVString& s = text ? *text : key;
            if (r->glId) _tamor_vi::QGLDeleteTexture(&r->glId);
            // Colours 1, 2, 3 are text, outline and background; the two
            // last value bytes go on as the weight and the outline width.
            // A text that cannot be drawn leaves the sizes as they were.
            int width = r->width, height = r->height, texWidth = r->texWidth, texHeight = r->texHeight;
            _tamor_vi::QGLCreateTextTexture(&r->glId, s.GetBuffer(), style->size, style->value2, &width, &height,
                                            &texWidth, &texHeight, static_cast<unsigned>(style->colour1),
                                            static_cast<unsigned>(style->colour2),
                                            static_cast<unsigned>(style->colour3), style->value3);
            r->width = width;
            r->height = height;
            r->texWidth = texWidth;
            r->texHeight = texHeight;
            break;
        }
        default:
            return r;
    }
    return r->glId ? r : nullptr;
}

tagTextureRecord* CBaseLayer::GetTexture(const CVString& key) {
    if (key.IsEmpty()) return nullptr;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_textureMap, key);
    // The pointer is used after the lock is gone; it stays valid only while somebody holds a
    // reference.
    return r && r->refCount >= 1 ? r : nullptr;
}

void CBaseLayer::ReleaseTexture(const CVString& key) {
    if (key.IsEmpty()) return;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_textureMap, key);
    // Makes no GL call, so it can run on a thread without a context. Stopping at 0 keeps a surplus
    // release from spoiling the next acquire.
    if (r && r->refCount > 0) --r->refCount;
}

void CBaseLayer::ReleaseUnusedTextures() {
    CacheLock hold(m_mutex);
    for (CVMapStringToPtr* map : {&m_textureMap, &m_bufferMap}) {
        // Textures and buffers have separate names in GL, so each map needs its own delete call.
        const bool textures = map == &m_textureMap;
        _tamor_vi::CVArray<CVString, CVString&> unused;
        void* pos = map->GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            map->GetNextAssoc(pos, key, value);
            tagTextureRecord* r = static_cast<tagTextureRecord*>(value);
            if (r && r->refCount > 0) continue;
            if (r && r->glId) {
                if (textures) {
                    _tamor_vi::QGLDeleteTexture(&r->glId);
                } else {
                    const GLuint id = r->glId;
                    glDeleteBuffers(1, &id);
                }
            }
            FreeRecord(r);
            // Keys are collected and removed after the walk, which a removal could upset. Until
            // then the map holds freed pointers, which the mutex hides from other threads.
            unused.Add(key);
        }
        for (int i = 0; i < unused.GetSize(); ++i) map->RemoveKey(unused[i].GetBuffer());
    }
}

void CBaseLayer::ResetTextures() {
    CacheLock hold(m_mutex);
    void* pos = m_textureMap.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        m_textureMap.GetNextAssoc(pos, key, value);
        tagTextureRecord* r = static_cast<tagTextureRecord*>(value);
        if (!r) continue;
        // The new context may have given the same number to another texture, so deleting the old
        // name could destroy that one.
        r->glId = 0;
        r->values.RemoveAll();  // frees the storage
    }
    pos = m_bufferMap.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        m_bufferMap.GetNextAssoc(pos, key, value);
        if (value) static_cast<tagTextureRecord*>(value)->glId = 0;
    }
}

unsigned int CBaseLayer::AddVertexBuffer(const CVString& key, const unsigned char* data, int size) {
    if (key.IsEmpty() || size == 0) return 0;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_bufferMap, key);
    if (r && r->refCount > 0) {
        // The data passed in is ignored for a buffer already held, so changed vertices need
        // another key.
        ++r->refCount;
        return r->glId;
    }
    r = FindOrAdd(m_bufferMap, key);
    if (!r) return 0;
    if (r->glId) {
        // A buffer nobody held any more, not yet deleted: replaced.
        const GLuint old = r->glId;
        glDeleteBuffers(1, &old);
        r->glId = 0;
    }
    GLuint id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(GL_ARRAY_BUFFER, id);
    // GL copies the bytes during this call, so the caller may free data afterwards.
    glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
    r->glId = id;
    r->refCount = 1;
    return r->glId;
}

unsigned int CBaseLayer::GetVertexBuffer(const CVString& key) {
    if (key.IsEmpty()) return 0;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_bufferMap, key);
    return r && r->refCount > 0 ? r->glId : 0;
}

void CBaseLayer::ReleaseVertexBuffer(const CVString& key) {
    if (key.IsEmpty()) return;
    CacheLock hold(m_mutex);
    tagTextureRecord* r = Find(m_bufferMap, key);
    if (r && r->refCount > 0) --r->refCount;
}

}  // namespace _tamor_framework
