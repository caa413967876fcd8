// lightprofile: looks at photometric files and renders what the shader
// library makes of them in a scene.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "interrupt.h"
#include "library_location.h"

namespace cli {
namespace {
std::vector<CommandAdder>& adders() {
  static std::vector<CommandAdder> list;
  return list;
}

std::vector<const CLI::App*> commands_of(const CLI::App& app) {
  return app.get_subcommands(std::function<bool(const CLI::App*)>([](const CLI::App*) { return true; }));
}

bool is_command(const CLI::App& app, const std::string& word) {
  for (const CLI::App* command : commands_of(app))
    if (command->check_name(word)) return true;
  return false;
}

std::string command_names(const CLI::App& app) {
  std::string names;
  const auto commands = commands_of(app);
  for (std::size_t i = 0; i < commands.size(); ++i)
    names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
  return names;
}
}  // namespace

bool register_commands(CommandAdder adder) {
  adders().push_back(std::move(adder));
  return true;
}
}  // namespace cli

int main(int argc, char** argv) {
  cli::end_on_interrupt();
  CLI::App app{"lightprofile: photometric light profiles and the jupo_lightprofile shader library"};
  app.require_subcommand(0, 1);
  bool version = false;
  app.add_flag("--version", version, "Print the program's version and the shader library's file and version");
  int status = cli::kOk;
  for (auto& add : cli::adders()) add(app, status);

  // A word that names no command is a mistyped command, not a stray argument.
  if (argc > 1 && argv[1][0] != '-' && !cli::is_command(app, argv[1])) {
    std::fprintf(stderr, "lightprofile: unknown command \"%s\"; the commands are %s (see --help)\n", argv[1],
                 cli::command_names(app).c_str());
    return cli::kBadInput;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    // CLI11 reports --help as success; every real usage error is status 2.
    return code == 0 ? 0 : cli::kBadInput;
  }
  if (version) return cli::print_version() ? cli::kOk : cli::kFailed;
  if (app.get_subcommands().empty()) {
    std::fprintf(stderr, "lightprofile: a command is needed: %s (see --help)\n", cli::command_names(app).c_str());
    return cli::kBadInput;
  }
  return status;
}
