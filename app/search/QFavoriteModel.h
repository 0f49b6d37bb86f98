#pragma once
// The user's favourite places as the pages see them: QFavoriteItem, one
// favourite, and QFavoriteModel, which lists, counts, adds, deletes and
// renames them in the engine's favourites store (through the screens'
// logic-layer table) and converts between the item and the store's
// fixed-size record. The model keeps nothing: every call asks the store
// anew, so pages always see its current content. Main thread.
//
// A favourite is identified by its name and position; the alias, type and
// uid play no part. Pages list favourites in the order of the first pinyin
// initial of their alias, or of their name when there is no alias.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/userdata/favorite/navi_engine_favorite.h"

class QFavoriteItem {
public:
    uint32_t poiID = 0;                                          // the store's uid
    int poiType = 0;                                             // the store keeps 1 and 2; the POI pages make 1
    navi_engine_favorite::_NE_Favorite_Pos_t poiLocation{0, 0};  // 1e-5 degree
    std::string poiName;                                         // UTF-8, as every text below
    std::string otherName;                                       // the user's alias
    std::string description;                                     // description
    std::string address;
    std::string tel;
};

using QFavoriteItemPtr = std::shared_ptr<QFavoriteItem>;

// What an add answers (the POI pages show each as a toast).
enum QFavoriteAddResult {
    kQFavoriteAdded = 0,
    kQFavoriteRefused = 1,  // the store refused it, or there is no store
    kQFavoriteFull = 2,     // 400 favourites are stored already
    kQFavoriteNoSpace = 3,  // no free space on the data volume, or it cannot be told
};
const char* QFavoriteAddResultText(int code);

class QFavoriteModel {
public:
    // The most favourites the store takes, and the records a list call
    // reads per type.
    static constexpr unsigned kMaxFavorites = 400;
    // Uids tried after the time-based one when that is stored already.
    static constexpr unsigned kUidTries = 16;

    QFavoriteModel();

    // Types 2 then 1, in display order; empty without a store.
    std::vector<QFavoriteItemPtr> getAllFavorite() const;
    // Favourites of types 2 and 1; 0 without a store.
    unsigned getFavoriteCount() const;
    // Clears the item's alias (a new favourite never carries one), then
    // adds it as addFavoriteWithStruct does; 1 for a null item.
    int addFavoriteWithObject(const QFavoriteItemPtr& item) const;
    // One of QFavoriteAddResult. The record's uid is replaced by the time
    // in seconds times 10,000 (wrapping in 32 bits); when a stored
    // favourite has that uid the next free one of the following 15 is
    // taken.
    int addFavoriteWithStruct(navi_engine_favorite::_NE_Favorite_POIItem_t item) const;
    // By name and position: true when the stored favourite was deleted.
    bool deleteFavorite(const QFavoriteItemPtr& item) const;
    // The stored favourite with the item's name and position gets the
    // item's alias; true when the store took it.
    bool renameFavorite(const QFavoriteItemPtr& item) const;
    bool isPoiFavorited(const QFavoriteItemPtr& item) const;
    // The stored favourite with the item's name and position, or null.
    QFavoriteItemPtr findPOIByNameAndLocation(const QFavoriteItemPtr& item) const;

    // Texts are read up to their first zero unit, never past their field.
    static QFavoriteItemPtr structToObject(const navi_engine_favorite::_NE_Favorite_POIItem_t& record);
    // Texts longer than their field are cut to it (never inside a
    // surrogate pair); a text filling its field has no terminating zero.
    static navi_engine_favorite::_NE_Favorite_POIItem_t objectToStruct(const QFavoriteItem& item);

    // The text as UTF-16 into a field of that many units, cut where it is
    // longer (never inside a surrogate pair); the rest of the field stays.
    static void putUtf16(unsigned short* field, std::size_t units, const std::string& utf8);

    // The display order: -1 when a comes before b, 1 after, 0 when both
    // keys begin with the same initial.
    static int compareForDisplay(const QFavoriteItem& a, const QFavoriteItem& b);

    // Free bytes of the data volume, -1 when unknown; the Documents
    // folder's volume unless set (tests set their own).
    std::function<int64_t()> availableDiskSpace;

private:
    // The stored records of one type; false when the store failed.
    bool records(int type, std::vector<navi_engine_favorite::_NE_Favorite_POIItem_t>* out) const;
};
