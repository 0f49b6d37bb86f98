#pragma once
// The recent-destination list of the quick navigation view and of the home
// and office page: a header row "历史记录", a row per place (its name, then
// its description, or its name again when it has none) and the row
// "清空历史记录", on the pieces of one white card.
#include <functional>
#include <memory>
#include <vector>

#include "app/search/QMSearchPoiInfo.h"
#include "platform/ui/Controls.h"

namespace qnavi {

struct QHistoryListCells {
    static constexpr double kHeaderRow = 32, kPlaceRow = 52, kClearRow = 35;
    using Places = std::vector<std::shared_ptr<QMSearchPoiInfo>>;

    // The list's height for n places.
    static double height(size_t n) { return kPlaceRow * static_cast<double>(n) + kHeaderRow + kClearRow; }
    // Rows 0 (header), 1 … n (places), n + 1 (clear).
    static double rowHeight(int row, size_t n);
    // The row's cell, as wide as the table. onPlace (when set) puts a
    // transparent button over a place row, called with the row; onClear
    // is the clear row's action.
    static std::shared_ptr<tamor_platform::TableViewCell> cell(tamor_platform::TableView& table, int row,
                                                               const Places& places,
                                                               const std::function<void(int row)>& onPlace,
                                                               const std::function<void()>& onClear);
};

}  // namespace qnavi
