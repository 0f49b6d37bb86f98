/*
 * Writes, removes and empties the records of a key/value store whose pointer and lock belong to
 * the caller, and names the outcomes of a load. The pointer is tested only after the lock is
 * taken, since its owner may change it between calls. File removal works on paths alone and
 * therefore runs after the lock is released.
 */
#include "framework/mapdata/QVTileStore.h"

#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

const char* QVTileReadText(QVTileRead read) {
    switch (read) {
        case QVTileRead::kDecoded:
            return "decoded";
        case QVTileRead::kBroken:
            return "broken, removed";
        case QVTileRead::kUnused:
            return "kept, not used";
        case QVTileRead::kMissing:
            return "missing";
    }
    return "unknown";
}

int CQVTileStore::Store(const CVString& key, const void* data, int length) {
    CQVAutoLock hold(&m_lock);
    if (!m_store) return 0;
    // Removal and Put share one hold of the lock, so another user of that lock can't find the key
    // missing between the two.
    if (m_store->Exists(key)) m_store->Remove(key);
    return m_store->Put(key, data, length) ? 1 : 0;
}

void CQVTileStore::Evict(const CVString& key) {
    CQVAutoLock hold(&m_lock);
    if (m_store) m_store->Remove(key);
}

void CQVTileStore::Clean(const CVString& root, const CVString& pastRoot, std::initializer_list<CVString> oldFiles,
                         bool commitFirst) {
    {
        CQVAutoLock hold(&m_lock);
        if (m_store) {
            if (commitFirst) m_store->Commit();
            m_store->Clear();
        }
    }
    if (pastRoot.IsEmpty() || pastRoot == root) return;
    for (const CVString& name : oldFiles) {
        const CVString path = _tamor_vi::VJoinPath(pastRoot, name);
        _tamor_vi::CVFile::Remove(path.GetBuffer());
    }
}

}  // namespace _tamor_framework
