#pragma once
// The popups' data: one popup record, the data object of a popup layer, and
// what all popup layers of the process share. Popups of a kind ("popup",
// "locpopup", "flspopup") live in one list per kind that every layer of
// that kind copies from; their bitmaps live in one image table by image id;
// the name of the last tapped "flspopup" popup is kept for the logic layer.
// One lock guards the lists, the image table and the name.
//
// Callers never pass bitmap addresses: they register an RGBA buffer with
// the bitmap registry and pass the handle it answers (a whole number a
// double holds exactly) in the popup's "imgdata".
#include <cstdint>
#include <mutex>

#include "framework/layer/DataControl.h"
#include "framework/style/StyleRecords.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VSize.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CBaseLayer;

// The tap handler of a popup: area index and popup name.
typedef int (*PopupTapCallBack)(int area, _tamor_vi::CVString& name);

// Popup states.
enum : int { kPopupIdle = 0, kPopupPressed = 1 };

// One popup. Bitmap k is the normal look for k = 0 and the pressed look of
// area k - 1 for k >= 1.
struct tagPopupDrawParam {
    int x = 0;  // anchor in map units
    int y = 0;
    int reserved[3] = {0, 0, 0};
    _tamor_vi::CVString name;
    int kind = 0;         // "ipaotype"
    int state = 0;        // kPopupIdle or kPopupPressed
    int pressedArea = 0;  // 0 when idle, else 1 + the pressed area's index
    int shown = 0;
    _tamor_vi::CVSize size;  // bitmap width and height in pixels
    int reserved2 = 0;
    uint32_t pressTime = 0;  // tick of the press
    int lift = 0;            // pixels from the anchor up to the bitmap's bottom
    // Tappable rectangles in pixels, relative to the bitmap's bottom centre,
    // y downwards.
    _tamor_vi::CVArray<_tamor_vi::CVRect, const _tamor_vi::CVRect&> areas;
    // "NAME-k" per bitmap; the layer's texture keys.
    _tamor_vi::CVArray<_tamor_vi::CVString, const _tamor_vi::CVString&> imageNames;
    // Ids in the image table, parallel to the names.
    _tamor_vi::CVArray<int, int> imageIds;
    PopupTapCallBack tap = nullptr;
};

typedef _tamor_vi::CVArray<tagPopupDrawParam, const tagPopupDrawParam&> PopupList;

// The data object of a popup layer: the popups it draws.
class CPopupData : public CBaseLayerData {
public:
    explicit CPopupData(CBaseLayer* owner) { m_pLayer = owner; }
    // Only empties the array: the images are released separately.
    void Clear() override { m_popups.SetSize(0); }

    PopupList m_popups;
};

// The three kind lists.
enum EPopupList : int { kPopupListPopup = 0, kPopupListLoc = 1, kPopupListFls = 2, kPopupListCount = 3 };

// What every popup layer shares. Every accessor but Mutex itself and the
// bitmap registry's entries expects the caller to hold Mutex().
class CPopupStore {
public:
    static std::mutex& Mutex();

    static PopupList& List(int which);
    // The bitmap of an image id, or null.
    static tagImageRes* Image(int id);
    // Files an image under a new id (never one used before); -1 when the ids
    // ran out (the image is then the caller's still).
    static int AddImage(tagImageRes* image);
    // Frees the image of an id (nothing for an unknown id).
    static void RemoveImage(int id);
    // Frees every image of the table.
    static void RemoveAllImages();
    static int ImageCount();
    static _tamor_vi::CVString& LastTapped();

    // Takes over the registered bitmap of a handle when it is width x height
    // pixels: its buffer is moved into *pixels and the handle forgotten.
    // 0 for an unknown handle or another size (the bitmap stays registered).
    static int TakeBitmap(double handle, int width, int height, unsigned char** pixels);
    // Whether TakeBitmap would take it.
    static int HasBitmap(double handle, int width, int height);
    // Frees the bitmap of a handle; 1 when there was one.
    static int DropBitmap(double handle);
};

// ---- the bitmap registry (takes the store's lock itself)

// Registers an RGBA buffer of width x height pixels (width * height * 4
// bytes, premultiplied alpha, rows top to bottom) allocated with VMALLOC;
// the registry owns it from now on, also when it refuses it (freed then).
// The handle (>= 1), or 0 for a null buffer, a size of 0 or less, or more
// than 2^31 bytes.
int64_t RegisterPopupBitmap(unsigned char* pixels, int width, int height);
// Frees a registered bitmap no popup took; 1 when the handle was known.
int ReleasePopupBitmap(int64_t handle);
// Bitmaps registered and not yet taken.
int PopupBitmapCount();

// Puts the handles into the popup bundle's "imgdata", in order; 0 when the
// bundle refuses them.
int SetPopupBitmapHandles(_tamor_vi::CVBundle& bundle, const int64_t* handles, int count);

// The name of the last tapped "flspopup" popup.
_tamor_vi::CVString GetLastTappedPopupName();

// The kind callbacks: each appends copies of its list's popups and answers
// 1; the "popup" one answers 0 when its list is empty.
int CopyPopupList(PopupList& out, int unused);
int CopyLocPopupList(PopupList& out, int unused);
int CopyFlsPopupList(PopupList& out, int unused);

}  // namespace _tamor_framework
