// tamor-navi: the command-line front of the navigation system.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace tamor_cli {

static std::vector<CommandInfo>& Registry() {
    static std::vector<CommandInfo> r;
    return r;
}

TamorCommand::TamorCommand(std::string name, std::string usage, std::string summary, CommandFn run) {
    Registry().push_back({std::move(name), std::move(usage), std::move(summary), std::move(run)});
}

const std::vector<CommandInfo>& Commands() { return Registry(); }

const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& c : Registry())
        if (c.name == name) return &c;
    return nullptr;
}

static void PrintHelp() {
    std::printf("usage: tamor-navi [--version] <command> [args...]\n\ncommands:\n");
    std::printf("  %-12s %s\n", "help", "show this text");
    for (const auto& c : Commands()) std::printf("  %-12s %s\n", c.name.c_str(), c.summary.c_str());
    std::printf("\n");
    for (const auto& c : Commands()) std::printf("  tamor-navi %s\n", c.usage.c_str());
}

}  // namespace tamor_cli

int main(int argc, char** argv) {
    using namespace tamor_cli;
    if (argc < 2) {
        PrintHelp();
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--version" || cmd == "version") {
        std::printf("tamor-navi %s\n", TAMOR_VERSION);
        return 0;
    }
    if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        PrintHelp();
        return 0;
    }
    const CommandInfo* c = FindCommand(cmd);
    if (!c) {
        std::fprintf(stderr, "tamor-navi: unknown command '%s' (try 'tamor-navi help')\n", cmd.c_str());
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return c->run(args);
}
