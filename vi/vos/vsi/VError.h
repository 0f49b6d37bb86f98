#pragma once
// The base library's error sink. Base-library code reports its failures
// here with a message and a module tag ("vi/vos/vsi/VMsg", ...); the sink
// keeps nothing and prints nothing: failures are visible to callers only in
// return codes. Reporting never fails and never blocks.
namespace _tamor_vi {

class CVString;

void VReportError(const CVString& message, const char* module);

}  // namespace _tamor_vi
