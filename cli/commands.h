// Subcommands of the lightprofile program. Each cli/*_commands.cpp file
// registers its own subcommands at start-up, so adding a group of commands
// never touches main.cpp.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace cli {

// Exit status of every subcommand: 0 success, 1 the work failed (a setup
// run returned false, rendering failed), 2 bad usage or unreadable input.
enum ExitStatus { kOk = 0, kFailed = 1, kBadInput = 2 };

using CommandAdder = std::function<void(CLI::App& app, int& exit_status)>;

// Called from a static initializer in each command file.
bool register_commands(CommandAdder adder);

}  // namespace cli
