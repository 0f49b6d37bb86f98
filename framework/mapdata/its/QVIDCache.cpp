/*
 * Keeps shared entity references in order of arrival, so the scan for one to drop meets the oldest
 * first.
 */
#include "framework/mapdata/its/QVIDCache.h"

namespace _tamor_framework {

CQVIDCache::CQVIDCache() : limit(0) { elements.SetSize(0, 16); }

CQVIDCache::~CQVIDCache() { Clear(); }

void CQVIDCache::Clear() {
    elements.RemoveAll();
    elements.SetSize(0, 16);
}

void CQVIDCache::SetLimit(int n) {
    Clear();
    limit = n;
}

int CQVIDCache::Add(const CQVDBID& id, const QVIDEntityRef& entity) {
    if (!entity || limit < 1) return 0;
    CQVIDCacheElement e;
    e.id = id;
    e.entity = entity;
    elements.Add(e);
    if (elements.GetSize() > limit) {
        // With limit 2, adding C to A, B drops A. When every entry holds the entity just added,
        // none goes.
        for (int i = 0; i < elements.GetSize(); ++i) {
            const QVIDEntityRef& old = elements[i].entity;
            if (!old || old == entity) continue;
            elements.RemoveAt(i);
            break;
        }
    }
    return 1;
}

}  // namespace _tamor_framework
