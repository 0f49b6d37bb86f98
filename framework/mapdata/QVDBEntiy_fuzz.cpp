// libFuzzer target: a unit record read as an entity (CQVDBEntiy::Read), and
// what the map does with a read entity: the level-of-detail pass on a copy,
// the label sort, and the joining of its line labels. The first byte
// chooses the record version of point labels (bit 0), the data density
// (bit 1) and the level asked (bits 2 to 4: 0 to 7 levels above 13); the
// rest is the record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/QVDTLableBuilder.h"

using namespace _tamor_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int version = (data[0] & 1) ? 2000 : 1000;
    CQVDBUrl::SetTileQuality((data[0] & 2) ? 2 : 1);
    // A copy of exactly the record's bytes, so that a read past its end is
    // caught.
    std::vector<unsigned char> record(data + 1, data + size);
    CQVDBID id;
    id.kind = QV_KIND_VMAP;
    id.unitDepth = 4;
    id.levelClass = 0;
    id.classLowLevel = 16;
    id.dataLevel = 18;
    id.queryLevel = static_cast<int8_t>(13 + ((data[0] >> 2) & 7));
    id.bound = _tamor_vi::CVRect(12957696, 4826112, 12958720, 4825088);
    CQVDBEntiy entity;
    entity.SetID(id);
    const int read = entity.Read(record.data(), static_cast<unsigned int>(record.size()), version);
    if (read != 0 && read != static_cast<int>(record.size())) __builtin_trap();
    if (read == 0) {
        if (entity.GetGeoLayerCount() != 0) __builtin_trap();
        return 0;
    }
    CQVDBBuffer buffer;
    CQVDBEntiy work;
    work.SetID(id);
    for (int i = 0; i < entity.GetGeoLayerCount(); ++i) work.AddGeoLayer(*entity.GetGeoLayers()[i]);
    work.FilterByLevel(&buffer);
    work.SortLabels();
    CQVDTLableBuilder builder;
    CQVDBGeoLayer* layer = nullptr;
    if (entity.GetLabelLayer(QV_GEO_BARC_LABLE, &layer)) builder.Collect(&entity.GetID(), layer);
    if (entity.GetLabelLayer(QV_GEO_BARC3D_LABLE, &layer)) builder.Collect(&entity.GetID(), layer);
    CQVDBEntiy labels;
    labels.SetID(id);
    builder.Build(&labels, &buffer);
    return 0;
}
