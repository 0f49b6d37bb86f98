/*
 * Answers which street-view tiles cover a window, keeps the last answer for reuse and hands out
 * the entities of ids. A tile question first gets the description at its point from the dataset;
 * while there is none it returns 0 and the caller has to ask again. The description's ID becomes
 * the current id that names the tiles, and its north direction gives their heading, so both must
 * be known before tile ids are computed. Entities go out in one shared set, which the next
 * GetEntitySet or a GetCachedParentIDs that passes its argument checks empties.
 */
#include "framework/mapdata/street/QVSDQuery.h"

#include <cstring>

#include "framework/mapdata/QVMTQSorter.h"
#include "framework/mapdata/street/QVSDescription.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

constexpr int kMaxParents = 20;
// Bounds the work on a long list of missing tiles: at most 20 parents, each compared with at most
// 499 later ids, make fewer than 10,000 overlap tests.
constexpr int kMaxConsidered = 500;

// Top is the larger value here. The comparisons are strict, so rectangles that only share an edge
// do not overlap: 0 to 90 and 90 to 180 fail on 90 < 90.
bool Overlap(const CVRect& p, const CVRect& q) {
    return p.left < q.right && q.left < p.right && p.bottom < q.top && q.bottom < p.top;
}

bool SameRect(const CVRect& a, const CVRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CQVSDQuery::CQVSDQuery() : m_bound(0, 0, 0, 0) {}

int CQVSDQuery::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp, const CVString& past,
                     CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int reserved, int desCacheLimit, int memoryCount,
                     int fileCount, int sizeLimit) {
    // A negative size limit is refused as the other kinds refuse it.
    if (cfg.IsEmpty() || vmp.IsEmpty() || tmp.IsEmpty() || !catalogue || !buffer || reserved < 0 || desCacheLimit < 0 ||
        sizeLimit < 0)
        return 0;
    // Comes after the argument checks, so a refused call leaves a running front as it was.
    Release();
    m_catalogue = catalogue;
    if (!m_dataset.Init(tmp, past, catalogue, buffer, desCacheLimit, memoryCount, fileCount, sizeLimit)) {
        Release();
        return 0;
    }
    initialised = 1;
    return 1;
}

void CQVSDQuery::Release() {
    m_catalogue = nullptr;
    m_level = 0;
    m_bound = CVRect(0, 0, 0, 0);
    m_x = m_y = m_z = 0;
    m_answer.RemoveAll();
    // The set is filled with bare pointers that m_held keeps alive, so it is emptied before the
    // references go.
    m_entitySet.Release();
    m_held.clear();
    m_dataset.Release();
    initialised = 0;
}

int CQVSDQuery::Describe(CVBundle* bundle, CQVSDescription& description) {
    CVBundle answer;
    return m_dataset.Request(kQVSDDesAtPoint, bundle, &answer) == kQVSDAnswered && description.Parse(answer) == 1 ? 1
                                                                                                                  : 0;
}

int CQVSDQuery::QueryIDs(int level, const _tamor_vi::tagQuadrangle* quad, CQVDBIDArray& out, int fetch,
                         CVBundle* bundle) {
    if (!initialised || !bundle || !quad || out.GetSize() > 0) return 0;
    const CVRect bound = quad->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    const int32_t x = bundle->GetInt(CVString("x")), y = bundle->GetInt(CVString("y")),
                  z = bundle->GetInt(CVString("z"));
    // Written into the caller's own bundle, which still carries it after the call.
    bundle->SetInt(CVString("l"), 18);
    CQVSDescription description;
    if (!Describe(bundle, description)) {
        // Another point: what was answered for the earlier one is of no use,
        // and the answer is computed afresh once the description is there.
        if (x != m_x || y != m_y || z != m_z) {
            m_x = x, m_y = y, m_z = z;
            m_answer.RemoveAll();
            m_level = 0;
            m_bound = CVRect(0, 0, 0, 0);
        }
        return 0;
    }
    if (!SetCurrentID(description.ID)) return 0;  // an id that does not fit the tile ids' name
    CVString current(description.ID);
    m_dataset.Command(QVSD_CMD_SET_STRING, &current, nullptr);
    const int heading = QVSDHeading(description.NorthDir);
    CQVDBID descriptionID;
    BuildDescriptionID(heading, &descriptionID);
    const bool same =
        m_level == static_cast<uint16_t>(level) && SameRect(m_bound, bound) && m_x == x && m_y == y && m_z == z;
    if (same && m_answer.GetSize() == 0) return 0;  // no tile covers this window
    // Element 0 is the description id. Comparing its name notices when the description at the same
    // point now names another panorama, and then the answer is rebuilt.
    if (same && std::memcmp(m_answer[0].name, m_currentID, sizeof m_currentID) == 0) {
        out.Copy(m_answer);
    } else {
        // The neighbours' descriptions are fetched too, for the vectors.
        CVBundle topo(*bundle), ignored;
        // Set on a copy, so the caller's bundle does not turn into a request for neighbours.
        topo.SetInt(CVString("getTopo"), 1);
        m_dataset.Request(kQVSDDesAtPoint, &topo, &ignored);
        // The key is stored before the tiles are computed. If GetTileIDs finds none, an empty
        // answer stays under this key and the same question ends early at the size check above. A
        // reset key cannot match, because its bound is empty and an empty window was refused.
        m_level = static_cast<uint16_t>(level);
        m_bound = bound;
        m_x = x, m_y = y, m_z = z;
        m_answer.RemoveAll();
        if (!GetTileIDs(level, &bound, out, 0, heading)) return 0;
        // Half the extent is added to the lower edge: a window from 10 to 80 and 40 to 100 has its
        // centre at 10 + 35 = 45 and 40 + 30 = 70.
        _tamor_vi::_VPoint centre{bound.left + (bound.right - bound.left) / 2,
                                  bound.bottom + (bound.top - bound.bottom) / 2};
        CQVMTQSorter sorter;
        sorter.QSort(out.GetData(), static_cast<std::size_t>(out.GetSize()), sizeof(CQVDBID), &centre,
                     &CQVSDQuery::CompareTileDistance);
        // Cut after sorting, so the farthest tiles are the ones dropped. The description id is
        // inserted afterwards and does not count against the limit.
        if (out.GetSize() > kQVSDMaxTiles) out.SetSize(kQVSDMaxTiles, -1);
        out.InsertAt(0, descriptionID);
        m_answer.Copy(out);
    }
    if (fetch) {
        std::vector<CQVDBID> want;
        CQVDBID whole;
        if (CQVSDQuery::BuildPanoramaID(&description, &whole) && !m_dataset.IsLoaded(whole)) want.push_back(whole);
        // Walks backwards, so the tile nearest the centre ends the list; the description id is no
        // tile and is skipped.
        for (int i = out.GetSize() - 1; i >= 0; --i)
            if (out[i].column != -1 && out[i].row != -1 && !m_dataset.IsLoaded(out[i])) want.push_back(out[i]);
        if (!want.empty()) {
            std::vector<CQVDBID*> list;
            // Pointers are taken only once the vector is complete, since growing it could move its
            // elements.
            for (CQVDBID& id : want) list.push_back(&id);
            m_dataset.RequestTiles(list.data(), static_cast<int>(list.size()));
        }
    }
    return 1;
}

int CQVSDQuery::GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                                   CQVDBIDArray& out, CVBundle* bundle) {
    if (!initialised || !quad || !bundle) return 0;
    if (quad->GetBoundRect().IsRectEmpty()) return 0;
    m_entitySet.Release();
    m_held.clear();
    bundle->SetInt(CVString("l"), 18);
    CQVSDescription description;
    if (!Describe(bundle, description) || !SetCurrentID(description.ID)) return 0;
    const int heading = QVSDHeading(description.NorthDir);
    CQVDBIDArray result;
    std::vector<bool> served(static_cast<std::size_t>(missing.GetSize()), false);
    const int considered = missing.GetSize() < kMaxConsidered ? missing.GetSize() : kMaxConsidered;
    for (int i = 0; i < considered && result.GetSize() < kMaxParents; ++i) {
        if (served[static_cast<std::size_t>(i)]) continue;
        CQVDBIDArray parents;
        // Mode 2 asks for tiles two rows coarser. Where there are none the tile is passed over, so
        // the call can still return 1 with an empty out.
        if (!GetTileIDs(level, &missing[i].bound, parents, 2, heading) || parents.GetSize() < 1) continue;
        const CQVDBID parent = parents[0];
        if (!m_dataset.IsLoaded(parent)) {
            // One absent parent ends the whole call, with out untouched and only this parent
            // requested. Repeated calls therefore bring in the parents one after another.
            m_dataset.RequestPriority(parent);
            return 0;
        }
        result.Add(parent);
        for (int k = i + 1; k < considered; ++k)
            if (Overlap(parent.bound, missing[k].bound)) served[static_cast<std::size_t>(k)] = true;
    }
    out.RemoveAll();
    out.Append(result);
    return 1;
}

int CQVSDQuery::GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    if (!ids || count < 1 || !out) return 0;
    m_entitySet.Release();
    m_held.clear();
    for (int i = 0; i < count; ++i) {
        const CQVDBID& id = ids[i];
        // The step through uint8_t keeps a negative level from being sign-extended: -1 becomes
        // 255, not 65535. The last id's level is the one that stays.
        m_entitySet.SetLevel(static_cast<uint16_t>(static_cast<uint8_t>(id.dataLevel)));
        // The bound also grows for ids whose entity is not at hand.
        m_entitySet.UnionBound(id.bound);
        QVDDEntityRef e = m_dataset.GetEntity(id);
        if (e && m_entitySet.Attach(e.get())) m_held.push_back(e);
    }
    if (m_entitySet.GetData().GetSize() < 1) return 0;
    *out = &m_entitySet;
    return 1;
}

int CQVSDQuery::GetEventEntitySet(const CQVDBID*, int, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    return 0;
}

int CQVSDQuery::Command(unsigned int code, void* input, void* output) {
    switch (code) {
        case QVSD_CMD_SET_STRING:
        case QVSD_CMD_GET_STRING:
        case QVSD_CMD_REQUEST_100:
        case QVSD_CMD_REQUEST_101:
        case QVSD_CMD_REQUEST_102:
        case QVSD_CMD_DES_SIZE:
        case QVSD_CMD_DES_CLEAN:
        case QVSD_CMD_TILE_SIZE:
        case QVSD_CMD_TILE_CLEAN:
            return m_dataset.Command(static_cast<int>(code), input, output);
        default:
            return -1;
    }
}

int CQVSDQuery::RequestDescription(int kind, CVBundle* input, CVBundle* output) {
    if (kind < kQVSDDesIdAtPoint || kind > kQVSDDesById) return 0;
    return m_dataset.Request(kind, input, output);
}

int CQVSDQuery::GetDescription(CVBundle* bundle) {
    if (!initialised || !bundle) return 0;
    // A bundle of its own, so unlike QueryIDs this leaves the caller's unchanged.
    CVBundle at;
    at.SetInt(CVString("x"), bundle->GetInt(CVString("x")));
    at.SetInt(CVString("y"), bundle->GetInt(CVString("y")));
    at.SetInt(CVString("z"), bundle->GetInt(CVString("z")));
    at.SetInt(CVString("l"), 18);
    CQVSDescription description;
    CQVDBID whole;
    if (!Describe(&at, description) || !BuildPanoramaID(&description, &whole)) return 0;
    return m_dataset.RequestPriority(whole);
}

int CQVSDQuery::ClearStores() {
    m_dataset.Command(QVSD_CMD_DES_CLEAN, nullptr, nullptr);
    m_dataset.Command(QVSD_CMD_TILE_CLEAN, nullptr, nullptr);
    return 1;
}

void CQVSDQuery::EmptyOperation(int) {}

}  // namespace _tamor_framework
