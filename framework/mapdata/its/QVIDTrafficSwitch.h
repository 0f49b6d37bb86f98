#pragma once
// The one-shot flag the map control raises whenever the traffic map is
// switched on: the next tile request of the traffic kind reads it, adds its
// statistics parameter and clears it. It lives here, below the map control,
// so that both can reach it.
namespace _tamor_framework {

void QVIDRaiseTrafficSwitchedOn();
// The flag, cleared.
int QVIDTakeTrafficSwitchedOn();
int QVIDIsTrafficSwitchedOn();

}  // namespace _tamor_framework
