// Reading a photometric file of either format: its bytes, the format detected from its
// contents, and the reader for that format.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "renderer/photometry/photometric_data.h"
#include "renderer/photometry/text_cursor.h"

namespace renderer {

ProfileFormat detect_format(std::string_view text) noexcept {
  text = detail::strip_bom(text);
  std::vector<std::string_view> lines = detail::split_lines(text);
  if (!lines.empty() && detail::ies_version_line(detail::trim(lines[0]))) return ProfileFormat::Ies;
  for (std::string_view l : lines) {
    std::string_view value;
    if (detail::tilt_line(detail::trim(l), value)) return ProfileFormat::Ies;
  }
  // EULUMDAT: Ityp 0..3, Isym 0..4, Mc, Dc, Ng, Dg on lines 2 to 7.
  if (lines.size() >= 7) {
    double v[6];
    for (int k = 0; k < 6; ++k)
      if (!detail::parse_decimal(detail::trim(lines[k + 1]), v[k])) return ProfileFormat::Unknown;
    // v[3] (Dc) and v[5] (Dg) only have to parse, so a zero spacing does not rule the file out.
    if (v[0] >= 0 && v[0] <= 3 && v[1] >= 0 && v[1] <= 4 && v[2] >= 1 && v[4] >= 1) return ProfileFormat::Eulumdat;
  }
  return ProfileFormat::Unknown;
}

Expected<PhotometricData> read_photometric_file(const std::string& path, ProfileFormat format) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return fail(path, 0, "cannot read: no such file");
  // status() follows symbolic links, so a link to a regular file passes while a directory or a
  // pipe stops here, before its size is asked for.
  if (!fs::is_regular_file(st)) return fail(path, 0, "cannot read: not a regular file");
  auto size = fs::file_size(path, ec);
  if (ec) return fail(path, 0, "cannot read: {}", ec.message());
  // Checked before the buffer below is allocated, so an oversized file costs no memory.
  if (size > kMaxFileBytes)
    return fail(path, 0, "{} bytes is too large for a photometric file (limit {})", size, kMaxFileBytes);
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path, 0, "cannot read: {}", std::strerror(errno));
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Keeps what was really read: a file that shrank after file_size() leaves no trailing zero bytes
  // for the parsers.
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A format given by the caller wins; the contents are looked at only when it is Unknown.
  if (format == ProfileFormat::Unknown) format = detect_format(text);
  switch (format) {
    case ProfileFormat::Ies: return parse_ies(text, path);
    case ProfileFormat::Eulumdat: return parse_eulumdat(text, path);
    case ProfileFormat::Unknown: break;
  }
  if (detail::trim(text).empty()) return fail(path, 1, "expected an IES or EULUMDAT file, found an empty file");
  return fail(path, 1,
              "expected an IES file (a version line or a TILT= line) or an EULUMDAT file (counts on lines 2 to 7), "
              "found neither");
}

}  // namespace renderer
