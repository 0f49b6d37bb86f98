#include "framework/mapdata/catalog/QVDCStyleFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/MD5.h"
#include "vi/com/util/SampledMD5.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVFile;
using _tamor_vi::CVString;

namespace {

constexpr int kDigestLength = 32;
constexpr int kStyleDataOffset = 64;
constexpr int kStyleMinimum = 72;  // up to a whole type number
constexpr int kPackHeaderWordOffset = 6;
constexpr int kPackDigestOffset = 14;
constexpr int kPackBodyOffset = 46;
constexpr unsigned kPackWholeLimit = 1048576;

}  // namespace

namespace {

// 1 when stored (32 bytes) is the digest, 0 with why when not, -1 for a
// digest of zeros (none written).
int CompareDigest(const char* stored, const char* digest, std::string* why) {
    if (std::all_of(stored, stored + kDigestLength, [](char c) { return c == 0; })) return -1;
    std::string said(stored, kDigestLength);
    if (said == digest) return 1;
    for (char& c : said)
        if (!std::isgraph(static_cast<unsigned char>(c))) c = '?';
    if (why) *why = std::string("digest ") + digest + ", the file says " + said;
    return 0;
}

}  // namespace

int QVDCStyleDigestCheck(const unsigned char* file, unsigned length, std::string* why) {
    if (!file || length < static_cast<unsigned>(kStyleDataOffset)) return -1;
    char digest[kDigestLength + 1] = {};
    _tamor_vi::MD5().HexDigest(digest, reinterpret_cast<const char*>(file + kStyleDataOffset),
                               static_cast<int>(length - kStyleDataOffset));
    return CompareDigest(reinterpret_cast<const char*>(file), digest, why);
}

int QVDCPackDigestCheck(CVFile& file, unsigned length, std::string* why) {
    if (length <= static_cast<unsigned>(kPackBodyOffset)) return -1;
    char stored[kDigestLength + 1] = {};
    if (file.Seek(kPackDigestOffset, 0) != kPackDigestOffset ||
        file.Read(stored, kDigestLength) != static_cast<unsigned>(kDigestLength)) {
        if (why) *why = "its digest cannot be read";
        return -2;
    }
    char digest[kDigestLength + 1] = {};
    if (!_tamor_vi::VSampledMd5OfFile(file, length, kPackBodyOffset, kPackWholeLimit, digest) ||
        std::strlen(digest) != kDigestLength) {
        if (why) *why = "its body cannot be read";
        return -2;
    }
    return CompareDigest(stored, digest, why);
}

// ----------------------------------------------------------------- styles

CQVDCStyleFile::CQVDCStyleFile(const char* name, int typeNumber, bool placeholder)
    : imageLength(0),
      imageData(nullptr),
      imagePresent(0),
      m_name(name),
      m_typeNumber(typeNumber),
      m_placeholder(placeholder) {}

CQVDCStyleFile::~CQVDCStyleFile() { FreePlaceholderImage(); }

int CQVDCStyleFile::SetFolder(const CVString& f) {
    if (f.IsEmpty()) return 0;
    folder = f;
    if (m_placeholder) FreePlaceholderImage();
    return 1;
}

void CQVDCStyleFile::FreePlaceholderImage() {
    VFREE(imageData);
    imageData = nullptr;
    imageLength = 0;
    imagePresent = 0;
}

int CQVDCStyleFile::SetPlaceholderImage(unsigned char* data, int length) {
    if (!m_placeholder || !data || length <= 0) return 0;
    if (data != imageData) VFREE(imageData);
    imageData = data;
    imageLength = length;
    imagePresent = 1;
    return 1;
}

int CQVDCStyleFile::UpdateFromService() {
    if (folder.IsEmpty()) return 0;
    const CVString copy = QVDCPath(folder, m_name, ".sty", "_svc");
    const std::string where = QVDCPathText(copy);
    CVFile file;
    if (!file.Open(copy, CVFile::kRead)) return 1;
    const int length = file.GetLength();
    if (length <= kDigestLength) return V_FAIL(0, "%s: %d bytes, no style copy", where.c_str(), length);
    if (length < kStyleMinimum) return V_FAIL(0, "%s: %d bytes, no type number", where.c_str(), length);
    CQVDBBuffer data;
    const unsigned all = static_cast<unsigned>(length);
    if (!data.Allocate(all)) return V_FAIL(0, "%s: no memory for its style data", where.c_str());
    if (file.Read(data.data, all) != all) return V_FAIL(0, "%s: its style data cannot be read", where.c_str());
    std::string why = "no digest";
    if (QVDCStyleDigestCheck(data.data, all, &why) != 1) return V_FAIL(0, "%s: %s", where.c_str(), why.c_str());
    const unsigned n = all - kStyleDataOffset;
    const int type = static_cast<int>(_tamor_vi::CVByteReader(data.data + kStyleDataOffset, n).U32At(4));
    if (type != m_typeNumber)
        return V_FAIL(0, "%s: type number %d, %s takes %d", where.c_str(), type, m_name, m_typeNumber);
    file.Close();
    return QVDCInstallFile(copy, QVDCPath(folder, m_name, ".sty"));
}

// ---------------------------------------------------------- resource pack

CQVDCResPack::CQVDCResPack() {}

CQVDCResPack::~CQVDCResPack() {}

int CQVDCResPack::SetFolder(const CVString& f) {
    if (f.IsEmpty()) return 0;
    folder = f;
    return 1;
}

int CQVDCResPack::CheckService() {
    if (folder.IsEmpty()) return 0;
    const CVString copy = QVDCPath(folder, "ResPack", ".rs", "_svc");
    const std::string where = QVDCPathText(copy);
    CVFile file;
    if (!file.Open(copy, CVFile::kRead)) return 1;
    const int length = file.GetLength();
    if (length <= kPackBodyOffset) return V_FAIL(0, "%s: %d bytes, no resource pack", where.c_str(), length);
    unsigned char word[4];
    if (file.Seek(kPackHeaderWordOffset, 0) != kPackHeaderWordOffset || file.Read(word, 4) != 4)
        return V_FAIL(0, "%s: its header word cannot be read", where.c_str());
    const int32_t header = _tamor_vi::CVByteReader(word, 4).S32();
    if (header != 1) {
        file.Close();
        CVFile::Remove(copy.GetBuffer());
        return V_FAIL(0, "%s: header word %d, deleted", where.c_str(), header);
    }
    std::string why = "no digest";
    const int digest = QVDCPackDigestCheck(file, static_cast<unsigned>(length), &why);
    if (digest == -2) return V_FAIL(0, "%s: %s", where.c_str(), why.c_str());
    if (digest != 1) {
        file.Close();
        CVFile::Remove(copy.GetBuffer());
        return V_FAIL(0, "%s: %s; deleted", where.c_str(), why.c_str());
    }
    return 1;
}

}  // namespace _tamor_framework
