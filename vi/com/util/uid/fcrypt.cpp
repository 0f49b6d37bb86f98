// Device-identifier cipher: a key table from a key string and a table of
// addends, an XOR stream over 16-bit words, and a checksum that makes
// damaged texts fail.
#include "vi/com/util/uid/fcrypt.h"

#include <cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/device/Device.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_vi {

namespace {

constexpr char kSettingsFile[] = "uid_cipher.json";
// Identifiers are reduced modulo 2^32 - 1, so 0xFFFFFFFF and 0 give the same text and come back as
// 0.
constexpr uint64_t kIdModulus = 0xFFFFFFFFu;
constexpr int kMaxPlain = 1024;
// Two digits for each byte of the largest payload and its 4-byte checksum: 2 * (1024 + 4) = 2056.
constexpr int kMaxDigits = 2 * (kMaxPlain + 4);

// keyAddends are added to the generator's outputs to form a key table, while idAddend shifts the
// identifier before it is enciphered. loaded is set after a complete parse, so a
// default-constructed copy counts as unavailable.
struct Settings {
    bool loaded = false;
    std::string key;
    uint32_t keyAddends[kFcryptTableWords] = {};
    uint32_t idAddend = 0;
};

// Guards g_settings and g_defaultTried. It is not recursive, so it must be released before
// fcrypt_load_settings is called.
std::mutex g_lock;
Settings g_settings;
bool g_defaultTried = false;

// A copy of the settings, loading the default file once when nothing has
// been loaded.
bool CurrentSettings(Settings& out) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_settings.loaded || g_defaultTried) {
            out = g_settings;
            return out.loaded;
        }
        // Set before the attempt, so a missing default file is not looked for again on later
        // calls. An explicit fcrypt_load_settings still works afterwards, because loaded is tested
        // as well.
        g_defaultTried = true;
    }
    // Runs outside the lock, because fcrypt_load_settings takes the same mutex to store its
    // result; holding it here would deadlock.
    fcrypt_load_default_settings();
    std::lock_guard<std::mutex> lock(g_lock);
    out = g_settings;
    return out.loaded;
}

// Takes whole numbers from 0 to 4294967295; a missing item is refused as not a number. The range
// test comes first and is written so that NaN fails it, which keeps the cast to uint64_t defined.
// 1.5 is refused because it casts to 1, which differs from 1.5.
bool ReadWord(const cJSON* item, uint32_t& out) {
    if (!cJSON_IsNumber(item)) return false;
    const double v = item->valuedouble;
    if (!(v >= 0 && v <= 4294967295.0) || v != static_cast<double>(static_cast<uint64_t>(v))) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Each failed check breaks out of the one-pass loop, so the parsed tree is deleted on every path
// after a successful parse. On failure s may be partly filled, and the caller has to discard it.
bool ParseSettings(const std::string& text, Settings& s) {
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root) return false;
    bool ok = false;
    do {
        const cJSON* key = cJSON_GetObjectItemCaseSensitive(root, "key");
        if (!cJSON_IsString(key) || !key->valuestring) break;
        s.key = key->valuestring;
        if (s.key.empty() || s.key.size() > 64) break;
        bool printable = true;
        // Reading the characters as unsigned makes bytes from 0x80 up fail the upper bound instead
        // of turning negative.
        for (unsigned char c : s.key) printable = printable && c >= 0x20 && c < 0x7F;
        if (!printable) break;
        const cJSON* adds = cJSON_GetObjectItemCaseSensitive(root, "keyAddends");
        // The exact count is what keeps i inside keyAddends in the loop below.
        if (!cJSON_IsArray(adds) || cJSON_GetArraySize(adds) != kFcryptTableWords) break;
        int i = 0;
        const cJSON* item = nullptr;
        bool words = true;
        cJSON_ArrayForEach(item, adds) { words = words && ReadWord(item, s.keyAddends[i++]); }
        if (!words) break;
        if (!ReadWord(cJSON_GetObjectItemCaseSensitive(root, "idAddend"), s.idAddend)) break;
        ok = true;
    } while (false);
    cJSON_Delete(root);
    return ok;
}

// Builds the value from single bytes, so the result depends neither on the machine's byte order
// nor on the alignment of p.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The key table read as 16-bit values, low half of each word first.
uint16_t KeyAt(const int* table, unsigned i) {
    // Callers keep i within 0..255, so the cipher reads table words 0 to 127. For example, i = 12
    // is the low half of table[6] and i = 13 its high half.
    const uint32_t w = static_cast<uint32_t>(table[i >> 1]);
    return static_cast<uint16_t>((i & 1) ? (w >> 16) : w);
}

// The checksum as it travels: its 16-bit halves swapped.
uint32_t StoredChecksum(const void* data, int n) {
    // The swap puts the low half of the sum into the last word of a sealed message, the word that
    // selects where the key stream starts. A sum of 0x0001FFFE becomes 0xFFFE0001 and is written
    // as the bytes 01 00 FE FF.
    const uint32_t c = fcrypt_checksum(data, n);
    return (c << 16) | (c >> 16);
}

// The part after the last word, shared by both directions.
void XorBody(const int* table, uint8_t* d, int n, unsigned index) {
    // From two bytes up, Cipher has already handled the last word, so it is left out here; a lone
    // byte is itself the body.
    const int body = n >= 2 ? n - 2 : n;
    int i = 0;
    for (; i + 1 < body; i += 2) {
        PutLe16(d + i, static_cast<uint16_t>(Le16(d + i) ^ KeyAt(table, index)));
        index = (index + 1) & 0xFF;
    }
    // An odd body ends in a single byte, which takes the low byte of the next key value. With n =
    // 9 the body is 7 bytes: three words, then d[6].
    if (i < body) d[i] ^= static_cast<uint8_t>(KeyAt(table, index));
}

int Cipher(const int* table, const void* src, int n, void* dst, int dstLen, bool decrypt) {
    if (!table || n < 0 || dstLen < n || (n > 0 && (!src || !dst))) return -1;
    if (n == 0) return 0;
    uint8_t* d = static_cast<uint8_t*>(dst);
    // Everything below works in place on dst. memmove allows src and dst to be the same or to
    // overlap.
    std::memmove(d, src, static_cast<size_t>(n));
    unsigned index = static_cast<unsigned>(n);  // a lone byte uses k[1]
    if (n >= 2) {
        const uint16_t stored = Le16(d + n - 2);
        // The last word is enciphered with the key value chosen by the length alone, so decryption
        // can recover it first and then find the stream start. With n = 12 and a plain last word
        // of 0x0105, the key value is number 12 and the stream starts at (12 + 261) & 0xFF = 17.
        const uint16_t key = KeyAt(table, static_cast<unsigned>(n) & 0xFF);
        const uint16_t plain = decrypt ? static_cast<uint16_t>(key ^ stored) : stored;
        PutLe16(d + n - 2, static_cast<uint16_t>(key ^ stored));
        // Both directions start the stream from the plain last word.
        index = (static_cast<unsigned>(n) + plain) & 0xFF;
    }
    XorBody(table, d, n, index);
    return n;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int fcrypt_load_settings(const char* path) {
    if (!path || !*path) return 0;
    std::FILE* in = _tamor_vi::VOpenRegularFile(path, "rb");
    if (!in) return 0;
    // The file holds a few hundred numbers; anything far larger is not it.
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) {
        text.append(buf, n);
        // Checked after each chunk, so memory use stays bounded even for a huge file.
        if (text.size() > 65536) {
            std::fclose(in);
            return 0;
        }
    }
    std::fclose(in);
    // Parsing goes into a local copy, so a bad file leaves g_settings as it was, and the lock is
    // held just for the final assignment.
    Settings s;
    if (!ParseSettings(text, s)) return 0;
    s.loaded = true;
    std::lock_guard<std::mutex> lock(g_lock);
    g_settings = s;
    return 1;
}

int fcrypt_load_default_settings() {
    const std::string dir = tamor_platform::Device::ResourcesDirectory();
    if (dir.empty()) return 0;
    // The name is appended directly, so the directory must already end with its separator.
    return fcrypt_load_settings((dir + kSettingsFile).c_str());
}

unsigned fcrypt_checksum(const void* data, int n) {
    if (!data || n <= 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    int i = 0;
    // The sum is kept in 32 bits, so carries out of 16 bits are preserved. The bytes 1, 2, 3 give
    // 0x0201 + 3 = 0x0204.
    for (; i + 1 < n; i += 2) sum += Le16(p + i);
    if (i < n) sum += p[i];
    return sum;
}

int __fcrypt_init(int* table, const char* key) {
    // fcrypt_new_key turns a bad key or failed allocation into null beforehand, so the abort is
    // reached by direct callers.
    if (!table || !key || !*key) {
        std::fprintf(stderr, "%s\n", "fcrypt: assertion failed: praw_dest && crypt_key && strlen(crypt_key)>0");
        std::abort();
    }
    Settings s;
    if (!CurrentSettings(s)) return 0;

    // A generator of the C library's random() kind: 31 words, separation 3,
    // seeded the way srandom() seeds it.
    const uint32_t seed = fcrypt_checksum(key, static_cast<int>(std::strlen(key)));
    int32_t state[31];
    // The recurrence only multiplies, so a zero seed would leave all the state at zero; 1 takes
    // its place.
    int64_t word = seed ? seed : 1;
    state[0] = static_cast<int32_t>(word);
    for (int i = 1; i < 31; ++i) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage).
        const int64_t hi = word / 127773;
        const int64_t lo = word % 127773;
        // 127773 and 2836 are the quotient and remainder of 2147483647 divided by 16807. The
        // difference may be negative, and adding the modulus once corrects it. Starting from 1,
        // the words run 1, 16807, 282475249.
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        state[i] = static_cast<int32_t>(word);
    }
    int front = 3;
    int rear = 0;
    // Adds the word at rear into the one at front, modulo 2^32, and returns the sum without its
    // lowest bit, so outputs have 31 bits. Both positions then move one step around the ring and
    // stay three apart.
    auto next = [&]() -> uint32_t {
        const uint32_t val = static_cast<uint32_t>(state[front]) + static_cast<uint32_t>(state[rear]);
        state[front] = static_cast<int32_t>(val);
        front = (front + 1) % 31;
        rear = (rear + 1) % 31;
        return val >> 1;
    };
    // Ten rounds of the 31-word state are discarded. Changing this count would change the whole
    // key table and make existing texts unreadable.
    for (int i = 0; i < 310; ++i) next();
    for (int i = 0; i < kFcryptTableWords; ++i) table[i] = static_cast<int>(next() + s.keyAddends[i]);
    return 1;
}

int* fcrypt_new_key(const char* key) {
    if (!key || !*key) return nullptr;
    int* table = static_cast<int*>(std::malloc(sizeof(int) * kFcryptTableWords));
    if (!table) return nullptr;
    // The table still belongs to this function when the settings are unavailable, so it is freed
    // here.
    if (!__fcrypt_init(table, key)) {
        std::free(table);
        return nullptr;
    }
    return table;
}

int fcrypt_encrypt(const int* table, const void* src, int n, void* dst, int dstLen) {
    return Cipher(table, src, n, dst, dstLen, false);
}

int fcrypt_decrypt(const int* table, const void* src, int n, void* dst, int dstLen) {
    return Cipher(table, src, n, dst, dstLen, true);
}

int fcrypt_seal(const int* table, const void* src, int n, void* dst, int dstLen) {
    // The limit on n is tested before n + 4 is computed, so the addition cannot overflow.
    if (!table || !dst || n < 0 || (n > 0 && !src) || n > INT32_MAX - 4 || dstLen < n + 4) return -1;
    uint8_t* d = static_cast<uint8_t*>(dst);
    if (n > 0) std::memmove(d, src, static_cast<size_t>(n));
    // The checksum is taken from the copy in d while it is still plain, and then enciphered
    // together with the data.
    PutLe32(d + n, StoredChecksum(d, n));
    return fcrypt_encrypt(table, d, n + 4, d, dstLen);
}

int fcrypt_open(const int* table, const void* src, int n, void* dst, int dstLen) {
    if (!table || !src || !dst || n < 4 || dstLen < n) return -1;
    // Deciphers all n bytes into dst, checksum included, which is why dst must hold n and not n -
    // 4. After a mismatch dst holds the rejected bytes.
    if (fcrypt_decrypt(table, src, n, dst, dstLen) != n) return -1;
    const uint8_t* d = static_cast<const uint8_t*>(dst);
    return Le32(d + n - 4) == StoredChecksum(d, n - 4) ? n - 4 : -2;
}

int fcrypt_encode_hex(const int* table, const void* src, int n, char* out, int outLen) {
    // Comes first, so -3 wins over the other errors, and it keeps both the digit count and the
    // sealed buffer within bounds.
    if (n > kMaxPlain) return -3;
    if (!table || !out || n < 0 || (n > 0 && !src)) return -1;
    const int digits = 2 * (n + 4);
    if (outLen <= digits) return -1;
    uint8_t sealed[kMaxPlain + 16];
    if (fcrypt_seal(table, src, n, sealed, static_cast<int>(sizeof sealed)) != n + 4) return -2;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < n + 4; ++i) {
        out[2 * i] = kDigits[sealed[i] >> 4];
        out[2 * i + 1] = kDigits[sealed[i] & 0x0F];
    }
    out[digits] = '\0';
    return digits;
}

int fcrypt_decode_hex(const int* table, const char* text, void* out, int outLen) {
    if (!table || !text || !out) return -1;
    // Look no further than one character past the limit.
    size_t len = 0;
    while (len <= static_cast<size_t>(kMaxDigits) && text[len]) ++len;
    if (len > static_cast<size_t>(kMaxDigits)) return -3;
    // The whole text is checked before any conversion, including an unpaired last digit, so
    // HexValue cannot return -1 below.
    for (size_t i = 0; i < len; ++i)
        if (HexValue(text[i]) < 0) return -2;
    const int bytes = static_cast<int>(len / 2);
    if (outLen < bytes) return -1;
    uint8_t raw[kMaxDigits / 2];
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<uint8_t>((HexValue(text[2 * i]) << 4) | HexValue(text[2 * i + 1]));
    return fcrypt_open(table, raw, bytes, out, outLen);
}

int fcrypt_decode_pair(const int* table, const char* text, int* first, int* second) {
    if (!first || !second) return -1;
    *first = 0;
    *second = 0;
    // Eight bytes of payload and four of checksum, since opening needs room for both. A text of 13
    // or more bytes is refused for lack of space.
    uint8_t area[12];
    if (fcrypt_decode_hex(table, text, area, static_cast<int>(sizeof area)) != 8) return -1;
    *first = static_cast<int>(Le32(area));
    *second = static_cast<int>(Le32(area + 4));
    return 8;
}

int fcrypt_encode_uid(char* out, int outLen, unsigned uid, int value) {
    if (!out || outLen <= 0) return -1;
    Settings s;
    if (!CurrentSettings(s)) return -1;
    int* table = fcrypt_new_key(s.key.c_str());
    if (!table) return -1;
    uint8_t record[8];
    PutLe32(record, static_cast<uint32_t>(value));
    // The sum is formed in 64 bits so that it cannot wrap before the reduction. With an addend of
    // 5, the identifier 0xFFFFFFFF gives 0x100000004, which reduces to 5, the same as identifier
    // 0.
    PutLe32(record + 4, static_cast<uint32_t>((static_cast<uint64_t>(uid) + s.idAddend) % kIdModulus));
    char text[64];
    const int digits = fcrypt_encode_hex(table, record, 8, text, static_cast<int>(sizeof text));
    std::free(table);
    // The text needs its zero byte as well.
    if (digits < 0 || outLen <= digits) return -1;
    // digits is below outLen here, so the cleared part covers the text and at least one zero byte
    // after it.
    const int fill = outLen < 512 ? outLen : 512;
    std::memset(out, 0, static_cast<size_t>(fill));
    std::memcpy(out, text, static_cast<size_t>(digits));
    return digits;
}

int fcrypt_decode_uid(const char* text, unsigned* uid, int* value) {
    if (!text || !uid || !value) return -1;
    Settings s;
    if (!CurrentSettings(s)) return -1;
    int* table = fcrypt_new_key(s.key.c_str());
    if (!table) return -1;
    int first = 0, second = 0;
    // Decoding into locals keeps the caller's outputs untouched on failure, because
    // fcrypt_decode_pair zeroes its own outputs first.
    const int r = fcrypt_decode_pair(table, text, &first, &second);
    std::free(table);
    if (r != 8) return r < 0 ? r : -1;
    // The cast to unsigned prevents sign extension. Adding the modulus before subtracting keeps
    // the result from going below zero: a word of 3 with an addend of 5 gives 0xFFFFFFFD.
    const uint64_t word = static_cast<uint32_t>(second);
    *uid = static_cast<unsigned>((word + kIdModulus - s.idAddend % kIdModulus) % kIdModulus);
    *value = first;
    return 8;
}

}  // namespace _tamor_vi
