/*
 * Turns district and POI data into the bytes of search files, all built in memory. Text is first
 * converted to GBK, then each section is laid out with its sizes known before its offsets are
 * written. BuildPoiFile is the main path: it sorts POIs by grid cell, and the index that sort
 * gives them ties together the records, term postings, UID entries, catalogue lists and spatial
 * points. The builders that can fail return false with a message in err and assign their output
 * just before success. District and deletion files are built on their own and share the common
 * header.
 */
#include "tools/datagen/SearchFileWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SuggestReader.h"
#include "engine/search/src/TermIndexReader.h"
#include "engine/search/src/UidIndexReader.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"

namespace tamor_datagen {

using _tamor_vi::CVByteWriter;
using navi_engine_search::SEUtil;

namespace {

// The function-local static runs the load once, on the first call, and later calls cost a check.
// GbkOf calls this before converting, so callers need no set-up of their own.
void EnsureCodePages() {
    static const bool loaded = [] {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        return true;
    }();
    (void)loaded;
}

// Returns false in every case, so that a builder can record its reason and leave in one return
// statement. A null err just drops the message.
bool SearchFileFail(std::string* err, const std::string& why) {
    if (err) *err = why;
    return false;
}

// The GBK characters of a text: two bytes from a lead byte on, else one.
template <typename F>
void ForEachGbkChar(const std::string& gbk, F f) {
    for (std::size_t i = 0; i < gbk.size();) {
        const unsigned char b = static_cast<unsigned char>(gbk[i]);
        // A lead byte that ends the text has no partner and is passed on as a single byte. Pairs
        // give values of 0x8100 and up, single bytes at most 0xFF, so the two kinds cannot collide
        // as dictionary keys.
        if (b >= 0x81 && i + 1 < gbk.size()) {
            f(static_cast<uint16_t>((b << 8) | static_cast<unsigned char>(gbk[i + 1])), true);
            i += 2;
        } else {
            f(static_cast<uint16_t>(b), false);
            i += 1;
        }
    }
}

// Cuts GBK text to at most max bytes on a character boundary.
std::string CutGbk(const std::string& gbk, std::size_t max) {
    // The character is measured before it is taken. With max 63 and 32 two-byte characters, i
    // climbs to 62; the next step would reach 64, so the cut falls at 62 and no half character is
    // left.
    std::size_t i = 0;
    while (i < gbk.size()) {
        const std::size_t step = static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size() ? 2 : 1;
        if (i + step > max) break;
        i += step;
    }
    return gbk.substr(0, i);
}

}  // namespace

// ---- text -------------------------------------------------------------------

std::string GbkOf(const std::string& utf8) {
    EnsureCodePages();
    if (utf8.empty()) return std::string();
    int len = 0;
    char* gbk = _tamor_vi::CVCMMap::Utf8ToGbk(reinterpret_cast<const unsigned char*>(utf8.data()),
                                              static_cast<int>(utf8.size()), &len);
    if (!gbk) return std::string();
    // The reported length counts one closing byte, which is left out of the string. The text is
    // copied here because the converter's buffer is released on the next line.
    std::string out(gbk, len > 0 ? static_cast<std::size_t>(len - 1) : 0);
    VDelete(gbk);
    return out;
}

std::u16string Utf16Of(const std::string& utf8) {
    if (utf8.empty()) return std::u16string();
    // Each UTF-8 byte yields at most one UTF-16 unit, so this size holds the whole text, and the
    // zero fill leaves a terminator behind it for the loop below to stop at.
    std::vector<unsigned short> units(utf8.size() + 1, 0);
    _tamor_vi::CVCMMap::Utf8ToUnicode(reinterpret_cast<const unsigned char*>(utf8.data()),
                                      static_cast<int>(utf8.size()), units.data(), static_cast<int>(units.size()));
    std::u16string out;
    for (unsigned short u : units) {
        if (!u) break;
        out.push_back(static_cast<char16_t>(u));
    }
    return out;
}

// Only a word whose first byte is a lower-case letter is raised: "kfc" becomes "KFC", while "Kfc"
// and "1a" stay as they are. The change is made on the UTF-8 bytes, since the second byte of a GBK
// pair can fall in the range a to z and would be damaged.
std::string TermOf(const std::string& utf8) {
    std::string word = utf8;
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z')
        for (char& c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return GbkOf(word);
}

namespace {

// The catalogue's names, each alternative of "快餐/小吃" on its own.
const std::vector<std::string>& CatalogueWords() {
    // Built at the first call and kept. The set removes names that several categories share and
    // puts the words in byte order, which makes the order of the terms in NameWordTerms
    // repeatable.
    static const std::vector<std::string> words = [] {
        std::set<std::string> all;
        for (const PoiCategory& c : AllPoiCategories()) {
            std::size_t from = 0;
            for (std::size_t slash; (slash = c.name.find('/', from)) != std::string::npos; from = slash + 1)
                all.insert(c.name.substr(from, slash - from));
            // What follows the last slash, or the whole name if it has none.
            all.insert(c.name.substr(from));
        }
        // An empty word would be found inside every word and so would add an empty term to each.
        all.erase("");
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return words;
}

}  // namespace

// The word itself comes first, then each catalogue word lying anywhere inside it. Only strictly
// shorter ones count, so the word is not listed twice when it is a catalogue word itself.
std::vector<std::string> NameWordTerms(const std::string& word) {
    std::vector<std::string> terms{word};
    for (const std::string& c : CatalogueWords())
        if (c.size() < word.size() && word.find(c) != std::string::npos) terms.push_back(c);
    return terms;
}

// ---- district file ----------------------------------------------------------

bool BuildDistrictFile(const std::vector<SearchDistrict>& districts, const std::string& dataVersion,
                       std::vector<unsigned char>* out, std::string* err) {
    using navi_engine_search::kDistrictFileHeaderSize;
    using navi_engine_search::kDistrictIndexEntrySize;
    std::vector<const SearchDistrict*> byId;
    // Keyed by id, so the index table written below ascends by id whatever the input order. The
    // pointers refer into districts, which must stay unchanged until the function ends.
    std::map<uint16_t, const SearchDistrict*> index;
    for (const SearchDistrict& d : districts) {
        if (!index.emplace(d.id, &d).second)
            return SearchFileFail(err, "district id " + std::to_string(d.id) + " twice");
    }
    // The province of each district: its level-2 ancestor.
    auto provinceOf = [&](const SearchDistrict& d) -> uint16_t {
        const SearchDistrict* cur = &d;
        // The depth limit ends the walk when parents form a loop. A parent that is not in the list
        // also ends it, and both cases give province 0.
        for (int depth = 0; cur && depth < 64; ++depth) {
            if (cur->level == 2) return cur->id;
            auto it = index.find(cur->parent);
            cur = it == index.end() ? nullptr : it->second;
        }
        return 0;
    };
    const uint32_t n = static_cast<uint32_t>(districts.size());
    // The records follow the header and an index of fixed-size entries, so their start is known
    // from the district count alone and record offsets can be final from the first pass.
    const uint32_t recordsAt = kDistrictFileHeaderSize + n * kDistrictIndexEntrySize;
    CVByteWriter records;
    std::map<uint16_t, uint32_t> offsetOf;
    for (const SearchDistrict& d : districts) {
        const std::string name = CutGbk(GbkOf(d.name), navi_engine_search::kDistrictNameMax);
        // The 13 fixed bytes are the size field (2), the two coordinates (8) and three one-byte
        // fields. A name of 6 bytes with 3 children takes 13 + 6 + 6 = 25 bytes.
        const std::size_t size = 13 + name.size() + 2 * d.children.size();
        if (d.children.size() > 255 || size > navi_engine_search::kDistrictRecordMax)
            return SearchFileFail(err, "district " + std::to_string(d.id) + " has too many children for its record");
        // Records lie in input order but the index is written in id order; this map connects the
        // two.
        offsetOf[d.id] = recordsAt + static_cast<uint32_t>(records.Pos());
        records.U16(static_cast<uint16_t>(size));
        records.S32(d.center.x);
        records.S32(d.center.y);
        records.U8(static_cast<uint8_t>(name.size()));
        records.U8(static_cast<uint8_t>(d.children.size()));
        records.U8(static_cast<uint8_t>(name.size()));  // the child list follows the name
        records.Bytes(name.data(), name.size());
        for (uint16_t c : d.children) records.U16(c);
    }
    // Testing the end of the last record covers every offset, since each one lies below it.
    if (recordsAt + records.Pos() >= (1u << 22))
        return SearchFileFail(err, "the district records pass the 22-bit offsets");
    CVByteWriter w;
    WriteSearchCommonHeader(w, dataVersion);
    w.U32(n);
    w.U32(kDistrictFileHeaderSize);
    w.Zeros(12);
    for (const auto& [id, d] : index) {
        const uint32_t offset = offsetOf[id];
        w.U8(static_cast<uint8_t>(d->level));
        w.U16(id);
        w.U16(d->parent);
        w.U16(static_cast<uint16_t>(SEUtil::Hash131(CutGbk(GbkOf(d->name), 63).c_str()) & 0xFFFF));
        w.U8(0);
        // The 22-bit offset is split: its low 14 bits fill the top of this word, above ten bits of
        // province id, and its upper 8 bits go in the byte after. Offset 0x12345 is stored as
        // 0x2345 here and 4 there.
        w.U32(((offset & 0x3FFF) << 18) | ((provinceOf(*d) & 0x3FFu) << 8));
        w.U8(static_cast<uint8_t>(offset >> 14));
    }
    w.Bytes(records.Data().data(), records.Pos());
    *out = w.Take();
    return true;
}

// ---- term index --------------------------------------------------------------

std::vector<uint16_t> EncodePostings(const std::vector<TermPosting>& postings) {
    // An id is split at bit 14. The upper part is written as a 0xC000 unit only when it changes,
    // and it starts at 0, so ids below 16384 need none. Id 16389 as the first posting gives
    // 0xC001, 0x8005 and then its extra unit. Ascending ids keep the number of 0xC000 units
    // lowest.
    std::vector<uint16_t> units;
    units.reserve(postings.size() * 2 + 4);
    uint32_t high = 0;
    for (const TermPosting& p : postings) {
        const uint32_t h = p.id >> 14;
        if (h != high) {
            units.push_back(static_cast<uint16_t>(0xC000 | (h & 0x3FFF)));
            high = h;
        }
        units.push_back(static_cast<uint16_t>(0x8000 | (p.id & 0x3FFF)));
        units.push_back(p.extra);
    }
    return units;
}

namespace {

// Compresses the data as one zlib stream, with a sync flush after each chunk but the last. Each
// flush closes the current block and adds marker bytes, so a smaller chunk makes a longer result.
// Chunk 0 means a single piece. An empty vector is returned if zlib cannot start.
std::vector<unsigned char> DeflateChunked(const unsigned char* data, std::size_t size, std::size_t chunk) {
    z_stream zs{};
    std::vector<unsigned char> out;
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) return out;
    std::size_t used = 0;
    auto run = [&](int flush) {
        int rc;
        do {
            // Growing the vector may move it, so next_out is set again from the used count on
            // every pass rather than carried over.
            if (out.size() - used < 256) out.resize(out.size() + 4096 + out.size() / 2);
            zs.next_out = out.data() + used;
            zs.avail_out = static_cast<uInt>(out.size() - used);
            rc = deflate(&zs, flush);
            // The loop goes on while input is left or the output space was filled, since more may
            // be pending then. When finishing, it runs until deflate returns something other than
            // Z_OK, which is Z_STREAM_END once the stream is complete.
            used = out.size() - zs.avail_out;
        } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0 || flush == Z_FINISH));
    };
    std::size_t done = 0;
    while (done < size) {
        const std::size_t piece = chunk ? std::min(chunk, size - done) : size - done;
        // zlib's input pointer is not const by default, but deflate does not write through it.
        zs.next_in = const_cast<unsigned char*>(data + done);
        zs.avail_in = static_cast<uInt>(piece);
        done += piece;
        // The last piece gets no marker because the Z_FINISH below ends the stream anyway.
        run(done < size ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    run(Z_FINISH);
    out.resize(used);
    deflateEnd(&zs);
    return out;
}

}  // namespace

// Limits how far the packed data may expand. With 10000 bytes and maxRatio 10 the result should
// take at least 1000 bytes; if it is shorter, the data is packed again from the start in pieces of
// 4096, 3276, 2620 and so on. A chunk of 1 steps to 0 and ends the loop, and then the last result
// is returned even if it still exceeds the ratio.
std::vector<unsigned char> DeflateBounded(const unsigned char* data, std::size_t size, double maxRatio) {
    std::vector<unsigned char> best = DeflateChunked(data, size, 0);
    // Smaller pieces, more flush markers: steps of a fifth keep the result
    // near the bound rather than far below it.
    for (std::size_t chunk = 4096; static_cast<double>(size) > maxRatio * best.size() && chunk >= 1;
         chunk = chunk * 4 / 5)
        best = DeflateChunked(data, size, chunk);
    return best;
}

namespace {

struct BuiltList {
    // The Hash131 key of the term: lists are sorted by it and both index levels carry it.
    uint32_t h1 = 0;
    std::vector<unsigned char> bytes;  // header and data
};

// Produces one posting list just as it will stand in the section, so that its size is known before
// offsets are given out. The report's counters are added to, never reset.
BuiltList BuildList(const TermList& t, const TermSectionOptions& options, TermSectionReport* report) {
    BuiltList b;
    b.h1 = SEUtil::Hash131(t.term.c_str());
    std::vector<unsigned char> raw;
    raw.reserve(t.units.size() * 2);
    for (uint16_t u : t.units) {
        // Units are stored low byte first, whatever the byte order of the machine.
        raw.push_back(static_cast<unsigned char>(u));
        raw.push_back(static_cast<unsigned char>(u >> 8));
    }
    // An explicit storage choice wins; kAuto deflates only lists longer than plainUnitsMax units.
    const bool deflate =
        t.storage == TermList::kDeflated || (t.storage == TermList::kAuto && t.units.size() > options.plainUnitsMax);
    CVByteWriter w;
    w.U32(static_cast<uint32_t>(t.units.size()));  // not read: the unit count, for people reading dumps
    // Index entries hold Hash131 and an offset but no text, so this second hash is what can tell
    // apart terms with the same key.
    w.U32(SEUtil::Hash13131(t.term.c_str()));
    if (deflate) {
        std::vector<unsigned char> packed = DeflateBounded(raw.data(), raw.size(), t.maxRatio);
        // Bit 0 of this word gives the storage form, and the count above it changes meaning with
        // it: packed bytes when clear, units when set. 300 packed bytes are written as 1200, a
        // plain list of 300 units as 1201.
        w.U32(static_cast<uint32_t>(packed.size() << 2));
        w.Bytes(packed.data(), packed.size());
        if (report) ++report->deflatedLists;
    } else {
        w.U32(static_cast<uint32_t>((t.units.size() << 2) | 1));
        w.Bytes(raw.data(), raw.size());
        if (report) ++report->plainLists;
    }
    b.bytes = w.Take();
    if (report) report->postingBytes += b.bytes.size();
    return b;
}

struct SectionPlan {
    std::vector<BuiltList> lists;                             // sorted by key
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // [first, end) of lists per low block
};

// Sorts and encodes one set of terms, then divides the lists into low blocks that follow one
// another without a gap. The caller's vector is emptied on the way.
bool PlanSection(std::vector<TermList>& terms, const TermSectionOptions& options, SectionPlan* plan,
                 TermSectionReport* report, std::string* err) {
    std::sort(terms.begin(), terms.end(), [](const TermList& a, const TermList& b) {
        // The order is by hash, as the index needs ascending keys. Terms with equal hashes are
        // ordered by text, so the result does not depend on the order they came in.
        const uint32_t ha = SEUtil::Hash131(a.term.c_str()), hb = SEUtil::Hash131(b.term.c_str());
        return ha != hb ? ha < hb : a.term < b.term;
    });
    plan->lists.reserve(terms.size());
    for (const TermList& t : terms) plan->lists.push_back(BuildList(t, options, report));
    // The lists are built: their units are not needed again.
    terms.clear();
    // clear() alone would keep the vector's own storage allocated.
    terms.shrink_to_fit();
    const std::size_t n = plan->lists.size();
    // An option of 0 counts as 1, and no block passes kTermBlockMax.
    const std::size_t cap = std::max(1u, std::min(options.lowBlockEntries, navi_engine_search::kTermBlockMax));
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = start;
        // Whole runs of one key only: a look-up reads the one block whose
        // first key is the greatest not above its own.
        while (end < n) {
            std::size_t run = end;
            while (run < n && plan->lists[run].h1 == plan->lists[end].h1) ++run;
            // With a cap of 4 and keys 1, 2, 3, 3, 3, the run of threes would make the block 5
            // long, so the block closes as [0, 2) and the next is [2, 5). If the run is too long
            // even for a fresh block, end is still at start, and there is no valid way to split
            // it.
            if (run - start > cap) {
                if (end == start) return SearchFileFail(err, "more terms share one Hash131 than a block holds");
                break;
            }
            end = run;
        }
        plan->blocks.emplace_back(start, end);
        start = end;
    }
    return true;
}

}  // namespace

// Builds the index over two separate sets of terms. Both vectors are taken by value, so a caller
// can move them in and have their memory released as soon as they are encoded. The report should
// start zeroed, because its counters are added to.
bool BuildTermSection(std::vector<TermList> name, std::vector<TermList> other, const TermSectionOptions& options,
                      std::vector<unsigned char>* out, TermSectionReport* report, std::string* err) {
    SectionPlan plans[2];
    if (!PlanSection(name, options, &plans[0], report, err) || !PlanSection(other, options, &plans[1], report, err))
        return false;
    if (report) {
        report->nameTerms = static_cast<uint32_t>(plans[0].lists.size());
        report->otherTerms = static_cast<uint32_t>(plans[1].lists.size());
    }
    const std::size_t highCap = std::max(1u, std::min(options.highBlockEntries, navi_engine_search::kTermBlockMax));
    auto highBytes = [&](const SectionPlan& p) {
        const std::size_t e = p.blocks.size();
        // Rounded up to whole blocks. Each has a 10-byte head (a count and 8 zero bytes) and 8
        // bytes per entry. Five low blocks with a highCap of 2 need 3 high blocks, 3 * 10 + 5 * 8
        // = 70 bytes.
        const std::size_t blocks = (e + highCap - 1) / highCap;
        return blocks * 10 + e * 8;
    };
    auto lowBytes = [&](const SectionPlan& p) {
        std::size_t b = 0;
        for (const auto& blk : p.blocks) b += 10 + 8 * (blk.second - blk.first);
        return b;
    };
    // Layout: the two header offsets, both headers, both high indexes, both
    // low indexes, then the posting lists.
    std::size_t at = 8 + 32;
    std::size_t highAt[2], lowAt[2];
    for (int s = 0; s < 2; ++s) {
        highAt[s] = at;
        at += highBytes(plans[s]);
    }
    for (int s = 0; s < 2; ++s) {
        lowAt[s] = at;
        at += lowBytes(plans[s]);
    }
    std::vector<std::size_t> listAt[2];
    for (int s = 0; s < 2; ++s)
        for (const BuiltList& l : plans[s].lists) {
            // One offset per list, in the order of plans[s].lists, which is also the order the
            // lists are written in at the end.
            listAt[s].push_back(at);
            at += l.bytes.size();
        }
    // Offsets are stored in 32 bits, so the total is tested before any of them is narrowed.
    if (at > 0xFFFFFFFFu) return SearchFileFail(err, "the term index passes 4 GB");

    CVByteWriter w;
    // Where the two headers start, counted from the start of the section like the other offsets in
    // it.
    w.U32(8);
    w.U32(24);
    for (int s = 0; s < 2; ++s) {
        // One high entry stands for one low block, so this count covers both.
        w.U32(static_cast<uint32_t>(plans[s].blocks.size()));
        w.U32(static_cast<uint32_t>(highAt[s]));
        w.U32(static_cast<uint32_t>(highBytes(plans[s])));
        w.U32(static_cast<uint32_t>(lowAt[s]));
    }
    for (int s = 0; s < 2; ++s) {
        const SectionPlan& p = plans[s];
        std::size_t blockAt = lowAt[s];
        for (std::size_t b = 0; b < p.blocks.size(); ++b) {
            // A new high block starts every highCap entries, and the last one takes what remains:
            // 5 entries with a cap of 2 give counts 2, 2 and 1.
            if (b % highCap == 0) {
                w.U16(static_cast<uint16_t>(std::min(highCap, p.blocks.size() - b)));
                w.Zeros(8);
            }
            // A high entry holds the first key of its low block and that block's position. blockAt
            // then moves on by the same size that lowBytes counted for the block.
            w.U32(p.lists[p.blocks[b].first].h1);
            w.U32(static_cast<uint32_t>(blockAt));
            blockAt += 10 + 8 * (p.blocks[b].second - p.blocks[b].first);
        }
    }
    for (int s = 0; s < 2; ++s) {
        const SectionPlan& p = plans[s];
        for (const auto& blk : p.blocks) {
            w.U16(static_cast<uint16_t>(blk.second - blk.first));
            w.Zeros(8);
            for (std::size_t i = blk.first; i < blk.second; ++i) {
                // A low entry leads from the term's key to its posting list.
                w.U32(p.lists[i].h1);
                w.U32(static_cast<uint32_t>(listAt[s][i]));
            }
        }
    }
    for (int s = 0; s < 2; ++s)
        for (const BuiltList& l : plans[s].lists) w.Bytes(l.bytes.data(), l.bytes.size());
    *out = w.Take();
    return true;
}

// ---- UID index ---------------------------------------------------------------

uint32_t UidStoredKey(uint64_t uid, uint32_t modulus) {
    // Ids below 2^25 are their own key, so only larger ones are folded and can collide.
    return uid < (1ull << 25) ? static_cast<uint32_t>(uid) : navi_engine_search::UidIndexReader::FoldKey(uid, modulus);
}

// Writes either one flat table or a search tree of two range levels over leaves, both sorted by
// key. Every stored key must be unique, and a clash fails the build and names both ids.
bool BuildUidSection(const std::vector<UidEntry>& entries, const UidSectionOptions& options,
                     std::vector<unsigned char>* out, std::string* err) {
    using navi_engine_search::UidIndexReader;
    if (options.modulus < 2) return SearchFileFail(err, "the UID modulus must be 2 or more");
    struct Keyed {
        uint32_t key;
        // Points into entries, so sorting moves small pairs rather than whole entries.
        const UidEntry* e;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (const UidEntry& e : entries) keyed.push_back({UidStoredKey(e.uid, options.modulus), &e});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    // After the sort equal keys are neighbours, so one pass finds them. A small uid listed twice
    // is caught here as well.
    for (std::size_t i = 1; i < keyed.size(); ++i)
        if (keyed[i].key == keyed[i - 1].key)
            return SearchFileFail(err, "uids " + std::to_string(keyed[i - 1].e->uid) + " and " +
                                           std::to_string(keyed[i].e->uid) + " share the key " +
                                           std::to_string(keyed[i].key));
    for (const Keyed& k : keyed) {
        if (k.e->uid < (1ull << 25)) continue;
        const uint32_t first = UidIndexReader::DirectKey(k.e->uid);
        const auto hit = std::lower_bound(keyed.begin(), keyed.end(), first,
                                          [](const Keyed& a, uint32_t key) { return a.key < key; });
        // A look-up by the low 25 bits of a large uid must not land on a stored entry. Uid
        // 33554439 is 2^25 + 7, so it cannot be listed together with uid 7.
        if (hit != keyed.end() && hit->key == first)
            return SearchFileFail(err, "the low 25 bits of uid " + std::to_string(k.e->uid) + " are the key of uid " +
                                           std::to_string(hit->e->uid));
    }
    // Both group sizes are held to at least 1, so the loops below advance, and to
    // kUidRangeCountMax, since range counts are written in one byte.
    const unsigned leafCap =
        std::max(1u, std::min<unsigned>(options.leafEntries, navi_engine_search::kUidRangeCountMax));
    const unsigned groupCap =
        std::max(1u, std::min<unsigned>(options.secondPerFirst, navi_engine_search::kUidRangeCountMax));
    CVByteWriter first, second, direct, leaves;
    uint32_t firstCount = 0, secondCount = 0, directCount = 0;
    // The flat form carries the two extra values of each entry. The tree form stores only key and
    // POI index, so extra1 and extra2 are not written there.
    if (options.direct) {
        for (const Keyed& k : keyed) {
            direct.U32(k.key);
            direct.U32(k.e->poiIndex);
            direct.U16(static_cast<uint16_t>(k.e->extra1));
            direct.U16(static_cast<uint16_t>(k.e->extra2));
            ++directCount;
        }
    } else {
        struct Range {
            uint32_t high, low, offset, count;
        };
        std::vector<Range> seconds;
        for (std::size_t i = 0; i < keyed.size(); i += leafCap) {
            const std::size_t end = std::min(keyed.size(), i + leafCap);
            // A range covers a run of leaves, and its offset counts bytes from the start of the
            // leaf area. Ten entries with a leafCap of 4 give ranges of 4, 4 and 2 leaves at
            // offsets 0, 32 and 64.
            seconds.push_back({keyed[end - 1].key, keyed[i].key, static_cast<uint32_t>(leaves.Pos()),
                               static_cast<uint32_t>(end - i)});
            for (std::size_t k = i; k < end; ++k) {
                leaves.U32(keyed[k].key);
                leaves.U32(keyed[k].e->poiIndex);
            }
        }
        for (std::size_t i = 0; i < seconds.size(); i += groupCap) {
            const std::size_t end = std::min(seconds.size(), i + groupCap);
            // The ranges ascend, so the last one of the group has its highest key and the first
            // one its lowest.
            first.U32(seconds[end - 1].high);
            first.U32(seconds[i].low);
            // Counted from the start of the second table. kUidRangeEntrySize has to match the 13
            // bytes written per range below, or these offsets point between entries.
            first.U32(static_cast<uint32_t>(i * navi_engine_search::kUidRangeEntrySize));
            first.U8(static_cast<uint8_t>(end - i));
            ++firstCount;
        }
        for (const Range& r : seconds) {
            second.U32(r.high);
            second.U32(r.low);
            second.U32(r.offset);
            second.U8(static_cast<uint8_t>(r.count));
            ++secondCount;
        }
    }
    // Parts that the chosen form does not use are empty, so their offset equals that of the part
    // after them and their count is 0.
    const uint32_t firstAt = navi_engine_search::kUidHeaderSize;
    const uint32_t secondAt = firstAt + static_cast<uint32_t>(first.Pos());
    const uint32_t directAt = secondAt + static_cast<uint32_t>(second.Pos());
    const uint32_t leafAt = directAt + static_cast<uint32_t>(direct.Pos());
    // The full ids in the order of the entries written, so that the reader
    // tells a key's own id from another id of the same key.
    CVByteWriter uids;
    // This runs over keyed, the order both forms are written in, so position i here belongs to
    // entry i there.
    for (const Keyed& k : keyed) uids.U64(k.e->uid);
    const uint32_t uidsAt = leafAt + static_cast<uint32_t>(leaves.Pos());
    CVByteWriter w;
    // These nine fields must fill kUidHeaderSize, as firstAt is counted from it. They do not stand
    // in the order of the parts in the section.
    w.U32(options.modulus);
    w.U32(directAt);
    w.U32(directCount);
    w.U32(firstAt);
    w.U32(firstCount);
    w.U32(secondAt);
    w.U32(secondCount);
    w.U32(leafAt);
    w.U32(uidsAt);
    for (const CVByteWriter* part : {&first, &second, &direct, &leaves, &uids})
        w.Bytes(part->Data().data(), part->Pos());
    *out = w.Take();
    return true;
}

// ---- suggestions -------------------------------------------------------------

std::vector<unsigned char> BuildSuggestSection(const std::vector<SuggestWord>& words, const SuggestOptions& options,
                                               SuggestReport* report) {
    // A word's length is stored in four bits, so no option can allow more than 15 units.
    const unsigned maxUnits = std::min<unsigned>(options.wordUnitsMax, 15);
    // Words by their first unit; a word listed twice keeps its greater weight.
    std::map<char16_t, std::map<std::u16string, unsigned>> groups;
    for (const SuggestWord& w : words) {
        // An empty word has no first unit to be grouped by.
        if (w.text.empty() || w.text.size() > maxUnits) continue;
        unsigned& weight = groups[w.text[0]][w.text];
        // The weight is stored in four bits as well. A new entry starts at 0, so the first weight
        // seen is taken over.
        weight = std::max(weight, std::min(w.weight, 15u));
    }
    SuggestReport rep;
    CVByteWriter data;
    uint32_t termCount = 0, segments = 0;
    for (auto& [first, real] : groups) {
        (void)first;
        // The stored set of the kept words: the words and their prefixes of
        // one to four units.
        auto storedOf = [&](const std::vector<std::pair<std::u16string, unsigned>>& kept) {
            // A word of weight 3 with six units is stored along with its prefixes of 1, 2, 3 and 4
            // units at weight 0. emplace leaves an existing entry alone, and max lifts one that
            // came in as a prefix first, so a prefix that is itself a word keeps its weight in
            // either order.
            std::map<std::u16string, unsigned> stored;
            for (const auto& [text, weight] : kept) {
                unsigned& w = stored[text];
                w = std::max(w, weight);
                for (std::size_t l = 1; l < text.size() && l <= 4; ++l) stored.emplace(text.substr(0, l), 0);
            }
            return stored;
        };
        auto bytesOf = [](const std::map<std::u16string, unsigned>& stored) {
            std::size_t b = 0;
            // One byte for length and weight, then two per unit.
            for (const auto& kv : stored) b += 1 + 2 * kv.first.size();
            return b;
        };
        // Lightest first: the order words are dropped in.
        std::vector<std::pair<std::u16string, unsigned>> order(real.begin(), real.end());
        // Being stable, the sort leaves words of equal weight in text order, so which of them is
        // dropped is repeatable.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        auto keptFrom = [&](std::size_t drop) {
            return std::vector<std::pair<std::u16string, unsigned>>(order.begin() + static_cast<std::ptrdiff_t>(drop),
                                                                    order.end());
        };
        std::size_t lo = 0, hi = order.size();
        // The full set is tried first, so lo stays 0 when nothing has to go.
        if (bytesOf(storedOf(keptFrom(0))) > options.segmentBytesMax) {
            // The fewest words to drop (the size falls as words go).
            lo = 1;
            // Binary search over the number of words dropped. Dropping all of them leaves nothing
            // to store, so hi starts at a count that fits. With 4 words of which 2 must go, mid 2
            // fits, mid 1 does not, and lo ends at 2.
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (bytesOf(storedOf(keptFrom(mid))) > options.segmentBytesMax)
                    lo = mid + 1;
                else
                    hi = mid;
            }
        }
        rep.dropped += static_cast<uint32_t>(lo);
        const std::map<std::u16string, unsigned> stored = storedOf(keptFrom(lo));
        // A group that lost all its words leaves no segment.
        if (stored.empty()) continue;
        ++segments;
        // Text order puts a prefix before the words that continue it, so each segment opens with
        // the single unit its words share.
        for (const auto& [text, weight] : stored) {
            // Length in the upper four bits, weight in the lower: two units of weight 3 give 0x23.
            data.U8(static_cast<uint8_t>((text.size() << 4) | (weight & 0xF)));
            for (char16_t u : text) data.U16(static_cast<uint16_t>(u));
            ++termCount;
        }
    }
    // Counts stored entries, prefixes included, not just the words that were kept.
    rep.words = termCount;
    rep.segments = segments;
    if (report) *report = rep;
    CVByteWriter w;
    w.U32(termCount);
    w.U32(static_cast<uint32_t>(data.Pos()));
    w.U32(segments);
    w.Bytes(data.Data().data(), data.Pos());
    return w.Take();
}

// ---- POI files ---------------------------------------------------------------

std::vector<std::string> PoiTelTerms(const ModelPoiTel& tel) {
    // Only the digits are kept, so that separators in the printed form do not matter.
    std::string digits;
    for (char c : PoiTelText(tel))
        if (c >= '0' && c <= '9') digits += c;
    std::vector<std::string> terms{digits};
    const std::string alone = std::to_string(static_cast<int32_t>(tel.number));
    // Without a code or extension both forms are the same, and the term is listed once.
    if (alone != digits) terms.push_back(alone);
    // A number with a code and an extension is typed without the extension
    // (the switchboard) or as the local number with it, as well.
    if ((tel.kind & 3) == 3) {
        // If the digits are 0101234567899 with number 12345678 and extension 99, the list becomes
        // the whole string, 12345678, 01012345678 and 1234567899. The length test keeps the
        // subtraction from going below zero.
        const std::string ext = std::to_string(tel.ext);
        if (digits.size() > ext.size()) terms.push_back(digits.substr(0, digits.size() - ext.size()));
        terms.push_back(alone + ext);
    }
    return terms;
}

namespace {

// The text dictionary: characters by frequency, the 128 most frequent one
// byte each.
class TextCoder {
public:
    // Calls must come in order: Count for every text, Finish once, then Encode. Codes depend on
    // the frequencies of the whole file, so none exists before Finish.
    void Count(const std::string& gbk) {
        ForEachGbkChar(gbk, [&](uint16_t c, bool) { ++freq_[c]; });
    }
    void Finish() {
        std::vector<std::pair<uint16_t, uint64_t>> v(freq_.begin(), freq_.end());
        // Characters of equal frequency are ordered by value; without that the codes would follow
        // the unspecified order of the hash map.
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        for (std::size_t i = 0; i < v.size(); ++i) {
            code_[v[i].first] = static_cast<uint16_t>(i);
            const uint16_t c = v[i].first;
            // Each code has two bytes in the dictionary, high byte first, so code k stands at byte
            // 2k. A single-byte character gets a zero high byte.
            dict_.push_back(c > 0xFF ? static_cast<unsigned char>(c >> 8) : 0);
            dict_.push_back(static_cast<unsigned char>(c & 0xFF));
        }
    }
    std::size_t Codes() const { return code_.size(); }
    // Two-byte codes have 15 free bits, as the top bit marks them. Check this before encoding.
    bool Fits() const { return code_.size() <= 0x8000; }
    const std::vector<unsigned char>& Dictionary() const { return dict_; }
    std::vector<unsigned char> Encode(const std::string& gbk) const {
        std::vector<unsigned char> out;
        ForEachGbkChar(gbk, [&](uint16_t c, bool) {
            // at() throws for a character that was never counted.
            const uint16_t code = code_.at(c);
            if (code < 0x80) {
                out.push_back(static_cast<unsigned char>(code));
            } else {
                // Code 300 is 0x12C and becomes 0x81, 0x2C; codes below 128 take one byte with the
                // top bit clear.
                out.push_back(static_cast<unsigned char>(0x80 | (code >> 8)));
                out.push_back(static_cast<unsigned char>(code & 0xFF));
            }
        });
        return out;
    }

private:
    std::unordered_map<uint16_t, uint64_t> freq_;
    std::unordered_map<uint16_t, uint16_t> code_;
    std::vector<unsigned char> dict_;
};

// The number of binary digits of the count, from 1 to 15, so weight grows with each doubling: 1
// gives 1, 5 gives 3, 100 gives 7, and 16384 or more gives 15.
unsigned WeightOfCount(uint64_t count) {
    unsigned w = 1;
    while (w < 15 && (count >> w) != 0) ++w;
    return w;
}

}  // namespace

bool BuildPoiFile(const std::vector<PoiFileEntry>& entries, const PoiFileOptions& options,
                  std::vector<unsigned char>* out, std::vector<uint32_t>* indexOf, PoiFileReport* report,
                  std::string* err) {
    const PoiGrid& g = options.grid;
    if (entries.empty()) return SearchFileFail(err, "a POI file needs at least one POI");
    // At most 256 by 256 cells keeps every cell number within 16 bits, which the area lists and
    // the spatial index rely on.
    if (!g.cellWidth || !g.cellHeight || !g.columns || !g.rows || g.columns > 256 || g.rows > 256)
        return SearchFileFail(err, "the grid must have 1 to 256 columns and rows of non-zero cells");
    const std::size_t n = entries.size();
    std::vector<uint32_t> cellOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Taken in 64 bits, since the difference of two 32-bit coordinates can overflow 32.
        const int64_t dx = int64_t(entries[i].x) - g.minX, dy = int64_t(entries[i].y) - g.minY;
        if (dx < 0 || dy < 0 || dx >= int64_t(g.cellWidth) * g.columns || dy >= int64_t(g.cellHeight) * g.rows)
            return SearchFileFail(err, "POI " + entries[i].name + " lies outside the grid");
        // Cells are numbered down each column. With 10 rows and cells of 100 by 100, offsets 250
        // and 330 give column 2, row 3 and cell 23.
        cellOf[i] = static_cast<uint32_t>(dx / g.cellWidth * g.rows + dy / g.cellHeight);
    }
    std::vector<uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    // Order maps a POI index to its entry, and index maps an entry to its POI index. Cells 5, 5, 2
    // give order 2, 0, 1 and index 1, 2, 0. The stable sort keeps input order within a cell.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return cellOf[a] < cellOf[b]; });
    std::vector<uint32_t> index(n);
    for (std::size_t k = 0; k < n; ++k) index[order[k]] = static_cast<uint32_t>(k);

    // Records.
    std::vector<std::string> addressGbk(n), nameGbk(n);
    TextCoder coder;
    for (std::size_t i = 0; i < n; ++i) {
        // All texts are converted and counted before any record is written, as the codes are fixed
        // only by Finish.
        addressGbk[i] = GbkOf(entries[i].address);
        nameGbk[i] = GbkOf(entries[i].name);
        coder.Count(addressGbk[i]);
        coder.Count(nameGbk[i]);
    }
    coder.Finish();
    if (!coder.Fits()) return SearchFileFail(err, "more than 32768 distinct characters");
    // Offsets within a cell of up to 4095 units fit 12 bits, so a pair takes three bytes instead
    // of four. The form is chosen once for the file from its cell size.
    const bool wide = g.cellWidth > 4095 || g.cellHeight > 4095;
    std::vector<std::vector<unsigned char>> records(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PoiFileEntry& e = entries[i];
        CVByteWriter r;
        const uint32_t col = cellOf[i] / g.rows, row = cellOf[i] % g.rows;
        const uint32_t dx = static_cast<uint32_t>(e.x - g.minX) - col * g.cellWidth;
        const uint32_t dy = static_cast<uint32_t>(e.y - g.minY) - row * g.cellHeight;
        if (wide) {
            r.U16(static_cast<uint16_t>(dx));
            r.U16(static_cast<uint16_t>(dy));
        } else {
            // The first byte holds the upper four bits of both offsets: dx 0x123 and dy 0x045 give
            // 0x10, 0x23, 0x45.
            r.U8(static_cast<uint8_t>(((dx >> 8) << 4) | (dy >> 8)));
            r.U8(static_cast<uint8_t>(dx & 0xFF));
            r.U8(static_cast<uint8_t>(dy & 0xFF));
        }
        r.U16(e.district);
        const std::vector<unsigned char> address = coder.Encode(addressGbk[i]);
        const std::vector<unsigned char> name = coder.Encode(nameGbk[i]);
        std::vector<uint16_t> tel;
        for (const ModelPoiTel& t : e.tels) {
            const std::vector<uint16_t> f = PoiTelFields(t);
            tel.insert(tel.end(), f.begin(), f.end());
        }
        // Tested before the lengths are narrowed to one byte each. A phone field has two bytes,
        // hence the doubling.
        if (address.size() > 255 || name.size() > 255 || tel.size() * 2 > 255)
            return SearchFileFail(err, "POI " + e.name + ": a field over 255 bytes");
        r.U8(static_cast<uint8_t>(address.size()));
        r.Bytes(address.data(), address.size());
        r.U8(static_cast<uint8_t>(name.size()));
        r.Bytes(name.data(), name.size());
        r.U8(static_cast<uint8_t>(tel.size() * 2));
        for (uint16_t v : tel) r.U16(v);
        // The fields may each fit and the record still be too long for its one-byte entry in the
        // length table.
        if (r.Pos() > 255) return SearchFileFail(err, "POI " + e.name + ": its record takes over 255 bytes");
        records[i] = r.Take();
    }
    const uint32_t cellCount = g.columns * g.rows;
    std::vector<uint32_t> cellPois(cellCount, 0), cellBytes(cellCount, 0);
    for (std::size_t i = 0; i < n; ++i) {
        ++cellPois[cellOf[i]];
        cellBytes[cellOf[i]] += static_cast<uint32_t>(records[i].size());
    }
    CVByteWriter cells;
    uint32_t nonEmpty = 0;
    for (uint32_t c = 0; c < cellCount; ++c) {
        // An empty cell takes two bytes, others four or eight, so the table has to be read from
        // its start to find a cell.
        if (!cellPois[c]) {
            cells.U16(0);
            continue;
        }
        if (cellPois[c] > 0xFFFF) return SearchFileFail(err, "a cell holds more than 65535 POIs");
        ++nonEmpty;
        // 0xFFFF marks the long form, so a cell with exactly 65535 POIs must use that form too,
        // even when its bytes would fit 16 bits.
        if (cellPois[c] <= 0xFFFE && cellBytes[c] <= 0xFFFF) {
            cells.U16(static_cast<uint16_t>(cellPois[c]));
            cells.U16(static_cast<uint16_t>(cellBytes[c]));
        } else {
            cells.U16(0xFFFF);
            cells.U16(static_cast<uint16_t>(cellPois[c]));
            cells.U32(cellBytes[c]);
        }
    }
    std::map<uint16_t, std::set<uint16_t>> areaCells;
    for (std::size_t i = 0; i < n; ++i)
        for (uint16_t d : entries[i].areas) areaCells[d].insert(static_cast<uint16_t>(cellOf[i]));
    // The map is ordered, so its last key is the largest id.
    if (!areaCells.empty() && areaCells.rbegin()->first >= 32768)
        return SearchFileFail(err, "district ids of the area lists must be below 32768");
    CVByteWriter districtTable, cellLists;
    for (const auto& [id, set] : areaCells) {
        districtTable.U16(id);
        districtTable.U16(static_cast<uint16_t>(set.size()));
        // A byte offset from the start of the cell lists, not of the section. The set has already
        // sorted the cells and removed repeats.
        districtTable.U32(static_cast<uint32_t>(cellLists.Pos()));
        for (uint16_t c : set) cellLists.U16(c);
    }
    CVByteWriter lengths, recordArea;
    // Lengths and records are both written in POI index order, so record k starts at the sum of
    // the k lengths before it.
    for (uint32_t k = 0; k < n; ++k) {
        const std::vector<unsigned char>& rec = records[order[k]];
        lengths.U8(static_cast<uint8_t>(rec.size()));
        recordArea.Bytes(rec.data(), rec.size());
    }
    const std::vector<unsigned char>& dict = coder.Dictionary();
    const uint32_t cellAt = navi_engine_search::kPoiSectionHeaderSize;
    const uint32_t lengthAt = cellAt + static_cast<uint32_t>(cells.Pos());
    const uint32_t recordAt = lengthAt + static_cast<uint32_t>(lengths.Pos());
    const uint32_t dictAt = recordAt + static_cast<uint32_t>(recordArea.Pos());
    const uint32_t districtAt = dictAt + static_cast<uint32_t>(dict.size());
    const uint32_t listsAt = districtAt + static_cast<uint32_t>(districtTable.Pos());
    CVByteWriter rs;
    rs.U16(g.cellWidth);
    rs.U16(g.cellHeight);
    // The upper edges are worked out in 64 bits and are exclusive: a POI lying on one was refused
    // above.
    rs.S32(static_cast<int32_t>(g.minX + int64_t(g.cellWidth) * g.columns));
    rs.S32(g.minX);
    rs.S32(static_cast<int32_t>(g.minY + int64_t(g.cellHeight) * g.rows));
    rs.S32(g.minY);
    rs.U32(g.columns);
    rs.U32(g.rows);
    rs.U32(cellAt);
    rs.U32(static_cast<uint32_t>(cells.Pos()));
    rs.U32(nonEmpty);
    rs.U32(lengthAt);
    rs.U32(static_cast<uint32_t>(lengths.Pos()));
    rs.U32(recordAt);
    rs.U32(static_cast<uint32_t>(n));
    rs.U32(dictAt);
    rs.U32(static_cast<uint32_t>(dict.size()));
    rs.U32(districtAt);  // the second dictionary: none
    rs.U32(0);
    rs.U32(districtAt);
    rs.U32(static_cast<uint32_t>(areaCells.size()));
    rs.U32(listsAt);
    rs.U32(0);
    for (const CVByteWriter* part : {&cells, &lengths, &recordArea}) rs.Bytes(part->Data().data(), part->Pos());
    rs.Bytes(dict.data(), dict.size());
    for (const CVByteWriter* part : {&districtTable, &cellLists}) rs.Bytes(part->Data().data(), part->Pos());
    // What the records were made of is in the section now.
    std::vector<std::vector<unsigned char>>().swap(records);
    std::vector<std::string>().swap(addressGbk);
    std::vector<std::string>().swap(nameGbk);
    recordArea = CVByteWriter();
    lengths = CVByteWriter();
    cells = CVByteWriter();

    // Terms, in POI index order so that every list ascends.
    std::map<std::string, std::vector<TermPosting>> terms[2];
    // Section 0 takes name terms, section 1 address words and phone numbers. Since k only grows,
    // looking at the last posting is enough to find a repeat. Addresses are added before phones,
    // so a term found in both keeps its address field and position.
    auto add = [&](int section, const std::string& term, uint32_t id, unsigned field, unsigned position) {
        if (term.empty()) return;
        std::vector<TermPosting>& list = terms[section][term];
        if (!list.empty() && list.back().id == id) return;  // the first place a POI holds the term
        list.push_back({id, TermExtra(field, std::min(position, 15u))});
    };
    for (uint32_t k = 0; k < n; ++k) {
        const PoiFileEntry& e = entries[order[k]];
        unsigned pos = 0;
        for (const std::string& w : e.nameWords) {
            ++pos;
            // Catalogue words found inside a name word share its position, which counts from 1.
            for (const std::string& term : NameWordTerms(w)) add(0, TermOf(term), k, 0, pos);
        }
        pos = 0;
        for (const std::string& w : e.addressWords) add(1, TermOf(w), k, 1, ++pos);
        pos = 0;
        // Every form of one number stands where the number does: typed
        // without its extension it weighs what it weighs typed whole.
        for (const ModelPoiTel& t : e.tels) {
            ++pos;
            for (const std::string& term : PoiTelTerms(t)) add(1, GbkOf(term), k, 2, pos);
        }
    }
    std::vector<TermList> lists[2];
    for (int s = 0; s < 2; ++s) {
        lists[s].reserve(terms[s].size());
        // Each posting map entry is erased once it is encoded, so the two forms of the whole index
        // are not held in memory together.
        for (auto it = terms[s].begin(); it != terms[s].end(); it = terms[s].erase(it)) {
            TermList t;
            t.term = it->first;
            t.units = EncodePostings(it->second);
            lists[s].push_back(std::move(t));
        }
    }
    PoiFileReport rep;
    std::vector<unsigned char> termSection;
    if (!BuildTermSection(std::move(lists[0]), std::move(lists[1]), options.terms, &termSection, &rep.terms, err))
        return false;

    // UIDs.
    std::vector<UidEntry> uids;
    uids.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        uids.push_back({entries[i].uid, index[i], entries[i].viewDx, entries[i].viewDy});
    UidSectionOptions uo;
    uo.direct = options.directUids;
    uo.modulus = options.uidModulus;
    std::vector<unsigned char> uidSection;
    if (!BuildUidSection(uids, uo, &uidSection, err)) return false;

    // Suggestions: names and name words, weighted by how many POIs hold them.
    std::map<std::u16string, uint64_t> counts;
    for (const PoiFileEntry& e : entries) {
        // A set per POI, so that a name which is also one of its own name words counts once.
        std::set<std::u16string> mine;
        mine.insert(Utf16Of(e.name));
        for (const std::string& w : e.nameWords) mine.insert(Utf16Of(w));
        for (const std::u16string& w : mine)
            if (!w.empty() && w.size() <= options.suggest.wordUnitsMax) ++counts[w];
    }
    std::vector<SuggestWord> words;
    for (const auto& [text, count] : counts) words.push_back({text, WeightOfCount(count)});
    const std::vector<unsigned char> suggestSection = BuildSuggestSection(words, options.suggest, &rep.suggest);

    // Categories and places, in POI index order.
    std::vector<PoiPlace> places(n);
    {
        // Counts the POIs met so far in each cell. As k runs in index order, position is the POI's
        // place within its cell, which together with the cell leads back to its record.
        std::vector<uint32_t> seen(cellCount, 0);
        for (uint32_t k = 0; k < n; ++k) {
            const PoiFileEntry& e = entries[order[k]];
            PoiPlace& p = places[k];
            p.category = e.category;
            p.cell = cellOf[order[k]];
            const uint32_t col = p.cell / g.rows, row = p.cell % g.rows;
            p.dx = static_cast<uint16_t>(static_cast<uint32_t>(e.x - g.minX) - col * g.cellWidth);
            p.dy = static_cast<uint16_t>(static_cast<uint32_t>(e.y - g.minY) - row * g.cellHeight);
            p.position = static_cast<uint16_t>(seen[p.cell]++);
        }
    }
    std::vector<unsigned char> spaceSection, catalogSection;
    if (!BuildSpaceSection(places, &spaceSection, &rep.spaceBlocks, err)) return false;
    if (!BuildCatalogIndexSection(places, &catalogSection, &rep.categories, err)) return false;

    // The file: header, records, terms, UIDs, suggestions, spatial index,
    // catalogue index.
    const uint64_t recordsAt = navi_engine_search::kPoiFileHeaderSize;
    const uint64_t termsAt = recordsAt + rs.Pos();
    const uint64_t uidAt = termsAt + termSection.size();
    const uint64_t suggestAt = uidAt + uidSection.size();
    const uint64_t spaceAt = suggestAt + suggestSection.size();
    const uint64_t catalogAt = spaceAt + spaceSection.size();
    if (catalogAt + catalogSection.size() > 0x7FFFFFFFu) return SearchFileFail(err, "the POI file passes 2 GB");
    CVByteWriter w;
    WriteSearchCommonHeader(w, options.dataVersion);
    // The header lists the spatial and catalogue sections before the UID and suggestion ones,
    // although they lie after them in the file.
    w.U32(static_cast<uint32_t>(n));
    w.U32(static_cast<uint32_t>(recordsAt));
    w.U32(static_cast<uint32_t>(termsAt));
    w.U32(static_cast<uint32_t>(spaceAt));
    w.U32(static_cast<uint32_t>(catalogAt));
    w.U32(static_cast<uint32_t>(uidAt));
    w.U32(static_cast<uint32_t>(suggestAt));
    w.Bytes(rs.Data().data(), rs.Pos());
    w.Bytes(termSection.data(), termSection.size());
    w.Bytes(uidSection.data(), uidSection.size());
    w.Bytes(suggestSection.data(), suggestSection.size());
    w.Bytes(spaceSection.data(), spaceSection.size());
    w.Bytes(catalogSection.data(), catalogSection.size());
    rep.spaceSection = static_cast<uint32_t>(spaceSection.size());
    rep.catalogSection = static_cast<uint32_t>(catalogSection.size());
    rep.pois = static_cast<uint32_t>(n);
    rep.cells = nonEmpty;
    rep.codes = static_cast<uint32_t>(coder.Codes());
    rep.recordSection = static_cast<uint32_t>(rs.Pos());
    rep.termSection = static_cast<uint32_t>(termSection.size());
    rep.uidSection = static_cast<uint32_t>(uidSection.size());
    rep.suggestSection = static_cast<uint32_t>(suggestSection.size());
    *out = w.Take();
    // The entries' POI indexes are handed out in input order. The vector is moved away, so nothing
    // after this may use it.
    if (indexOf) *indexOf = std::move(index);
    if (report) *report = rep;
    return true;
}

// ---- catalogue and spatial sections -----------------------------------------

bool BuildCatalogIndexSection(const std::vector<PoiPlace>& pois, std::vector<unsigned char>* out, uint32_t* lists,
                              std::string* err, unsigned maxCategories) {
    // Every category holding POIs, and the middle and top ones above it, so
    // that a search by any level finds its lists.
    std::map<uint16_t, std::vector<uint32_t>> byId;
    for (uint32_t k = 0; k < pois.size(); ++k) {
        const uint16_t c = pois[k].category;
        if (!c) continue;
        byId[c].push_back(k);
        // Masks clear the lower levels: 0x1845 has the middle category 0x1840 and the top one
        // 0x1800. Naming the key is enough to create an entry; the POI itself is listed only under
        // its exact category.
        if (c & 0x3F) byId[static_cast<uint16_t>(c & 0xFFC0)];
        if (c & 0x7FF) byId[static_cast<uint16_t>(c & 0xF800)];
    }
    // A category with no top-level bits has 0 as its top entry, which stands for no category.
    byId.erase(0);
    if (byId.size() > maxCategories)
        return SearchFileFail(err, "the catalogue index would list " + std::to_string(byId.size()) +
                                       " categories, at most " + std::to_string(maxCategories));
    CVByteWriter table, body;
    // A 4-byte count and 6 bytes per category. The offsets in the table count from the start of
    // the section, so they include this head.
    const uint32_t headBytes = 4 + 6 * static_cast<uint32_t>(byId.size());
    for (const auto& [id, postings] : byId) {
        std::vector<uint16_t> units;
        uint32_t high = 0;
        for (uint32_t p : postings) {
            // Split at bit 15, unlike the term postings, and with no extra unit. POI 32773 as the
            // first posting gives 0x8001 and 5; a unit with its top bit clear is a POI.
            if ((p >> 15) != high) {
                high = p >> 15;
                units.push_back(static_cast<uint16_t>(0x8000u | high));
            }
            units.push_back(static_cast<uint16_t>(p & 0x7FFF));
        }
        table.U16(id);
        table.U32(headBytes + static_cast<uint32_t>(body.Pos()));
        body.U16(id);
        // Both counts are stored because the units that change the high part make the second
        // larger than the first.
        body.U32(static_cast<uint32_t>(postings.size()));
        body.U32(static_cast<uint32_t>(units.size()));
        for (uint16_t u : units) body.U16(u);
    }
    CVByteWriter w;
    w.U32(static_cast<uint32_t>(byId.size()));
    w.Bytes(table.Data().data(), table.Pos());
    w.Bytes(body.Data().data(), body.Pos());
    *out = w.Take();
    if (lists) *lists = static_cast<uint32_t>(byId.size());
    return true;
}

bool BuildSpaceSection(const std::vector<PoiPlace>& pois, std::vector<unsigned char>* out, uint32_t* blocks,
                       std::string* err) {
    // Per cell, per category, the POIs in index order.
    std::map<uint32_t, std::map<uint16_t, std::vector<uint32_t>>> cells;
    // Unlike in the catalogue index, POIs of category 0 are kept here.
    for (uint32_t k = 0; k < pois.size(); ++k) cells[pois[k].cell][pois[k].category].push_back(k);
    if (cells.empty()) return SearchFileFail(err, "a spatial index needs at least one POI");
    if (cells.size() > 0xFFFF) return SearchFileFail(err, "more than 65535 non-empty cells for the spatial index");
    const uint32_t tableBytes = 2 + 8 * static_cast<uint32_t>(cells.size());
    CVByteWriter table, body;
    for (const auto& [cell, categories] : cells) {
        if (cell > 0xFFFF) return SearchFileFail(err, "cell " + std::to_string(cell) + " does not fit 16 bits");
        const uint32_t blockAt = tableBytes + static_cast<uint32_t>(body.Pos());
        table.U16(static_cast<uint16_t>(cell));
        table.U16(static_cast<uint16_t>(categories.size()));
        table.U32(blockAt);
        // A block holds its category entries first and then all points. At offset 100 with two
        // categories, points start at 116; if the first has 3 of 6 bytes each, the second starts
        // at 134.
        uint32_t pointsAt = blockAt + 8 * static_cast<uint32_t>(categories.size());
        for (const auto& [id, list] : categories) {
            if (list.size() > 0xFFFF)
                return SearchFileFail(err,
                                      "cell " + std::to_string(cell) + " holds more than 65535 POIs of one category");
            body.U16(id);
            body.U16(static_cast<uint16_t>(list.size()));
            body.U32(pointsAt);
            pointsAt += 6 * static_cast<uint32_t>(list.size());
        }
        // Has to go through the categories in the same order as the loop above, which has already
        // given out their offsets.
        for (const auto& [id, list] : categories) {
            (void)id;
            for (uint32_t k : list) {
                body.U16(pois[k].dx);
                body.U16(pois[k].dy);
                body.U16(pois[k].position);
            }
        }
    }
    CVByteWriter w;
    w.U16(static_cast<uint16_t>(cells.size()));
    w.Bytes(table.Data().data(), table.Pos());
    w.Bytes(body.Data().data(), body.Pos());
    *out = w.Take();
    if (blocks) *blocks = static_cast<uint32_t>(cells.size());
    return true;
}

// Packs five id lists into one compressed body. The lists are joined without separators, so the
// plain counts in the header are what divides them after unpacking.
std::vector<unsigned char> BuildDeletionFile(const std::vector<uint32_t> (&lists)[5], const std::string& dataVersion) {
    CVByteWriter body;
    uint32_t counts[5];
    for (int j = 0; j < 5; ++j) {
        // Sorted in a copy, as the caller's lists are const. Repeats are dropped before counting,
        // so a count can be lower than the length of the list passed in.
        std::vector<uint32_t> sorted = lists[j];
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        counts[j] = static_cast<uint32_t>(sorted.size());
        for (uint32_t v : sorted) body.U32(v);
    }
    // The largest size zlib can need for this input, so a single call suffices. compress2 replaces
    // packedSize with the real size, to which the buffer is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(body.Pos()));
    std::vector<unsigned char> packed(packedSize);
    compress2(packed.data(), &packedSize, body.Data().data(), static_cast<uLong>(body.Pos()), Z_BEST_COMPRESSION);
    packed.resize(packedSize);
    CVByteWriter w;
    WriteSearchCommonHeader(w, dataVersion);
    for (uint32_t c : counts) w.U32(c);
    w.Zeros(12);
    w.Bytes(packed.data(), packed.size());
    return w.Take();
}

}  // namespace tamor_datagen
