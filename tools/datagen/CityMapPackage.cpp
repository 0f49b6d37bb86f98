/*
 * Cuts a city's or the overview's package out of the region's map units. A spec gives the bound
 * and content kind; the builder widens the bound to whole units of the coarsest row, then for each
 * row encodes the units the bound touches under a four-part grid key. The header and the layers
 * are filled in the same row order and go together to WriteMapPackage, which produces the bytes.
 */
#include "tools/datagen/CityMapPackage.h"

namespace tamor_datagen {

// Finest row first: the builder takes the coarsest unit side and the lowest level from the last
// row, and the highest level from the first.
std::vector<int> CityMapPackageRows(bool overview) {
    return overview ? std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11} : std::vector<int>{0, 1, 2, 3};
}

namespace {

// Grid lines lie at multiples of side counted from -kMapGridHalf. Division truncates towards zero,
// so negative distances are shifted first: with side 10, a distance of -1 goes to -10, and -10
// stays.
int64_t FloorTo(int64_t v, int64_t side) {
    const int64_t d = v + kMapGridHalf;
    return (d >= 0 ? d / side : (d - side + 1) / side) * side - kMapGridHalf;
}

// Splits n units into four grid numbers of at most 127: the first takes
// what the coarsest row has, the rest the powers of two below it.
bool SplitUnits(int64_t coarse, int64_t ratio, int8_t* f) {
    if (coarse < 1 || coarse > 127) return false;
    f[0] = static_cast<int8_t>(coarse);
    for (int d = 1; d < 3; ++d) {
        // A ratio of 64 splits into 8, 8, 1 and a ratio of 4 into 4, 1, 1. The divisions are exact
        // for powers of two; other ratios could lose a remainder.
        const int64_t k = ratio < 8 ? ratio : 8;
        f[d] = static_cast<int8_t>(k);
        ratio /= k;
    }
    if (ratio > 127) return false;
    f[3] = static_cast<int8_t>(ratio);
    return true;
}

}  // namespace

CityMapPackageSpec CatalogCityPackageSpec(const CatalogRecord& city, MapUnitContentKind kind) {
    CityMapPackageSpec spec;
    spec.cityId = city.id;
    spec.dataVersion = city.version;
    spec.left = city.left, spec.bottom = city.bottom, spec.right = city.right, spec.top = city.top;
    spec.kind = kind;
    return spec;
}

CityMapPackageSpec OverviewPackageSpec(const MapUnitSource& source) {
    CityMapPackageSpec spec;
    spec.cityId = kCatalogCountryId;
    spec.dataVersion = 1;
    spec.overview = true;
    spec.left = source.left, spec.bottom = source.bottom, spec.right = source.right, spec.top = source.top;
    return spec;
}

bool BuildCityMapPackage(const MapUnitSource& source, const CityMapPackageSpec& spec, std::vector<unsigned char>* out,
                         std::string* error) {
    const bool base = spec.kind == MapUnitContentKind::Base;
    const int format = base ? 1000 : 2000;
    const std::vector<int> rows = CityMapPackageRows(spec.overview);
    const int64_t coarseSide = MapUnitSide(rows.back());
    // Right and top are exclusive, so equal edges hold no unit.
    if (spec.left >= spec.right || spec.bottom >= spec.top) {
        if (error) *error = "empty city bound";
        return false;
    }
    MapPackageHeader h;
    h.cityId = spec.cityId;
    h.format = format;
    h.dataVersion = spec.dataVersion;
    h.cityMinX = static_cast<int32_t>(spec.left);
    h.cityMinY = static_cast<int32_t>(spec.bottom);
    h.cityMaxX = static_cast<int32_t>(spec.right);
    h.cityMaxY = static_cast<int32_t>(spec.top);
    const int64_t gl = FloorTo(spec.left, coarseSide), gb = FloorTo(spec.bottom, coarseSide);
    // The -1 keeps an edge lying exactly on a grid line from adding an empty column; the row above
    // it follows the same rule.
    const int64_t gr = FloorTo(spec.right - 1, coarseSide) + coarseSide;
    const int64_t gt = FloorTo(spec.top - 1, coarseSide) + coarseSide;
    h.gridMinX = static_cast<int32_t>(gl);
    h.gridMinY = static_cast<int32_t>(gb);
    h.gridMaxX = static_cast<int32_t>(gr);
    h.gridMaxY = static_cast<int32_t>(gt);
    h.lowLevel = static_cast<uint16_t>(MapLevelRowAt(rows.back()).low);
    h.highLevel = static_cast<uint16_t>(MapLevelRowAt(rows.front()).high);
    std::vector<MapPackageLayer> layers;
    for (int row : rows) {
        const MapLevelRow& r = MapLevelRowAt(row);
        h.entries.push_back({0, static_cast<int16_t>(r.dataLevel), static_cast<uint16_t>(r.high - r.low + 1)});
        const int64_t side = MapUnitSide(row);
        MapPackageLayer layer;
        int8_t ax[4], ay[4];
        if (!SplitUnits((gr - gl) / coarseSide, coarseSide / side, ax) ||
            !SplitUnits((gt - gb) / coarseSide, coarseSide / side, ay)) {
            if (error) *error = "the city is too large for one package";
            return false;
        }
        for (int d = 0; d < 4; ++d) layer.grid[2 * d] = ax[d], layer.grid[2 * d + 1] = ay[d];
        // The grid's corner is never right of or above the bound's, so these differences are not
        // negative and plain division rounds down.
        const int64_t i0 = (spec.left - gl) / side, i1 = (spec.right - 1 - gl) / side;
        const int64_t j0 = (spec.bottom - gb) / side, j1 = (spec.top - 1 - gb) / side;
        for (int64_t j = j0; j <= j1; ++j)
            for (int64_t i = i0; i <= i1; ++i) {
                std::array<int, 4> key;
                int64_t ci = i, cj = j;
                // Peels off the finest grid first; each part is row * columns + column. With ax
                // and ay both {2, 8, 1, 1}, i = 11 and j = 3 give the key {1, 27, 0, 0}.
                for (int d = 3; d >= 0; --d) {
                    key[static_cast<std::size_t>(d)] = static_cast<int>((cj % ay[d]) * ax[d] + ci % ax[d]);
                    ci /= ax[d];
                    cj /= ay[d];
                }
                MapUnitCell cell;
                // Looks the unit up by its centre, clear of the edges shared with neighbours; a
                // place without a cell gets no key at all.
                if (!MapUnitCellAt(row, gl + i * side + side / 2, gb + j * side + side / 2, &cell)) continue;
                UnitRecordModel m = source.Content(cell, spec.kind, format);
                UnitBytes bytes;
                // A unit without content still gets its key, with empty bytes.
                if (!m.layers.empty()) {
                    EncodedUnit e;
                    if (!EncodeUnitRecord(m, format, &e, error)) return false;
                    bytes = std::move(e.bytes);
                }
                layer.units[key] = std::move(bytes);
            }
        layers.push_back(std::move(layer));
    }
    MapPackageBodyOptions o;
    o.deflate = spec.deflate;
    o.unitDataVersion = spec.dataVersion;
    return WriteMapPackage(h, layers, o, out, error);
}

}  // namespace tamor_datagen
