#pragma once
// What every member of the data catalogue does with its file: read it whole,
// turn its text into a cJSON tree, check the names that become file names,
// write its text back in GBK with one trailing zero byte, and move a
// downloaded copy into place.
//
// GBK trail bytes include 0x5C, which cJSON would take for the backslash of
// an escape, so catalogue texts reach cJSON as UTF-8: GBK files are
// converted first, UTF-8 files and replies are parsed as they are, and
// strings come back from UTF-8.
#include <cJSON.h>

#include <memory>
#include <string>

#include "framework/mapdata/QVDBBuffer.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

struct QVDCJsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
// A parse tree deleted with its owner.
using QVDCJsonPtr = std::unique_ptr<cJSON, QVDCJsonDeleter>;

// Strict overlap of two catalogue rectangles (top the larger y): rectangles
// that only touch along an edge do not overlap.
inline bool QVDCOverlaps(const _tamor_vi::CVRect& a, const _tamor_vi::CVRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Results of QVDCReadFile.
enum QVDCReadResult {
    QVDC_READ_OK = 0,
    QVDC_READ_MISSING,  // the file cannot be opened
    QVDC_READ_TINY,     // 0 or 1 byte: the file was deleted
    QVDC_READ_FAILED,   // no memory, or a read fell short
};

// The extension of the catalogue's text files (version, user data, Wi-Fi log).
constexpr char kQVDCTextExtension[] = ".cfg";

// folder + stem + extension + suffix.
_tamor_vi::CVString QVDCPath(const _tamor_vi::CVString& folder, const char* stem, const char* extension,
                             const char* suffix = "");
// A path as UTF-8, for messages.
std::string QVDCPathText(const _tamor_vi::CVString& path);
// Records (as the thread's last failure) that count records of the file
// could not be read and were left out; nothing for a count of 0.
void QVDCNoteLeftOut(const _tamor_vi::CVString& path, int count);

// Reads the whole file into buffer (its length = the file's length).
int QVDCReadFile(const _tamor_vi::CVString& path, CQVDBBuffer& buffer);

// Parses catalogue text up to its first zero byte or its end; null when it
// does not parse. The caller deletes the tree.
cJSON* QVDCParseGbk(const unsigned char* bytes, unsigned int length);
cJSON* QVDCParseUtf8(const unsigned char* bytes, unsigned int length);

// A member that is a number, taken as an int: 1 and the value, else 0 with
// out untouched.
int QVDCGetNumber(const cJSON* object, const char* key, int* out);
// A member that is a string: 1 and the text, else 0 with out untouched.
int QVDCGetText(const cJSON* object, const char* key, _tamor_vi::CVString& out);

// Package names become file names in the data folder: empty, or 1 to 63 of
// a-z, 0-9, "_" and "-", so that no downloaded text can name a path
// outside its folder.
int QVDCIsPackageName(const _tamor_vi::CVString& name);

// Appends value in double quotes, JSON-escaped: '"', '\' and control
// characters; anything else as it is.
void QVDCAppendJsonText(_tamor_vi::CVString& out, const _tamor_vi::CVString& value);
void QVDCAppendInt(_tamor_vi::CVString& out, int value);

// Writes text as GBK followed by one zero byte, replacing the file whole.
// 1, or 0 (the old file untouched) when it cannot be written.
int QVDCWriteGbkFile(const _tamor_vi::CVString& path, const _tamor_vi::CVString& text);

// Moves a downloaded copy over the installed file in one step. 1, or 0 with
// both files as they were.
int QVDCInstallFile(const _tamor_vi::CVString& copy, const _tamor_vi::CVString& installed);

// The length of a file, -1 when it cannot be opened.
int QVDCFileLength(const _tamor_vi::CVString& path);

}  // namespace _tamor_framework
