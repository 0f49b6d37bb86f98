#pragma once
// The map item a tap picked, as the map pages see it: its type (9 is the
// compass), uid, title and position. The map pages of the places screens
// extend it. Stored in memory under "q_pick_item_id" of the map store.
#include <memory>
#include <string>

#include "logic/src/navi_logic_map_if.h"

class QPickItem {
public:
    QPickItem() = default;
    virtual ~QPickItem() = default;
    // null gives an empty item of type 0.
    explicit QPickItem(const navi::_NE_Map_Item_t* item) { initWithItem(item); }
    QPickItem* initWithItem(const navi::_NE_Map_Item_t* item);

    int itemType() const { return _itemType; }
    int index() const { return _index; }
    const std::string& uid() const { return _uid; }      // UTF-8
    const std::string& title() const { return _title; }  // UTF-8
    double x() const { return _x; }                      // GCJ-02 longitude
    double y() const { return _y; }                      // GCJ-02 latitude
    // The same under the names the map pages use.
    int itemID() const { return _index; }
    double fLongitude() const { return _x; }
    double fLatitude() const { return _y; }

    // The item stored by the last pick, null when the value there is not one.
    static std::shared_ptr<QPickItem> storedPick();
    // Stores item under "q_pick_item_id" (not saved to disk).
    static void storePick(std::shared_ptr<QPickItem> item);

private:
    int _itemType = 0;
    int _index = 0;
    std::string _uid, _title;
    double _x = 0, _y = 0;
};
