#pragma once
// CVCMMap: conversions between UTF-16 and the two byte encodings of the
// engine: GBK (code page 0, through range tables built into the program) and
// UTF-8 (any other code page number; callers pass 65001). Nothing is
// reported: unmapped characters are dropped, and output that runs out of
// room ends at the last whole character. From UTF-8, a character above
// U+FFFF is a surrogate pair, and each byte that begins no well-formed
// sequence is kept as the lone surrogate 0xDC00 + byte; to UTF-8, such a
// surrogate is that byte again, a pair is one four-byte character and any
// other lone surrogate becomes U+FFFD. So a path that is not UTF-8 keeps its
// bytes through a CVString.
#include <cstdint>
#include <string>

namespace _tamor_vi {

class CVString;

class CVCMMap {
public:
    // Loads (or reloads) the GBK tables; returns 1. Until it has run, GBK
    // conversion keeps only ASCII (and 0x80 as U+20AC).
    static int LoadCodePageTables();

    // Byte text to UTF-16. srcBytes < 0: up to the zero byte. With dst null
    // the units the text needs (an upper bound for GBK). No terminator.
    static int MultiByteToWideChar(int codePage, const unsigned char* src, int srcBytes,
                                   unsigned short* dst, int dstUnits);
    // UTF-16 to byte text. srcUnits < 0: up to the zero unit. With dst null
    // the bytes the text needs. No terminator.
    static int WideCharToMultiByte(int codePage, const unsigned short* src, int srcUnits,
                                   unsigned char* dst, int dstBytes);

    // UTF-8 to UTF-16; dst (when given) is zero-filled and stays terminated.
    static int Utf8ToUnicode(const unsigned char* src, int srcBytes, unsigned short* dst, int dstUnits);
    // UTF-16 to UTF-8; 0 when dst is too small for the whole text.
    static int UnicodeToUtf8(const unsigned short* src, int srcUnits, unsigned char* dst, int dstBytes);
    static int StringToUtf8(const CVString& s, unsigned char* dst, int dstBytes);
    // The UTF-8 text of srcUnits UTF-16 units (< 0: up to the zero unit; a
    // zero unit ends it either way).
    static std::string Utf8Of(const unsigned short* src, int srcUnits);
    // out becomes the UTF-8 text; returns 1, or 0 (out unchanged) when memory is out.
    static int Utf8ToString(CVString& out, const unsigned char* src, int srcBytes);
    // A new zero-terminated GBK text as a counted array (VNew(char, ...),
    // release with VDelete); *outLen gets its byte count including the zero.
    static char* Utf8ToGbk(const unsigned char* src, int srcBytes, int* outLen);
    // out becomes the percent-encoded UTF-8 form of in; returns 1, or 0 when
    // memory is out.
    static int UrlEncode(CVString& out, const CVString& in);

    // One run of a loaded table: `count` codes from `first`, one value each.
    struct CodeRange {
        uint16_t first;
        uint16_t count;
        uint16_t* values;
    };
    // A loaded table: the blob's header and its runs, sorted by first code.
    struct CodeTable {
        char magic[2];
        uint16_t version;
        uint16_t runCount;
        CodeRange* runs;
    };
    // The run of `table` that holds `code`, or null.
    static const CodeRange* FindCodeRange(const CodeTable* table, unsigned code);
};

}  // namespace _tamor_vi
