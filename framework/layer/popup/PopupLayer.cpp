/*
 * Turns popup bundles into bitmap bubbles on the map and answers taps on them. AddPopupData checks
 * a bundle, files its bitmaps in the shared store and puts the popup in the process-wide list of
 * its kind. UpdateData later copies that list into the layer's ready set and registers the images
 * by name, and Draw uploads textures on demand and places each bubble at its anchor's screen
 * position. GetNearlyObjID keeps the pressed state in the layer's own drawn copy, not in the
 * shared list, and DrawPopup lets it run out. The store's lock is not recursive, so helpers that
 * take it must be called without it held.
 */
#include "framework/layer/popup/PopupLayer.h"

#include <GLES/gl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "framework/component/VNewComponent.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVBundle;
using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

// The area index travels as the message's first argument; the popup's name is dropped.
int PostPopupTap(int area, CVString&) {
    return _tamor_vi::CVMsg::PostMessage(kPopupTapMessage, static_cast<unsigned>(area), 0);
}

// The name is stored before the message is posted, so a receiver that asks for the last tapped
// popup finds this one. The lock is given up before posting, so a handler that needs it is not
// blocked by this call.
int PostFlsPopupTap(int, CVString& name) {
    {
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        CPopupStore::LastTapped() = name;
    }
    return _tamor_vi::CVMsg::PostMessage(kFlsPopupTapMessage, 0, 0);
}

// Smallest power of two not below v: 100 gives 128, 256 stays 256, 0 gives 1. The bound on p ends
// the loop at the top bit, where one more shift would make p 0 and the loop endless.
unsigned NextPowerOfTwo(unsigned v) {
    unsigned p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// The screen point of a map point through the current view.
bool PopupToScreen(const CMapStatus& status, int x, int y, int* sx, int* sy) {
    // The difference is taken in double because two far-apart ints can overflow when subtracted.
    // The negated test also refuses NaN, so the casts below get values an int can hold.
    const double dx = static_cast<double>(x) - status._CenterPt.x, dy = static_cast<double>(y) - status._CenterPt.y;
    if (!(dx > INT_MIN && dx < INT_MAX && dy > INT_MIN && dy < INT_MAX)) return false;
    return _tamor_vi::QGLWorldToScreen(static_cast<int>(dx), static_cast<int>(dy), 0, sx, sy) != 0;
}

// The first area of the popup, lifted to (ax, ay) on the screen, that holds
// the point; -1 for none.
int AreaAt(const tagPopupDrawParam& popup, int ax, int ay, int px, int py) {
    // The point relative to the lifted anchor, in 64 bits: far-off points
    // and large bubbles would overflow the window's ints.
    const int64_t x = static_cast<int64_t>(px) - ax, y = static_cast<int64_t>(py) - ay;
    for (int i = 0; i < popup.areas.GetSize(); ++i) {
        const CVRect& a = popup.areas[i];
        // The edges are sorted because MakeAreas can hand in reversed ones, as for a negative
        // width. The test is half-open: a left or top edge belongs to the area and a right or
        // bottom one does not, so a point on the border of two neighbours hits only one of them.
        const int64_t l = std::min(a.left, a.right), r = std::max(a.left, a.right);
        const int64_t t = std::min(a.top, a.bottom), b = std::max(a.top, a.bottom);
        if (l <= x && x < r && t <= y && y < b) return i;
    }
    return -1;
}

// The image id a texture record was made from, kept in the record's own
// values (two 16-bit halves).
int RecordImageId(const tagTextureRecord* r) {
    // A record without a stamp answers -1, which matches no filed image, so DrawPopup makes such a
    // texture anew.
    if (r->values.GetSize() < 2) return -1;
    return static_cast<int>(static_cast<uint32_t>(r->values[0]) | static_cast<uint32_t>(r->values[1]) << 16);
}

// The record's values hold 16 bits each, so the id is split low half first: 70000 is stored as
// 4464 and 1, and RecordImageId joins them again as 4464 + 1 * 65536.
void SetRecordImageId(tagTextureRecord* r, int id) {
    r->values.SetSize(2);
    r->values[0] = static_cast<unsigned short>(static_cast<uint32_t>(id) & 0xFFFF);
    r->values[1] = static_cast<unsigned short>(static_cast<uint32_t>(id) >> 16);
}

}  // namespace

// Only the first two sets are handed to the data control, as its drawn and ready slots; m_set2 is
// never attached here, though it is released and cleared with the others.
CPopupLayer::CPopupLayer()
    : CLayerComponent(kPopupLayerClassId),
      m_dataCallBack(nullptr),
      m_kindCallBack(nullptr),
      m_set0(this),
      m_set1(this),
      m_set2(this),
      m_kindValue(0),
      m_drawn(0) {
    m_dataControl.SetData(&m_set0, &m_set1, nullptr);
}

// The sets are members of this class while the data control belongs to a base, which outlives them
// during destruction; detaching them last keeps it from holding pointers to destroyed sets.
CPopupLayer::~CPopupLayer() {
    ReleaseImages(m_set0);
    ReleaseImages(m_set1);
    ReleaseImages(m_set2);
    m_dataControl.SetData(nullptr, nullptr, nullptr);
}

CPopupData* CPopupLayer::GetSet(int slot) const { return static_cast<CPopupData*>(m_dataControl.GetData(slot)); }

void CPopupLayer::SetDataCallBackFunc(VLayerDataCallBack callback) {
    // A null callback is ignored and the earlier one stays.
    if (callback) m_dataCallBack = callback;
}

// An unknown tag resets the kind callback to null, and UpdateData then copies nothing.
void CPopupLayer::SetTag(const CVString& tag) {
    m_tag = tag;
    if (tag.Compare("popup") == 0)
        m_kindCallBack = &CopyPopupList;
    else if (tag.Compare("locpopup") == 0)
        m_kindCallBack = &CopyLocPopupList;
    else if (tag.Compare("flspopup") == 0)
        m_kindCallBack = &CopyFlsPopupList;
    else
        m_kindCallBack = nullptr;
}

// The flag is stored before the lists are emptied, so Draw and the tap methods already stop at
// IsShow. The layer's sets keep their popups, but their image ids no longer find an image. Showing
// again restores nothing: the popups have to be added anew.
void CPopupLayer::Show(int show) {
    m_bShow.store(show);
    if (show) return;
    std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
    for (int i = 0; i < kPopupListCount; ++i) CPopupStore::List(i).SetSize(0);
    CPopupStore::RemoveAllImages();
}

// ---------------------------------------------------------------- adding

void CPopupLayer::MakeAreas(int width, int height, int iconWidth, CVArray<CVRect, const CVRect&>& out) {
    // The order of the areas is a contract: the centre is area 0, the left icon 1 and the right
    // icon 2, and area i is drawn pressed with bitmap i + 1. Width 200 with icons of 40 gives a =
    // 100 and c = 40, so x runs from -60 to 60, -100 to -60 and 60 to 100. With icons of 150, c is
    // held at 100 and the centre becomes empty, so it can't be hit.
    out.SetSize(0);
    // Icons wider than half the bubble (or of a negative width) would put
    // areas outside it, and far-off values overflow: kept within 0..a.
    const int a = width / 2, c = std::clamp(iconWidth, 0, a < 0 ? 0 : a);
    out.Add(CVRect(c - a, -height, a - c, 0));
    if (c > 0) {
        out.Add(CVRect(-a, -height, c - a, 0));
        out.Add(CVRect(a - c, -height, a, 0));
    }
}

// Colour 64 at alpha 128 becomes 64 * 255 / 128 = 127, rounded down; colour 200 at alpha 100 would
// be 510 and is held at 255. Pixels with alpha 0 are left as they are, since dividing by it is
// impossible.
void CPopupLayer::Unpremultiply(unsigned char* pixels, int pixelCount) {
    if (!pixels) return;
    for (int i = 0; i < pixelCount; ++i) {
        unsigned char* p = pixels + static_cast<size_t>(i) * 4;
        const unsigned a = p[3];
        if (a == 0) continue;
        // A colour above its alpha is not premultiplied data; it is held at
        // full intensity rather than wrapping round.
        for (int c = 0; c < 3; ++c) {
            const unsigned v = p[c] * 255u / a;
            p[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
        }
    }
}

bool CPopupLayer::MakeImages(tagPopupDrawParam& popup, const CVArray<double, double&>* handles) {
    // One idle look plus one per area, so the areas must be set before this call. A popup with
    // three areas needs four handles; surplus ones are left for AddPopupData to free.
    const int looks = popup.areas.GetSize() + 1;
    const int w = popup.size.cx, h = popup.size.cy;
    // No registered bitmap is larger than 2^31 bytes.
    if (!handles || handles->GetSize() < looks || w <= 0 || h <= 0 ||
        static_cast<int64_t>(w) * h * 4 > static_cast<int64_t>(INT_MAX))
        return false;
    unsigned tw = 0, th = 0;
    if (m_pStyle)
        m_pStyle->GetTextureSize(static_cast<unsigned>(w), static_cast<unsigned>(h), &tw, &th);
    else
        tw = NextPowerOfTwo(static_cast<unsigned>(w)), th = NextPowerOfTwo(static_cast<unsigned>(h));
    // The texture must be at least as large as the bitmap, or the row copy below would write past
    // the padded buffer. The product is formed in 64 bits so that it can't wrap before it is
    // compared.
    if (tw < static_cast<unsigned>(w) || th < static_cast<unsigned>(h) ||
        static_cast<uint64_t>(tw) * th * 4 > static_cast<uint64_t>(INT_MAX))
        return false;

    // Held from the check through the last filing, so no other thread can take or drop a bitmap
    // between HasBitmap and TakeBitmap. Callers must therefore not hold this lock.
    std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
    // Every look must be there before any is taken.
    for (int k = 0; k < looks; ++k)
        if (!CPopupStore::HasBitmap((*handles)[k], w, h)) return false;
    popup.imageNames.SetSize(0);
    popup.imageIds.SetSize(0);
    for (int k = 0; k < looks; ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%d", k);
        CVString imageName = popup.name;
        imageName += suffix;
        unsigned char* pixels = nullptr;
        CPopupStore::TakeBitmap((*handles)[k], w, h, &pixels);
        Unpremultiply(pixels, w * h);
        // The bitmap is copied row by row into the top left corner of a zeroed, fully transparent
        // texture. A bitmap of 100 x 60 in a texture of 128 x 64 has rows of 400 bytes placed 512
        // bytes apart, which is why DrawPopup scales its texture coordinates.
        if (tw != static_cast<unsigned>(w) || th != static_cast<unsigned>(h)) {
            unsigned char* padded = static_cast<unsigned char*>(VMALLOC(static_cast<int64_t>(tw) * th * 4));
            if (padded) {
                std::memset(padded, 0, static_cast<size_t>(tw) * th * 4);
                for (int row = 0; row < h; ++row)
                    std::memcpy(padded + static_cast<size_t>(row) * tw * 4, pixels + static_cast<size_t>(row) * w * 4,
                                static_cast<size_t>(w) * 4);
            }
            // The source is freed even when the padded buffer could not be allocated; pixels is
            // then null and the failure branch below takes over.
            VFREE(pixels);
            pixels = padded;
        }
        tagImageRes* image = pixels ? VNew(tagImageRes, 1) : nullptr;
        if (image) {
            image->width = w, image->height = h;
            image->texWidth = static_cast<int>(tw), image->texHeight = static_cast<int>(th);
            image->bitsPerPixel = 32;
            image->pixels = pixels;
            // The image owns the buffer from here on; clearing the local pointer keeps the failure
            // branch from freeing it a second time.
            pixels = nullptr;
        }
        const int id = image ? CPopupStore::AddImage(image) : -1;
        if (id < 0) {
            VFREE(pixels);
            if (image) VDelete(image);
            // Looks filed earlier in this loop are removed again, so a failure leaves no images
            // without a popup. Their handles are already used up, so the same bundle can't simply
            // be tried again.
            for (int i = 0; i < popup.imageIds.GetSize(); ++i) CPopupStore::RemoveImage(popup.imageIds[i]);
            popup.imageNames.SetSize(0);
            popup.imageIds.SetSize(0);
            return false;
        }
        popup.imageNames.Add(imageName);
        popup.imageIds.Add(id);
    }
    return true;
}

// The popup's areas are made first because MakeImages counts its looks from them. When the images
// fail, the method returns before touching the list, so the popup shown so far stays.
void CPopupLayer::AddPlainPopup(tagPopupDrawParam& popup, int iconWidth, const CVArray<double, double&>* handles) {
    popup.tap = &PostPopupTap;
    MakeAreas(popup.size.cx, popup.size.cy, iconWidth, popup.areas);
    if (!MakeImages(popup, handles)) return;
    // Taken only now because MakeImages locks the same mutex itself.
    std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
    PopupList& list = CPopupStore::List(popup.kind == kLocPopupKind ? kPopupListLoc : kPopupListPopup);
    // The popup replaces the one of its kind; the bitmaps of the one replaced
    // go with it (ids are never reused, so no layer can draw another's).
    for (int i = 0; i < list.GetSize(); ++i)
        for (int k = 0; k < list[i].imageIds.GetSize(); ++k) CPopupStore::RemoveImage(list[i].imageIds[k]);
    list.SetSize(0);
    list.Add(popup);
}

// Adds a popup by name, or switches an existing one on or off. For a known name only the shown
// flag changes: the new position and bitmaps are ignored, and AddPopupData frees the bitmaps.
void CPopupLayer::AddFlsPopup(tagPopupDrawParam& popup, const CVBundle* fls, int shown,
                              const CVArray<double, double&>* handles) {
    if (!fls) return;
    const CVString frisKey("frisdata");
    const CVArray<CVBundle, CVBundle&>* bundles = fls->GetBundleArray(frisKey);
    const CVArray<double, double&>* numbers = fls->GetDoubleArray(frisKey);
    // The "frisdata" array may hold bundles or numbers, but it must not be empty; its contents are
    // not looked at here.
    if (!((bundles && bundles->GetSize() > 0) || (numbers && numbers->GetSize() > 0))) return;
    const int a = popup.size.cx / 2;
    popup.areas.SetSize(0);
    // One area over the whole bubble, so two bitmaps are needed: normal and pressed. The lift is
    // set to 0 whatever "yoffset" said.
    popup.areas.Add(CVRect(-a, -popup.size.cy, a, 0));
    popup.lift = 0;
    popup.tap = &PostFlsPopupTap;
    {
        // The block ends the lock before MakeImages, which takes it again.
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        PopupList& list = CPopupStore::List(kPopupListFls);
        for (int i = 0; i < list.GetSize(); ++i)
            if (list[i].name.Compare(popup.name) == 0) {
                list[i].shown = shown;
                return;
            }
    }
    // A hidden popup of a new name is not added.
    if (!shown) return;
    popup.shown = 1;
    if (!MakeImages(popup, handles)) return;
    std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
    CPopupStore::List(kPopupListFls).Add(popup);
}

int CPopupLayer::AddPopupData(CVBundle& bundle) {
    const CVArray<double, double&>* handles = bundle.GetDoubleArray(CVString("imgdata"));
    tagPopupDrawParam popup;
    popup.x = bundle.GetInt(CVString("x"));
    popup.y = bundle.GetInt(CVString("y"));
    popup.size = _tamor_vi::CVSize(bundle.GetInt(CVString("w")), bundle.GetInt(CVString("h")));
    const int iconWidth = bundle.GetInt(CVString("iconwidth"));
    popup.lift = bundle.GetInt(CVString("yoffset"));
    if (const CVString* name = bundle.GetString(CVString("name"))) popup.name = *name;
    popup.kind = bundle.GetInt(CVString("ipaotype"));
    popup.shown = 1;
    // The value serves only as a yes or no and is never turned into a pointer.
    const bool layer = bundle.GetDouble(CVString("layeraddr")) != 0;
    // A non-zero "type" has no defined use: nothing is added.
    if (bundle.GetInt(CVString("type")) == 0 && layer) {
        // With a bundle in "flsdata" and an "ishow" key the popup goes to the list kept by name;
        // with either key absent it is a plain one. When both keys are there but "flsdata" yields
        // no bundle, neither branch runs and nothing is added.
        const CVBundle* fls = bundle.GetBundle(CVString("flsdata"));
        if (fls && bundle.ContainsKey(CVString("ishow")))
            AddFlsPopup(popup, fls, bundle.GetInt(CVString("ishow")), handles);
        else if (!bundle.ContainsKey(CVString("flsdata")) || !bundle.ContainsKey(CVString("ishow")))
            AddPlainPopup(popup, iconWidth, handles);
    }
    // The layer took every bitmap handed in: those no popup kept are freed.
    if (handles) {
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        // Handles MakeImages took are already forgotten by the registry, so dropping them again
        // does nothing; only unused ones are freed.
        for (int i = 0; i < handles->GetSize(); ++i) CPopupStore::DropBitmap((*handles)[i]);
    }
    return 1;
}

// ---------------------------------------------------------------- update

int CPopupLayer::UpdateData(CMapStatus& status) {
    const int check = CheckUpdate(status);
    if (check == UPDATE_TYPE_NONE) return 0;
    if (check == UPDATE_TYPE_DATA_WAIT) return 1;
    if (!m_kindCallBack) return 0;
    // Reset before the list is read, so a request that arrives during the copy is not wiped out
    // here.
    SetPendingUpdate(0);
    _tamor_vi::CVMutex& mutex = m_dataControl.GetMutex();
    mutex.Lock();
    CPopupData* ready = GetSet(CDataControl::kReady);
    int result = 0;
    if (ready) {
        // Emptied first because the kind callback appends to what it gets. If the callback answers
        // 0, the ready set stays empty and is not announced.
        ready->Clear();
        m_dataControl.ClearNewFlag();
        PopupList list;
        if (m_kindCallBack(list, m_kindValue)) {
            ready->m_popups = list;
            // The store's lock is taken inside the data control's; code that needs both must keep
            // this order, or two threads could block each other.
            std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
            for (int i = 0; i < ready->m_popups.GetSize(); ++i) {
                const tagPopupDrawParam& p = ready->m_popups[i];
                for (int k = 0; k <= p.areas.GetSize() && k < p.imageIds.GetSize() && k < p.imageNames.GetSize(); ++k) {
                    if (p.imageIds[k] < 0) continue;
                    // The image may have been removed since the list was copied, for instance by a
                    // replacement or by hiding; the popup is kept and the image just not
                    // registered.
                    tagImageRes* image = CPopupStore::Image(p.imageIds[k]);
                    if (image && image->pixels) AddImageRes(p.imageNames[k], image);
                }
            }
            result = 1;
        }
    }
    mutex.Unlock();
    // With no fill object the swap only announces the ready set (and takes
    // the lock itself to do so).
    if (result) m_dataControl.SwapBuffer();
    return result;
}

// Gives back the images and textures of a set but leaves its popups in place. Two sets may hold
// copies of the same popup: the second removal of an id finds nothing and does no harm to other
// images, as ids are not reused.
void CPopupLayer::ReleaseImages(CPopupData& set) {
    for (int i = 0; i < set.m_popups.GetSize(); ++i) {
        const tagPopupDrawParam& p = set.m_popups[i];
        if (p.imageNames.GetSize() == 0 || p.imageIds.GetSize() == 0) continue;
        for (int k = p.areas.GetSize(); k >= 0; --k) {
            if (k < p.imageIds.GetSize()) {
                // Locked for one removal at a time, so that ReleaseTexture runs without the
                // store's lock.
                std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
                CPopupStore::RemoveImage(p.imageIds[k]);
            }
            if (k < p.imageNames.GetSize()) ReleaseTexture(p.imageNames[k]);
        }
    }
}

void CPopupLayer::ClearData() {
    CPopupData* sets[] = {&m_set0, &m_set1, &m_set2};
    for (CPopupData* s : sets) {
        // Must come before Clear: the names and ids needed for the release are in the popups that
        // Clear discards.
        ReleaseImages(*s);
        s->Clear();
    }
}

// ---------------------------------------------------------------- drawing

int CPopupLayer::Draw(CMapStatus& status, int pass) {
    (void)pass;
    // Reset before the early returns, so a hidden layer or one without data reports 0 popups
    // drawn.
    m_drawn = 0;
    if (!IsShow()) return 0;
    int flag = 0;
    CPopupData* set = static_cast<CPopupData*>(m_dataControl.GetDrawData(&status, flag));
    if (!set) return flag;
    // OpenGL applies the later rotation to the points first: the map turns about its z axis and is
    // then tilted about x.
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);
    for (int i = 0; i < set->m_popups.GetSize(); ++i) DrawPopup(set->m_popups[i], status);
    return flag;
}

void CPopupLayer::DrawPopup(tagPopupDrawParam& popup, const CMapStatus& status) {
    if (!popup.shown) return;
    int ox = 0, oy = 0, px = 0, py = 0;
    if (!_tamor_vi::QGLWorldToScreen(0, 0, 0, &ox, &oy) || !PopupToScreen(status, popup.x, popup.y, &px, &py)) return;
    // The anchor decides, not the bubble: once the anchor leaves the window, the popup is skipped
    // even if part of its bitmap would still be visible.
    if (!status._WinRound.PtInRect(px, py)) return;
    // The press times out only here. Until a Draw sees that the time is over, GetNearlyObjID still
    // takes the popup as pressed and a tap fires it.
    if (popup.state == kPopupPressed && _tamor_vi::VGetTickCount() - popup.pressTime >= kPopupPressMs) {
        popup.state = kPopupIdle;
        popup.pressedArea = 0;
    }
    // Look 0 is the idle one; a press on area 1 stored 2 and selects bitmap 2.
    const int k = popup.pressedArea;
    if (k < 0 || k >= popup.imageNames.GetSize() || k >= popup.imageIds.GetSize()) return;
    const CVString& name = popup.imageNames[k];
    const int id = popup.imageIds[k];
    if (name.IsEmpty()) return;
    tagTextureRecord* record = GetTexture(name);
    // A texture made from another bitmap of the same name (the popup was
    // sent again with a new look) is made anew.
    if (record && record->glId && RecordImageId(record) != id) _tamor_vi::QGLDeleteTexture(&record->glId);
    if (!record || !record->glId) {
        // The image is looked up only when a texture has to be made; a popup with a current
        // texture is drawn without the store.
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        tagImageRes* image = CPopupStore::Image(id);
        if (!image) return;
        record = UploadTexture(name, image);
        if (!record) return;
        SetRecordImageId(record, id);
    }
    if (record->texWidth <= 0 || record->texHeight <= 0) return;
    const float W = static_cast<float>(record->width), H = static_cast<float>(record->height);
    // Only the part the bitmap covers is sampled: 100 x 60 in 128 x 64 gives u = 0.78125 and v =
    // 0.9375, leaving the padding out.
    const float u = W / static_cast<float>(record->texWidth), v = H / static_cast<float>(record->texHeight);
    // The quad is centred on x with its bottom edge at y = 0, the point the anchor is moved to.
    // Corners run bottom left, top left, top right, bottom right; v is 0 at the top because the
    // bitmap's rows run top to bottom.
    const float vertices[12] = {-W / 2, 0, 0, -W / 2, H, 0, W / 2, H, 0, W / 2, 0, 0};
    const float coords[8] = {0, v, 0, 0, u, 0, u, v};
    // The y difference is turned round because screen y grows downwards and scene y upwards. With
    // the origin at (540, 960), the anchor at (600, 900), a lift of 20 and no offset, the quad
    // moves by (60, 80).
    _tamor_vi::QGLPushSceneMatrix();
    // The scene frame is centred on the window; the control's offset of the
    // drawn centre is added back on both axes so the bubble stands on its
    // anchor's pixel.
    glTranslatef(static_cast<float>(px) - static_cast<float>(ox) + static_cast<float>(status._ptOffset.x),
                 static_cast<float>(status._ptOffset.y) + static_cast<float>(oy) - static_cast<float>(py) +
                     static_cast<float>(popup.lift),
                 0);
    _tamor_vi::QGLDrawTextureFan(record->glId, vertices, coords, 4, 1.0f);
    _tamor_vi::QGLPopSceneMatrix();
    ++m_drawn;
}

// ---------------------------------------------------------------- taps

bool CPopupLayer::LiftedAnchor(const tagPopupDrawParam& popup, const CMapStatus& status, int* sx, int* sy) {
    if (!PopupToScreen(status, popup.x, popup.y, sx, sy)) return false;
    // Screen y grows downwards, so subtracting the lift moves the point up, matching the lift
    // DrawPopup adds in scene coordinates; without it taps would miss the drawn bubble. The
    // subtraction is done in 64 bits and refused if it no longer fits an int.
    const int64_t lifted = static_cast<int64_t>(*sy) - popup.lift;
    if (lifted < INT_MIN || lifted > INT_MAX) return false;
    *sy = static_cast<int>(lifted);
    return true;
}

int CPopupLayer::GetNearlyObjID(CVBundle& out, CVPoint& mapPoint, unsigned long radius) {
    (void)radius;
    if (!m_bClickable || !IsShow()) return 0;
    CPopupData* set = GetSet(CDataControl::kDrawn);
    if (!set) return 0;
    // The tap comes in map units but areas are in pixels, so both the tap and the anchors are
    // projected through the same last status.
    const CMapStatus last = LastStatus();
    int tx = 0, ty = 0;
    if (!PopupToScreen(last, mapPoint.x, mapPoint.y, &tx, &ty)) return 0;
    tagPopupDrawParam* hit = nullptr;
    int area = -1;
    for (int i = 0; i < set->m_popups.GetSize() && !hit; ++i) {
        tagPopupDrawParam& p = set->m_popups[i];
        int ax = 0, ay = 0;
        if (!p.shown || !LiftedAnchor(p, last, &ax, &ay)) continue;
        // The loop stops at the first hit in list order, so area still belongs to that popup
        // afterwards.
        area = AreaAt(p, ax, ay, tx, ty);
        if (area >= 0) hit = &p;
    }
    if (!hit) return 0;
    // Copied first: the callback may be anything.
    CVString name = hit->name;
    // The second tap fires with the area under it now, not the one pressed first: pressing area 0
    // and then tapping area 2 reports 2.
    if (hit->state == kPopupPressed) {
        hit->state = kPopupIdle;
        hit->pressedArea = 0;
        if (hit->tap) hit->tap(area, name);
    } else {
        hit->state = kPopupPressed;
        hit->pressedArea = area + 1;
        hit->pressTime = _tamor_vi::VGetTickCount();
    }
    // Cleared only on a hit; a tap that finds nothing leaves the caller's bundle as it was.
    out.Clear();
    CVBundle item;
    item.SetInt(CVString("ty"), kPopupHitType);
    item.SetInt(CVString("dis"), 0);
    item.SetString(CVString("tx"), hit->name);
    item.SetInt(CVString("in"), area);
    CVString geo;
    // "geo" is left out when the anchor can't be written as text, so readers must allow for its
    // absence.
    if (_tamor_vi::CComplexPt(hit->x, hit->y).ToString(geo) > 0 && !geo.IsEmpty()) item.SetString(CVString("geo"), geo);
    CVArray<CVBundle, CVBundle&> dataset;
    dataset.Add(item);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

// Unlike GetNearlyObjID, this takes the point in screen pixels and the view from the caller. A
// popup's pressed state plays no part; only the areas of shown popups in the drawn set count.
int CPopupLayer::IsPressedOnPopup(CMapStatus& status, CVPoint& point) {
    if (!m_bClickable || !IsShow()) return 0;
    _tamor_vi::CVMutex& mutex = m_dataControl.GetMutex();
    mutex.Lock();
    int found = 0;
    if (CPopupData* set = GetSet(CDataControl::kDrawn))
        for (int i = 0; i < set->m_popups.GetSize() && !found; ++i) {
            const tagPopupDrawParam& p = set->m_popups[i];
            int ax = 0, ay = 0;
            if (p.shown && LiftedAnchor(p, status, &ax, &ay) && AreaAt(p, ax, ay, point.x, point.y) >= 0) found = 1;
        }
    mutex.Unlock();
    return found;
}

// ---------------------------------------------------------------- factory

int CreatePopupLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CPopupLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
