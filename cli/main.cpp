// tamor-navi: the command-line front of the navigation system.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/offlinelogic/DefaultOfflineLogicCalls.h"
#include "cli/Command.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_cli {

// Keeps the table of commands and dispatches the command line to one of them. Static TamorCommand
// objects fill the table before main starts; main then sets up logging and the offline calls,
// looks the first word up as a command, then as a group, and Run parses the remaining words and
// calls the command. The table is a function-local static, so it exists by the time the first
// registration needs it, whichever source file is initialised first.
static std::vector<CommandInfo>& Registry() {
    static std::vector<CommandInfo> r;
    return r;
}

TamorCommand::TamorCommand(std::string name, SpecFn spec, RunFn run) {
    // Only the functions are stored; a spec is built each time it is asked for. Commands from
    // different source files land in no guaranteed order, and the help lists them in table order.
    Registry().push_back({std::move(name), spec, run});
}

const std::vector<CommandInfo>& Commands() { return Registry(); }

// The pointer leads into the vector, so a later registration could leave it dangling. Names match
// whole, including the space in a two-word name.
const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& c : Registry())
        if (c.name == name) return &c;
    return nullptr;
}

namespace {

// The commands whose name starts with "group ".
std::vector<const CommandInfo*> GroupMembers(const std::string& group) {
    std::vector<const CommandInfo*> out;
    // The space is part of the comparison: for "appdata" the first 8 characters must be "appdata
    // ", so "appdata gen" is a member, while a command named just "appdata" is not.
    for (const auto& c : Commands())
        if (c.name.compare(0, group.size() + 1, group + " ") == 0) out.push_back(&c);
    return out;
}

void PrintOverview(std::FILE* out) {
    std::fprintf(out, "usage: tamor-navi [--version] COMMAND [OPTION...]\n\ncommands:\n");
    std::fprintf(out, "  %-18s %s\n", "help [COMMAND]", "show this text, or the options of a command");
    for (const auto& c : Commands()) std::fprintf(out, "  %-18s %s\n", c.name.c_str(), c.spec().summary().c_str());
    std::fprintf(out, "\n");
    for (const auto& c : Commands()) std::fprintf(out, "  %s\n", c.spec().UsageLine().c_str());
    std::fprintf(out, "\nEvery command takes -h or --help.\n");
}

void PrintGroup(std::FILE* out, const std::string& group) {
    std::fprintf(out, "usage: tamor-navi %s SUBCOMMAND [OPTION...]\n\nsubcommands:\n", group.c_str());
    for (const CommandInfo* c : GroupMembers(group))
        std::fprintf(out, "  %-20s %s\n", c->name.c_str(), c->spec().summary().c_str());
    std::fprintf(out, "\nEach takes -h or --help.\n");
}

int Help(const std::vector<std::string>& words) {
    if (words.empty()) {
        PrintOverview(stdout);
        return 0;
    }
    std::string name = words[0];
    // Rebuilds the registered name: "help appdata gen" looks up "appdata gen".
    for (std::size_t i = 1; i < words.size(); ++i) name += " " + words[i];
    if (const CommandInfo* c = FindCommand(name)) {
        std::fputs(c->spec().Help().c_str(), stdout);
        return 0;
    }
    // A group is tried only after an exact command, and only for a single word.
    if (words.size() == 1 && !GroupMembers(name).empty()) {
        PrintGroup(stdout, name);
        return 0;
    }
    std::fprintf(stderr, "tamor-navi help: no command '%s' (try 'tamor-navi help')\n", name.c_str());
    return 2;
}

// TAMOR_LOG_LEVEL: verbose, debug, info (the default), warning or error.
bool SetLogLevelFromEnvironment() {
    const char* value = std::getenv("TAMOR_LOG_LEVEL");
    // Unset and empty both leave the level as it is and count as success.
    if (!value || !*value) return true;
    const char* const names[] = {"verbose", "debug", "info", "warning", "error"};
    // The index is the level passed on, so the order of the names matters: "warning" gives 3.
    for (unsigned level = 0; level < 5; ++level)
        if (std::strcmp(value, names[level]) == 0) {
            _tamor_vi::VSetLogLevel(level);
            return true;
        }
    std::fprintf(stderr, "tamor-navi: TAMOR_LOG_LEVEL is verbose, debug, info, warning or error, not \"%s\"\n", value);
    return false;
}

int Run(const CommandInfo& c, const std::vector<std::string>& args) {
    const OptionSpec spec = c.spec();
    Args parsed;
    const int r = ParseArgs(spec, args, &parsed);
    // Zero or more is an exit code already settled by the parsing, so the command does not run; a
    // negative result means go on.
    if (r >= 0) return FinishOutput(r, c.name.c_str());
    return FinishOutput(c.run(parsed), c.name.c_str());
}

}  // namespace

}  // namespace tamor_cli

int main(int argc, char** argv) {
    using namespace tamor_cli;
    // Standard output carries results only.
    _tamor_vi::VSetLogStream(stderr);
    // The engine's own tracing (debug lines) shows only when asked for.
    if (!SetLogLevelFromEnvironment()) return 2;
    // The offline-data model of the commands works on the engine as the
    // application's does.
    setOfflineLogicCalls(&defaultOfflineLogicCalls());
    // Without a command the overview is an error message, hence stderr and 2; "help" prints the
    // same text to stdout with 0. Past this check argv + 2 is a valid start, giving an empty list
    // when argc is 2.
    if (argc < 2) {
        PrintOverview(stderr);
        return 2;
    }
    const std::string cmd = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (cmd == "--version" || cmd == "version") {
        std::printf("tamor-navi %s\n", TAMOR_VERSION);
        return FinishOutput(0, "version");
    }
    if (cmd == "help" || cmd == "--help" || cmd == "-h") return FinishOutput(Help(rest), "help");
    if (const CommandInfo* c = FindCommand(cmd)) return Run(*c, rest);
    if (!GroupMembers(cmd).empty()) {
        if (!rest.empty()) {
            // For "appdata gen --size tiny" this finds "appdata gen" and passes on only "--size"
            // and "tiny".
            if (const CommandInfo* c = FindCommand(cmd + " " + rest[0]))
                return Run(*c, std::vector<std::string>(rest.begin() + 1, rest.end()));
        }
        if (!rest.empty() && (rest[0] == "-h" || rest[0] == "--help")) {
            PrintGroup(stdout, cmd);
            return FinishOutput(0, cmd.c_str());
        }
        if (!rest.empty())
            std::fprintf(stderr, "tamor-navi %s: unknown subcommand '%s'\n", cmd.c_str(), rest[0].c_str());
        // Reached by a bare group name as well as by an unknown subcommand; both count as usage
        // errors.
        PrintGroup(stderr, cmd);
        return 2;
    }
    std::fprintf(stderr, "tamor-navi: unknown command '%s' (try 'tamor-navi help')\n", cmd.c_str());
    return 2;
}
