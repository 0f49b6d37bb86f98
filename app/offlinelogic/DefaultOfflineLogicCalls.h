#pragma once
// The offline-data module's calls going to the logic layer: the
// application manager's data manager and map handles, the data manager's
// NL_ functions. The application puts this table in place when its process
// starts (setOfflineLogicCalls); tests of the offline-data screens keep to
// their fakes and do not link the logic layer.
#include "app/offline/OfflineLogicCalls.h"

const OfflineLogicCalls& defaultOfflineLogicCalls();
