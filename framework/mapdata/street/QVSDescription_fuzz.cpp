// libFuzzer target: a panorama description as the service sends it (UTF-8
// JSON text; one description object, or a reply whose "content" holds
// them), read into the record and turned into street vectors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VCMMap.h"

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// libFuzzer calls this once, before the first input, so the code page tables are loaded by the
// time Utf8ToString runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    return 0;
}

namespace {

void ReadOne(const CVBundle& b) {
    CQVSDescription d;
    const int r = d.Parse(b);
    if (r != 0 && r != 1) __builtin_trap();
    // A refused description must say why and hold nothing else: an error other than 0, no ID and
    // no neighbours.
    if (r == 0 && (d.error == 0 || !d.ID.IsEmpty() || d.Topo.GetSize() != 0)) __builtin_trap();
    CQVSDDataVectorEntity entity;
    const int built = entity.Build(d);
    if (built == 0) {
        if (entity.elements.GetSize() != 1) __builtin_trap();
        const CQVSDDataVectorElement& e = *entity.elements[0];
        // Build may leave neighbours out, so the count lies between 1 and the number of
        // neighbours, and it has to agree with the vectors held.
        if (e.count < 1 || e.count > d.Topo.GetSize() || e.vectors.GetSize() != e.count) __builtin_trap();
        for (int i = 0; i < e.vectors.GetSize(); ++i)
            if (e.vectors[i]->polyline.GetPointCount() != 2 || e.vectors[i]->text[kLableTextUnits - 1] != 0)
                __builtin_trap();
    } else if (built != -1 || entity.elements.GetSize() != 0) {
        __builtin_trap();
    }
    CQVDBID whole;
    if (CQVSDQuery::BuildPanoramaID(&d, &whole) && whole.name[CQVDBID::kNameBytes - 1] != 0) __builtin_trap();
    CQVSDQuery front;
    front.SetCurrentID(d.ID);
    CQVDBIDArray ids;
    // The remainder keeps the sign of the coordinate, so the left edge stays within -399 to 399
    // and the top within -199 to 199. An X of 12345 gives 345 to 435, and a Y of -1 gives -1 down
    // to -46.
    const _tamor_vi::CVRect window(d.X % 400, d.Y % 200, d.X % 400 + 90, d.Y % 200 - 45);
    front.GetTileIDs(d.Z, &window, ids, 0, QVSDHeading(d.NorthDir));
    if (ids.GetSize() > 500) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CVString text;
    if (!_tamor_vi::CVCMMap::Utf8ToString(text, data, static_cast<int>(size))) return 0;
    CVBundle root;
    if (!root.InitWithString(text)) return 0;
    ReadOne(root);
    // Both shapes are tried on the same input: the root has been read as a description already,
    // and now each element of "content" is read too.
    if (const auto* content = root.GetBundleArray(CVString("content")))
        for (int i = 0; i < content->GetSize(); ++i) ReadOne((*content)[i]);
    return 0;
}
