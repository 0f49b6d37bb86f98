#pragma once
// The voice screens' look (their pictures are qnavi::pageImage's).
#include "platform/ui/View.h"

// The voice pages' background: the tiled "common_bg" over its grey.
void asrPageBackground(tamor_platform::View& view);
