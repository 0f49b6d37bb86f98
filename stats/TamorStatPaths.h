#pragma once
// Where the statistics library keeps its files (user defaults, keychain
// stand-in, crash file): a setting, so that tests and commands use their own
// folder. Default: the application's Library folder.
#include <string>

// The folder with a final "/"; created when missing (empty when it cannot be).
std::string TamorStatDataDirectory();
// Sets the folder ("" returns to the default). Files already open elsewhere
// (the user defaults) are reloaded by their owners on next use.
void TamorStatSetDataDirectory(const std::string& dir);
// Writes bytes to path through a temporary file in the same folder, made
// with the given mode, synced and renamed over path. False when any step
// fails, with the thread's last failure naming the path and the reason; the
// old file then stays.
bool TamorStatWriteFileAtomically(const std::string& path, const std::string& bytes, int mode);
// The whole regular file; false when it cannot be read (a FIFO or a device
// is refused, never waited on).
bool TamorStatReadFile(const std::string& path, std::string* bytes);
