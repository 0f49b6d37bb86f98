// The keyword search of one POI file: terms, district and category
// recognition, handles (with synonyms), the full-match strategy, the
// telephone retry, the deletion and area filters and the exact-name
// promotion.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/search/src/OfflineSearchEngine.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vbase/VString.h"

namespace navi_engine_search {

namespace {

constexpr int kTermsMax = 14;
constexpr int kTermTextUnits = 128;
constexpr unsigned kPromotedMax = 4;
constexpr int kPromotionBonus = 10000;

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

WordSegment MakeTerm(const char* text, uint16_t kind) {
    WordSegment w;
    std::memset(&w, 0, sizeof w);
    std::strncpy(w.text, text, sizeof w.text - 1);
    w.kind = kind;
    return w;
}

WordSegment MakeBinaryTerm(uint16_t a, uint16_t b, uint16_t kind) {
    WordSegment w;
    std::memset(&w, 0, sizeof w);
    w.text[0] = static_cast<char>(a & 0xFF);
    w.text[1] = static_cast<char>(a >> 8);
    w.text[2] = static_cast<char>(b & 0xFF);
    w.text[3] = static_cast<char>(b >> 8);
    w.kind = kind;
    return w;
}

uint16_t BinaryWord(const WordSegment& w, int at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(w.text[at]) |
                                 (static_cast<unsigned>(static_cast<unsigned char>(w.text[at + 1])) << 8));
}

// The term as the index holds it: half-width, Latin in upper case. False
// when that is the term as it is.
bool HalfWidthTerm(const char* text, char* out, int max) {
    unsigned short wide[kTermTextUnits] = {};
    const int n = SEUtil::GbkToWide(text, wide, kTermTextUnits);
    bool changed = false;
    for (int i = 0; i < n && wide[i]; ++i) {
        const unsigned short u = SEHalfWidthUpper(wide[i]);
        changed = changed || u != wide[i];
        wide[i] = u;
    }
    if (!changed) return false;
    out[0] = 0;
    return SEUtil::StringToGbkBuffer(_tamor_vi::CVString(wide), out, max) > 0 && out[0];
}

// The word terms in the form the index holds them.
WordSegmentArray HalfWidthTerms(const WordSegmentArray& terms) {
    WordSegmentArray out = terms;
    for (int i = 0; i < out.GetSize(); ++i) {
        WordSegment& t = out[i];
        if (t.kind == kSETermArea || t.kind == kSETermCategory) continue;
        char half[sizeof t.text];
        if (HalfWidthTerm(t.text, half, sizeof half)) std::memcpy(t.text, half, sizeof t.text);
    }
    return out;
}

void DestroyAll(IndexHandleBase** hs, unsigned n) {
    for (unsigned i = 0; i < n; ++i) delete hs[i];
}

}  // namespace

OfflineSearchEngine2::~OfflineSearchEngine2() = default;

int OfflineSearchEngine2::SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) {
    return Keyword(districtId, nullptr, keyword, count, out);
}

int OfflineSearchEngine2::SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword,
                                              int* count, _NE_Search_POIInfo_t* out) {
    return Keyword(districtId, &rect, keyword, count, out);
}

void OfflineSearchEngine2::CleanTerms(WordSegmentArray& terms) {
    WordSegmentArray kept;
    for (int i = 0; i < terms.GetSize(); ++i) {
        WordSegment& t = terms[i];
        const size_t len = std::strlen(t.text);
        if (len == 0) continue;
        if (len == 1 && !IsAsciiAlnum(static_cast<unsigned char>(t.text[0]))) continue;
        if (len <= 2) {
            unsigned short wide[4] = {};
            // Full-width, CJK and general punctuation, the middle dot
            // among them (a name's words are cut without it).
            if (SEUtil::GbkToWide(t.text, wide, 4) > 0 && wide[0] >= 0x80 && SEIsBlankOrPunctuation(wide[0])) continue;
        }
        bool duplicate = false;
        for (int j = 0; j < kept.GetSize(); ++j) {
            if (std::strcmp(kept[j].text, t.text) == 0) {
                kept[j].kind = std::min(kept[j].kind, t.kind);
                duplicate = true;
                break;
            }
        }
        if (!duplicate) kept.Add(t);
    }
    terms.Copy(kept);
}

void OfflineSearchEngine2::RecutDistrictNames(WordSegmentArray& terms,
                                              const std::function<bool(const char*)>& namesDistrict) {
    for (int i = 0; i + 1 < terms.GetSize(); ++i) {
        std::string rest;  // the terms from i on
        for (int j = i; j < terms.GetSize(); ++j) rest += terms[j].text;
        const std::size_t own = std::strlen(terms[i].text);
        // The ends of the characters beyond term i (GBK: a byte from 0x81
        // leads a two-byte character), the longest first.
        std::vector<std::size_t> ends;
        for (std::size_t at = 0; at < rest.size();) {
            at += static_cast<unsigned char>(rest[at]) >= 0x81 && at + 1 < rest.size() ? 2 : 1;
            if (at > own) ends.push_back(at);
        }
        std::size_t name = 0;
        for (auto e = ends.rbegin(); e != ends.rend() && !name; ++e)
            if (namesDistrict(rest.substr(0, *e).c_str())) name = *e;
        if (!name) continue;
        // The term the name ends in, and whether it ends inside it.
        std::size_t end = 0;
        int j = i;
        while ((end += std::strlen(terms[j].text)) < name) ++j;
        // A district named by term i alone keeps the cut where the word the
        // longer name ends inside is one of the file's (林宁 | 市场 is no
        // 林宁市 | 场).
        if (end > name && m_file && namesDistrict(terms[i].text) &&
            TermIndexReader::HasTerm(&m_file->term, terms[j].text))
            continue;
        WordSegmentArray after;
        const std::string tail = rest.substr(name);
        if (!tail.empty() && !m_shared->segmenter.Segment(tail.c_str(), after)) continue;
        CleanTerms(after);
        terms.SetSize(i);
        WordSegment t = MakeTerm(rest.substr(0, name).c_str(), kSETermMust);
        terms.Add(t);
        for (int k = 0; k < after.GetSize(); ++k) terms.Add(after[k]);
    }
    CleanTerms(terms);
}

void OfflineSearchEngine2::RecognizeDistricts(WordSegmentArray& terms, SEQuery& query) {
    DistrictIndexReader& tree = m_shared->district;
    SynTermReader& syn = m_shared->synonyms;
    const unsigned short p = query.province, c = query.areaId;
    // The districts each term names: several where cities of the province
    // each hold a county of that name.
    struct Named {
        DistrictInfo d[kSEQueryAreasMax];
        int n = 0;
        bool synonym = false;
    };
    // The districts a text names in the province, within the district
    // searched: exactly, else through a synonym (a city's short name).
    auto lookUp = [&](const char* text, Named& m) {
        m.n = tree.FindAllByName(p, text, m.d, kSEQueryAreasMax);
        m.synonym = false;
        if (m.n == 0) {
            SynTermResult s;
            std::memset(&s, 0, sizeof s);
            syn.GetTermSynonyms(text, &s);
            for (unsigned k = 0; k < s.count && k < kSynResultMax && m.n == 0; ++k)
                m.n = tree.FindAllByName(p, s.synonyms[k], m.d, kSEQueryAreasMax);
            m.synonym = m.n > 0;
        }
        // No street or village.
        int kept = 0;
        for (int j = 0; j < m.n; ++j) {
            const DistrictInfo& d = m.d[j];
            if (d.level < 2 || d.level >= 5 || (c && d.id != c && !tree.IsUnder(c, d.id))) continue;
            m.d[kept++] = d;
        }
        m.n = kept;
        return kept > 0;
    };
    if (p)
        RecutDistrictNames(terms, [&](const char* text) {
            Named m;
            return lookUp(text, m);
        });
    std::vector<Named> named(static_cast<size_t>(terms.GetSize()));
    for (int i = 0; i < terms.GetSize() && p; ++i) lookUp(terms[i].text, named[static_cast<size_t>(i)]);
    // What the keyword asks for besides its places.
    std::string what = query.keyword;
    bool place = false;
    for (int i = 0; i < terms.GetSize(); ++i) {
        if (named[static_cast<size_t>(i)].n == 0) continue;
        // At a character's start (a GBK character's second byte may look
        // like a first one).
        const std::size_t len = std::strlen(terms[i].text);
        for (std::size_t at = 0; at < what.size(); at += static_cast<unsigned char>(what[at]) >= 0x81 ? 2 : 1)
            if (what.compare(at, len, terms[i].text) == 0) {
                what.erase(at, len);
                place = true;
                break;
            }
    }
    if (place) std::strncpy(query.what, what.c_str(), sizeof query.what - 1);
    // Of the districts of one name, those that another term's district
    // holds or lies in (the county of the city named with it); all of them
    // when no other term tells them apart.
    auto related = [&](unsigned short a, unsigned short b) {
        return a == b || tree.IsUnder(a, b) || tree.IsUnder(b, a);
    };
    for (std::size_t i = 0; i < named.size(); ++i) {
        Named& m = named[i];
        if (m.n < 2) continue;
        int kept = 0;
        for (int j = 0; j < m.n; ++j) {
            bool near = false;
            for (std::size_t k = 0; k < named.size() && !near; ++k)
                for (int e = 0; k != i && e < named[k].n && !near; ++e) near = related(named[k].d[e].id, m.d[j].id);
            if (near) m.d[kept++] = m.d[j];
        }
        if (kept > 0) m.n = kept;
    }
    bool flag = true;
    struct Candidate {
        int term = -1;
        unsigned short id = 0;
        int level = 0;
        bool synonym = false;
    } cand;
    WordSegmentArray aside;
    for (int i = 0; i < terms.GetSize(); ++i) {
        WordSegment& t = terms[i];
        const Named& m = named[static_cast<size_t>(i)];
        if (m.n == 0) {
            flag = false;
            continue;
        }
        const DistrictInfo& d = m.d[0];
        if (d.level == 2) {
            WordSegment copy = t;
            copy.kind = kSETermPlace;
            aside.Add(copy);
            t.kind = kSETermRemoved;
            continue;
        }
        const bool synonym = m.synonym;
        if (cand.term < 0) {
            cand = {i, d.id, d.level, synonym};
        } else if (d.level > cand.level) {
            if (tree.IsUnder(cand.id, d.id)) {
                terms[cand.term].kind = kSETermPlace;
                cand = {i, d.id, d.level, synonym};
            } else {
                flag = false;
                if (!(!cand.synonym && synonym)) {
                    terms[cand.term].kind = kSETermMust;
                    cand = {i, d.id, d.level, synonym};
                }
            }
        } else if (d.level == cand.level) {
            if (d.id != cand.id) flag = false;
            if (!synonym && d.id != cand.id && cand.synonym) {
                terms[cand.term].kind = kSETermMust;
                cand = {i, d.id, d.level, synonym};
            }
        } else if (!tree.IsUnder(d.id, cand.id)) {
            flag = false;
        } else {
            // The city of the county named before it.
            t.kind = kSETermPlace;
        }
    }
    bool appendAside = true;
    if (cand.term >= 0) {
        WordSegment& t = terms[cand.term];
        SE_LOG_DEBUG("get district %d %s", cand.id, t.text);
        query.areaId = cand.id;
        const Named& m = named[static_cast<size_t>(cand.term)];
        for (int k = 1; k < m.n; ++k) query.moreAreaIds[k - 1] = m.d[k].id;
        query.areaWeight = cand.synonym ? kSEAreaWeightSynonym : kSEAreaWeightExact;
        query.districtOnly = flag ? 1 : 0;
        t.kind = kSETermPlace;
        if (flag) {
            DistrictInfo d;
            std::memset(&d, 0, sizeof d);
            if (tree.GetDistrictInfo(cand.id, &d, 1)) {
                std::memset(query.keyword, 0, sizeof query.keyword);
                std::memcpy(query.keyword, d.name, strnlen(d.name, std::min(sizeof d.name, sizeof query.keyword - 1)));
            }
            t.kind = kSETermMust;
            appendAside = false;
        }
    } else if (flag && terms.GetSize() > 0) {
        query.districtOnly = 1;
        terms[0].kind = kSETermMust;
        appendAside = false;
    }
    if (appendAside)
        for (int k = aside.GetSize() - 1; k >= 0; --k) terms.Add(aside[k]);
}

void OfflineSearchEngine2::RecognizeCategory(WordSegmentArray& terms, SEQuery& query) {
    CatalogReader& catalog = m_shared->catalog;
    auto word = [](const WordSegment& t) {
        return !(t.kind == kSETermArea || t.kind == kSETermCategory || t.kind > kSETermOptional);
    };
    // A category's name that is no word of the segmenter's ("酒店", "学校")
    // comes cut into pieces; the longest run of pieces that names a
    // category is one term again.
    for (int i = 0; i < terms.GetSize(); ++i) {
        if (!word(terms[i])) continue;
        char joined[sizeof terms[i].text];
        std::strcpy(joined, terms[i].text);
        size_t used = std::strlen(joined), kept = 0;
        int last = i;
        for (int j = i + 1; j < terms.GetSize() && word(terms[j]); ++j) {
            const size_t len = std::strlen(terms[j].text);
            if (used + len >= sizeof joined) break;
            std::memcpy(joined + used, terms[j].text, len + 1);
            used += len;
            if (catalog.GetCatalogIdByName(joined)) {
                last = j;
                kept = used;
            }
        }
        if (last == i) continue;
        joined[kept] = 0;
        std::strcpy(terms[i].text, joined);
        for (int j = i + 1; j <= last; ++j) terms[i].kind = std::min(terms[i].kind, terms[j].kind);
        terms.RemoveAt(i + 1, last - i);
    }
    int remembered[kSEQueryHandlesMax * 2];
    int found = 0;
    unsigned category = 0;
    bool failed = false;
    for (int i = terms.GetSize() - 1; i >= 0; --i) {
        WordSegment& t = terms[i];
        if (!word(t)) continue;
        const CatalogReader::IdArray* ids = catalog.GetCatalogIdByName(t.text);
        if (!ids || ids->GetSize() == 0) continue;
        SE_LOG_DEBUG("get type %d %s", (*ids)[0], t.text);
        if (found < static_cast<int>(sizeof remembered / sizeof remembered[0])) remembered[found++] = i;
        if (failed) continue;
        if (found == 1) {
            category = (*ids)[0];
        } else {
            category = CatalogIndexReader::RelateIds(category, (*ids)[0]).descendant;
            if (category == 0) failed = true;
        }
    }
    if (found == 0 || failed) return;
    for (int k = 0; k < found; ++k) terms[remembered[k]].kind = kSETermOptional;
    query.categoryId = static_cast<uint16_t>(category);
    if (found != 1) return;
    // One word: every category it names, unless under another of them.
    const CatalogReader::IdArray& ids = *catalog.GetCatalogIdByName(terms[remembered[0]].text);
    unsigned more = 0;
    for (int k = 0; k < ids.GetSize(); ++k) {
        const unsigned id = ids[k];
        bool covered = false;
        for (int j = 0; j < ids.GetSize() && !covered; ++j)
            covered = j != k && ids[j] != id && CatalogIndexReader::IsUnder(id, ids[j]);
        if (covered || id == category) continue;
        if (CatalogIndexReader::IsUnder(category, id)) {
            query.categoryId = static_cast<uint16_t>(id);
            category = id;
        } else if (more < sizeof query.moreCategoryIds / sizeof query.moreCategoryIds[0]) {
            query.moreCategoryIds[more++] = static_cast<uint16_t>(id);
        }
    }
}

bool OfflineSearchEngine2::ParseTelephone(const WordSegmentArray& terms, char* joined, unsigned max) {
    // The area term of a search in a city restricts the number's search
    // and is no part of it: a number as the results print it ("010-32007475")
    // is found in its own city as in the whole province.
    const WordSegment* words[3] = {};
    size_t lens[3] = {};
    int n = 0;
    size_t total = 0;
    for (int i = 0; i < terms.GetSize(); ++i) {
        const WordSegment& t = terms[i];
        if (t.kind == kSETermArea) continue;
        // A category term holds a binary value, never digits.
        if (t.kind == kSETermCategory || n == 3) return false;
        const size_t len = strnlen(t.text, sizeof t.text);
        if (len < 1 || len > 32 || !IsDigit(t.text[0]) || !IsDigit(t.text[len - 1])) return false;
        words[n] = &t;
        lens[n++] = len;
        total += len;
    }
    if (n < 1) return false;
    // An extension of one or two digits ends a number as printed
    // ("87150039-8", "027-38509519-22"); every other part has three digits
    // or more.
    for (int i = 0; i < n; ++i)
        if (lens[i] < 3 && !(i == n - 1 && i > 0 && lens[i - 1] >= 6)) return false;
    if (n > 1) {
        if (lens[0] < 6 && lens[1] < 6) return false;
        if (total > 32) return false;
    }
    if (total + 1 > max) return false;
    joined[0] = 0;
    for (int i = 0; i < n; ++i) std::strncat(joined, words[i]->text, max - 1 - std::strlen(joined));
    SE_LOG_DEBUG("parse to phone %s", joined);
    return true;
}

IndexHandleBase* OfflineSearchEngine2::OpenTerm(const char* text, unsigned termIndex, int must, bool synonyms) {
    IndexHandleBase* alts[2 + kSynResultMax] = {};
    unsigned n = 0;
    if (IndexHandleBase* h = IndexSingleHandle::CreateByTerm(&m_file->term, text, termIndex, must)) alts[n++] = h;
    // A word typed in full-width or lower-case letters is looked up as the
    // index holds it as well.
    char half[128];
    if (HalfWidthTerm(text, half, sizeof half))
        if (IndexHandleBase* h = IndexSingleHandle::CreateByTerm(&m_file->term, half, termIndex, must)) alts[n++] = h;
    if (synonyms) {
        SynTermResult s;
        std::memset(&s, 0, sizeof s);
        m_shared->synonyms.GetTermSynonyms(text, &s);
        for (unsigned k = 0; k < s.count && k < kSynResultMax; ++k) {
            WordSegmentArray parts;
            if (m_shared->segmenter.Segment(s.synonyms[k], parts) && parts.GetSize() >= 2) {
                IndexHandleBase* subs[kSEQueryHandlesMax] = {};
                unsigned m = 0;
                bool missing = false;
                for (int j = 0; j < parts.GetSize() && m < kSEQueryHandlesMax; ++j) {
                    IndexHandleBase* h = IndexSingleHandle::CreateByTerm(&m_file->term, parts[j].text, termIndex, must);
                    if (!h) {
                        missing = true;
                        break;
                    }
                    subs[m++] = h;
                }
                if (missing) {
                    SE_LOG_DEBUG("InitIndexHandleVectorByTerm some term has no index");
                    DestroyAll(subs, m);
                    continue;
                }
                IndexHandleBase* all = IndexVectHandle::CreateIndexHandle(subs, m, IndexVectHandle::kIntersection);
                if (!all) {
                    DestroyAll(subs, m);
                    continue;
                }
                alts[n++] = all;
            } else if (IndexHandleBase* h =
                           IndexSingleHandle::CreateByTerm(&m_file->term, s.synonyms[k], termIndex, must)) {
                alts[n++] = h;
            }
        }
    }
    if (n == 0) {
        SE_LOG_DEBUG("can't get index of term %s", text);
        return nullptr;
    }
    if (n == 1) return alts[0];
    IndexHandleBase* any = IndexVectHandle::CreateIndexHandle(alts, n, IndexVectHandle::kUnion);
    if (!any) {
        DestroyAll(alts, n);
        return nullptr;
    }
    return any;
}

bool OfflineSearchEngine2::BuildHandles(WordSegmentArray& terms, bool synonyms, bool optionalMust) {
    DestroyHandles();
    m_wordTerms = 0;
    m_optionalMust = false;
    IndexHandleBase* must[kSEQueryHandlesMax] = {};
    IndexHandleBase* optional[kSEQueryHandlesMax] = {};
    // The districts of the query: one, or the several of one name, any of
    // which a POI may lie in.
    IndexHandleBase* areas[kSEQueryAreasMax] = {};
    // The words that named the districts.
    IndexHandleBase* places[kSEQueryHandlesMax] = {};
    unsigned nm = 0, no = 0, na = 0, np = 0, areasAsked = 0;
    // Optional terms asked for, and must terms that are words (not areas).
    unsigned optionalAsked = 0, mustWords = 0;
    auto fail = [&]() {
        DestroyAll(must, nm);
        DestroyAll(optional, no);
        DestroyAll(areas, na);
        DestroyAll(places, np);
        return false;
    };
    for (int i = 0; i < terms.GetSize(); ++i) {
        WordSegment& t = terms[i];
        switch (t.kind) {
            case kSETermMust: {
                SE_LOG_DEBUG("\nMust What Part: %s\n", t.text);
                if (nm >= kSEQueryHandlesMax) break;
                IndexHandleBase* h = OpenTerm(t.text, static_cast<unsigned>(i), 1, synonyms);
                if (!h) {
                    // A word no POI of the file holds: no results, not a fault.
                    SE_LOG_DEBUG("can't get index of term %s", t.text);
                    return fail();
                }
                must[nm++] = h;
                ++m_wordTerms;
                ++mustWords;
                break;
            }
            case kSETermArea: {
                const uint16_t id = BinaryWord(t, 0), weight = BinaryWord(t, 2);
                SE_LOG_DEBUG("\nMust Where Part: areaId %d, areaWeight %d\n", id, weight);
                ++areasAsked;
                if (na >= kSEQueryAreasMax) break;
                const int key = static_cast<int>((static_cast<unsigned>(id) << 16) | weight);
                if (IndexHandleBase* h = IndexSingleHandle::CreateById(&m_file->area, key))
                    areas[na++] = h;
                else
                    SE_LOG_DEBUG("can't get where part index of term %d", id);
                break;
            }
            case kSETermCategory: {
                const uint16_t id = BinaryWord(t, 0);
                SE_LOG_DEBUG("\nMust Catalog Part: catalogId %d %x\n", id, id);
                if (no >= kSEQueryHandlesMax) break;
                ++optionalAsked;
                if (IndexHandleBase* h = IndexSingleHandle::CreateById(&m_file->catalogIndex, id))
                    optional[no++] = h;
                else
                    SE_LOG_DEBUG("can't get catalog part index of term %d", id);
                break;
            }
            case kSETermOptional: {
                SE_LOG_DEBUG("\nOption Word:%s\n", t.text);
                if (no >= kSEQueryHandlesMax) break;
                ++optionalAsked;
                if (IndexHandleBase* h = OpenTerm(t.text, static_cast<unsigned>(i), 0, false)) {
                    optional[no++] = h;
                    ++m_wordTerms;
                } else {
                    SE_LOG_DEBUG("can't get option part index of term %s", t.text);
                }
                break;
            }
            case kSETermPlace: {
                SE_LOG_DEBUG("\nPlace Word:%s\n", t.text);
                if (np >= kSEQueryHandlesMax) break;
                if (IndexHandleBase* h = OpenTerm(t.text, static_cast<unsigned>(i), 0, false)) {
                    places[np++] = h;
                    ++m_wordTerms;
                }
                break;
            }
            default:
                break;
        }
    }
    // The POIs named with a district's word come first among the answers.
    IndexHandleBase* place = nullptr;
    if (np > 0) {
        place = np == 1 ? places[0] : IndexVectHandle::CreateIndexHandle(places, np, IndexVectHandle::kUnion);
        if (!place) {
            SE_LOG_ERROR("IndexVectHandle::CreateIndexHandle failed");
            return fail();
        }
        np = 0;
    }
    auto add = [&](IndexHandleBase* answers) {
        if (place) {
            IndexHandleBase* pair[2] = {answers, place};
            if (IndexHandleBase* ranked =
                    IndexVectHandle::CreateIndexHandle(pair, 2, IndexVectHandle::kPrimaryWithOptional)) {
                place = nullptr;
                return AddHandle(ranked);
            }
            delete place;
            place = nullptr;
        }
        return AddHandle(answers);
    };
    if (areasAsked > 0) {
        // The file holds no POI of the districts (an update file often
        // holds a few cities only): it has no answer. Going on without them
        // would take the words' POIs of the whole file as hits, and the
        // province's city list counts hits.
        if (na == 0 || nm >= kSEQueryHandlesMax) return fail();
        IndexHandleBase* any =
            na == 1 ? areas[0] : IndexVectHandle::CreateIndexHandle(areas, na, IndexVectHandle::kUnion);
        if (!any) {
            SE_LOG_ERROR("IndexVectHandle::CreateIndexHandle failed");
            return fail();
        }
        na = 0;
        must[nm++] = any;
    }
    // Without a word among the must terms they are areas alone: what was
    // asked for is the optional terms (a category, a district's name), and
    // a POI of the area that matches none of them is no answer. Terms this
    // file holds no POI of contribute nothing from it.
    const bool areasOnly = nm > 0 && mustWords == 0 && optionalAsked > 0;
    if (areasOnly && no == 0) {
        delete place;
        return fail();
    }
    if (no == 0 && (!place || nm < 2)) {
        if (nm == 1) return add(must[0]);
        delete place;
        for (unsigned i = 0; i < nm; ++i) AddHandle(must[i]);
        return m_handleCount > 0;
    }
    if (no == 0) {
        IndexHandleBase* all = IndexVectHandle::CreateIndexHandle(must, nm, IndexVectHandle::kIntersection);
        if (!all) {
            SE_LOG_ERROR("IndexVectHandle::CreateIndexHandle failed");
            delete place;
            return fail();
        }
        return add(all);
    }
    IndexHandleBase* m = nullptr;
    if (nm == 1) {
        m = must[0];
    } else if (nm >= 2) {
        m = IndexVectHandle::CreateIndexHandle(must, nm, IndexVectHandle::kIntersection);
        if (!m) {
            SE_LOG_ERROR("IndexVectHandle::CreateIndexHandle failed");
            delete place;
            return fail();
        }
    }
    nm = 0;
    IndexHandleBase* o =
        no == 1 ? optional[0] : IndexVectHandle::CreateIndexHandle(optional, no, IndexVectHandle::kUnion);
    if (!o) {
        SE_LOG_ERROR("IndexVectHandle::CreateIndexHandle failed");
        delete m;
        delete place;
        return fail();
    }
    no = 0;
    if (!m) return add(o);
    IndexHandleBase* pair[2] = {m, o};
    // Asked to, the optional terms must match one at least: a POI that
    // matches only the must handles (a named district's every POI) ranks
    // below all that match a typed word, and costs the most to list.
    // Over areas alone they must always: the whole area is no fallback.
    const int mode = optionalMust || areasOnly ? IndexVectHandle::kIntersection : IndexVectHandle::kPrimaryWithOptional;
    m_optionalMust = optionalMust && !areasOnly;
    if (IndexHandleBase* both = IndexVectHandle::CreateIndexHandle(pair, 2, mode)) {
        add(both);
    } else {
        delete place;
        AddHandle(m);
        AddHandle(o);
    }
    return true;
}

int OfflineSearchEngine2::AddExactNames(const WordSegmentArray& words, uint16_t area, const SERankQuery& rank,
                                        int capacity, int n, _NE_Search_POIInfo_t* out) {
    WordSegmentArray terms = words;
    for (int i = 0; i < terms.GetSize(); ++i) terms[i].kind = kSETermMust;
    if (area) {
        WordSegment t = MakeBinaryTerm(area, 0, kSETermArea);
        terms.Add(t);
    }
    // The first search's candidates and ranks stay: the city counts and the
    // merge read them.
    std::vector<uint64_t> ranks;
    SECandidates hits;
    ranks.swap(m_ranks);
    hits.swap(m_hits);
    std::vector<_NE_Search_POIInfo_t> found;
    std::vector<uint64_t> foundRanks;
    SECandidates candidates;
    if (BuildHandles(terms, true, false) && CollectStrategic(candidates, 3) > 0) {
        SERankQuery plain = rank;
        plain.wordTerms = m_wordTerms;
        plain.keepHits = false;
        found.resize(static_cast<size_t>(capacity));
        const int got = ReadCandidates(candidates, capacity, found.data(), SEAreaList{area}, &plain);
        for (int i = 0; i < got; ++i) {
            if (SERankTier(m_ranks[static_cast<size_t>(i)]) != 2) break;  // exact names rank first
            foundRanks.push_back(m_ranks[static_cast<size_t>(i)]);
        }
        found.resize(foundRanks.size());
        // The deleted POIs are out of the candidates now.
        if (area == 0) NoteExactNames(candidates, m_wordTerms, rank.keyword);
    }
    DestroyHandles();
    m_ranks.swap(ranks);
    m_hits.swap(hits);
    if (found.empty()) return n;
    // The exact names first, then the first search's results that are not
    // among them, up to the capacity.
    std::vector<_NE_Search_POIInfo_t> merged(found);
    std::vector<uint64_t> mergedRanks(foundRanks);
    for (int i = 0; i < n && static_cast<int>(merged.size()) < capacity; ++i) {
        const bool again = std::any_of(found.begin(), found.end(),
                                       [&](const _NE_Search_POIInfo_t& f) { return f.unID == out[i].unID; });
        if (again) continue;
        merged.push_back(out[i]);
        mergedRanks.push_back(i < static_cast<int>(m_ranks.size()) ? m_ranks[static_cast<size_t>(i)] : 0);
    }
    std::copy(merged.begin(), merged.end(), out);
    m_ranks = mergedRanks;
    return static_cast<int>(merged.size());
}

int OfflineSearchEngine2::Keyword(int districtId, const _NE_Search_Rect_t* rect, const char* keyword, int* count,
                                  _NE_Search_POIInfo_t* out) {
    if (!m_shared || !m_file || !m_shared->segmenter.IsReady() || !m_shared->synonyms.IsReady() ||
        !m_file->poi.IsReady() || !m_file->area.IsReady() || !m_file->term.IsReady() ||
        (rect && !m_file->space.IsReady()) || !count) {
        SE_LOG_ERROR("reader is not ready");
        return 0;
    }
    const int capacity = *count;
    *count = 0;
    m_ranks.clear();
    m_hits.clear();
    m_exactDistricts.clear();
    if (!keyword || capacity <= 0 || !out) return 1;
    SEQuery query;
    uint16_t province = 0, area = 0;
    if (!SESplitDistrictId(static_cast<uint32_t>(districtId), &province, &area) && area)
        province = m_shared->district.GetProvinceId(area);
    query.province = province;
    query.areaId = area;
    std::strncpy(query.keyword, keyword, sizeof query.keyword - 1);
    query.rect = rect ? 1 : 0;

    WordSegmentArray terms;
    if (!m_shared->segmenter.Segment(keyword, terms)) {
        SE_LOG_ERROR("slice string failed: %s", keyword);
        return 1;
    }
    CleanTerms(terms);
    if (terms.GetSize() == 0) {
        SE_LOG_ERROR("no term in this query, just return directly.");
        return 1;
    }
    if (terms.GetSize() > kTermsMax) {
        SE_LOG_ERROR("too many terms in this query, just return directly.");
        return 1;
    }
    const WordSegmentArray words = terms;  // as typed, before any word names a district
    RecognizeDistricts(terms, query);
    RecognizeCategory(terms, query);
    SEAreaList areas{query.areaId};
    for (unsigned k = 0; k + 1 < kSEQueryAreasMax && query.moreAreaIds[k]; ++k) areas[k + 1] = query.moreAreaIds[k];
    for (const uint16_t id : areas) {
        if (!id) break;
        WordSegment t = MakeBinaryTerm(id, query.areaWeight, kSETermArea);
        terms.Add(t);
    }
    if (query.categoryId) {
        WordSegment t = MakeBinaryTerm(query.categoryId, 0, kSETermCategory);
        terms.Add(t);
    }
    for (uint16_t id : query.moreCategoryIds) {
        if (!id) break;
        WordSegment t = MakeBinaryTerm(id, 0, kSETermCategory);
        terms.Add(t);
    }

    auto build = [&](WordSegmentArray& ts, bool synonyms, bool optionalMust) -> bool {
        if (!BuildHandles(ts, synonyms, optionalMust)) return false;
        if (rect) {
            IndexHandleBase* r = IndexSingleHandle::CreateByRect(&m_file->space, *rect);
            if (!r) {
                SE_LOG_ERROR("can't get index of rect %d:%d-%d:%d", rect->leftBottom.iLongitude,
                             rect->leftBottom.iLatitude, rect->rightTop.iLongitude, rect->rightTop.iLatitude);
                DestroyHandles();
                return false;
            }
            if (!AddHandle(r)) {
                DestroyHandles();
                return false;
            }
            std::swap(m_handles[0], m_handles[m_handleCount - 1]);
        }
        return true;
    };
    // Names are compared with the keyword as typed, or with the district's
    // name when the keyword only names a district.
    unsigned short wide[64] = {};
    SEUtil::GbkToWide(query.keyword, wide, 64);
    unsigned short what[64] = {};
    SEUtil::GbkToWide(query.what, what, 64);
    SERankQuery rank{wide, 0, 0, 0, area == 0, what};
    if (rect) {
        rank.centreX =
            static_cast<int32_t>((static_cast<int64_t>(rect->leftBottom.iLongitude) + rect->rightTop.iLongitude) / 2);
        rank.centreY =
            static_cast<int32_t>((static_cast<int64_t>(rect->leftBottom.iLatitude) + rect->rightTop.iLatitude) / 2);
    } else {
        DistrictInfo d;
        std::memset(&d, 0, sizeof d);
        // Districts of one name in several cities: the province's centre.
        const uint16_t centre = query.areaId && !query.moreAreaIds[0] ? query.areaId : query.province;
        if (m_shared->district.GetDistrictInfo(centre, &d, 1)) {
            rank.centreX = d.x;
            rank.centreY = d.y;
        }
    }
    // The POIs named exactly as typed are looked for with the words of the
    // keyword alone when a district recognised in it may be part of a name
    // (a branch named after another city), and with the words of its
    // compact form when blanks, punctuation, full-width or lower-case
    // letters were typed (the name's words are cut from the name without
    // them).
    WordSegmentArray exactWords = words;
    bool compactTyped = false;
    if (!rect && !query.districtOnly) {
        constexpr int kUnits = 256;
        unsigned short typed[kUnits] = {}, compact[kUnits] = {};
        SEUtil::GbkToWide(keyword, typed, kUnits);
        SECompactText(typed, kUnits, compact, kUnits);
        char compactGbk[2 * kUnits] = {};
        SEUtil::StringToGbkBuffer(_tamor_vi::CVString(compact), compactGbk, sizeof compactGbk);
        if (compactGbk[0] && std::strcmp(compactGbk, keyword) != 0) {
            WordSegmentArray cut;
            if (m_shared->segmenter.Segment(compactGbk, cut)) {
                CleanTerms(cut);
                if (cut.GetSize() > 0 && cut.GetSize() <= kTermsMax) {
                    exactWords.Copy(cut);
                    compactTyped = true;
                }
            }
        }
    }
    const bool exactPass = !rect && !query.districtOnly && (query.areaId != area || compactTyped);

    // A keyword of digits whose terms are not all indexed has no handle;
    // it gets the telephone retry as well as one whose terms share no POI.
    bool handles = build(terms, true, true);
    if (!handles) SE_LOG_DEBUG("no valid index handle");
    SECandidates result;
    // No POI matches a typed word besides the must terms: then those that
    // match the must terms alone.
    if (handles && m_optionalMust && CollectStrategic(result, 3) <= 0) {
        result.clear();
        handles = build(terms, true, false);
    }
    bool found = true;
    if (!handles || (result.empty() && CollectStrategic(result, 3) <= 0)) {
        if (handles) SE_LOG_ERROR("SearchStrategic failed");
        char phone[33];
        found = false;
        if (ParseTelephone(HalfWidthTerms(terms), phone, sizeof phone)) {
            SE_LOG_ERROR("try searching as telephone");
            DestroyHandles();
            WordSegmentArray joined;
            WordSegment t = MakeTerm(phone, kSETermMust);
            joined.Add(t);
            for (int i = 0; i < terms.GetSize(); ++i)
                if (terms[i].kind == kSETermArea) joined.Add(terms[i]);
            result.clear();
            found = build(joined, false, false) && CollectStrategic(result, 3) > 0;
            if (!found) SE_LOG_ERROR("SearchStrategic failed");
        }
        if (!found) {
            DestroyHandles();
            if (!exactPass) return 1;
        }
    }
    int n = 0;
    if (found) {
        rank.wordTerms = m_wordTerms;
        n = ReadCandidates(result, capacity, out, areas, &rank);
        DestroyHandles();
        // Over a whole province, the cities of the names typed exactly are
        // listed: from these candidates unless the exact names are looked
        // for on their own.
        if (area == 0 && !rect && !exactPass) NoteExactNames(m_hits, rank.wordTerms, rank.keyword);
    }
    if (exactPass) {
        bool exact = false;
        for (int i = 0; i < n && !exact; ++i) exact = SERankTier(m_ranks[static_cast<size_t>(i)]) == 2;
        if (!exact || area == 0) n = AddExactNames(exactWords, area, rank, capacity, n, out);
    }

    if (!rect) {
        int len = 0;
        while (wide[len]) ++len;
        unsigned k = 0;
        for (int i = 0; i < n && k < kPromotedMax; ++i) {
            const unsigned short* name = out[i].strName.usName;
            int nl = 0;
            while (nl < kNESearchPoiNameUnits && name[nl]) ++nl;
            if (nl != len || std::memcmp(name, wide, static_cast<size_t>(len) * sizeof(unsigned short)) != 0) continue;
            const bool moved = static_cast<unsigned>(i) != k;
            if (moved) {
                const int32_t wi = out[i].nWeight, wk = out[k].nWeight;
                std::swap(out[i], out[k]);
                std::swap(m_ranks[static_cast<size_t>(i)], m_ranks[k]);
                out[i].nWeight = wi;
                out[k].nWeight = wk;
                if (query.districtOnly) out[k].nWeight += kPromotionBonus;
            }
            ++k;
        }
        if (query.districtOnly && k > 0) {
            n = static_cast<int>(k);
            m_ranks.resize(k);
        }
    }
    *count = n;
    return 1;
}

}  // namespace navi_engine_search
