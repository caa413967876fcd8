// Checks of command-line values that every command shares, made before any
// work so that a mistyped option costs no render.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace cli {

// A number that is finite: the parser takes "nan" and "inf" as numbers.
const CLI::Validator& finite_number();
// A finite number above 0.
const CLI::Validator& positive_number();

// What is wrong with writing a file at `path`, or nothing: it must not be a
// folder, and its folder must exist and take new files.
std::optional<std::string> output_problem(const std::filesystem::path& path);

}  // namespace cli
