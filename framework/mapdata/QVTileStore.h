#pragma once
// CQVTileStore: the two paths every map-data kind's temporary store walks
// with its key/value store, written once. It works on the kind's own store
// pointer and the lock that guards it (the kind creates, opens and releases
// the store; its file format, table name and keys stay the kind's).
//
// Store: a tile's record replaces any record of its key.
// Load: the record is read under the lock and handed to the kind's decoder
// outside it; a record the decoder calls broken is removed, so that the
// tile counts as missing and is asked for again. The outcome says which.
// Clean: the store emptied, and the kind's files left behind in the past
// temporary folder (a folder the store no longer lives in) removed; the
// files of the current folder stay.
#include <initializer_list>

#include "framework/component/QVAutoLock.h"
#include "framework/storage/IVDataStorageInterface.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

// What a decoder makes of a record, and what a load ended with.
enum class QVTileRead {
    kDecoded,  // the record is the tile
    kBroken,   // the record can never be read: removed from the store
    kUnused,   // not read now (another version, another time): kept
    kMissing,  // no record under the key, or no store
};
const char* QVTileReadText(QVTileRead read);

class CQVTileStore {
public:
    // The kind's store pointer (may be null or change) and its lock.
    CQVTileStore(IVDataStorageInterface*& store, _tamor_vi::CVMutex& lock) : m_store(store), m_lock(lock) {}
    CQVTileStore(const CQVTileStore&) = delete;
    CQVTileStore& operator=(const CQVTileStore&) = delete;

    // Under the lock: any record of key removed, then the bytes put; the
    // put's result (1/0), 0 without a store.
    int Store(const _tamor_vi::CVString& key, const void* data, int length);

    // decode(const unsigned char* bytes, int length) -> QVTileRead, called
    // without the lock on the record's bytes (at least one); the bytes are
    // freed after it. kBroken removes the record.
    template <class Decode>
    QVTileRead Load(const _tamor_vi::CVString& key, Decode&& decode) {
        void* bytes = nullptr;
        int length = 0;
        {
            CQVAutoLock hold(&m_lock);
            if (!m_store || !m_store->Get(key, bytes, length) || !bytes || length < 1) {
                if (bytes) VFREE(bytes);
                return QVTileRead::kMissing;
            }
        }
        const QVTileRead read = decode(static_cast<const unsigned char*>(bytes), length);
        VFREE(bytes);
        if (read == QVTileRead::kBroken) Evict(key);
        return read;
    }

    // Under the lock: the record of key removed (nothing without a store).
    void Evict(const _tamor_vi::CVString& key);

    // Under the lock: the store emptied, pending writes committed first
    // when asked. Then, when pastRoot is given and is not root, the named
    // files removed from pastRoot.
    void Clean(const _tamor_vi::CVString& root, const _tamor_vi::CVString& pastRoot,
               std::initializer_list<_tamor_vi::CVString> oldFiles, bool commitFirst = false);

private:
    IVDataStorageInterface*& m_store;
    _tamor_vi::CVMutex& m_lock;
};

}  // namespace _tamor_framework
