/*
 * Keeps one process-wide atomic flag; taking it reads and clears in one step, so two takers cannot
 * share one raise.
 */
#include "framework/mapdata/its/QVIDTrafficSwitch.h"

#include <atomic>

namespace _tamor_framework {

namespace {
std::atomic<int> g_switchedOn{0};
}  // namespace

void QVIDRaiseTrafficSwitchedOn() { g_switchedOn.store(1); }
int QVIDTakeTrafficSwitchedOn() { return g_switchedOn.exchange(0); }
int QVIDIsTrafficSwitchedOn() { return g_switchedOn.load(); }

}  // namespace _tamor_framework
