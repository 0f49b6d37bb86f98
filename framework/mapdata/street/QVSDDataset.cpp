/*
 * Gathers the panorama tiles, the description requests and a one-entity cache behind one lookup by
 * id. An id whose column and row are both -1 is answered from a description, turned into street
 * vectors; another id comes from a stored tile picture. What gets built enters the cache, which
 * later lookups and the loaded check ask first. Both parts receive pointers to caches owned here,
 * so they are released before the caches are cleared.
 */
#include "framework/mapdata/street/QVSDDataset.h"

#include <cstring>

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

QVDDEntityRef QVSDMakeVectorEntity(const CQVDBID& id, const CQVSDescription& description) {
    CQVSDDataVectorEntity built;
    if (built.Build(description) != 0 || built.elements.GetSize() < 1) return nullptr;
    const CQVSDDataVectorElement* element = built.elements[0];
    auto entity = std::make_shared<CQVDBEntiy>();
    entity->SetID(id);
    CQVDBGeoLayer layer;
    layer.kind = QV_GEO_STREET_VECTOR;
    for (int i = 0; i < element->vectors.GetSize(); ++i)
        if (element->vectors[i]) layer.AddGeoObj(QV_GEO_STREET_VECTOR, 0, element->vectors[i]);
    entity->AddGeoLayer(layer);
    return entity;
}

int CQVSDDataset::Init(const CVString& tmp, const CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer,
                       int desCacheLimit, int memoryCount, int fileCount, int sizeLimit) {
    Release();
    if (tmp.IsEmpty() || !catalogue || !buffer || desCacheLimit < 0) return 0;
    // With room for one entity, a caller that needs several at once must keep its own references.
    m_cache.SetLimit(1);
    m_desCache.SetLimit(desCacheLimit);
    if (!m_des.Init(tmp, past, catalogue, buffer, &m_desCache, memoryCount, fileCount, sizeLimit) ||
        !m_tmp.Init(tmp, past, catalogue, buffer, &m_cache, memoryCount, fileCount, sizeLimit)) {
        // A failed description part keeps the tile part from starting at all; Release undoes
        // whatever got going.
        Release();
        return 0;
    }
    return 1;
}

void CQVSDDataset::Release() {
    m_tmp.Release();
    m_des.Release();
    m_cache.Clear();
    m_desCache.Clear();
}

int CQVSDDataset::Command(int code, void* in, void* out) {
    switch (code) {
        case 700:
        case 709:
        case 710:
        case 711:
            return m_tmp.Command(code, in, out);
        case 703:
        case 704:
        case 705:
        case 706:
        case 707:
            return m_des.Command(code, static_cast<CVBundle*>(in), static_cast<CVBundle*>(out));
        default:
            return -1;
    }
}

QVDDEntityRef CQVSDDataset::GetEntity(const CQVDBID& id) {
    if (QVDDEntityRef hit = m_cache.Find(id)) return hit;
    QVDDEntityRef made;
    if (id.column == -1 && id.row == -1) {
        // One byte longer than the name and zero-filled, so a name using all its bytes still ends
        // in a zero.
        char name[CQVDBID::kNameBytes + 1] = {};
        std::memcpy(name, id.name, CQVDBID::kNameBytes);
        CVBundle in, out;
        in.SetString(CVString("sid"), CVString(name));
        in.SetInt(CVString("getTopo"), 1);
        CQVSDescription description;
        if (m_des.Request(kQVSDDesById, &in, &out) == kQVSDAnswered && description.Parse(out) == 1)
            made = QVSDMakeVectorEntity(id, description);
    } else {
        made = m_tmp.LoadImageEntity(id);
    }
    // A null result is not remembered, so the next call tries again.
    if (made) m_cache.Add(id, made);
    return made;
}

int CQVSDDataset::IsLoaded(const CQVDBID& id) {
    if (m_cache.Find(id)) return 1;
    return m_tmp.IsStored(id);
}

}  // namespace _tamor_framework
