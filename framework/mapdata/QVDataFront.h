#pragma once
// What the data kinds' fronts share: their id lists and the argument check
// of every front's Init.
#include <initializer_list>

#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVDBBuffer;
class CQVDCCatalog;

typedef _tamor_vi::CVArray<CQVDBID, const CQVDBID&> CQVDBIDArray;

// 1 when the configuration, vector-map and temporary roots are given, the
// catalogue and the buffer exist and no size is negative. The past-data and
// navigation-data roots may be empty: a front does without them.
int QVFrontArgsValid(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
                     const CQVDCCatalog* catalogue, const CQVDBBuffer* buffer, std::initializer_list<int> sizes);

}  // namespace _tamor_framework
