/*
 * Puts together the common header and the data-version text that goes into it.
 */
#include "tools/datagen/SearchHeaderWriter.h"

#include "vi/com/datafile/CommonHeader.h"

namespace tamor_datagen {

void WriteSearchCommonHeader(_tamor_vi::CVByteWriter& w, const std::string& dataVersion) {
    using namespace navi_engine_search;
    // A writer of its own, so the words stay little-endian when w is big-endian; w only receives
    // finished bytes.
    _tamor_vi::CVByteWriter h(_tamor_vi::VByteOrder::Little);
    h.U32(0);  // endian: little
    h.U32(kSearchDataGeneratorVersion);
    h.U32(kSEDataMagic);
    h.FixedText(kSEDataFormatVersion, 16);
    h.FixedText(dataVersion, 16);
    h.FixedText(kSEDataMaker, 24);
    w.Bytes(h.Data().data(), h.Pos());
}

std::string SearchDataVersion(const RegionModel& region) {
    return region.size.name + "-" + std::to_string(region.seed);
}

}  // namespace tamor_datagen
