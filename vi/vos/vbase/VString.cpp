#include "vi/vos/vbase/VString.h"
