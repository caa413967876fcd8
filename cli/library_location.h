// Where the lightprofile program finds the shader library, in a build tree
// and once installed, and what it says about it for --version.
#pragma once

#include <filesystem>
#include <string>

#include "renderer/contract/shader_library.h"

namespace cli {

// The shader library beside the program (a build tree), or else in the
// shader folder of the installed layout next to its bin/ folder
// (PREFIX/bin/lightprofile finds PREFIX/lib/jupo_lightprofile/jupo_lightprofile.so).
// The first of the two that exists; the first when neither does.
std::filesystem::path default_library();

// Why a loaded library cannot serve a scene: it lacks entries the renderer
// calls (named, with the file). Empty when it has them all.
std::string missing_entries(const renderer::ShaderLibrary& library);

// "lightprofile 1.2.3" and a line about the shader library: its file and
// the version its scene setup shader declares ("...so: version 1"), or why
// it cannot say. False when the library cannot be loaded.
bool print_version();

}  // namespace cli
