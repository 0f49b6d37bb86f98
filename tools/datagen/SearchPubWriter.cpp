/*
 * Packs area rectangles, catalogue names, synonyms and stop words into search data files, and
 * derives that input from a PoiModel. For the two district files, UnitsOf picks a cell size,
 * GridAround lays the grid, and Rasterize samples the rectangles into first-level cells and
 * compressed blocks, whose marks the file builders turn into offsets. The synonym builder likewise
 * fixes its offsets before writing, so its sizing and writing passes have to change together.
 * Builders that can fail report through PubFail and set their output only on success.
 */
#include "tools/datagen/SearchPubWriter.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "engine/search/src/DistrictCityIndexReader.h"
#include "engine/search/src/DistrictPolygonIndexReader.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

using _tamor_vi::CVByteWriter;
using navi_engine_search::SEUtil;

namespace {

// Returns false so that a caller can fail in one statement; a null err just drops the reason.
bool PubFail(std::string* err, const std::string& why) {
    if (err) *err = why;
    return false;
}

// 64-bit, so that the difference of two 32-bit coordinates cannot overflow.
struct Rect {
    int64_t x0, y0, x1, y1;  // both edges included, as the readers take them
};

// Cell (column, row) of rect cut into columns by rows, as the readers cut
// it: the last column and row reach to the edge.
Rect CellRect(const Rect& r, int64_t columns, int64_t rows, int64_t column, int64_t row) {
    // The division drops a remainder, which the last column and row take up: 0 to 103 in 5 columns
    // gives w = 20, cells starting at 0, 20, 40 and 60, and a last one from 80 to 103.
    const int64_t w = (r.x1 - r.x0) / columns, h = (r.y1 - r.y0) / rows;
    Rect c;
    c.x0 = r.x0 + w * column;
    c.x1 = column == columns - 1 ? r.x1 : c.x0 + w;
    c.y0 = r.y0 + h * row;
    c.y1 = row == rows - 1 ? r.y1 : c.y0 + h;
    return c;
}

// The first rectangle in the list wins where several overlap, and 0 means no area. Right and top
// edges are outside, so a point on the border of two neighbours belongs to one of them only.
unsigned ValueAt(const std::vector<RasterArea>& areas, int64_t x, int64_t y) {
    for (const RasterArea& a : areas)
        if (x >= a.left && x < a.right && y >= a.bottom && y < a.top) return a.value;
    return 0;
}

// The first-level grid of a raster: per cell a value (>= 0) or a block
// (-1 - its offset in `blocks`), blocks appended to `blocks`.
bool Rasterize(const RasterGrid& g, const std::vector<RasterArea>& areas, std::vector<int64_t>* cells,
               std::vector<unsigned char>* blocks, RasterReport* report, std::string* err) {
    const Rect rect{g.minX, g.minY, g.maxX, g.maxY};
    const int64_t c1 = g.columns, r1 = g.rows, c2 = g.columns2, r2 = g.rows2, c3 = g.columns3, r3 = g.rows3;
    if (c1 <= 0 || r1 <= 0 || c2 <= 0 || r2 <= 0 || c3 <= 0 || r3 <= 0)
        return PubFail(err, "every level of a raster needs columns and rows");
    // A mask entry has one bit per third-level cell, and only bits 0 to 29 are free for them.
    if (c3 * r3 > 30) return PubFail(err, "a third-level grid of more than 30 cells");
    // Dividing by the product gives the same as cutting level by level, so passing this means no
    // nested cell has a width or height of zero.
    if ((rect.x1 - rect.x0) / (c1 * c2 * c3) <= 0 || (rect.y1 - rect.y0) / (r1 * r2 * r3) <= 0)
        return PubFail(err, "third-level cells narrower or lower than one unit");
    RasterReport rep;
    // Row by row, columns within a row: cell (col, row) lands at col + c1 * row, the order in
    // which the file builders write the cells.
    for (int64_t row = 0; row < r1; ++row) {
        for (int64_t col = 0; col < c1; ++col) {
            const Rect cell = CellRect(rect, c1, r1, col, row);
            // values[second-level cell][third-level cell]
            std::vector<std::vector<unsigned>> values(static_cast<std::size_t>(c2 * r2));
            std::set<unsigned> all;
            for (int64_t row2 = 0; row2 < r2; ++row2)
                for (int64_t col2 = 0; col2 < c2; ++col2) {
                    const Rect rect2 = CellRect(cell, c2, r2, col2, row2);
                    std::vector<unsigned>& v = values[static_cast<std::size_t>(col2 + c2 * row2)];
                    for (int64_t row3 = 0; row3 < r3; ++row3)
                        for (int64_t col3 = 0; col3 < c3; ++col3) {
                            const Rect rect3 = CellRect(rect2, c3, r3, col3, row3);
                            // Only the middle of the cell is looked at, so a border running
                            // through a cell is lost; UnitsOf picks cell sizes that keep borders
                            // on cell edges.
                            v.push_back(ValueAt(areas, (rect3.x0 + rect3.x1) / 2, (rect3.y0 + rect3.y1) / 2));
                            all.insert(v.back());
                        }
                }
            if (all.size() == 1) {
                cells->push_back(*all.begin());
                ++rep.direct;
                continue;
            }
            // A block's palette has four slots, and 0 needs one of them too where it occurs.
            if (all.size() > 4)
                return PubFail(err, "a first-level cell meets " + std::to_string(all.size()) + " values, at most 4");
            // Only the values of second-level cells that need a mask. A uniform cell is written as
            // a palette index and so does not stand in the way of the short masks.
            std::set<unsigned> mixed;
            for (const std::vector<unsigned>& v : values)
                if (std::set<unsigned>(v.begin(), v.end()).size() > 1) mixed.insert(v.begin(), v.end());
            // Four-byte masks give b0 where a bit is set and b1 (0) elsewhere:
            // enough when every mixed cell mixes one value with none.
            std::vector<unsigned> palette;
            // Example: second-level cells mixing 7 with 0, beside a solid 9, give mixed {0, 7},
            // all {0, 7, 9} and the palette {7, 0, 0, 9}. The 9 is reached by index 3, as no mask
            // has to name it.
            const bool narrow = mixed.size() == 2 && mixed.count(0) && all.size() <= 3;
            if (narrow) {
                // The set is ordered and holds 0, so its last element is the non-zero value.
                const unsigned x = *mixed.rbegin();
                palette = {x, 0, 0, 0};
                for (unsigned v : all)
                    if (v != x && v != 0) palette[3] = v;
            } else {
                // Non-zero values ascend from slot 0 and zeros fill up: 0, 3 and 8 give {3, 8, 0,
                // 0}. A block with eight-byte masks has at least two non-zero values, so its slot
                // 1 is non-zero, whereas slot 1 is 0 with four-byte masks.
                for (unsigned v : all)
                    if (v) palette.push_back(v);
                while (palette.size() < 4) palette.push_back(0);
            }
            // Gives the lowest matching slot, so 0 maps to the first zero slot. Every value of the
            // cell is in the palette by now, so the last return is never the one taken.
            auto slot = [&](unsigned v) {
                for (unsigned i = 0; i < 4; ++i)
                    if (palette[i] == v) return i;
                return 3u;
            };
            std::vector<unsigned char> entries;
            for (const std::vector<unsigned>& v : values) {
                if (std::all_of(v.begin(), v.end(), [&](unsigned x) { return x == v[0]; })) {
                    entries.push_back(static_cast<unsigned char>(slot(v[0])));
                    ++rep.palette;
                    continue;
                }
                uint32_t a = 1u << 30, b = 0;  // bit 30 marks a mask entry
                for (std::size_t t = 0; t < v.size(); ++t) {
                    // Bit t of a and b together name the slot: both set is 0, b alone 1, a alone
                    // 2, neither 3. With the palette {3, 8, 0, 0}, the values 3, 3, 8, 0 have
                    // slots 0, 0, 1, 2, so a gets the low bits 1011 and b 0111. In the narrow form
                    // only a is written, and a clear bit stands for 0.
                    const unsigned s = narrow ? (v[t] == palette[0] ? 0u : 1u) : slot(v[t]);
                    if (s == 0 || s == 2) a |= 1u << t;
                    if (s == 0 || s == 1) b |= 1u << t;
                }
                // High byte first, which puts bit 30 into the first byte as 0x40. A mask entry
                // therefore starts with at least 0x40 and a palette entry is a single byte of 0 to
                // 3, so entries of different lengths can be told apart in sequence.
                for (int k = 3; k >= 0; --k) entries.push_back(static_cast<unsigned char>(a >> (8 * k)));
                if (!narrow)
                    for (int k = 3; k >= 0; --k) entries.push_back(static_cast<unsigned char>(b >> (8 * k)));
                ++(narrow ? rep.masks4 : rep.masks8);
            }
            // Goes in as the room available and comes back as the stream's real size; only that
            // many bytes are stored.
            uLongf packedSize = compressBound(static_cast<uLong>(entries.size()));
            std::vector<unsigned char> packed(packedSize);
            compress2(packed.data(), &packedSize, entries.data(), static_cast<uLong>(entries.size()),
                      Z_BEST_COMPRESSION);
            if (packedSize > 0xFFFF) return PubFail(err, "a second-level block's stream passes 65535 bytes");
            // Taken before the block is appended. The extra -1 keeps offset 0 apart from the value
            // 0: a block at 0 is stored as -1, one at 20 as -21.
            cells->push_back(-1 - static_cast<int64_t>(blocks->size()));
            CVByteWriter w;
            w.U16(static_cast<uint16_t>(packedSize));
            for (unsigned v : palette) w.U8(static_cast<uint8_t>(v));
            w.Bytes(packed.data(), packedSize);
            blocks->insert(blocks->end(), w.Data().begin(), w.Data().end());
            ++rep.blocks;
        }
    }
    // Counts are added only when the whole raster succeeded, and add up over the provinces of a
    // city file.
    if (report) report->Add(rep);
    return true;
}

int64_t Gcd(int64_t a, int64_t b) { return std::gcd(a < 0 ? -a : a, b < 0 ? -b : b); }

// The model's outer edges and the width u and height v of a third-level cell. The units default to
// 1, so GridAround never divides by zero, even for a region without districts.
struct ModelUnits {
    int32_t left = 0, right = 0, bottom = 0, top = 0;
    int64_t u = 1, v = 1;
};

// Third-level cells a fortieth of a city band wide and an eightieth of the
// region high: borders fall on cell edges, three cells from the rectangles'.
ModelUnits UnitsOf(const PoiModel& model) {
    const RegionModel& region = model.Region();
    ModelUnits m;
    if (region.districts.empty()) return m;
    // Takes the districts to be in order from left to right and to share one bottom and top, since
    // only the first and last are looked at.
    m.left = region.districts.front().left;
    m.right = region.districts.back().right;
    m.bottom = region.districts.front().bottom;
    m.top = region.districts.front().top;
    // Starting from 0 is harmless, as gcd(0, n) is n. With the left edge at 0 and borders at 4000
    // and 10000, g becomes 2000 and u 50.
    int64_t g = 0;
    for (const ModelDistrict& d : region.districts) g = Gcd(Gcd(g, d.left - m.left), d.right - m.left);
    for (const ModelArea& a : region.areas) g = Gcd(Gcd(g, a.left - m.left), a.right - m.left);
    m.u = std::max<int64_t>(1, g / 40);
    m.v = std::max<int64_t>(1, (m.top - m.bottom) / 80);
    return m;
}

RasterGrid GridAround(const ModelUnits& m, int64_t left, int64_t right) {
    RasterGrid g;
    const int64_t stepX = 20 * m.u, stepY = 24 * m.v;  // first-level cells: 4 x 5 and 4 x 6 third-level cells
    g.minX = static_cast<int32_t>(left - 3 * m.u);
    // Rounded up to whole first-level cells: a width of 400 u plus the two margins is 406 u, which
    // takes 21 columns of 20 u.
    g.columns = static_cast<uint32_t>((right - left + 6 * m.u + stepX - 1) / stepX);
    // Set from the rounded count and not from right, so that the cuts at every level come out even
    // and CellRect has no remainder to hand to the last column.
    g.maxX = static_cast<int32_t>(g.minX + stepX * g.columns);
    g.minY = static_cast<int32_t>(m.bottom - 3 * m.v);
    g.rows = static_cast<uint32_t>((m.top - m.bottom + 6 * m.v + stepY - 1) / stepY);
    g.maxY = static_cast<int32_t>(g.minY + stepY * g.rows);
    return g;
}

}  // namespace

// ---- district rasters ---------------------------------------------------------

bool BuildDistrictPolygonFile(const RasterGrid& grid, const std::vector<RasterArea>& provinces,
                              const std::string& dataVersion, std::vector<unsigned char>* out, RasterReport* report,
                              std::string* err) {
    // The header below stores the second level's columns and rows but not the third's, so another
    // third-level size could not be read from the file.
    if (grid.columns3 != 5 || grid.rows3 != 6) return PubFail(err, "the province raster's third level is 5 by 6");
    std::vector<int64_t> cells;
    std::vector<unsigned char> blocks;
    if (!Rasterize(grid, provinces, &cells, &blocks, report, err)) return false;
    CVByteWriter w;
    WriteSearchCommonHeader(w, dataVersion);
    w.S32(grid.maxX);
    w.S32(grid.minX);
    w.S32(grid.maxY);
    w.S32(grid.minY);
    w.U32(grid.columns);
    w.U32(grid.rows);
    w.U32(0);
    w.U32(navi_engine_search::kDistrictPolygonHeaderSize);
    w.U32(grid.columns2);
    w.U32(grid.rows2);
    w.Zeros(8);
    // The cells start right where the header ends, so this has to be computed after the last
    // header field and before the first cell.
    const uint64_t blocksAt = w.Pos() + 4 * cells.size();
    if (blocksAt + blocks.size() > 0x7FFFFFFF) return PubFail(err, "the province raster passes 2 GB");
    // The top bit marks a block, and the rest is its offset from the start of the file: -21
    // becomes blocksAt + 20. The 2 GB limit above keeps offsets out of that bit.
    for (int64_t c : cells)
        w.U32(c >= 0 ? static_cast<uint32_t>(c) : 0x80000000u | static_cast<uint32_t>(blocksAt + (-1 - c)));
    w.Bytes(blocks.data(), blocks.size());
    *out = w.Take();
    return true;
}

bool BuildDistrictCityFile(const std::vector<CityRaster>& provinces, const std::string& dataVersion,
                           std::vector<unsigned char>* out, RasterReport* report, std::string* err) {
    using navi_engine_search::kDistrictCityRecordSize;
    CVByteWriter w;
    WriteSearchCommonHeader(w, dataVersion);
    // The record table has a fixed size, and records of provinces that are not given stay zero.
    w.Zeros(navi_engine_search::kDistrictCityRecords * kDistrictCityRecordSize);
    std::vector<unsigned char> file = w.Take();
    std::set<unsigned> used;
    for (const CityRaster& p : provinces) {
        const unsigned index = navi_engine_search::SEProvinceRecordIndex(p.province);
        // Index 0 means the id has no record, and a second province with the same index would
        // overwrite the first one's record.
        if (!index || !used.insert(index).second)
            return PubFail(err,
                           "province " + std::to_string(p.province) + " has no record of its own in the city file");
        // The ids follow 59 bytes of other fields, so 30 of them end at byte 119; more would push
        // the record towards the next one in the table.
        if (p.cities.empty() || p.cities.size() > 30)
            return PubFail(err, "province " + std::to_string(p.province) + " has " + std::to_string(p.cities.size()) +
                                    " cities, 1 to 30 are taken");
        std::vector<int64_t> cells;
        std::vector<unsigned char> blocks;
        if (!Rasterize(p.grid, p.areas, &cells, &blocks, report, err)) return false;
        // This province's grid goes at the present end of the file, so nothing may be appended
        // between here and the two inserts below.
        const uint64_t g = file.size();
        const uint64_t blocksAt = g + 4 * cells.size();
        if (blocksAt + blocks.size() > 0x7FFFFFFF) return PubFail(err, "the city raster passes 2 GB");
        CVByteWriter grid;
        // Unlike in the province file, block offsets are counted from one record size before the
        // grid. With 10 cells the first block is stored as 40 + kDistrictCityRecordSize; adding g
        // and taking off the record size gives its place in the file.
        for (int64_t c : cells)
            grid.U32(c >= 0 ? static_cast<uint32_t>(c)
                            : 0x80000000u | static_cast<uint32_t>(blocksAt + (-1 - c) - g + kDistrictCityRecordSize));
        CVByteWriter rec;
        rec.U16(0);
        rec.S32(p.grid.maxX);
        rec.S32(p.grid.minX);
        rec.S32(p.grid.maxY);
        rec.S32(p.grid.minY);
        rec.U32(p.grid.columns);
        rec.U32(p.grid.rows);
        rec.U32(0);
        rec.U32(static_cast<uint32_t>(g));
        rec.U32(p.grid.columns2);
        rec.U32(p.grid.rows2);
        rec.Zeros(8);
        rec.U32(p.grid.columns3);
        rec.U32(p.grid.rows3);
        rec.U8(static_cast<uint8_t>(p.cities.size()));
        for (uint16_t id : p.cities) rec.U16(id);
        // Overwrites the record's zeros in place, leaving the file's length and the offsets
        // already worked out as they are.
        std::copy(rec.Data().begin(), rec.Data().end(),
                  file.begin() + navi_engine_search::kSECommonHeaderSize + index * kDistrictCityRecordSize);
        file.insert(file.end(), grid.Data().begin(), grid.Data().end());
        file.insert(file.end(), blocks.begin(), blocks.end());
    }
    *out = std::move(file);
    return true;
}

RasterGrid ProvinceRasterGrid(const PoiModel& model) {
    const ModelUnits m = UnitsOf(model);
    return GridAround(m, m.left, m.right);
}

std::vector<RasterArea> ProvinceRasterAreas(const PoiModel& model) {
    std::vector<RasterArea> out;
    for (const SearchDistrict& d : model.Districts()) {
        if (d.level != 2) continue;
        // A block's palette keeps one byte per value, which 2909 and 2910 would not fit.
        const unsigned value = d.id == 2909 ? 33 : d.id == 2910 ? 34 : d.id;
        out.push_back(RasterArea{value, d.left, d.bottom, d.right, d.top});
    }
    return out;
}

std::vector<CityRaster> CityRasters(const PoiModel& model) {
    const ModelUnits m = UnitsOf(model);
    std::vector<CityRaster> out;
    for (const SearchDistrict& d : model.Districts()) {
        if (d.level != 2 || d.children.empty()) continue;
        CityRaster p;
        p.province = d.id;
        // The units come from the whole region, so cells are the same size in every province; only
        // the left and right edges are the province's own.
        p.grid = GridAround(m, d.left, d.right);
        for (uint16_t id : d.children) {
            const SearchDistrict* city = model.District(id);
            // A child without a district is skipped before numbering, so numbers have no gaps:
            // with the first of three children missing, the others get 1 and 2.
            if (!city) continue;
            p.cities.push_back(id);
            // The raster value is the city's place in p.cities counted from 1, as 0 already means
            // no area. Areas and ids must be pushed together to keep this true.
            p.areas.push_back(
                RasterArea{static_cast<unsigned>(p.cities.size()), city->left, city->bottom, city->right, city->top});
        }
        out.push_back(std::move(p));
    }
    return out;
}

// ---- catalogue ---------------------------------------------------------------

std::vector<unsigned char> BuildCatalogFile(const std::vector<CatalogEntry>& entries, const std::string& dataVersion) {
    CVByteWriter w;
    WriteSearchCommonHeader(w, dataVersion);
    w.U32(static_cast<uint32_t>(entries.size()));
    for (const CatalogEntry& e : entries) {
        // Converted first, because the stored length counts GBK bytes. Names have no terminator,
        // so that length is the only way to the next entry.
        const std::string gbk = GbkOf(e.name);
        w.U16(e.id);
        w.U32(static_cast<uint32_t>(gbk.size()));
        w.Bytes(gbk.data(), gbk.size());
    }
    return w.Take();
}

std::vector<CatalogEntry> CatalogEntriesOf(const PoiModel& model) {
    std::vector<CatalogEntry> out;
    for (const PoiCategory& c : model.Categories()) out.push_back(CatalogEntry{c.id, c.name});
    return out;
}

// ---- synonyms and stop words -----------------------------------------------------

bool BuildSynTermFile(const std::vector<SynonymEntry>& words, const std::string& dataVersion,
                      std::vector<unsigned char>* out, std::string* err, unsigned blockEntries) {
    if (!blockEntries) return PubFail(err, "blocks need room for a word");
    std::vector<std::size_t> order(words.size());
    std::iota(order.begin(), order.end(), 0);
    auto hash = [&](std::size_t i) { return SEUtil::Hash16(words[i].word.c_str()); };
    // Sorts indexes and leaves the words where they are; words with equal hashes keep the order
    // they were given in.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hash(a) < hash(b); });
    // Blocks: runs of one hash kept whole.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // [first, last) in order
    // Runs are added while they fit. With blockEntries 3 and the hashes 5, 5, 7, 7, 9, the run of
    // 7s would make four, so the blocks are 5, 5 and 7, 7, 9. As no run is split, a hash falls
    // into the range of at most one block.
    for (std::size_t i = 0; i < order.size();) {
        std::size_t end = i;
        while (end < order.size()) {
            std::size_t run = end + 1;
            while (run < order.size() && hash(order[run]) == hash(order[end])) ++run;
            // A run that does not fit starts the next block, but if the block is still empty the
            // run alone is too long and no split could help.
            if (run - i > blockEntries) {
                if (end == i)
                    return PubFail(err, std::to_string(run - end) + " words share one hash, a block takes " +
                                            std::to_string(blockEntries));
                break;
            }
            end = run;
        }
        blocks.push_back({i, end});
        i = end;
    }
    const uint64_t rangesAt = navi_engine_search::kSECommonHeaderSize + 4;
    // Sizing pass: 8 bytes per range, then per block a count of 4 bytes and 6 per word. These
    // figures must match what is written below, or the stored offsets point to the wrong places.
    uint64_t at = rangesAt + 8 * blocks.size();
    std::vector<uint64_t> blockAt;
    for (const auto& b : blocks) {
        blockAt.push_back(at);
        at += 4 + 6 * (b.second - b.first);
    }
    std::vector<uint64_t> recordAt(words.size());
    for (std::size_t k : order) {
        // Indexed by the word's place in the input, while the records themselves lie in hash
        // order. A word of 4 bytes with one synonym of 6 takes 2 + 4 + 4 + 4 + 4 + 6 = 24 bytes.
        recordAt[k] = at;
        at += 2 + 4 + words[k].word.size() + 4;
        for (const std::string& s : words[k].synonyms) at += 4 + s.size();
    }
    if (at > 0x7FFFFFFF) return PubFail(err, "the synonym file passes 2 GB");
    CVByteWriter w;
    WriteSearchCommonHeader(w, dataVersion);
    w.U32(static_cast<uint32_t>(blocks.size()));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // The block's lowest and highest hash, both included.
        w.U16(hash(order[blocks[b].first]));
        w.U16(hash(order[blocks[b].second - 1]));
        w.U32(static_cast<uint32_t>(blockAt[b]));
    }
    for (const auto& b : blocks) {
        w.U32(static_cast<uint32_t>(b.second - b.first));
        for (std::size_t i = b.first; i < b.second; ++i) {
            w.U16(hash(order[i]));
            w.U32(static_cast<uint32_t>(recordAt[order[i]]));
        }
    }
    for (std::size_t k : order) {
        w.U16(0);
        w.U32(static_cast<uint32_t>(words[k].word.size()));
        w.Bytes(words[k].word.data(), words[k].word.size());
        w.U32(static_cast<uint32_t>(words[k].synonyms.size()));
        for (const std::string& s : words[k].synonyms) {
            w.U32(static_cast<uint32_t>(s.size()));
            w.Bytes(s.data(), s.size());
        }
    }
    *out = w.Take();
    return true;
}

std::vector<SynonymEntry> SynonymsOf(const PoiModel& model) {
    // Word -> synonyms in the order first given, each once.
    std::map<std::string, std::vector<std::string>> table;
    // Keeps the words in the order first added, which the map, sorted by bytes, would lose.
    std::vector<std::string> order;
    auto add = [&](const std::string& word, const std::string& synonym) {
        // The word is brought into the form the search looks up, while the synonym is only
        // converted to GBK. Empty texts and words that equal their synonym are dropped.
        const std::string w = TermOf(word), s = GbkOf(synonym);
        if (w.empty() || s.empty() || w == s) return;
        auto it = table.find(w);
        if (it == table.end()) {
            order.push_back(w);
            it = table.emplace(w, std::vector<std::string>()).first;
        }
        if (std::find(it->second.begin(), it->second.end(), s) == it->second.end()) it->second.push_back(s);
    };
    const std::string city = "市";
    for (const SearchDistrict& d : model.Districts()) {
        // The length test leaves out a name that is nothing but the suffix, which would give an
        // empty short name, and keeps the subtraction from wrapping.
        if (d.level != 3 || d.name.size() <= city.size() ||
            d.name.compare(d.name.size() - city.size(), city.size(), city) != 0)
            continue;
        const std::string shortName = d.name.substr(0, d.name.size() - city.size());
        // Both directions, so either form finds the other: \"广州市\" gives \"广州\" and the reverse.
        add(d.name, shortName);
        add(shortName, d.name);
    }
    for (const PoiCategory& c : model.Categories()) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        // Cuts the name at its slashes; the text after the last slash is added below the loop.
        // Each part then gets the others as synonyms, so three different parts make six pairs.
        for (std::size_t slash; (slash = c.name.find('/', from)) != std::string::npos; from = slash + 1)
            parts.push_back(c.name.substr(from, slash - from));
        parts.push_back(c.name.substr(from));
        if (parts.size() < 2) continue;
        for (const std::string& a : parts)
            for (const std::string& b : parts)
                if (a != b) add(a, b);
    }
    // One direction only: these five become synonyms of \"酒家\" but do not lead back to it.
    for (const char* s : {"饭店", "餐馆", "酒楼", "饭馆", "食府"}) add("酒家", s);
    std::vector<SynonymEntry> out;
    for (const std::string& w : order) out.push_back(SynonymEntry{w, table[w]});
    return out;
}

std::vector<unsigned char> BuildStopWordFile(const std::vector<std::string>& words, const std::string& dataVersion) {
    CVByteWriter w;
    WriteSearchCommonHeader(w, dataVersion);
    w.U32(static_cast<uint32_t>(words.size()));
    for (const std::string& word : words) {
        // Only the two hashes are stored, never the text. They are taken over the bytes as given,
        // so the words must already be in GBK.
        w.U32(SEUtil::Hash131(word.c_str()));
        w.U32(SEUtil::Hash13131(word.c_str()));
    }
    if (words.empty()) w.Zeros(8);  // the reader reads one entry's room whatever the count
    return w.Take();
}

std::vector<std::string> StopWords() {
    std::vector<std::string> out;
    // Converted here because BuildStopWordFile hashes without converting.
    for (const char* w : {"的", "了", "和", "与", "在", "附近", "旁边", "一个"}) out.push_back(GbkOf(w));
    return out;
}

}  // namespace tamor_datagen
