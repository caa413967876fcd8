// Checks of command-line values that every command shares, made before any
// work so that a mistyped option costs no render, and the one place where a
// mistake on the command line is put in the command's words.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "renderer/tracing/irradiance_cache.h"

namespace cli {

// Each check's description is what --help shows as the option's value
// ("1..4096"), its name what the option expects, in words ("an integer
// from 1 to 4096"); its message on a bad value says both what it expected
// and what it found.

// A number that is finite: the parser takes "nan" and "inf" as numbers.
const CLI::Validator& finite_number();
// A finite number above 0.
const CLI::Validator& positive_number();
// An integer from `lowest` to `highest`, both included.
CLI::Validator integer_in(int lowest, int highest);
// A finite number from `lowest` to `highest`, both included.
CLI::Validator number_in(double lowest, double highest);
// One of `words`, in any case; given to transform(), it leaves the word as
// listed.
CLI::Validator one_of(const std::vector<std::string>& words);
// One of the words, in any case, stored as its number (an enum's value);
// for transform().
CLI::Validator one_of(const std::vector<std::pair<std::string, int>>& words);

// --method cache|path and --accuracy, as render and illuminance take them; `method_help` says
// what --method chooses between for the command.
void add_method_options(CLI::App& command, renderer::Method& method, double& accuracy, const std::string& method_help);

// The options given on a command line, by name ("--samples"), as against those left at their
// defaults.
class GivenOptions {
 public:
  // After parsing: every option of `command` that the command line gave.
  void record(const CLI::App& command);
  bool has(const std::string& option) const;

 private:
  std::vector<std::string> names_;
};

// What --method and --accuracy make pointless with `bounces`: a message, or nothing.
std::optional<std::string> method_problem(const GivenOptions& given, int bounces, renderer::Method method);
// A file that exists and is not a folder; its message names the file, in
// the readers' words ("scene.json: cannot read: no such file").
const CLI::Validator& existing_file();

// The --help layout: an option's value shown as its check describes it,
// "--pass luminance|illuminance|albedo (default luminance)".
std::shared_ptr<CLI::Formatter> help_formatter();

// A parse error of `app` (the program) as the line the command prints,
// "lightprofile: render: unknown option --sample (did you mean --samples?)":
// the command, the option, what was expected and what was found.
std::string usage_message(CLI::App& app, const CLI::ParseError& error);

// The word of `candidates` closest to `word` when it is a near miss (a
// letter or two wrong, missing, extra or swapped), or "".
std::string nearest(const std::string& word, const std::vector<std::string>& candidates);

// What is wrong with writing a file at `path`, or nothing: it must not be a
// folder, and its folder must exist and take new files.
std::optional<std::string> output_problem(const std::filesystem::path& path);

}  // namespace cli
