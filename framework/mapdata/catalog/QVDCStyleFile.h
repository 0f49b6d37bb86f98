#pragma once
// The style files (".sty") and the resource pack ("ResPack.rs") of the
// configuration folder, as entries of the data catalogue. An entry does not
// read its file: it knows its name and checks a downloaded copy ("_svc")
// before the copy may replace the installed file.
//
// A style copy: 32 hex digits of the MD5 of the style data, 32 bytes not
// read, then the style data, whose int32 at offset 4 is the type number
// (102; 103 for "trafficstyle"). A resource-pack copy: at byte 6 the int32
// header word 1, at byte 14 the digest of the body from byte 46 (the whole
// body up to 1,048,576 bytes, else three samples of 204,800 bytes from
// byte 46, from the middle and from the end of the file). Digests compare
// exactly, so upper-case digits do not match.
#include <string>

#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

// The digest a style file (or copy) of length bytes carries in its first 32
// bytes, compared with the MD5 of its style data (the bytes from 64): 1 when
// they match, 0 when they differ (why says both), -1 when the file carries
// no digest (32 zero bytes, as files written without one have) or is too
// short to hold one.
int QVDCStyleDigestCheck(const unsigned char* file, unsigned length, std::string* why);

// The same for an open resource pack (or copy) of length bytes: its digest
// at 14 against the digest of its body from 46. 1 match, 0 differ, -1 no
// digest (zeros, as a merged pack has) or too short to hold one, -2 the
// file cannot be read (why says so).
int QVDCPackDigestCheck(_tamor_vi::CVFile& file, unsigned length, std::string* why);

class CQVDCStyleFile {
public:
    // name: the file stem; typeNumber: the type number its copies carry;
    // placeholder: the satellite style's entry, which also holds the image
    // shown for satellite tiles without imagery.
    CQVDCStyleFile(const char* name, int typeNumber, bool placeholder = false);
    virtual ~CQVDCStyleFile();
    CQVDCStyleFile(const CQVDCStyleFile&) = delete;
    CQVDCStyleFile& operator=(const CQVDCStyleFile&) = delete;

    // 1, or 0 for an empty folder (nothing changes). The satellite entry
    // drops its image when it takes a folder.
    int SetFolder(const _tamor_vi::CVString& folder);
    // Installs the downloaded copy when its digest and type number are
    // right: 1 (also when there is no copy), or 0 with the copy kept and
    // the installed style untouched.
    int UpdateFromService();
    // The satellite entry takes over a buffer of the engine allocator as its
    // placeholder image, freeing the one it held: 1, or 0 for no data, a
    // length of 0 or less, or another entry (the caller keeps the buffer).
    int SetPlaceholderImage(unsigned char* data, int length);
    void FreePlaceholderImage();

    const char* GetName() const { return m_name; }
    int GetTypeNumber() const { return m_typeNumber; }
    bool HoldsPlaceholder() const { return m_placeholder; }

    _tamor_vi::CVString folder;
    // The satellite entry's image (length, data, present flag).
    int imageLength;
    unsigned char* imageData;
    int imagePresent;

private:
    const char* m_name;
    int m_typeNumber;
    bool m_placeholder;
};

class CQVDCResPack {
public:
    CQVDCResPack();
    virtual ~CQVDCResPack();

    int SetFolder(const _tamor_vi::CVString& folder);
    // Checks the downloaded copy without installing it: 1 when it is right
    // or there is none; 0 when it is too short or unreadable (kept) or its
    // header word or digest is wrong (deleted).
    int CheckService();

    _tamor_vi::CVString folder;
};

}  // namespace _tamor_framework
