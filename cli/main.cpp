// lightprofile: looks at photometric files and renders what the shader
// library makes of them in a scene.
#include "commands.h"

#include <cstdio>

namespace cli {
namespace {
std::vector<CommandAdder>& adders() {
  static std::vector<CommandAdder> list;
  return list;
}
}  // namespace

bool register_commands(CommandAdder adder) {
  adders().push_back(std::move(adder));
  return true;
}
}  // namespace cli

int main(int argc, char** argv) {
  CLI::App app{"lightprofile: photometric light profiles and the jupo_lightprofile shader library"};
  app.require_subcommand(1);
  int status = cli::kOk;
  for (auto& add : cli::adders()) add(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    // CLI11 reports --help as success; every real usage error is status 2.
    return code == 0 ? 0 : cli::kBadInput;
  }
  return status;
}
