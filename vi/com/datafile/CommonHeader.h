#pragma once
// The 68-byte header at the start of every search data file and road-state
// file (little-endian): an endian field whose first byte must be 0, a
// second word no reader uses, the magic number, the format version, the
// data tools' version text and the maker word. Each text field is ASCII,
// zero-terminated within its width; what follows the zero is not looked at.
#include <cstddef>
#include <cstdint>

namespace _tamor_vi {
class CVFile;
}

namespace navi_engine_search {

constexpr unsigned kSECommonHeaderSize = 68;
constexpr uint32_t kSEDataMagic = 0x45534C4F;  // bytes 4F 4C 53 45 on disk
constexpr char kSEDataFormatVersion[] = "2.1.0";
constexpr char kSEDataMaker[] = "TAMOR";

struct SECommonHeader {
    unsigned char endian[4];  // readers test endian[0] only: 0 = little-endian
    uint32_t secondWord;      // written by the data tools, read by nobody
    uint32_t magic;
    char version[16];
    char dataVersion[16];
    char maker[24];
};

// Fills out from the first 68 bytes of data; 0 when fewer are given.
int ParseCommonHeader(const unsigned char* data, std::size_t size, SECommonHeader* out);

// Reads the header at the file's position: 1, or 0 with the failure
// recorded when the file holds fewer than 68 bytes from there (nothing past
// its end is read).
int ReadCommonHeader(_tamor_vi::CVFile* file, SECommonHeader* out);

// 1 when the magic, the maker word and the version (compared with
// `version`) match and the endian byte is 0. Otherwise 0: a wrong magic,
// maker or version logs "invalid data file", an endian byte other than 0
// "not support endian %d"; the failure recorded names the field and its
// value.
int VerifyCommonHeader(const SECommonHeader* header, const char* version);

// ReadCommonHeader and VerifyCommonHeader (this build's format version) of
// a reader's file: 1, or 0 with the failure recorded as "WHERE: what is
// wrong", where being the file's path for messages.
int ReadVerifiedHeader(_tamor_vi::CVFile* file, const char* where, SECommonHeader* out);

// A text field for messages: up to its zero or its width, bytes outside
// printable ASCII as \xNN. out ends in a zero within max bytes.
void SEFieldText(const char* field, std::size_t width, char* out, std::size_t max);

}  // namespace navi_engine_search
