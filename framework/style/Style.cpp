/*
 * Hands out drawing records and images from one current style set and replaces that set when new
 * style data arrives. The first load creates the set; record and colour lookups before it return
 * null or zeros. A style-data message makes Update merge the downloaded pack and start Reload on a
 * thread, which leaves a second set in m_pending and posts an announcement; SwitchStyle then makes
 * it current. LoadResPack and LoadStyle have to come first, because Reload repeats them with the
 * folder, mode and factor they stored.
 */
#include "framework/style/Style.h"

#include <climits>
#include <cstring>
#include <string>

#include "framework/component/VNewComponent.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSPng.h"

namespace _tamor_framework {

using _tamor_vi::CVMsg;
using _tamor_vi::CVString;

namespace {

// Smallest power of two at or above v: 5 gives 8, 8 stays 8 and 0 stays 0. The loop stops at
// 0x80000000, since one more shift would give 0 and it would never end; larger values get
// 0x80000000.
unsigned NextPowerOfTwo(unsigned v) {
    if (v == 0) return 0;
    unsigned p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace

CVStyle::CVStyle()
    : m_current(nullptr),
      m_pending(nullptr),
      m_retired(nullptr),
      m_dpi(0),
      m_mode(0),
      m_factor(1.0f),
      m_reloading(0),
      m_reloadDone(0),
      m_merged(-1) {
    CVMsg::AttachMsgObserver(kMapDataMessage, this);
}

CVStyle::~CVStyle() {
    // Detached before the wait, so that no message can start a reload once the thread has been
    // waited for.
    CVMsg::DetachAllMsgObserver(this);
    // The reload thread only loads files into the pending set; waiting for
    // it keeps it from writing into a destroyed engine.
    if (m_reloadThread.GetHandle()) m_reloadThread.TerminateThread();
    CVStyleSet* sets[] = {m_current.exchange(nullptr), m_pending.exchange(nullptr), m_retired};
    for (CVStyleSet* s : sets) VDelete(s);
    m_retired = nullptr;
}

int CVStyle::AnswersTo(const CVString& classId) { return classId.Compare(kStyleClassId) == 0; }

int CVStyle::QueryInterface(const CVString& classId, void** out) {
    if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
    AddRef();
    *out = static_cast<IVStyleInterface*>(this);
    return VCOM_OK;
}

int CVStyle::Release() { return CVNewComponent<CVStyle>::Release(this, m_ref); }

int CVStyle::AddRef() { return m_ref.Add(); }

CVStyleSet* CVStyle::Current() {
    CVStyleSet* s = m_current.load();
    if (!s) {
        s = VNew(CVStyleSet, 1);
        m_current.store(s);
    }
    return s;
}

int CVStyle::LoadResPack(const CVString& folder) {
    CVStyleSet* s = Current();
    if (!s) return V_FAIL(0, "style engine: out of memory");
    m_folder = folder;
    return s->LoadResPack(folder);
}

// The folder is not stored here: a reload looks for the style files in the folder last given to
// LoadResPack.
int CVStyle::LoadStyle(const CVString& folder, int dpi, int mode, float factor) {
    CVStyleSet* s = Current();
    if (!s) return V_FAIL(0, "style engine: out of memory");
    m_dpi = dpi;
    m_mode = mode;
    m_factor = factor;
    return s->LoadStyleFiles(folder, mode, factor);
}

int CVStyle::SwitchStyle() {
    CVStyleSet* current = m_current.load();
    CVStyleSet* pending = m_pending.load();
    if (pending && current) {
        // The replaced set stays alive: layers on other threads may still
        // hold its records. An engine reloads once, so there is one at most.
        VDelete(m_retired);
        m_retired = current;
        m_pending.store(nullptr);
        m_current.store(pending);
        // Cleared last, so that image loads resume once the new set is current and not while
        // ReadEntry would still use the old one.
        m_reloading.store(0);
    }
    return 0;
}

void CVStyle::ReleaseStyle() {
    if (CVStyleSet* s = m_current.load()) s->Clear();
}

tagStyleRecord* CVStyle::GetStyle(int styleId, unsigned level, int kind, unsigned fileIndex) {
    CVStyleSet* s = m_current.load();
    return s ? s->GetStyle(styleId, level, kind, fileIndex) : nullptr;
}

tagStyleColor CVStyle::GetBackColor(int fileIndex) {
    CVStyleSet* s = m_current.load();
    return s ? s->GetBackColor(fileIndex) : tagStyleColor{0, 0, 0, 0};
}

// Reads a pack entry into a new VMALLOC buffer, which the caller owns and frees with VFREE. A
// missing entry (-1) and an empty one (0) both fail, and data and size are then left alone.
int CVStyle::ReadEntry(const CVString& name, unsigned char** data, int* size) {
    CVStyleSet* s = m_current.load();
    // A pack keeps its index but not an open file. During a reload the file under its path may be
    // replaced, and the old offsets would then pick bytes from the new pack.
    if (!s || m_reloading.load()) return 0;
    const int n = s->GetPack().GetFileSize(name);
    if (n < 1) return 0;
    unsigned char* buffer = static_cast<unsigned char*>(VMALLOC(n));
    if (!buffer) return 0;
    if (!s->GetPack().ReadFile(name, buffer, n)) {
        VFREE(buffer);
        return 0;
    }
    *data = buffer;
    *size = n;
    return 1;
}

int CVStyle::GetSatEmptyMap(unsigned char** data, int* size) {
    if (!data || !size) return 0;
    return ReadEntry(CVString("SatEmptyMap.jpeg"), data, size);
}

void CVStyle::GetTextureSize(unsigned width, unsigned height, unsigned* outWidth, unsigned* outHeight) {
    if (outWidth) *outWidth = NextPowerOfTwo(width);
    if (outHeight) *outHeight = NextPowerOfTwo(height);
}

int CVStyle::LoadImageRes(tagStyleIcon* record) {
    // The reload check comes before the check for pixels, so even an image already loaded gives 0
    // during a reload.
    if (!m_current.load() || m_reloading.load() || !record) return 0;
    tagImageRes& img = record->image;
    if (img.pixels) return 1;
    unsigned char* data = nullptr;
    int size = 0;
    if (!ReadEntry(record->name, &data, &size)) return 0;
    int w = 0, h = 0, bpp = 0;
    int decodedSize = size;
    unsigned char* pixels = _tamor_vi::VOSPngDecode(data, &decodedSize, &w, &h, &bpp);
    VFREE(data);
    if (!pixels) return 0;
    const unsigned tw = NextPowerOfTwo(static_cast<unsigned>(w)), th = NextPowerOfTwo(static_cast<unsigned>(h));
    if (tw == static_cast<unsigned>(w) && th == static_cast<unsigned>(h)) {
        img.pixels = pixels;
    } else {
        // Computed in 64 bits and refused above INT_MAX. A 100 x 60 image at 32 bits gets a 128 x
        // 64 texture of 32768 bytes: its rows of 400 bytes start 512 apart, and the rest stays
        // zero.
        const uint64_t bytes = static_cast<uint64_t>(tw) * th * static_cast<unsigned>(bpp) / 8;
        unsigned char* padded = bytes <= INT_MAX ? static_cast<unsigned char*>(VMALLOC(bytes)) : nullptr;
        if (padded) {
            std::memset(padded, 0, bytes);
            const std::size_t row = static_cast<std::size_t>(w) * static_cast<unsigned>(bpp) / 8;
            const std::size_t stride = static_cast<std::size_t>(tw) * static_cast<unsigned>(bpp) / 8;
            for (int y = 0; y < h; ++y)
                std::memcpy(padded + static_cast<std::size_t>(y) * stride, pixels + static_cast<std::size_t>(y) * row,
                            row);
        }
        VFREE(pixels);
        if (!padded) return 0;
        img.pixels = padded;
    }
    // Filled in after everything has succeeded, so a failed load leaves the record as it was and
    // can be tried again. Width and height are the picture's own, without the padding.
    img.width = w;
    img.height = h;
    img.texWidth = static_cast<int>(tw);
    img.texHeight = static_cast<int>(th);
    img.bitsPerPixel = bpp;
    return 1;
}

int CVStyle::LoadBitmapRes(tagStyleIcon* record) {
    if (!m_current.load() || m_reloading.load() || !record) return 0;
    tagImageRes& img = record->image;
    if (img.bitmap.bitmap) return 1;
    unsigned char* data = nullptr;
    int size = 0;
    if (!ReadEntry(record->name, &data, &size)) return 0;
    const int ok = img.bitmap.CreateFromPng(data, size);
    VFREE(data);
    if (!ok || !img.bitmap.bitmap) return 0;
    const _tamor_vi::CVSize s = img.bitmap.GetSize();
    img.width = s.cx;
    img.height = s.cy;
    img.bitsPerPixel = img.bitmap.bitmap->bpp;
    img.texWidth = 0;
    img.texHeight = 0;
    return 1;
}

int CVStyle::LoadExtStyle() {
    CVStyleSet* s = Current();
    return s ? s->LoadExtStyle() : 0;
}

void CVStyle::ReleaseExtStyle() {
    if (CVStyleSet* s = m_current.load()) s->ClearExtStyle();
}

tagStyleIcon* CVStyle::GetPointImage(int n) {
    CVStyleSet* s = m_current.load();
    if (!s) return nullptr;
    const tagPointStyle* p = s->GetPointStyle(n);
    return p ? s->GetImage(p->srcID) : nullptr;
}

tagLineStyle* CVStyle::GetLineStyle(int id) {
    CVStyleSet* s = m_current.load();
    return s ? s->GetLineStyle(id) : nullptr;
}

// No loader fills the surface and text tables: always null.
tagSurfaceStyle* CVStyle::GetSurfaceStyle(int) { return nullptr; }
tagTextStyle* CVStyle::GetTextStyle(int) { return nullptr; }

int CVStyle::Update(unsigned int msgId, unsigned int param1, int param2) {
    if (msgId != kMapDataMessage || param1 != kStyleDataEvent) return 0;
    CVStyleSet* s = Current();
    if (param2 != 0) return 0;  // our own announcement: the map control's
    if (!s) return 1;
    // The merge runs on this (the delivering) thread: its failure is kept
    // for whoever asked for it, not only in this thread's last failure.
    _tamor_vi::VClearLastFailure();
    const int merged = s->MergeResPack();
    const char* why = _tamor_vi::VLastFailure().message;
    // The failure was cleared before the merge, so an older message cannot be reported here. An
    // empty message becomes "reason unknown", so a failed merge always has some text.
    m_mergeFailure = merged ? std::string() : std::string(why[0] ? why : "reason unknown");
    m_merged.store(merged ? 1 : 0);
    // While the thread has a handle, a further announcement merges but starts no second reload.
    // The reload does not depend on the merge result: it follows a failed merge too.
    if (!m_reloadThread.GetHandle()) {
        // Set before the thread exists, so image loads are refused at once. If the thread cannot
        // be created, m_reloadDone tells watchers not to wait, and this flag stays set.
        m_reloading.store(1);
        if (!m_reloadThread.CreateThread(&CVStyle::ReloadProc, this)) m_reloadDone.store(1);
    }
    return 1;
}

void* CVStyle::ReloadProc(void* self) {
    static_cast<CVStyle*>(self)->Reload();
    return nullptr;
}

void CVStyle::Reload() {
    m_reloading.store(1);
    CVStyleSet* set = VNew(CVStyleSet, 1);
    // Loading the pack also puts a finished merge output in place of the installed pack, so the
    // merge in Update has to be over before this thread starts. The first step that fails ends the
    // chain.
    if (set && set->LoadResPack(m_folder) && set->LoadExtStyle() && set->LoadStyleFiles(m_folder, m_mode, m_factor)) {
        // Handed over before the announcement, which the main thread
        // receives through the queue's lock.
        m_pending.store(set);
        CVMsg::PostMessage(kMapDataMessage, kStyleDataEvent, 1);
        // Done after the post: a watcher that sees it finds the message queued.
        m_reloadDone.store(1);
        return;
    }
    // A set that did not load whole is never installed; image loads stay
    // refused, for the pack on disk may no longer be the one in use.
    VDelete(set);
    m_reloadDone.store(1);
}

int CreateStyleInstance(const CVString& classId, void** out) { return CVNewComponent<CVStyle>::Create(classId, out); }

}  // namespace _tamor_framework
