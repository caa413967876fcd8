// Light profile elements: the sampled table that a light profile record
// asks for, made from its file.
#pragma once

#include <memory>
#include <string>

#include "renderer/contract/database.h"
#include "renderer/error.h"

namespace renderer {

// Makes the sampler of a light profile from its record, reading its file;
// the error names the file (and line) when it cannot be read.
Expected<std::shared_ptr<const ProfileSampler>> make_profile_sampler(const miLight_profile& record,
                                                                     const std::string& file);

}  // namespace renderer
