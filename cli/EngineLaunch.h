#pragma once
// The application's engine start as the launch handler and the home screen
// run it, for the commands that need the whole engine: the folders become
// the platform's settings, the resource pack is checked and, when needed,
// installed from the application package, then CAppMan::Init runs on a
// background queue while the main queue turns.
#include <string>
#include <vector>

namespace tamor_cli {

struct EngineLaunchOptions {
    std::string docs;     // the Documents folder
    std::string package;  // the application package
    std::string library;  // the Library folder; empty: the platform's
};

struct ResPackReport {
    int before = 0;                   // the stored resource-pack version before
    int after = 0;                    // and after the check
    std::vector<std::string> copied;  // the files the install copied
    std::vector<std::string> notInstalled;  // "PATH: why" of what it could not put in place
};

// The launch handler's part: the folders, the message bus, the shell's
// entries, the resource pack. `command` names the caller in messages on
// standard error; a pack not installed whole is said there.
ResPackReport PrepareEngine(const EngineLaunchOptions& options, const char* command);

// The home screen's part: false when the engine did not start in time.
// Engine messages then arrive as notifications on the main queue. why (may
// be null) gets the last failure the start recorded, empty when none.
bool StartEngine(const char* command, std::string* why = nullptr);

// Releases what LaunchEngine started so that its threads end before the
// process does (the application itself never does).
void ShutdownEngine();

// Points the data manager at a data service: URL/update answers the update
// requests, URL/navi-vok/ serves the files. false (and why) for a URL that
// is not plain http or too long for the engine's record.
bool SetDataService(std::string url, std::string* why);

}  // namespace tamor_cli
