#include "vi/vos/vsi/VError.h"

namespace _tamor_vi {

void VReportError(const CVString&, const char*) {}

}  // namespace _tamor_vi
