#include "vi/vos/vbase/VCMMap.h"
