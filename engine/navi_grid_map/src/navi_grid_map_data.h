#pragma once
// CNaviGridMapData: the reader of junction pictures. A picture is named
// "PACKAGE&PICTURE"; it lives zlib-compressed in the package file
// RESPATH + PACKAGE + "/" + PACKAGE + ".gd", whose head (header, index
// sorted by name, names) is read in one piece and searched by binary
// search. The last background (kind 1) and the last arrow (kind 2) are kept
// in two cache slots, keyed by the picture name alone.
//
// ".gd" layout (32-bit little-endian): 32 + 8 bytes of header fields (not
// read), int count at 40, entries {name offset, data offset} from 44, names
// {u8 length, bytes}, data {int U, int Z, Z bytes of zlib data}. The first
// entry's name offset ends the index and its data offset ends the head.
//
// One instance belongs to one thread.
#include <cstdint>
#include <string>
#include <vector>

#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {
class CVFile;
}

class CNaviGridMapData {
public:
    CNaviGridMapData();
    ~CNaviGridMapData();
    CNaviGridMapData(const CNaviGridMapData&) = delete;
    CNaviGridMapData& operator=(const CNaviGridMapData&) = delete;

    // The folder the packages are in, ending with "/": bytes in the default
    // code page (GBK), or the engine's string, which keeps a file name that
    // GBK cannot hold (one that is not UTF-8 keeps its bytes).
    void SetResPath(const char* path);
    void SetResPath(const _tamor_vi::CVString& path) { m_resPath = path; }
    // 1 with a new engine-allocator block holding the decompressed picture
    // (a PNG file) and its size; 0 on any failure with *data null and *size
    // 0. Kind 1 looks in and fills cache slot 1, kind 2 slot 2; any other
    // kind looks in slot 2 and is not cached.
    int GetResourceData(const char* name, int kind, void** data, int* size);
    // Frees a block from GetResourceData; null is ignored.
    static void FreeResourceData(void* data);

    // The index of a package in order: name, data offset, uncompressed and
    // compressed size (both 0 when the block is missing or damaged). 1, or
    // 0 when the package cannot be read; the length of the file in
    // *fileLength when given, for messages about entries past its end.
    struct Entry {
        std::string name;
        int dataOffset = 0;
        int size = 0;
        int packedSize = 0;
        // An offset is given but no block can be read there: the package is
        // cut or damaged (not merely missing the picture).
        bool damaged = false;
    };
    int ListResources(const char* package, std::vector<Entry>* out, int* fileLength = nullptr);

    // How many times a package file was opened (the cache's effect).
    int GetOpenCount() const { return m_opens; }

private:
    struct Slot {
        char* name = nullptr;  // heap, zero-terminated
        int32_t size = 0;
        void* data = nullptr;  // engine allocator
    };
    static void ClearSlot(Slot& slot);
    // The picture from its package: 1 with the block, else 0.
    int ReadPicture(const char* package, const char* picture, void** data, int* size);
    // Opens the package and loads its checked head: 1 with the file open
    // and the head (engine allocator) the caller's, else 0 with both closed.
    int OpenHead(const char* package, _tamor_vi::CVFile& f, unsigned char** head, int* indexEnd, int* headEnd,
                 int* fileLength);
    // U and Z of the block at dataOff when they fit the file: 1, else 0.
    static int ReadBlockSizes(_tamor_vi::CVFile& f, int dataOff, int fileLen, int* U, int* Z);

    _tamor_vi::CVString m_resPath;
    Slot m_slot1;
    Slot m_slot2;
    int m_opens = 0;
};
