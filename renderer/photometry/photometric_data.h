// Photometric files (IES LM-63, EULUMDAT) as the stand-in renderer reads them,
// and the sampled table that answers "how bright is the light in this direction".
//
// Two stages, each with its own validation:
//   read_photometric_file / parse_ies / parse_eulumdat  -> PhotometricData (what the file says)
//   ProfileTable::build(data, options)                  -> ProfileTable    (what the renderer samples)
// Neither throws; a failure is a ProfileError naming the file and the line.
//
// Angle conventions. Every table works in the light's local frame:
//   z = the photometric axis, x = the direction of horizontal angle 0, y = z × x.
// A direction (x, y, z) (any length; the zero vector gives 0) maps to the file's angles, in degrees:
//   type C (and EULUMDAT): vertical   = gamma = angle from +z, 0..180;
//                          horizontal = C    = atan2(y, x), 0..360: C0 lies along +x, C90 along +y
//                          (counter-clockwise about +z by the right-hand rule).
//   type B (floodlights):  horizontal = H = asin(x), -90..90 (lateral, +x at H = 90);
//                          vertical   = V = atan2(y, z), rotation about the x axis, +y at V = 90.
//   type A (automotive):   vertical   = V = asin(y), -90..90 (elevation, +y at V = 90);
//                          horizontal = H = atan2(x, z), rotation about the y axis, +x at H = 90.
//   For types A and B, z is the beam axis (V = H = 0).
// With ProfileTableOptions::clockwise the horizontal angle is negated before the lookup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace renderer {

enum class ProfileFormat { Unknown = 0, Ies = 1, Eulumdat = 2 };

// The IES codes: 1 type C, 2 type B, 3 type A. EULUMDAT is always type C.
enum class PhotometricType { C = 1, B = 2, A = 3 };

// How the stored horizontal angles stand for the whole distribution.
enum class Symmetry {
  Rotational,        // one plane, the same in every direction about the axis
  Quadrant,          // type C 0..90, mirrored into the other three quadrants
  Bilateral0To180,   // type C 0..180, mirrored about the C0-C180 plane
  Bilateral90To270,  // type C 90..270, mirrored about the C90-C270 plane
  Full,              // type C 0..360, or 0..last < 360 where the 360 plane is the 0 plane
  Lateral,           // types A/B 0..max, mirrored about H = 0
  None,              // types A/B as measured; outside the angles the light is dark
};

const char* to_string(ProfileFormat format) noexcept;     // "IES", "EULUMDAT", "unknown"
const char* to_string(PhotometricType type) noexcept;     // "C", "B", "A"
const char* to_string(Symmetry symmetry) noexcept;        // "rotational", "quadrant", ...

struct ProfileError {
  std::string message;  // "path:line: what was expected, what was found"
};

// A value or the reason there is none.
template <class T>
class ProfileResult {
 public:
  ProfileResult(T value) : v_(std::move(value)) {}              // NOLINT: implicit on purpose
  ProfileResult(ProfileError error) : v_(std::move(error)) {}   // NOLINT
  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  // Precondition ok(); otherwise std::bad_variant_access.
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T* operator->() const { return &value(); }
  // Precondition !ok().
  const ProfileError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ProfileError> v_;
};

// One header line. IES: "[NAME] value" (MORE lines appended to the previous value after a
// newline), or a line without brackets kept whole with an empty name (1986 headers, "SCCSid ...").
// EULUMDAT: its text fields under fixed names ("company", "luminaire_name", ...).
// Bytes are kept as in the file: the text may be Latin-1 or invalid UTF-8.
struct Keyword {
  std::string name;
  std::string value;
  int line = 0;  // where the keyword starts
};

enum class TiltKind { None, Include, File };

// Lamp output against the lamp's tilt from its measured position. Kept for tools; the
// renderer samples the luminaire as measured, where the factor is that of tilt 0.
struct Tilt {
  TiltKind kind = TiltKind::None;
  std::string file;           // TILT=<file>: the name as written
  int lamp_geometry = 0;      // 1 vertical base-up/down, 2 horizontal along C0, 3 horizontal along C90
  std::vector<double> angles;   // degrees, rising
  std::vector<double> factors;  // multipliers of the lamp output at those angles
};

struct LampSet {  // EULUMDAT
  int count = 0;  // negative: absolute photometry
  std::string type;
  double lumens = 0;  // total luminous flux of the set
  std::string colour;
  std::string colour_rendering;
  double watts = 0;  // including ballast
};

struct PhotometricData {
  ProfileFormat format = ProfileFormat::Unknown;
  std::string path;         // as given to the reader
  std::string version;      // the IES version line as written ("" for 1986 and EULUMDAT)
  int standard_year = 0;    // IES: 1986, 1991, 1995, 2002 or 2019; EULUMDAT: 0
  PhotometricType type = PhotometricType::C;
  std::vector<Keyword> keywords;  // in file order, unknown and repeated ones included
  Tilt tilt;

  int lamp_count = 1;              // EULUMDAT: lamp set 1, made positive
  double lumens_per_lamp = -1;     // -1: absolute photometry
  double candela_multiplier = 1;
  double ballast_factor = 1;
  // IES third factor on the ballast line: the ballast-lamp photometric factor up to LM-63-1995
  // (applied), "future use" in 2002 and the file generation type in 2019 (both kept, not applied).
  double ballast_lamp_factor = 1;
  bool ballast_lamp_factor_applied = false;
  int units_type = 2;  // IES 1 feet, 2 metres; EULUMDAT 0 (millimetres)
  double width = 0, length = 0, height = 0;  // luminous opening, in units_type; IES negatives = round
  double input_watts = 0;

  // EULUMDAT only.
  int eulumdat_type = 0;       // Ityp
  int eulumdat_symmetry = 0;   // Isym 0..4
  double conversion_factor = 1;   // CFLI, line 24
  double light_output_ratio = 0;  // LORL, percent
  double downward_flux_fraction = 0;  // DFF, percent
  std::vector<LampSet> lamp_sets;
  std::vector<double> c_plane_angles;  // all Mc planes listed; the stored ones are horizontal_angles

  // The distribution. Angles in degrees, strictly rising. candela holds horizontal_angles.size()
  // planes of vertical_angles.size() values each (plane-major), after every multiplier applied.
  std::vector<double> vertical_angles;
  std::vector<double> horizontal_angles;
  std::vector<double> candela;
  Symmetry symmetry = Symmetry::Rotational;

  double peak_candela = 0;
  double lamp_lumens = -1;        // lamp_count × lumens_per_lamp; -1 for absolute photometry
  double luminaire_lumens = 0;    // integrated from the distribution (luminous_flux)

  double value(std::size_t plane, std::size_t vertical) const {
    return candela[plane * vertical_angles.size() + vertical];
  }
};

// Upper limits on what a file may ask for, checked before anything is allocated.
inline constexpr std::size_t kMaxAngles = 10000;          // per axis
inline constexpr std::size_t kMaxCandelaValues = 4000000;  // product of the counts
inline constexpr std::size_t kMaxFileBytes = 64u << 20;

// Reads a file. ProfileFormat::Unknown detects the format from the contents (an IES version
// line or TILT= line; else EULUMDAT counts on lines 2 to 7).
ProfileResult<PhotometricData> read_photometric_file(const std::string& path,
                                                     ProfileFormat format = ProfileFormat::Unknown);
ProfileFormat detect_format(std::string_view text) noexcept;

// `path` names the file in messages; TILT=<file> is read from the folder of `path` (the
// current folder when it has none). Names that leave that folder (absolute, "..") are refused.
ProfileResult<PhotometricData> parse_ies(std::string_view text, const std::string& path);
ProfileResult<PhotometricData> parse_eulumdat(std::string_view text, const std::string& path);

// Symmetry implied by the horizontal angles, or an error text ("" context) for a range the
// formats do not define. Used by the IES reader and by ProfileTable::build to check data.
ProfileResult<Symmetry> symmetry_from_angles(PhotometricType type, const std::vector<double>& horizontal);

// Checks what the readers guarantee (counts, finite values, rising angles in range, the symmetry
// consistent with the angles, candela not all zero). Returns "" when sound, else what is wrong.
std::string check_distribution(const PhotometricData& data);

// Luminous flux in lumens: the distribution unfolded by its symmetry, bilinear between the
// measured angles, integrated exactly over the solid angle; dark outside the measured angles.
// Precondition: check_distribution(data) is "".
double luminous_flux(const PhotometricData& data);

// Options taken from the renderer's light profile record.
struct ProfileTableOptions {
  // true: monotone cubic (Fritsch-Carlson tangents, per axis); false ("none"): bilinear.
  bool hermite = true;
  // Oversampling when a resolution below is 0: quality q >= 2 resamples that axis on an even
  // grid with q times as many steps as the file's angles (capped at kMaxAngles). 0 and 1 keep
  // the file's angles. Negative is refused.
  int quality = 0;
  // nh_angle / nv_angle: 0 keeps the file's angles (after unfolding the symmetry); n > 0
  // resamples the axis on n evenly spaced angles over its measured range (horizontal type C:
  // the full circle, n >= 1; otherwise n >= 2).
  int horizontal_resolution = 0;
  int vertical_resolution = 0;
  // flags 1: the file's horizontal angles run clockwise, so the direction's angle is negated.
  bool clockwise = false;
};

// The sampled distribution. Immutable after build: safe to share between threads; sampling
// neither allocates nor locks.
class ProfileTable {
 public:
  static ProfileResult<ProfileTable> build(const PhotometricData& data, const ProfileTableOptions& options = {});

  // Relative intensity (peak 1) towards a direction in the light's frame (see the top of this
  // file). Any length; the zero vector and non-finite input give 0, as do directions outside
  // the measured angles.
  float relative(double x, double y, double z) const noexcept;
  // The same by the file's own angles in degrees. Any horizontal angle is accepted and unfolded
  // by the symmetry; a vertical angle outside the measured range gives 0. Ignores `clockwise`.
  float relative_at(double vertical_deg, double horizontal_deg) const noexcept;
  double candela_at(double vertical_deg, double horizontal_deg) const noexcept;
  double peak_candela() const noexcept { return peak_; }

  PhotometricType type() const noexcept { return type_; }
  const ProfileTableOptions& options() const noexcept { return options_; }
  // The table's own angles after unfolding and resampling (horizontal includes the closing
  // node at first + 360 for type C).
  const std::vector<double>& vertical_nodes() const noexcept { return v_; }
  const std::vector<double>& horizontal_nodes() const noexcept { return h_; }

 private:
  ProfileTable() = default;
  double evaluate(double v, double h) const noexcept;  // candela, h already in the table's range
  double fold_horizontal(double h) const noexcept;     // into the table's range, or NaN if outside
  double along_vertical(std::size_t plane, std::size_t i, double v) const noexcept;

  PhotometricType type_ = PhotometricType::C;
  ProfileTableOptions options_;
  bool periodic_ = true;    // type C: horizontal nodes cover [h_.front(), h_.front() + 360]
  bool v_even_ = false, h_even_ = false;  // evenly spaced: index found by arithmetic
  std::vector<double> v_, h_;          // nodes
  std::vector<double> values_;         // h_.size() planes × v_.size(), candela, >= 0
  std::vector<double> v_tangents_;     // d value / d vertical at each node (hermite)
  double peak_ = 0, inv_peak_ = 0;
};

// Pieces shared by the two readers; not for other callers.
namespace detail {

// Splits on LF, CRLF and lone CR alike.
std::vector<std::string_view> split_lines(std::string_view text);
std::string_view trim(std::string_view s);
std::string_view strip_bom(std::string_view text);
// A whole token as a finite number ("+1", ".5", "1e3"; "nan" and "inf" refused).
bool parse_number(std::string_view token, double& out) noexcept;
// A token quoted for a message: 'abc', shortened, bytes outside printable ASCII as \xNN.
std::string quote(std::string_view token);

// Reads numbers one after the other across line ends, with a sticky error: after the first
// failure every read returns 0 and the first message is kept. Separators are blanks, tabs and
// line ends, and commas when `commas_separate` (IES); otherwise a lone comma in a token is a
// decimal comma (EULUMDAT files written with a German locale).
class NumberCursor {
 public:
  NumberCursor(std::string_view text, std::string path, int first_line, bool commas_separate);
  double number(std::string_view what);
  // An integral number in [min, max]; `what` names it in the message.
  long integer(std::string_view what, long min, long max);
  // Reads `count` numbers into `out` (already checked against the caps by the caller); on
  // running out says how many of `count` were found.
  void numbers(std::string_view what, std::size_t count, std::vector<double>& out);
  // Reads `count` angles (`plural` names them in messages, `one` a single one), each checked
  // against [lo, hi] and for rising as it comes, so that the message names its line.
  void angles(const std::string& plural, const std::string& one, long count, double lo, double hi,
              std::vector<double>& out);
  void fail(int line, const std::string& message);  // keeps the first failure
  bool at_end();  // no token left
  bool ok() const noexcept { return error_.empty(); }
  const std::string& error() const noexcept { return error_; }
  int line() const noexcept { return token_line_; }  // line of the last token read
  const std::string& path() const noexcept { return path_; }

 private:
  bool next_token(std::string_view& token);
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string path_;
  int line_;
  int token_line_;
  bool commas_;
  std::string error_;
};

// Fills peak_candela, lamp_lumens and luminaire_lumens after checking the distribution;
// returns "" or what is wrong.
std::string finish_distribution(PhotometricData& data);

}  // namespace detail
}  // namespace renderer
