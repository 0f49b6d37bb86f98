// libFuzzer target: the traffic kind's record readers. The first byte
// chooses what the rest is: bit 0 clear, a tile record read for its
// geometry and then its statuses (as Load reads a stored record); bit 0 set,
// a tile reply handed to the temporary store in three growing pieces (the
// header parse and the item bookkeeping; the store has no backing stores,
// so nothing is written).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/mapdata/its/QVIDDataTMP.h"
#include "framework/mapdata/its/QVIDTileTable.h"

using namespace _tamor_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A copy of exactly the input's bytes, so that a read past its end is
    // caught.
    std::vector<unsigned char> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        CQVIDDataTMPEntity tile;
        if (tile.ReadGeometry(bytes.data(), bytes.size()) != 0) {
            if (tile.elementCount != 0) __builtin_trap();
            return 0;
        }
        int polylines = 0;
        for (int e = 0; e < tile.elementCount; ++e) polylines += tile.elementArray[e].polylines.GetSize();
        if (tile.ReadStatuses(bytes.data(), bytes.size()) == 0) {
            int again = 0;
            for (int e = 0; e < tile.elementCount; ++e) again += tile.elementArray[e].styles.GetSize();
            if (again != polylines) __builtin_trap();
        }
        return 0;
    }
    CQVIDDataTMP store;
    _tamor_vi::CVArray<CQVDBID> ids;
    for (int i = 0; i < 9; ++i) {
        CQVDBID id;
        QVIDMakeTileID(1, 16, 1563 + i % 3, 573 + i / 3, &id);
        ids.Add(id);
    }
    store.ResetRequestState();
    store.SetRequestedIds(ids);
    const unsigned n = static_cast<unsigned>(bytes.size());
    for (unsigned have : {n / 3, 2 * n / 3, n}) {
        store.StoreReply(bytes.data(), have);
        const tagITSRequestState& s = store.GetRequestState();
        if (s.completeCount > s.itemCount || s.storedCount > s.completeCount || s.itemCount > 9) __builtin_trap();
    }
    return 0;
}
