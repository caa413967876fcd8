#include "arguments.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

namespace cli {
namespace {

namespace fs = std::filesystem;

// Parses like the option itself does; empty: the value is fine.
std::string check_number(const std::string& text, bool positive) {
  double value = 0;
  if (!CLI::detail::lexical_cast(text, value)) return "expected a number, found " + text;
  if (!std::isfinite(value)) return "expected a finite number, found " + text;
  if (positive && !(value > 0)) return "must be above 0, found " + text;
  return "";
}

}  // namespace

const CLI::Validator& finite_number() {
  static const CLI::Validator validator([](std::string& text) { return check_number(text, false); }, "NUMBER");
  return validator;
}

const CLI::Validator& positive_number() {
  static const CLI::Validator validator([](std::string& text) { return check_number(text, true); }, "POSITIVE");
  return validator;
}

std::optional<std::string> output_problem(const fs::path& path) {
  const std::string shown = path.string();
  std::error_code error;
  if (fs::is_directory(path, error)) return shown + ": is a folder";
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::exists(folder, error)) return shown + ": the folder " + folder.string() + " does not exist";
  if (!fs::is_directory(folder, error)) return shown + ": " + folder.string() + " is not a folder";
  // The file is written beside its target and renamed onto it: the folder must take new files.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return shown + ": cannot write in the folder " + folder.string() + ": " + std::generic_category().message(errno);
  return std::nullopt;
}

}  // namespace cli
