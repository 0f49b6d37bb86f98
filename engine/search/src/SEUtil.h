#pragma once
// Helpers shared by the search readers: string hashes of the indexes, the
// GBK conversions between the data files (GBK) and the engine's UTF-16
// text, and exact reads.
#include <cstdint>

namespace _tamor_vi {
class CVString;
class CVFile;
}  // namespace _tamor_vi

namespace navi_engine_search {

class SEUtil {
public:
    // Hashes of a zero-terminated byte string (bytes taken unsigned, 32-bit
    // wrap-around): h = h * 131 + c (or 13131) over the bytes. Hash131 and
    // Hash13131 keep the low 31 bits, Hash16 the low 16. An empty string
    // (or null) hashes to 0.
    static unsigned int Hash131(const char* s);
    static unsigned int Hash13131(const char* s);
    static unsigned short Hash16(const char* s);

    // A new zero-terminated GBK copy (engine allocator: release with
    // VFREE); null when the conversion yields nothing or memory is out.
    static char* StringToGbk(const _tamor_vi::CVString& s);
    // GBK into out, cut on a character boundary so that it always ends in
    // a zero within max bytes; the bytes written before the zero.
    static int StringToGbkBuffer(const _tamor_vi::CVString& s, char* out, int max);
    // GBK to UTF-16 into out, cut on a character so that it always ends in
    // a zero unit within max units; the units written before the zero.
    static int GbkToWide(const char* gbk, unsigned short* out, int max);
    // UTF-8 to GBK into out when the result (with its zero) fits max bytes:
    // 1; else logs "Output string too long: %s", leaves out unchanged and
    // gives 0 (also for a null argument).
    static int Utf8ToGbk(const char* utf8, char* out, unsigned max);
    static uint64_t MakeInt64(int high, int low) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    }
    // Whether the file delivered exactly len bytes into buf.
    static bool ReadExactly(void* buf, int len, _tamor_vi::CVFile* file);
};

}  // namespace navi_engine_search
