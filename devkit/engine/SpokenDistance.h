#pragma once
// Reading a spoken prompt as a listener would: the distance it states, for
// measuring prompts against the true track. No GoogleTest: benchmarks link
// it.
#include <string>

namespace tamor_devkit {

// Metres a prompt (UTF-8) states before "后" ("二百三十米后", "一点五公里后");
// -1 without a distance.
double StatedMetres(const std::string& text);

}  // namespace tamor_devkit
