/*
 * Moves favourites between the pages' items and the engine's store, whose functions and handle are
 * fetched from the logic-layer table for each store call. Reading goes through records, one type
 * at a time, then structToObject, and ends in a sorted list; writing goes through objectToStruct
 * and putUtf16, which turn UTF-8 into UTF-16 in fixed fields. Lookup, delete and rename start from
 * a freshly read list and work on the record found there, so the uid in the caller's item does not
 * matter. An add checks the count, then the free space, then picks a uid, and only then asks the
 * store.
 */
#include "app/search/QFavoriteModel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "app/common/DeviceInfo.h"
#include "app/common/KFExtension.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/PinyinInitialOfHanzi.h"
#include "platform/clock/ProcessClock.h"

using navi_engine_favorite::_NE_Favorite_POIItem_t;

namespace {

// The two stored types, in the order the lists take them.
constexpr int kListTypes[] = {2, 1};

// UTF-8 as UTF-16, characters beyond the first plane as surrogate pairs;
// a malformed byte becomes U+FFFD.
std::u16string ToUtf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The leading bits give the sequence length: 安 is E5 AE 89, and E5 >> 4 is 14, so three
        // bytes. A continuation byte in this place matches no pattern and gets 0.
        const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            out.push_back(0xFFFD);
            // One byte only, so a good character right after a bad byte is still read. A
            // three-byte character cut to its first two bytes gives two U+FFFD.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // For U+1F600 the rest after 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D and
            // its low ten, 0x200, give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// N is deduced from the array itself, so the limit cannot disagree with the field.
template <std::size_t N>
void PutText(unsigned short (&field)[N], const std::string& utf8) {
    QFavoriteModel::putUtf16(field, N, utf8);
}

// Up to the first zero unit, never past the field; a lone half of a pair
// becomes U+FFFD.
template <std::size_t N>
std::string GetText(const unsigned short (&field)[N]) {
    // The extra zeroed unit ends a text that fills all N units, such as 32 letters in the 32-unit
    // name.
    uint16_t text[N + 1] = {};
    std::copy(field, field + N, text);
    return qnavi::convertToNSString(text);
}

// The letter a display key sorts under.
char InitialOf(const std::string& key) {
    const std::u16string wide = ToUtf16(key);
    const signed char c = PinyinInitialOfHanzi(wide.empty() ? 0 : static_cast<unsigned short>(wide[0]));
    // toupper takes only unsigned char values and EOF, so a negative char must be converted first.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// An exact match: names byte for byte, coordinates as integers, so a longitude one unit off is
// another place.
bool SamePlace(const QFavoriteItem& a, const QFavoriteItem& b) {
    return a.poiName == b.poiName && a.poiLocation.unLatitude == b.poiLocation.unLatitude &&
           a.poiLocation.unLongitude == b.poiLocation.unLongitude;
}

}  // namespace

const char* QFavoriteAddResultText(int code) {
    switch (code) {
        case kQFavoriteAdded:
            return "added";
        case kQFavoriteRefused:
            return "refused by the store";
        case kQFavoriteFull:
            return "full: 400 favourites are stored";
        case kQFavoriteNoSpace:
            return "no free space on the data volume";
        default:
            return "unknown";
    }
}

QFavoriteModel::QFavoriteModel() : availableDiskSpace([] { return qnavi::UIDevice::availableDiskSpace(); }) {}

bool QFavoriteModel::records(int type, std::vector<_NE_Favorite_POIItem_t>* out) const {
    const NaviLogicCalls& calls = naviLogicCalls();
    std::vector<_NE_Favorite_POIItem_t> buffer(kMaxFavorites);
    std::memset(buffer.data(), 0, buffer.size() * sizeof(_NE_Favorite_POIItem_t));
    // Passed in as the room in the buffer, read back as the number of records. The resize below is
    // capped at that room, and *out is written only on success.
    unsigned count = kMaxFavorites;
    if (calls.favoriteGetAllItem(calls.getFavoriteHandle(), type, buffer.data(), &count) != 0) return false;
    buffer.resize(std::min(count, kMaxFavorites));
    *out = std::move(buffer);
    return true;
}

std::vector<QFavoriteItemPtr> QFavoriteModel::getAllFavorite() const {
    std::vector<QFavoriteItemPtr> list;
    for (int type : kListTypes) {
        std::vector<_NE_Favorite_POIItem_t> found;
        // A type that cannot be read is left out; the other one is still listed.
        if (!records(type, &found)) continue;
        for (const _NE_Favorite_POIItem_t& r : found) list.push_back(structToObject(r));
    }
    // Only initials are compared, so ties are common; a stable sort keeps them in reading order,
    // type 2 before type 1.
    std::stable_sort(list.begin(), list.end(), [](const QFavoriteItemPtr& a, const QFavoriteItemPtr& b) {
        return compareForDisplay(*a, *b) < 0;
    });
    return list;
}

unsigned QFavoriteModel::getFavoriteCount() const {
    const NaviLogicCalls& calls = naviLogicCalls();
    unsigned total = 0;
    for (int type : kListTypes) {
        int count = 0;
        if (calls.favoriteGetItemCount(calls.getFavoriteHandle(), type, &count) == 0 && count > 0)
            total += static_cast<unsigned>(count);
    }
    return total;
}

int QFavoriteModel::addFavoriteWithObject(const QFavoriteItemPtr& item) const {
    if (!item) return kQFavoriteRefused;
    item->otherName.clear();
    // The record is a copy, so the uid chosen for it does not reach the caller's item.
    return addFavoriteWithStruct(objectToStruct(*item));
}

int QFavoriteModel::addFavoriteWithStruct(_NE_Favorite_POIItem_t item) const {
    // The limit holds for both types together: with 399 stored the add goes on, with 400 it stops
    // here.
    if (getFavoriteCount() > kMaxFavorites - 1) return kQFavoriteFull;
    // An unset function counts as unknown space, and unknown space refuses the add just as zero
    // does.
    const int64_t space = availableDiskSpace ? availableDiskSpace() : -1;
    if (space <= 0) return kQFavoriteNoSpace;

    // Each second starts 10,000 above the one before, well clear of the 16 uids a single second
    // can use.
    const uint32_t base = static_cast<uint32_t>(tamor_platform::ProcessClock::WallSeconds()) * 10000u;
    // Two adds within one second would get the same uid, which the store
    // refuses: take the next free one instead.
    std::set<uint32_t> used;
    for (int type : kListTypes) {
        std::vector<_NE_Favorite_POIItem_t> found;
        if (records(type, &found))
            for (const _NE_Favorite_POIItem_t& r : found) used.insert(r.id);
    }
    unsigned k = 0;
    while (k < kUidTries && used.count(base + k)) ++k;
    // All of base to base + 15 are stored, so the store is not asked.
    if (k == kUidTries) return kQFavoriteRefused;
    item.id = base + k;
    const NaviLogicCalls& calls = naviLogicCalls();
    return calls.favoriteAddItem(calls.getFavoriteHandle(), &item) == 0 ? kQFavoriteAdded : kQFavoriteRefused;
}

QFavoriteItemPtr QFavoriteModel::findPOIByNameAndLocation(const QFavoriteItemPtr& item) const {
    if (!item) return nullptr;
    // Should two favourites match, the first in display order is returned. It is a copy: a change
    // to it reaches the store only through an update call.
    for (const QFavoriteItemPtr& f : getAllFavorite())
        if (SamePlace(*f, *item)) return f;
    return nullptr;
}

bool QFavoriteModel::isPoiFavorited(const QFavoriteItemPtr& item) const {
    return findPOIByNameAndLocation(item) != nullptr;
}

bool QFavoriteModel::deleteFavorite(const QFavoriteItemPtr& item) const {
    const QFavoriteItemPtr found = findPOIByNameAndLocation(item);
    if (!found) return false;
    const NaviLogicCalls& calls = naviLogicCalls();
    return calls.favoriteDeleteItem(calls.getFavoriteHandle(), found->poiID) == 0;
}

bool QFavoriteModel::renameFavorite(const QFavoriteItemPtr& item) const {
    const QFavoriteItemPtr found = findPOIByNameAndLocation(item);
    if (!found) return false;
    // The update writes a whole record, so everything but the alias must come from the stored
    // favourite. An empty alias removes the old one, and the name decides the order again.
    found->otherName = item->otherName;
    const _NE_Favorite_POIItem_t record = objectToStruct(*found);
    const NaviLogicCalls& calls = naviLogicCalls();
    return calls.favoriteUpdateItem(calls.getFavoriteHandle(), &record) == 0;
}

void QFavoriteModel::putUtf16(unsigned short* field, std::size_t units, const std::string& utf8) {
    const std::u16string wide = ToUtf16(utf8);
    // Example: 31 letters and an emoji are 33 units; cut to 32, the last unit would be the emoji's
    // high half, so n drops to 31.
    std::size_t n = std::min(wide.size(), units);
    // A pair cut in two would leave half a character behind.
    if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    // No terminator is added here; shorter texts end properly because objectToStruct zeroes the
    // record first.
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), field);
}

QFavoriteItemPtr QFavoriteModel::structToObject(const _NE_Favorite_POIItem_t& r) {
    auto item = std::make_shared<QFavoriteItem>();
    item->poiID = r.id;
    item->poiType = r.type;
    item->poiLocation = r.position;
    item->poiName = GetText(r.name);
    item->otherName = GetText(r.alias);
    item->description = GetText(r.description);
    item->address = GetText(r.address);
    item->tel = GetText(r.telephones);
    return item;
}

_NE_Favorite_POIItem_t QFavoriteModel::objectToStruct(const QFavoriteItem& item) {
    _NE_Favorite_POIItem_t r;
    std::memset(&r, 0, sizeof r);
    r.id = item.poiID;
    r.type = item.poiType;
    r.position = item.poiLocation;
    PutText(r.name, item.poiName);
    PutText(r.alias, item.otherName);
    PutText(r.description, item.description);
    PutText(r.address, item.address);
    PutText(r.telephones, item.tel);
    return r;
}

int QFavoriteModel::compareForDisplay(const QFavoriteItem& a, const QFavoriteItem& b) {
    const std::string& ka = a.otherName.empty() ? a.poiName : a.otherName;
    const std::string& kb = b.otherName.empty() ? b.poiName : b.otherName;
    // Empty keys come before all others and equal each other, which keeps the order consistent for
    // the sort.
    if (ka.empty()) return kb.empty() ? 0 : -1;
    if (kb.empty()) return 1;
    const auto ia = static_cast<unsigned char>(InitialOf(ka)), ib = static_cast<unsigned char>(InitialOf(kb));
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}
