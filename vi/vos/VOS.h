#pragma once
// Start-up of the base library, once per process before any engine
// component runs: the code-page tables are loaded and the message bus is
// created. There is no shutdown; both live until the process ends.
namespace _tamor_vi {

// 1 when the base library is ready, 0 when its first start-up failed. Later
// calls return 1 without starting anything again.
int VOSInit();

}  // namespace _tamor_vi
