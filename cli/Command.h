#pragma once
// Subcommands of the tamor-navi command. Each cli/*.cpp registers its own
// with a static TamorCommand object.
#include <functional>
#include <string>
#include <vector>

namespace tamor_cli {

using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct CommandInfo {
    std::string name;
    std::string usage;
    std::string summary;
    CommandFn run;
};

// Registers a subcommand at static initialisation time.
struct TamorCommand {
    TamorCommand(std::string name, std::string usage, std::string summary, CommandFn run);
};

const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(const std::string& name);

// Features compiled into this build, listed by `demo` and `--version`.
std::vector<std::string> BuildFeatures();

}  // namespace tamor_cli
