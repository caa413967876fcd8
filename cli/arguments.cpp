#include "arguments.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sstream>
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

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "a, b or c"
std::string in_words(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : separator) + words[i];
  return text;
}

// Optimal string alignment distance: edits of one letter, and swaps of two
// neighbours, the usual slips of typing.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string without_dashes(const std::string& word) {
  return word.substr(std::min(word.find_first_not_of('-'), word.size()));
}

// Every name an option answers to: "-o", "--output"; a positional's own.
std::vector<std::string> names_of(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& s : option.get_snames()) names.push_back("-" + s);
  for (const std::string& l : option.get_lnames()) names.push_back("--" + l);
  return names;
}

// CLI11 starts an option's messages with its name and ": "; the longest
// name that matches wins ("--log" is not "--log-level").
CLI::Option* option_leading(CLI::App& command, const std::string& text, std::string* rest) {
  CLI::Option* found = nullptr;
  std::size_t length = 0;
  for (CLI::Option* option : command.get_options()) {
    const std::string name = option->get_name();
    if (!name.empty() && name.size() > length && text.compare(0, name.size() + 2, name + ": ") == 0) {
      found = option;
      length = name.size();
    }
  }
  if (found && rest) *rest = text.substr(length + 2);
  return found;
}

// What an option's value must be, in words: its check's name, else its
// type's; "" for text.
std::string expectation(CLI::Option& option) {
  // CLI11 tells how many checks there are only by refusing an index past them.
  try {
    for (int i = 0;; ++i)
      if (const std::string& name = option.get_validator(i)->get_name(); !name.empty()) return name;
  } catch (const CLI::OptionNotFound&) {
  }
  std::string type = option.get_type_name();
  type = type.substr(0, type.find(':'));
  if (type == "INT") return "an integer";
  if (type == "UINT") return "an integer from 0";
  if (type == "FLOAT") return "a number";
  if (type == "BOOLEAN") return "true or false";
  return "";
}

bool looks_like_option(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  // "-3" is a value, not an option.
  return !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    std::ostringstream out;
    if (option->get_type_size() != 0) {
      // "INT:1..4096": what the check says is what the user needs to read.
      std::string type = option->get_type_name();
      if (const std::size_t colon = type.find(':'); colon != std::string::npos) type = type.substr(colon + 1);
      for (char& c : type)
        if (c == ':') c = ' ';
      if (!type.empty()) out << " " << type;
      if (option->get_expected_max() == CLI::detail::expected_max_vector_size) out << " ...";
      if (!option->get_default_str().empty()) out << " (default " << option->get_default_str() << ")";
      if (option->get_required() && !option->get_positional()) out << " (required)";
    }
    if (!option->get_needs().empty()) {
      std::vector<std::string> needs;
      for (const CLI::Option* need : option->get_needs()) needs.push_back(need->get_name());
      out << " (with " << in_words(needs) << ")";
    }
    return out.str();
  }
};

}  // namespace

const CLI::Validator& finite_number() {
  static const CLI::Validator validator([](std::string& text) { return check_number(text, false); }, "NUMBER",
                                        "a finite number");
  return validator;
}

const CLI::Validator& positive_number() {
  static const CLI::Validator validator([](std::string& text) { return check_number(text, true); }, "NUMBER>0",
                                        "a number above 0");
  return validator;
}

CLI::Validator integer_in(int lowest, int highest) {
  const std::string range = "an integer from " + std::to_string(lowest) + " to " + std::to_string(highest);
  return CLI::Validator(
      [lowest, highest, range](std::string& text) -> std::string {
        long long value = 0;
        if (!CLI::detail::lexical_cast(text, value) || value < lowest || value > highest)
          return "expected " + range + ", found " + text;
        return "";
      },
      std::to_string(lowest) + ".." + std::to_string(highest), range);
}

CLI::Validator number_in(double lowest, double highest) {
  char low[32], high[32];
  std::snprintf(low, sizeof low, "%g", lowest);
  std::snprintf(high, sizeof high, "%g", highest);
  const std::string range = std::string("a number from ") + low + " to " + high;
  return CLI::Validator(
      [lowest, highest, range](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < lowest || value > highest)
          return "expected " + range + ", found " + text;
        return "";
      },
      std::string(low) + ".." + high, range);
}

CLI::Validator one_of(const std::vector<std::string>& words) {
  return CLI::Validator(
      [words](std::string& text) -> std::string {
        for (const std::string& word : words)
          if (lower(text) == lower(word)) {
            text = word;
            return "";
          }
        return "expected " + in_words(words) + ", found " + text;
      },
      joined(words, "|"), in_words(words));
}

CLI::Validator one_of(const std::vector<std::pair<std::string, int>>& words) {
  std::vector<std::string> shown;
  for (const auto& [word, value] : words) shown.push_back(word);
  return CLI::Validator(
      [words, shown](std::string& text) -> std::string {
        for (const auto& [word, value] : words)
          if (lower(text) == lower(word)) {
            text = std::to_string(value);
            return "";
          }
        return "expected " + in_words(shown) + ", found " + text;
      },
      joined(shown, "|"), in_words(shown));
}

const CLI::Validator& existing_file() {
  static const CLI::Validator validator(
      [](std::string& text) -> std::string {
        std::error_code error;
        const fs::file_status status = fs::status(text, error);
        if (!fs::exists(status)) return text + ": cannot read: no such file";
        if (fs::is_directory(status)) return text + ": cannot read: is a folder";
        return "";
      },
      "FILE", "an existing file");
  return validator;
}

std::shared_ptr<CLI::Formatter> help_formatter() { return std::make_shared<HelpFormatter>(); }

std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string typed = lower(without_dashes(word));
  std::string best;
  std::size_t best_distance = 3;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = edit_distance(typed, lower(without_dashes(candidate)));
    // Two slips at most, and fewer than half the word: "-q" is no near miss of "-o".
    if (distance < best_distance && 2 * distance < typed.size()) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string usage_message(CLI::App& app, const CLI::ParseError& error) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  CLI::App& command = parsed.empty() ? app : *parsed.back();
  const std::string name = parsed.empty() ? "" : command.get_name();
  const std::string prefix = "lightprofile: " + (name.empty() ? "" : name + ": ");
  const std::string help = " (see lightprofile " + (name.empty() ? "" : name + " ") + "--help)";
  const std::string what = error.what();

  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    std::vector<std::string> left = command.remaining();
    if (&command != &app)
      for (const std::string& word : app.remaining()) left.push_back(word);
    // An unknown option first: the values after it are only stray because of it.
    for (const std::string& word : left)
      if (looks_like_option(word)) {
        const std::string option = word.substr(0, word.find('='));
        std::vector<std::string> known;
        for (const CLI::Option* o : command.get_options())
          for (const std::string& n : names_of(*o)) known.push_back(n);
        const std::string near = nearest(option, known);
        return prefix + "unknown option " + option + (near.empty() ? help : " (did you mean " + near + "?)");
      }
    if (!left.empty())
      return prefix + (left.size() == 1 ? "unexpected argument " : "unexpected arguments ") + joined(left, " ") + help;
  }

  if (dynamic_cast<const CLI::ValidationError*>(&error)) {
    std::string rest;
    if (const CLI::Option* option = option_leading(command, what, &rest)) {
      // A file's check names the file, as the readers do: "scene.json: cannot read: no such file".
      for (const std::string& value : option->results())
        if (option->get_positional() && !value.empty() && rest.rfind(value + ": ", 0) == 0)
          return "lightprofile: " + rest;
      return prefix + option->get_name() + ": " + rest;
    }
  }

  if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    // "Could not convert: --threads = x"; a flag's own words differ, its name ends them.
    for (CLI::Option* option : command.get_options()) {
      const std::string option_name = option->get_name();
      const std::string last = " " + option_name;
      const bool ends_with =
          what.size() >= last.size() && what.compare(what.size() - last.size(), last.size(), last) == 0;
      if (option_name.empty() || (what.find(last + " ") == std::string::npos && !ends_with)) continue;
      const std::string found = joined(option->results(), " ");
      if (option->get_expected_max() == 0) return prefix + option_name + " takes no value, found " + found;
      const std::string expected = expectation(*option);
      return prefix + option_name + ": expected " + (expected.empty() ? "a value" : expected) + ", found " + found;
    }
  }

  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    if (CLI::Option* option = option_leading(command, what, nullptr)) {
      if (option->results().empty()) {
        const std::string expected = expectation(*option);
        return prefix + option->get_name() + " needs a value" + (expected.empty() ? "" : ": " + expected);
      }
      return prefix + option->get_name() + " is given more than once";
    }
  }

  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    for (const CLI::Option* option : command.get_options())
      if (option->get_required() && option->count() == 0) {
        if (option->get_lnames().empty() && option->get_snames().empty())
          return prefix + "the " + option->get_name() + " argument is missing" + help;
        return prefix + option->get_name() + " is required" + help;
      }
  }

  if (dynamic_cast<const CLI::RequiresError*>(&error)) {
    for (const CLI::Option* option : command.get_options())
      if (option->count() > 0)
        for (const CLI::Option* need : option->get_needs())
          if (need->count() == 0) return prefix + option->get_name() + " needs " + need->get_name();
  }

  // Anything else in CLI11's words, with the command's prefix.
  std::string text = what;
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return prefix + text + help;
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

void add_method_options(CLI::App& command, renderer::Method& method, double& accuracy, const std::string& method_help) {
  const std::vector<std::pair<std::string, int>> methods = {{"cache", static_cast<int>(renderer::Method::cache)},
                                                            {"path", static_cast<int>(renderer::Method::path)}};
  command.add_option("--method", method, method_help)->transform(one_of(methods))->default_str("cache");
  command
      .add_option("--accuracy", accuracy,
                  "--method cache: Ward's a, the relative error allowed in interpolating the reflected light; "
                  "smaller: more cache points, slower")
      ->check(number_in(renderer::kFinestAccuracy, renderer::kCoarsestAccuracy))
      ->capture_default_str();
}

void GivenOptions::record(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options())
    if (option->count() > 0) names_.push_back(option->get_name());
}

bool GivenOptions::has(const std::string& option) const {
  return std::find(names_.begin(), names_.end(), option) != names_.end();
}

std::optional<std::string> method_problem(const GivenOptions& given, int bounces, renderer::Method method) {
  if (bounces == 0)
    for (const char* option : {"--method", "--accuracy"})
      if (given.has(option))
        return std::string(option) + " has no effect without --bounces: direct light alone is exact";
  if (method == renderer::Method::path && given.has("--accuracy")) return "--accuracy has no effect with --method path";
  return std::nullopt;
}

}  // namespace cli
