// libFuzzer target: the tile cache's index (".idx") and block file (".dat")
// as they lie on disk. The input is a 4-byte little-endian length, that many
// bytes of index, and the block file. The cache opens the pair, every value
// it lists reads the same each time, new values put next to them read back
// exactly (also after closing and opening again), and an old value, when it
// still reads, reads as before: damaged files give misses, never values
// that run into each other.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/storage/GridDataCache.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMem.h"

using _tamor_framework::CGridDataCache;
using _tamor_vi::CVArray;
using _tamor_vi::CVString;
using Bytes = std::vector<unsigned char>;

namespace {

std::string g_dir;

bool Read(CGridDataCache& c, const CVString& key, Bytes* out) {
    int n = 0;
    unsigned char* p = c.Get(key, &n);
    if (!p) return false;
    out->assign(p, p + n);
    VFREE(p);
    return true;
}

Bytes Value(int length, int seed) {
    Bytes v(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) v[static_cast<std::size_t>(i)] = static_cast<unsigned char>(seed + i * 13);
    return v;
}

const int kLengths[] = {1, 2100, 5000};

std::string NewKey(int i) { return std::string("new") + char('0' + i); }

// Opens the pair with the memory level too small to hide the file level.
int Open(CGridDataCache& c) {
    return c.Init(CVString((g_dir + "/f.idx").c_str()), CVString((g_dir + "/f.dat").c_str()), 2, 8, 1 << 16);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    char tmpl[] = "/tmp/tamor-fuzz-cache-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    uint32_t idxLength = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    if (idxLength > size - 4) idxLength = static_cast<uint32_t>(size - 4);
    if (!_tamor_vi::CVFileReplacer::WriteWhole(g_dir + "/f.idx", data + 4, idxLength) ||
        !_tamor_vi::CVFileReplacer::WriteWhole(g_dir + "/f.dat", data + 4 + idxLength, size - 4 - idxLength))
        return 0;

    std::map<std::u16string, Bytes> seen;
    bool put[3] = {false, false, false};
    {
        CGridDataCache c;
        if (Open(c) != 1) std::abort();
        CVArray<CVString, CVString&> keys;
        c.GetKeys(keys);
        for (int i = 0; i < keys.GetSize(); ++i) {
            Bytes first, again;
            if (!Read(c, keys[i], &first)) continue;
            // The second read comes from the memory level or the file again.
            if (!Read(c, keys[i], &again) || again != first) std::abort();
            const unsigned short* u = keys[i].GetBuffer();
            seen[std::u16string(reinterpret_cast<const char16_t*>(u), static_cast<std::size_t>(keys[i].GetLength()))] =
                first;
        }
        for (int i = 0; i < 3; ++i) {
            CVString key(NewKey(i).c_str());
            if (c.Exists(key)) continue;  // a key the files brought: its first value stays
            Bytes v = Value(kLengths[i], i), back;
            if (c.Put(key, v.data(), static_cast<int>(v.size()), 1) != 1) continue;
            if (!Read(c, key, &back) || back != v) std::abort();
            put[i] = true;
        }
    }
    CGridDataCache c;
    if (Open(c) != 1) std::abort();
    for (int i = 0; i < 3; ++i) {
        Bytes back;
        if (put[i] && Read(c, CVString(NewKey(i).c_str()), &back) && back != Value(kLengths[i], i)) std::abort();
    }
    for (const auto& s : seen) {
        bool replaced = false;  // evicted, then put again by this run
        for (int i = 0; i < 3; ++i)
            replaced = replaced || (put[i] && s.first == std::u16string(u"new") + char16_t(u'0' + i));
        if (replaced) continue;
        std::vector<unsigned short> units(s.first.begin(), s.first.end());
        units.push_back(0);
        Bytes back;
        if (Read(c, CVString(units.data()), &back) && back != s.second) std::abort();
    }
    return 0;
}
