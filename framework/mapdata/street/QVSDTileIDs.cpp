// The panorama tile ids of the street-view front: which tiles of the
// panorama's equirectangular picture cover a view window, the two special
// ids of a panorama, and the order nearest the window's centre first.
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/street/QVSDescription.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

// The level table, searched in this order: levels served, tile columns and
// rows of the whole panorama.
struct QVSDLevelRow {
    int low;
    int high;
    int columns;
    int rows;
};
constexpr QVSDLevelRow kLevelTable[] = {{3, 3, 4, 2}, {2, 2, 2, 1}, {1, 1, 1, 1}, {0, 0, 1, 1}};
constexpr int kLevelRows = 4;
constexpr int kMaxTileIds = 500;
// Windows are panorama degrees; beyond this a window is no view of a
// panorama, and the tile walk over it would run for long.
constexpr int kMaxWindowCoordinate = 360000;

bool EmptyWindow(const CVRect& w) { return w.left == w.right || w.top == w.bottom; }

bool WindowInRange(const CVRect& w) {
    for (int v : {w.left, w.top, w.right, w.bottom})
        if (v > kMaxWindowCoordinate || v < -kMaxWindowCoordinate) return false;
    return true;
}

}  // namespace

int CQVSDQuery::SetCurrentID(const CVString& id) {
    char name[CQVDBID::kNameBytes];
    if (id.IsEmpty()) {
        std::memset(m_currentID, 0, sizeof m_currentID);
        return 1;
    }
    if (!QVSDPanoramaName(id, name)) return 0;
    std::memcpy(m_currentID, name, sizeof m_currentID);
    return 1;
}

int CQVSDQuery::GetTileIDs(int level, const CVRect* window, CQVDBIDArray& out, int mode, int heading) const {
    if (!window || EmptyWindow(*window)) return 0;
    if (window->left > kMaxWindowCoordinate || window->top > kMaxWindowCoordinate ||
        window->right > kMaxWindowCoordinate || window->bottom > kMaxWindowCoordinate)
        return 0;
    // Finer levels take the finest tiles; a negative level, read unsigned,
    // matches no row.
    const uint16_t wanted = static_cast<uint16_t>(level > 3 ? 3 : level);
    int row = -1;
    for (int i = 0; i < kLevelRows; ++i)
        if (wanted >= kLevelTable[i].low && wanted <= kLevelTable[i].high) {
            row = i;
            break;
        }
    if (row < 0) return 0;
    row += mode;
    if (row < 0 || row >= kLevelRows) return 0;
    const QVSDLevelRow& r = kLevelTable[row];
    return BuildTileIDs(r.low, window, r.columns, r.rows, out, heading);
}

int CQVSDQuery::BuildTileIDs(int level, const CVRect* window, int columns, int rows, CQVDBIDArray& out,
                             int heading) const {
    if (!window || EmptyWindow(*window) || !WindowInRange(*window)) return 0;
    if (columns < 1 || columns > 360 || rows < 1 || rows > 180) return 0;
    const int h = heading / 100;
    int left = window->left, top = window->top, right = window->right, bottom = window->bottom;
    if (top < 0 || bottom < 0) {
        top += 180;
        bottom += 180;
    }
    int x0 = left + h;
    int x1 = right + h;
    if (x0 > 360 || x1 > 360) {
        x0 -= 360;
        x1 -= 360;
    }
    out.SetSize(0, kMaxTileIds);
    const int tw = 360 / columns;
    const int th = 180 / rows;

    // The part of the window beyond a pole is seen on the far side of the
    // panorama: the yaw range outside [x0, x1]; a window across yaw 0 is cut
    // in two.
    CVRect parts[6];
    int n = 0;
    const bool acrossZero = x0 < 0 && 0 <= x1;
    if (bottom < 0) {
        const int b = std::abs(top % 180);
        if (acrossZero) {
            parts[n++] = CVRect(x1, b, x0 + 360, 0);
        } else if (x0 >= 0) {
            parts[n++] = CVRect(0, b, x0, 0);
            parts[n++] = CVRect(x1, b, 360, 0);
        }
        bottom = 0;
    }
    if (top > 180) {
        const int b = 180 - std::abs(top % 180);
        if (acrossZero) {
            parts[n++] = CVRect(x1, 180, x0 + 360, b);
        } else if (x0 >= 0) {
            parts[n++] = CVRect(0, 180, x0, b);
            parts[n++] = CVRect(x1, 180, 360, b);
        }
        top = 180;
    }
    if (acrossZero) {
        parts[n++] = CVRect(x0 + 360, top, 360, bottom);
        parts[n++] = CVRect(0, top, x1, bottom);
    } else {
        parts[n++] = CVRect(x0, top, x1, bottom);
    }
    (void)left;
    (void)right;

    std::set<std::pair<int32_t, int32_t>> seen;
    for (int p = 0; p < n && out.GetSize() < kMaxTileIds; ++p) {
        const CVRect& w = parts[p];
        for (int y = w.bottom - w.bottom % th; y < w.top && out.GetSize() < kMaxTileIds; y += th) {
            for (int x = w.left - w.left % tw; x < w.right && out.GetSize() < kMaxTileIds; x += tw) {
                CQVDBID id;
                id.kind = QV_KIND_STREET_DES;
                id.dataLevel = static_cast<int8_t>(level);
                std::memcpy(id.name, m_currentID, sizeof id.name);
                id.column = (x % 360) / tw;
                id.row = (y % 180) / th;
                id.bound = CVRect(x, y + th, x + tw, y);
                id.version = heading;
                // Every id of one call has the same name and level, so two
                // cache keys (name_LEVEL_ROW_COLUMN) are equal exactly when
                // row and column are: the pair stands for the key.
                if (!seen.insert({id.row, id.column}).second) continue;
                out.Add(id);
            }
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

int CQVSDQuery::BuildPanoramaID(const CQVSDescription* description, CQVDBID* out) {
    if (!description || !out) return 0;
    char name[CQVDBID::kNameBytes];
    if (!QVSDPanoramaName(description->ID, name)) return 0;
    out->Clear();
    out->levelClass = 0;
    out->classLowLevel = 0;
    out->queryLevel = 0;
    out->requestLevel = 0;
    out->kind = QV_KIND_STREET_DES;
    out->dataLevel = 1;
    out->column = 0;
    out->row = 0;
    std::memcpy(out->name, name, sizeof out->name);
    out->bound = CVRect(0, 180, 360, 0);
    out->version = QVSDHeading(description->NorthDir);
    return 1;
}

int CQVSDQuery::BuildDescriptionID(int heading, CQVDBID* out) const {
    if (!out) return 0;
    out->Clear();
    out->kind = QV_KIND_STREET_DES;
    out->column = -1;
    out->row = -1;
    std::memcpy(out->name, m_currentID, sizeof out->name);
    out->bound = CVRect(0, 180, 360, 0);
    out->version = heading;
    return 1;
}

int CQVSDQuery::CompareTileDistance(const void* a, const void* b, void* point) {
    return CompareIDByCenterDistance(a, b, point);
}

}  // namespace _tamor_framework
