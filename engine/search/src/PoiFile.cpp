/*
 * Checks the fixed header of a POI file and loads the deletion lists into one block, list after
 * list. Load takes five counts from the header, inflates the body, and publishes a list's count
 * once that list has been checked. List finds where a list starts by adding up the counts before
 * it, and Contains searches that span, so both depend on the order and ascent Load enforces.
 */
#include "engine/search/src/PoiFile.h"

#include <algorithm>

#include "vi/com/datafile/SELog.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

namespace {

// zlib's stored blocks bound the ratio of inflated to deflated bytes at
// about 1032: a body claiming more is damaged, whatever its counts say.
constexpr uint64_t kMaxInflateRatio = 1032;

}  // namespace

int ReadPoiFileHeader(_tamor_vi::CVFile* file, PoiFileHeader* out) {
    if (!file || !out) return 0;
    unsigned char bytes[kPoiFileHeaderSize];
    if (!SEUtil::ReadAt(file, 0, bytes, sizeof bytes)) {
        SE_LOG_ERROR("read file header failed");
        return V_FAIL(0, "the POI file is shorter than its %u-byte header", kPoiFileHeaderSize);
    }
    // Parsed into a local, so a failed check leaves the caller's *out as it was.
    PoiFileHeader h{};
    if (!ParseCommonHeader(bytes, sizeof bytes, &h.common) || !VerifyCommonHeader(&h.common, kSEDataFormatVersion))
        return 0;
    _tamor_vi::CVByteReader r(bytes + kSECommonHeaderSize, kPoiFileHeaderSize - kSECommonHeaderSize);
    h.word68 = r.U32();
    h.recordOffset = r.U32();
    h.termOffset = r.U32();
    h.spaceOffset = r.U32();
    h.catalogOffset = r.U32();
    h.uidOffset = r.U32();
    h.suggestOffset = r.U32();
    *out = h;
    return 1;
}

void PoiDeletionList::Clear() {
    m_all.Free();
    for (uint32_t& c : m_counts) c = 0;
}

// With counts 3, 0, 2 the third list starts at entry 3, and List(1) is null because that list is
// empty.
const uint32_t* PoiDeletionList::List(unsigned int file) const {
    if (file >= kPoiFilesMax || !m_counts[file]) return nullptr;
    uint32_t start = 0;
    for (unsigned j = 0; j < file; ++j) start += m_counts[j];
    return m_all.Data() + start;
}

// List rejects a file number out of range before m_counts is indexed here.
bool PoiDeletionList::Contains(unsigned int file, uint32_t poiIndex) const {
    const uint32_t* list = List(file);
    return list && std::binary_search(list, list + m_counts[file], poiIndex);
}

int PoiDeletionList::Load(_tamor_vi::CVFile* file) {
    Clear();
    unsigned char head[kPoiDeletionHeaderSize];
    if (!file || !SEUtil::ReadAt(file, 0, head, sizeof head)) {
        SE_LOG_ERROR("read delete file header failed");
        return V_FAIL(0, "the deletion file is shorter than its %u-byte header", kPoiDeletionHeaderSize);
    }
    SECommonHeader common{};
    if (!ParseCommonHeader(head, sizeof head, &common) || !VerifyCommonHeader(&common, kSEDataFormatVersion)) {
        SE_LOG_ERROR("invalid poi data file%d", 1);
        return 0;
    }
    _tamor_vi::CVByteReader r(head + kSECommonHeaderSize, 20);
    uint32_t counts[kPoiFilesMax];
    uint64_t total = 0;
    for (uint32_t& c : counts) {
        c = r.U32();
        total += c;
    }
    const uint32_t length = SEUtil::FileLength(file);
    const uint32_t body = length - kPoiDeletionHeaderSize;
    // Checked before allocating, as the counts come from the file: a 10-byte body may claim at
    // most 10 * 1032 + 64 = 10384 bytes, or 2596 indexes. The second limit keeps total * 4 within
    // the 32 bits Inflate is given.
    if (total * 4 > body * kMaxInflateRatio + 64 || total * 4 > 0x7FFFFFF0u) {
        SE_LOG_ERROR("allocate memory OR read data failed");
        return V_FAIL(0, "the deletion file lists %llu POIs in a body of %u bytes",
                      static_cast<unsigned long long>(total), body);
    }
    // No deletions is a valid file: the body is not read, and Clear has already left every list
    // empty.
    if (total == 0) return 1;
    SEBlock<unsigned char> packed;
    SEBlock<unsigned char> lists;
    uint32_t produced = 0;
    if (!packed.Allocate(body) || !lists.Allocate(total * 4) ||
        !SEUtil::ReadAt(file, kPoiDeletionHeaderSize, packed.Data(), body) ||
        !SEUtil::Inflate(packed.Data(), body, lists.Data(), static_cast<uint32_t>(total * 4), &produced) ||
        produced != total * 4) {
        SE_LOG_ERROR("allocate memory OR read data failed");
        return V_FAIL(0, "the deletion file's body does not inflate to the %llu POI indexes its counts give",
                      static_cast<unsigned long long>(total));
    }
    if (!m_all.Allocate(total)) {
        SE_LOG_ERROR("allocate memory OR read data failed");
        return V_FAIL(0, "no memory for %llu deleted POIs", static_cast<unsigned long long>(total));
    }
    _tamor_vi::CVByteReader values(lists.Data(), total * 4);
    uint32_t at = 0;
    for (unsigned j = 0; j < kPoiFilesMax; ++j) {
        for (uint32_t k = 0; k < counts[j]; ++k, ++at) {
            // at runs on through m_all while k restarts per list, so a list may begin below the
            // end of the one before; 5, 9 followed by a new list with 3 passes, 9, 9 within one
            // list fails.
            m_all[at] = values.U32();
            // The searches look the lists up by binary search.
            if (k && m_all[at] <= m_all[at - 1]) {
                // Earlier lists already have their counts set; without this a failed Load would
                // leave them visible.
                Clear();
                SE_LOG_ERROR("allocate memory OR read data failed");
                return V_FAIL(0, "deletion list %u does not ascend at entry %u", j, k);
            }
        }
        m_counts[j] = counts[j];
    }
    return 1;
}

}  // namespace navi_engine_search
