// cmmapgen: writes the two GBK range tables of CVCMMap as C++ source.
//
//   tamor_cmmapgen <output.cpp>
//
// Both tables are blobs of 16-bit little-endian words:
//   "MM"/"WM" magic, version 0x0200, run count n, 0,
//   n runs of {first code, number of codes},
//   then the values of every run, run after run.
//
// Source of truth is glibc's iconv "CP936" converter; nothing is typed in by
// hand and nothing is downloaded.
//
// "MM" (GBK code -> UTF-16 unit). One run per lead byte 0x81-0xFE, covering
// the trail bytes 0x40-0xA0 and/or 0xA1-0xFE: a half is covered when the
// converter decodes at least one code in it, and a lead byte with both halves
// gets a single run 0x40-0xFE. Codes the converter decodes carry their unit;
// codes with trail byte 0x7F carry U+003F ('?'); any other code in a run
// carries 0xFFFF (no character). Codes the converter does not decode at all
// (the user-defined areas) fall outside the runs.
//
// "WM" (UTF-16 unit -> GBK code, stored lead byte low, trail byte high).
// Entries, in order of precedence:
//   1. the inverse of every real mapping of "MM";
//   2. one-way "best-fit" entries: every BMP character that the converter's
//      encoder turns into a two-byte code although that code does not decode
//      back to the same character;
//   3. U+00A2 (cent sign) -> A1 E9 (full-width cent sign), a best-fit the
//      converter does not provide.
// Only two-byte codes are stored: U+20AC, which the encoder writes as the
// single byte 0x80, has no entry. Units are grouped into runs sorted by first
// unit; a run continues across gaps of up to kMaxGap units without a mapping
// (stored as 0xFFFF) and a longer gap starts a new run, which keeps the table
// at a few dozen runs for a binary search at about 2% padding.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr unsigned kMaxGap = 32;
constexpr uint16_t kVersion = 0x0200;
constexpr uint16_t kNone = 0xFFFF;

struct Run {
    uint16_t first;
    std::vector<uint16_t> values;
};

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts in full; the output bytes, or an empty vector on any error.
    std::vector<unsigned char> Convert(const unsigned char* in, size_t inLen) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        char* op = buf;
        size_t il = inLen, ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return {};
        return std::vector<unsigned char>(buf, op);
    }

private:
    iconv_t cd_;
};

void PutWord(std::vector<unsigned char>& out, uint16_t w) {
    out.push_back(static_cast<unsigned char>(w & 0xFF));
    out.push_back(static_cast<unsigned char>(w >> 8));
}

std::vector<unsigned char> Blob(const char magic[2], const std::vector<Run>& runs) {
    std::vector<unsigned char> out;
    out.push_back(static_cast<unsigned char>(magic[0]));
    out.push_back(static_cast<unsigned char>(magic[1]));
    PutWord(out, kVersion);
    PutWord(out, static_cast<uint16_t>(runs.size()));
    PutWord(out, 0);
    for (const Run& r : runs) {
        PutWord(out, r.first);
        PutWord(out, static_cast<uint16_t>(r.values.size()));
    }
    for (const Run& r : runs)
        for (uint16_t v : r.values) PutWord(out, v);
    return out;
}

// The declarations in VCMMapBlobs.h give both arrays external linkage.
void WriteArray(FILE* f, const char* name, const std::vector<unsigned char>& blob) {
    std::fprintf(f, "const unsigned char %s[] = {", name);
    for (size_t i = 0; i < blob.size(); ++i) {
        if (i % 16 == 0) std::fputs("\n   ", f);
        std::fprintf(f, " 0x%02x,", blob[i]);
    }
    std::fputs("\n};\n", f);
    std::fprintf(f, "const int %sSize = %zu;\n\n", name, blob.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    Converter decoder("UTF-16LE", "CP936");
    Converter encoder("CP936", "UTF-16LE");
    if (!decoder.ok() || !encoder.ok()) {
        std::fprintf(stderr, "cmmapgen: the C library has no CP936 converter\n");
        return 1;
    }

    // GBK -> UTF-16 as the converter decodes it.
    std::map<uint16_t, uint16_t> decoded;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            std::vector<unsigned char> u = decoder.Convert(in, 2);
            if (u.size() != 2) continue;  // unmapped, or outside the BMP
            uint16_t unit = static_cast<uint16_t>(u[0] | (u[1] << 8));
            if (unit >= 0xD800 && unit < 0xE000) continue;
            decoded[static_cast<uint16_t>(lead << 8 | trail)] = unit;
        }
    }

    std::vector<Run> mm;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        bool low = false, high = false;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!decoded.count(static_cast<uint16_t>(lead << 8 | trail))) continue;
            (trail <= 0xA0 ? low : high) = true;
        }
        if (!low && !high) continue;
        unsigned from = low ? 0x40 : 0xA1, to = high ? 0xFE : 0xA0;
        Run run{static_cast<uint16_t>(lead << 8 | from), {}};
        for (unsigned trail = from; trail <= to; ++trail) {
            auto it = decoded.find(static_cast<uint16_t>(lead << 8 | trail));
            run.values.push_back(it != decoded.end() ? it->second : trail == 0x7F ? 0x003F : kNone);
        }
        mm.push_back(std::move(run));
    }

    // UTF-16 -> GBK code (lead << 8 | trail).
    std::map<uint16_t, uint16_t> wide;
    for (const auto& [code, unit] : decoded)
        if (unit >= 0x80) wide.emplace(unit, code);  // first (lowest) code wins
    size_t inverse = wide.size(), oneWay = 0;
    for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
        if ((c >= 0xD800 && c < 0xE000) || wide.count(static_cast<uint16_t>(c))) continue;
        const unsigned char in[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
        std::vector<unsigned char> g = encoder.Convert(in, 2);
        if (g.size() != 2 || g[0] < 0x81) continue;
        wide[static_cast<uint16_t>(c)] = static_cast<uint16_t>(g[0] << 8 | g[1]);
        ++oneWay;
    }
    if (!wide.count(0x00A2)) {
        wide[0x00A2] = 0xA1E9;
        ++oneWay;
    }

    std::vector<Run> wm;
    size_t padding = 0;
    for (const auto& [unit, code] : wide) {
        // Stored so that writing the word low byte first gives lead, trail.
        uint16_t stored = static_cast<uint16_t>((code >> 8) | ((code & 0xFF) << 8));
        if (!wm.empty()) {
            Run& last = wm.back();
            unsigned next = last.first + last.values.size();
            if (unit - next <= kMaxGap) {
                padding += unit - next;
                last.values.insert(last.values.end(), unit - next, kNone);
                last.values.push_back(stored);
                continue;
            }
        }
        wm.push_back(Run{unit, {stored}});
    }

    std::vector<unsigned char> mmBlob = Blob("MM", mm), wmBlob = Blob("WM", wm);
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cmmapgen: cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
        return 1;
    }
    std::fputs("// Generated by tools/cmmapgen from the C library's CP936 converter; do not edit.\n"
               "#include \"vi/vos/vbase/VCMMapBlobs.h\"\n\nnamespace _tamor_vi {\n\n", f);
    WriteArray(f, "kVCMMapMMBlob", mmBlob);
    WriteArray(f, "kVCMMapWMBlob", wmBlob);
    std::fputs("}  // namespace _tamor_vi\n", f);
    bool ok = std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "cmmapgen: cannot write %s\n", argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    std::printf("cmmapgen: MM %zu runs, %zu codes (%zu bytes); WM %zu runs, %zu inverse + %zu one-way, "
                "%zu padding (%zu bytes)\n",
                mm.size(), decoded.size(), mmBlob.size(), wm.size(), inverse, oneWay, padding, wmBlob.size());
    return 0;
}
