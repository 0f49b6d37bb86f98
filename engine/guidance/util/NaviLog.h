#pragma once
// The engine's tick count and log.
#include <cstdint>

// Milliseconds of a monotonic clock, 1,000 at the first call in the process,
// wrapping at 2^32. Callable from any thread.
uint32_t NGetTickCount();

// The engine log: prints "<<<Navi>>>--->" and the formatted message (at most
// 511 characters, a line feed added when missing) to the log stream
// (VLogStream: standard output unless a program chose another). Levels
// below 5, a null format and a format of 512 characters or more print nothing.
// Its lines are the engine's own tracing: they count as the base log's debug
// level, so they show only when the log level lets debug lines through.
void NLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
