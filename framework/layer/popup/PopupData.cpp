/*
 * Keeps the popup state of the whole process behind one mutex: item lists, images by id, the last
 * tapped name and bitmaps waiting to be collected. RegisterPopupBitmap trades pixels for a number,
 * SetPopupBitmapHandles writes such numbers into a bundle, and TakeBitmap trades a number back for
 * the pixels. CPopupStore's methods do not lock, so their callers hold Mutex() for as long as they
 * use the result. The free functions that touch the state lock it themselves and must not be
 * called with it held.
 */
#include "framework/layer/popup/PopupData.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <map>
#include <string>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// The table owns the pixels until they are taken or dropped.
struct RegisteredBitmap {
    unsigned char* pixels;
    int width;
    int height;
};

// Built on first use and kept to the end of the process: popup layers may
// be destroyed by other objects' destructors at exit.
struct Shared {
    std::mutex lock;
    PopupList lists[kPopupListCount];
    std::map<int, tagImageRes*> images;
    int nextImageId = 0;
    CVString lastTapped;
    std::map<int64_t, RegisteredBitmap> bitmaps;
    // Handles start at 1 because 0 reports a failed registration.
    int64_t nextHandle = 1;
};

Shared& S() {
    static Shared* s = new Shared;
    return *s;
}

// A handle as a key: whole numbers from 1 up to 2^53 only.
bool HandleKey(double handle, int64_t* key) {
    // Written as a negated range so that NaN is refused too. The cast back below refuses
    // fractions: 2.5 becomes 2, which differs.
    if (!(handle >= 1.0 && handle <= 9007199254740992.0)) return false;
    const int64_t k = static_cast<int64_t>(handle);
    if (static_cast<double>(k) != handle) return false;
    *key = k;
    return true;
}

// Appends to out without clearing it. With emptyIsNone an empty list answers 0 instead of 1.
int CopyList(int which, PopupList& out, bool emptyIsNone) {
    std::lock_guard<std::mutex> hold(S().lock);
    const PopupList& list = S().lists[which];
    if (emptyIsNone && list.GetSize() == 0) return 0;
    for (int i = 0; i < list.GetSize(); ++i) out.Add(list[i]);
    return 1;
}

}  // namespace

std::mutex& CPopupStore::Mutex() { return S().lock; }

PopupList& CPopupStore::List(int which) {
    // An index out of range falls back to the popup list.
    return S().lists[which >= 0 && which < kPopupListCount ? which : kPopupListPopup];
}

tagImageRes* CPopupStore::Image(int id) {
    auto it = S().images.find(id);
    return it == S().images.end() ? nullptr : it->second;
}

int CPopupStore::AddImage(tagImageRes* image) {
    // On -1 the image stays with the caller; otherwise the store owns it and deletes it on
    // removal. Ids are not reused.
    if (!image || S().nextImageId == INT_MAX) return -1;
    const int id = S().nextImageId++;
    S().images[id] = image;
    return id;
}

void CPopupStore::RemoveImage(int id) {
    auto it = S().images.find(id);
    if (it == S().images.end()) return;
    tagImageRes* image = it->second;
    S().images.erase(it);
    VDelete(image);
}

void CPopupStore::RemoveAllImages() {
    for (auto& e : S().images) {
        tagImageRes* image = e.second;
        VDelete(image);
    }
    S().images.clear();
}

int CPopupStore::ImageCount() { return static_cast<int>(S().images.size()); }

CVString& CPopupStore::LastTapped() { return S().lastTapped; }

// On success the pixels pass to the caller. A wrong size answers 0 and leaves the entry in place.
int CPopupStore::TakeBitmap(double handle, int width, int height, unsigned char** pixels) {
    int64_t key = 0;
    if (!pixels || !HandleKey(handle, &key)) return 0;
    auto it = S().bitmaps.find(key);
    if (it == S().bitmaps.end() || it->second.width != width || it->second.height != height) return 0;
    *pixels = it->second.pixels;
    S().bitmaps.erase(it);
    return 1;
}

int CPopupStore::HasBitmap(double handle, int width, int height) {
    int64_t key = 0;
    if (!HandleKey(handle, &key)) return 0;
    auto it = S().bitmaps.find(key);
    return it != S().bitmaps.end() && it->second.width == width && it->second.height == height ? 1 : 0;
}

int CPopupStore::DropBitmap(double handle) {
    int64_t key = 0;
    if (!HandleKey(handle, &key)) return 0;
    auto it = S().bitmaps.find(key);
    if (it == S().bitmaps.end()) return 0;
    VFREE(it->second.pixels);
    S().bitmaps.erase(it);
    return 1;
}

int64_t RegisterPopupBitmap(unsigned char* pixels, int width, int height) {
    if (!pixels) return 0;
    // Pixels are freed on refusal too, so the caller gives them up either way. At 4 bytes a pixel
    // 23170 x 23170 still fits, 23171 x 23171 does not.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height * 4 > INT_MAX) {
        VFREE(pixels);
        return 0;
    }
    std::lock_guard<std::mutex> hold(S().lock);
    const int64_t handle = S().nextHandle++;
    S().bitmaps[handle] = {pixels, width, height};
    return handle;
}

int ReleasePopupBitmap(int64_t handle) {
    std::lock_guard<std::mutex> hold(S().lock);
    return CPopupStore::DropBitmap(static_cast<double>(handle));
}

int PopupBitmapCount() {
    std::lock_guard<std::mutex> hold(S().lock);
    return static_cast<int>(S().bitmaps.size());
}

int SetPopupBitmapHandles(_tamor_vi::CVBundle& bundle, const int64_t* handles, int count) {
    // The bundle takes number arrays from JSON only; whole numbers up to
    // 2^53 are written and read back exactly.
    std::string json = "{\"imgdata\":[";
    for (int i = 0; i < count; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "%s%" PRId64, i ? "," : "", handles[i]);
        json += n;
    }
    json += "]}";
    // The old array goes first, so a count of 0 leaves the bundle without one and answers 0.
    bundle.Remove(CVString("imgdata"));
    return count > 0 && bundle.InitWithString(CVString(json.c_str())) ? 1 : 0;
}

CVString GetLastTappedPopupName() {
    std::lock_guard<std::mutex> hold(S().lock);
    return S().lastTapped;
}

int CopyPopupList(PopupList& out, int) { return CopyList(kPopupListPopup, out, true); }
int CopyLocPopupList(PopupList& out, int) { return CopyList(kPopupListLoc, out, false); }
int CopyFlsPopupList(PopupList& out, int) { return CopyList(kPopupListFls, out, false); }

}  // namespace _tamor_framework
