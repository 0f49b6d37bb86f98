/*
 * Copies a picked map item into plain fields, its texts as UTF-8, and passes it between pages as a
 * shared object in the map store.
 */
#include "app/mapview/QPickItem.h"

#include <any>

#include "app/common/QLiteStorage.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

std::string Utf8(const _tamor_vi::CVString& s) {
    if (s.GetLength() <= 0) return {};
    // Room for three bytes per unit plus one, so length 4 gets 13; a result of zero or less gives
    // an empty string.
    std::string out(static_cast<size_t>(s.GetLength()) * 3 + 1, '\0');
    const int n =
        _tamor_vi::CVCMMap::StringToUtf8(s, reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace

QPickItem* QPickItem::initWithItem(const navi::_NE_Map_Item_t* item) {
    // On an object already filled, null keeps the old values.
    if (!item) return this;
    _itemType = item->type;
    _index = item->index;
    _uid = Utf8(item->uid);
    _title = Utf8(item->text);
    _x = item->x;
    _y = item->y;
    return this;
}

std::shared_ptr<QPickItem> QPickItem::storedPick() {
    const tamor_platform::PlistValue v = QMapLiteStorage::getInstance()->getStorage().valueForKey(kQPickItemId);
    if (!v.isObject()) return nullptr;
    // The pointer form of any_cast gives null on a mismatch instead of throwing. The type must
    // match exactly; storePick's conversion to the base pointer makes derived items match.
    if (const auto* p = std::any_cast<std::shared_ptr<QPickItem>>(&v.objectValue())) return *p;
    return nullptr;
}

void QPickItem::storePick(std::shared_ptr<QPickItem> item) {
    QMapLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Object(std::move(item)),
                                                          kQPickItemId);
}
