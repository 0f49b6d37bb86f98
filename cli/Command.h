#pragma once
// Subcommands of the tamor-navi command. Each cli/*.cpp registers its own
// with a static TamorCommand object: a function that declares its options
// (cli/Options.h) and one that runs it on the parsed arguments. A name of
// two words ("routedata gen") is a subcommand of the first word.
#include <string>
#include <vector>

#include "cli/Options.h"

namespace tamor_cli {

using SpecFn = OptionSpec (*)();
using RunFn = int (*)(const Args& args);

struct CommandInfo {
    std::string name;
    SpecFn spec;
    RunFn run;
};

// Registers a subcommand at static initialisation time.
struct TamorCommand {
    TamorCommand(std::string name, SpecFn spec, RunFn run);
};

const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(const std::string& name);

// Features compiled into this build, listed by `demo` and `--version`.
std::vector<std::string> BuildFeatures();

}  // namespace tamor_cli
