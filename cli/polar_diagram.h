// The polar intensity diagram of a photometric file, drawn with cairo as SVG or PNG.
#pragma once

#include <string>

#include "renderer/error.h"
#include "renderer/photometry/photometric_data.h"
#include "renderer/photometry/profile_table.h"

namespace cli {

enum class DiagramFormat { Svg, Png };

// Draws the C0-C180 and C90-C270 planes (types A and B: the horizontal and vertical planes
// through the beam) with rings in candela, and writes it to `output` beside its target and
// renamed into place, so that a failure leaves no half-written diagram.
renderer::Expected<void> write_polar_diagram(const renderer::PhotometricData& data, const renderer::ProfileTable& table,
                                             const std::string& output, DiagramFormat format);

}  // namespace cli
