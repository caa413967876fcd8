// The lightprofile command as a user meets it: every command line answers
// with an exit status and a message that says what is wrong, a mistake is
// found before any work, and an interrupt at any moment leaves no file.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using test::TempDir;

// The program run without a shell, standard output and error on one pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    std::string program = LIGHTPROFILE_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads until the output holds `text`; false if the program ended first
  // (or printed nothing for a long while: a guard against a hang, not a
  // time limit on the program).
  bool read_until(const std::string& text) {
    while (output_.find(text) == std::string::npos)
      if (!read_some()) return false;
    return true;
  }
  // The exit status as a shell shows it: 128 + n for a death by signal n.
  int wait() {
    while (read_some()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool running() const {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  void signal(int number) const { ::kill(pid_, number); }
  const std::string& output() const { return output_; }

 private:
  bool read_some() {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string w; in >> w;) result.push_back(w);
  return result;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::vector<std::string> leftovers(const fs::path& dir, const std::vector<std::string>& allowed) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) found.push_back(name);
  }
  return found;
}

// An 8 x 8 view down on a floor under one light with the test profile; its
// alpha from the profile's peak with `intensity`.
std::string small_scene(const std::string& profile, const std::string& library = "", bool intensity = false) {
  return R"({)" + (library.empty() ? "" : "\"library\": \"" + library + "\",") + R"(
  "image": {"width": 8, "height": 8},
  "camera": {"projection": "orthographic", "position": [0, 10, 0], "look_at": [0, 0, 0],
             "up": [0, 0, -1], "width": 8},
  "lights": [{"name": "L1", "position": [0, 2, 0], "direction": [0, -1, 0], "decay": 2}],
  "objects": [{"type": "plane", "point": [0, 0, 0], "normal": [0, 1, 0]}],
  "setup": [{)" + (intensity ? R"("color": [1, 1, 1], "intensity": "candela")" : R"("color": [1, 1, 1, 8])") +
         R"(, "stop": 10, "file": ")" + profile + R"(", "lights": ["L1"]}]
})";
}

// A type A or B profile (IES code 3 or 2): 3 x 3 angles from -90 to 90, peak 1000 cd on the axis.
std::string types_a_b_profile(int type) {
  return "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 3 " + std::to_string(type) +
         " 2 0 0 0\n1 1 10\n-90 0 90\n-90 0 90\n0 500 0\n0 1000 0\n0 500 0\n";
}

struct CommandCase {
  const char* name;
  // {dir}: the test's folder; {scene}: a good scene; {broken}: a scene whose
  // setup run fails; {other_library}, {no_library}: scenes whose "library" is
  // another shared object, or no file; {no_profile}: a scene whose
  // "intensity" needs a missing profile; {profile}: a photometric file (type
  // C, IES), {type_a}, {type_b}: of those types; {ldt}: an EULUMDAT file.
  std::string line;
  int status;
  std::string fragment;  // the same names stand for the same paths here
  std::vector<std::string> absent;  // names in {dir} that must not exist afterwards
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, StatusMessageAndNoFileLeft) {
  const CommandCase& c = GetParam();
  TempDir dir("jupo_command_line");
  fs::copy_file(JUPO_SOURCE_DIR "/tests/data/simple.ies", dir.path() / "simple.ies");
  fs::copy_file(JUPO_SOURCE_DIR "/tests/data/simple.ldt", dir.path() / "simple.ldt");
  std::ofstream(dir.path() / "type_a.ies") << types_a_b_profile(3);
  std::ofstream(dir.path() / "type_b.ies") << types_a_b_profile(2);
  std::ofstream(dir.path() / "scene.json") << small_scene("simple.ies");
  std::ofstream(dir.path() / "broken.json") << small_scene("missing.ies");
  std::ofstream(dir.path() / "other_library.json") << small_scene("simple.ies", FAKE_HOST_PATH);
  std::ofstream(dir.path() / "no_library.json") << small_scene("simple.ies", "none.so");
  std::ofstream(dir.path() / "no_profile.json") << small_scene("missing.ies", "", true);
  fs::create_directory(dir.path() / "folder.png");
  auto named = [&](std::string text) {
    replace_all(text, "{scene}", (dir.path() / "scene.json").string());
    for (const char* scene : {"broken", "other_library", "no_library", "no_profile"})
      replace_all(text, "{" + std::string(scene) + "}", (dir.path() / (std::string(scene) + ".json")).string());
    replace_all(text, "{profile}", (dir.path() / "simple.ies").string());
    replace_all(text, "{ldt}", (dir.path() / "simple.ldt").string());
    for (const char* type : {"type_a", "type_b"})
      replace_all(text, "{" + std::string(type) + "}", (dir.path() / (std::string(type) + ".ies")).string());
    replace_all(text, "{dir}", dir.path().string());
    return text;
  };

  Child child(words(named(c.line)));
  const int status = child.wait();
  EXPECT_EQ(status, c.status) << child.output();
  EXPECT_NE(child.output().find(named(c.fragment)), std::string::npos) << child.output();
  for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  if (c.status == 2) {
    // Refused before any work: no setup entry was run (the renderer names each before its run).
    EXPECT_EQ(child.output().find("setup[0]: "), std::string::npos) << child.output();
  }
  std::vector<std::string> allowed = {"simple.ies",      "simple.ldt",         "type_a.ies",
                                      "type_b.ies",      "scene.json",         "broken.json",
                                      "no_profile.json", "other_library.json", "no_library.json",
                                      "folder.png"};
  if (c.status == 0) allowed.insert(allowed.end(), {"out.png", "out.ldt"});
  EXPECT_EQ(leftovers(dir.path(), allowed), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(
        CommandCase{"version", "--version", 0, "jupo_lightprofile.so: version 1", {}},
        CommandCase{"unknown_command", "bogus", 2, "unknown command \"bogus\"; the commands are", {}},
        CommandCase{"no_command", "", 2, "a command is needed", {}},
        CommandCase{"render_help_shows_defaults", "render --help", 0, "--samples 1..4096 (default 1)", {}},
        CommandCase{"render_help_shows_the_passes", "render --help", 0,
                    "--pass luminance|illuminance|albedo (default luminance)", {}},
        // Mistakes on the command line, each in the command's words with the option at fault.
        CommandCase{"unknown_option_near_miss", "render {scene} -o {dir}/out.png --sample 4", 2,
                    "lightprofile: render: unknown option --sample (did you mean --samples?)", {"out.png"}},
        CommandCase{"unknown_option", "render {scene} -o {dir}/out.png -q", 2,
                    "lightprofile: render: unknown option -q (see lightprofile render --help)", {"out.png"}},
        CommandCase{"unknown_program_option", "--verison", 2,
                    "lightprofile: unknown option --verison (did you mean --version?)", {}},
        CommandCase{"unknown_command_near_miss", "rendr {scene}", 2,
                    "lightprofile: unknown command \"rendr\" (did you mean render?)", {}},
        CommandCase{"pass_not_a_pass", "render {scene} -o {dir}/out.png --pass lux", 2,
                    "lightprofile: render: --pass: expected luminance, illuminance or albedo, found lux", {"out.png"}},
        CommandCase{"samples_not_an_integer", "render {scene} -o {dir}/out.png --samples abc", 2,
                    "lightprofile: render: --samples: expected an integer from 1 to 4096, found abc", {"out.png"}},
        CommandCase{"option_without_its_value", "render {scene} --setup-only --threads", 2,
                    "lightprofile: render: --threads needs a value: an integer from 0 to 1024", {}},
        CommandCase{"text_option_without_its_value", "render {scene} -o", 2,
                    "lightprofile: render: --output needs a value", {}},
        CommandCase{"option_given_twice", "sample {profile} --vertical 1 --vertical 2 --horizontal 0", 2,
                    "lightprofile: sample: --vertical is given more than once", {}},
        CommandCase{"required_option_missing", "sample {profile} --vertical 0", 2,
                    "lightprofile: sample: --horizontal is required (see lightprofile sample --help)", {}},
        CommandCase{"argument_missing", "info", 2,
                    "lightprofile: info: the file argument is missing (see lightprofile info --help)", {}},
        CommandCase{"argument_too_many", "info {profile} more", 2, "lightprofile: info: unexpected argument more",
                    {}},
        CommandCase{"option_needs_another", "info {profile} --table", 2, "lightprofile: info: --table needs --json",
                    {}},
        CommandCase{"format_not_a_format", "info {profile} --format xyz", 2,
                    "lightprofile: info: --format: expected auto, ies, ldt or eulumdat, found xyz", {}},
        CommandCase{"ies_version_not_a_version", "convert {profile} -o {dir}/out.ies --ies-version 2005", 2,
                    "lightprofile: convert: --ies-version: expected 2019 or 2002, found 2005", {"out.ies"}},
        CommandCase{"check_threads_not_an_integer", "check --threads x {profile}", 2,
                    "lightprofile: check: --threads: expected an integer from 0 to 1024, found x", {}},
        CommandCase{"scene_is_a_folder", "illuminance {dir}", 2, "lightprofile: {dir}: cannot read: is a folder", {}},
        CommandCase{"intensity_without_its_profile", "render {no_profile} --setup-only", 2,
                    "no_profile.json: setup[0].file: {dir}/missing.ies: cannot read: no such file", {}},
        // A vertical angle beyond the file type's range names no direction; a horizontal one wraps.
        CommandCase{"vertical_beyond_type_c", "sample {profile} --vertical 200 --horizontal 0", 2,
                    "lightprofile: sample: --vertical 200 is outside 0 to 180, the vertical angles of type C", {}},
        CommandCase{"vertical_below_type_c", "sample {profile} --vertical -1 --horizontal 0", 2,
                    "--vertical -1 is outside 0 to 180", {}},
        CommandCase{"vertical_beyond_eulumdat", "sample {ldt} --vertical 180.5 --horizontal 0", 2,
                    "--vertical 180.5 is outside 0 to 180, the vertical angles of EULUMDAT", {}},
        CommandCase{"vertical_beyond_type_a", "sample {type_a} --vertical 91 --horizontal 0", 2,
                    "--vertical 91 is outside -90 to 90, the vertical angles of type A", {}},
        CommandCase{"vertical_beyond_type_b", "sample {type_b} --vertical -181 --horizontal 0", 2,
                    "--vertical -181 is outside -180 to 180, the vertical angles of type B", {}},
        CommandCase{"vertical_at_the_end_of_type_c", "sample {profile} --vertical 180 --horizontal 0", 0,
                    "candela  0\n", {}},
        CommandCase{"vertical_within_type_b", "sample {type_b} --vertical -90 --horizontal 0", 0, "candela  0\n",
                    {}},
        CommandCase{"horizontal_wraps", "sample {type_a} --vertical 0 --horizontal 720", 0, "candela  1000\n", {}},
        CommandCase{"convert_says_what_it_wrote", "convert {profile} -o {dir}/out.ldt", 0, "wrote {dir}/out.ldt",
                    {}},
        CommandCase{"unknown_extension", "render {scene} -o {dir}/out.jpg", 2,
                    "out.jpg: unknown image format \".jpg\" (expected .pfm, .png or .exr)", {"out.jpg"}},
        CommandCase{"missing_folder", "render {scene} -o {dir}/nodir/out.png", 2,
                    "nodir/out.png: the folder ", {"nodir"}},
        CommandCase{"output_is_a_folder", "render {scene} -o {dir}/folder.png", 2, "folder.png: is a folder", {}},
        CommandCase{"no_output", "render {scene}", 2, "an output image (-o) is needed unless --setup-only", {}},
        CommandCase{"missing_scene", "render {dir}/none.json -o {dir}/out.png", 2,
                    "lightprofile: {dir}/none.json: cannot read: no such file", {"out.png"}},
        CommandCase{"exposure_nan", "render {scene} -o {dir}/out.png --exposure nan", 2,
                    "--exposure: expected a finite number, found nan", {"out.png"}},
        CommandCase{"exposure_not_a_number", "render {scene} -o {dir}/out.png --exposure x", 2, "--exposure",
                    {"out.png"}},
        CommandCase{"false_color_zero", "render {scene} -o {dir}/out.png --false-color 0", 2,
                    "--false-color: must be above 0, found 0", {"out.png"}},
        CommandCase{"false_color_infinite", "render {scene} -o {dir}/out.png --false-color inf", 2,
                    "expected a finite number, found inf", {"out.png"}},
        CommandCase{"exposure_with_pfm", "render {scene} -o {dir}/out.pfm --exposure 1", 2,
                    "--exposure has no effect on .pfm output", {"out.pfm"}},
        CommandCase{"false_color_with_pfm", "render {scene} -o {dir}/out.PFM --false-color 100", 2,
                    "--false-color needs .png output", {"out.PFM"}},
        CommandCase{"exposure_with_exr", "render {scene} -o {dir}/out.exr --exposure 1", 2,
                    "--exposure has no effect on .exr output", {"out.exr"}},
        CommandCase{"pass_with_exr", "render {scene} -o {dir}/out.exr --pass albedo", 2,
                    "--pass has no effect on .exr output, which holds every pass", {"out.exr"}},
        CommandCase{"pass_with_false_color", "render {scene} -o {dir}/out.png --pass albedo --false-color 100", 2,
                    "--pass has no effect with --false-color", {"out.png"}},
        CommandCase{"exposure_of_albedo", "render {scene} -o {dir}/out.png --pass albedo --exposure 2", 2,
                    "--exposure has no effect on the albedo pass", {"out.png"}},
        CommandCase{"half_without_exr", "render {scene} -o {dir}/out.png --half", 2,
                    "--half has no effect on .png output", {"out.png"}},
        CommandCase{"exposure_with_false_color", "render {scene} -o {dir}/out.png --exposure 1 --false-color 100",
                    2, "--exposure has no effect with --false-color", {"out.png"}},
        CommandCase{"output_with_setup_only", "render {scene} --setup-only -o {dir}/out.png", 2,
                    "--output has no effect with --setup-only", {"out.png"}},
        CommandCase{"samples_with_setup_only", "render {scene} --setup-only --samples 4", 2,
                    "--samples has no effect with --setup-only", {}},
        CommandCase{"render_help_shows_the_methods", "render --help", 0, "--method cache|path (default cache)", {}},
        CommandCase{"render_help_shows_the_accuracy", "render --help", 0, "--accuracy 0.05..0.5 (default 0.1)", {}},
        CommandCase{"method_not_a_method", "render {scene} -o {dir}/out.png --bounces 1 --method photons", 2,
                    "lightprofile: render: --method: expected cache or path, found photons", {"out.png"}},
        CommandCase{"accuracy_out_of_range", "render {scene} -o {dir}/out.png --bounces 1 --accuracy 0.01", 2,
                    "lightprofile: render: --accuracy: expected a number from 0.05 to 0.5, found 0.01", {"out.png"}},
        CommandCase{"accuracy_with_path", "render {scene} -o {dir}/out.png --bounces 1 --method path --accuracy 0.1",
                    2, "--accuracy has no effect with --method path", {"out.png"}},
        CommandCase{"method_without_bounces", "render {scene} -o {dir}/out.png --method path", 2,
                    "--method has no effect without --bounces: direct light alone is exact", {"out.png"}},
        CommandCase{"accuracy_with_setup_only", "render {scene} --setup-only --accuracy 0.1", 2,
                    "--accuracy has no effect with --setup-only", {}},
        CommandCase{"render_fills_the_cache_first", "render {scene} -o {dir}/out.png --bounces 1", 0,
                    "irradiance cache: 100%", {}},
        CommandCase{"log_in_missing_folder", "render {scene} -o {dir}/out.png --log {dir}/nodir/log.txt", 2,
                    "nodir/log.txt: the folder ", {"out.png", "nodir"}},
        CommandCase{"threads_out_of_range", "render {scene} -o {dir}/out.png --threads -3", 2, "--threads",
                    {"out.png"}},
        CommandCase{"plot_into_missing_folder", "plot {profile} -o {dir}/nodir/p.svg", 2,
                    "nodir/p.svg: the folder ", {"nodir"}},
        CommandCase{"sample_vertical_nan", "sample {profile} --vertical nan --horizontal 0", 2,
                    "--vertical: expected a finite number, found nan", {}},
        CommandCase{"setup_entry_named_before_its_run", "render {scene} --setup-only", 0,
                    "setup[0]: file simple.ies, lights L1", {}},
        CommandCase{"good_render", "render {scene} -o {dir}/out.png", 0, "rendering: 100%", {}},
        CommandCase{"failed_setup_writes_no_image", "render {broken} -o {dir}/out.png", 1,
                    "setup[0]: the setup run failed", {"out.png"}},
        CommandCase{"library_without_the_shaders", "render {other_library} -o {dir}/out.png", 2,
                    "other_library.json: library: " FAKE_HOST_PATH
                    " lacks the entries jupo_lprofile, lprofile_lightshader, miSetModuleHandle",
                    {"out.png"}},
        CommandCase{"library_not_there", "render {no_library} -o {dir}/out.png", 2, "none.so", {"out.png"}},
        CommandCase{"quiet_still_gives_the_reason", "render {broken} --setup-only --quiet", 1,
                    "jupo_lightprofile-> profile block, problems creating it", {}}),
    [](const ::testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.name); });

TEST(CommandLine, QuietRunPrintsNothing) {
  TempDir dir("jupo_command_line");
  fs::copy_file(JUPO_SOURCE_DIR "/tests/data/simple.ies", dir.path() / "simple.ies");
  std::ofstream(dir.path() / "scene.json") << small_scene("simple.ies");
  const std::string folder = dir.path().string();
  for (const std::string& line : {"render " + folder + "/scene.json -o " + folder + "/out.png --quiet",
                                  "convert " + folder + "/simple.ies -o " + folder + "/out.ies --quiet"}) {
    SCOPED_TRACE(line);
    Child child(words(line));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.output(), "");
  }
  EXPECT_TRUE(fs::exists(dir.path() / "out.png"));
  EXPECT_TRUE(fs::exists(dir.path() / "out.ies"));
}

// The bundled example shows what a user needs to read: the renderer's line
// naming each setup run, not the library's log, which it shows only when
// asked ("verbose": true, --log).
TEST(CommandLine, TheExampleSceneIsQuiet) {
  Child child({"render", JUPO_SOURCE_DIR "/scenes/demo.json", "--setup-only"});
  EXPECT_EQ(child.wait(), 0);
  std::istringstream lines(child.output());
  int runs = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("setup[", 0), 0u) << line;
    ++runs;
  }
  EXPECT_GT(runs, 0) << child.output();
}

// A 2048 x 2048 image of nothing: quick to trace, slow enough to encode
// that an interrupt can be aimed at its writing.
const char* kLargeEmptyScene = R"({
  "image": {"width": 2048, "height": 2048},
  "camera": {"position": [0, 1, 5], "look_at": [0, 0, 0], "fov": 50}
})";

struct InterruptCase {
  const char* name;
  int signal;
  bool while_writing;  // else while rendering
  int status;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, LeavesNoFileAndExitsWithTheSignal) {
  const InterruptCase& c = GetParam();
  TempDir dir("jupo_command_line");
  std::ofstream(dir.path() / "scene.json") << kLargeEmptyScene;
  const fs::path image = dir.path() / "big.png";
  // Many samples make the render long; one makes it short, so the write is reached.
  Child child({"render", (dir.path() / "scene.json").string(), "-o", image.string(), "--threads", "2",
               "--samples", c.while_writing ? "1" : "64", "--log", (dir.path() / "log.txt").string()});
  if (c.while_writing) {
    ASSERT_TRUE(child.read_until("writing " + image.string())) << child.output();
    // Aimed at the moment the temporary file exists, so the test shows that it goes.
    bool temporary_seen = false;
    while (!temporary_seen && child.running()) {
      for (const auto& entry : fs::directory_iterator(dir.path()))
        temporary_seen = temporary_seen || entry.path().filename().string().rfind(".big.png.tmp-", 0) == 0;
      if (!temporary_seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(temporary_seen) << "the write ended before it could be interrupted";
  } else {
    ASSERT_TRUE(child.read_until("rendering: 10%")) << child.output();
  }
  child.signal(c.signal);
  EXPECT_EQ(child.wait(), c.status) << child.output();
  EXPECT_NE(child.output().find(c.signal == SIGINT ? "lightprofile: interrupted" : "lightprofile: terminated"),
            std::string::npos)
      << child.output();
  EXPECT_EQ(leftovers(dir.path(), {"scene.json"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(InterruptCase{"sigint_while_rendering", SIGINT, false, 130},
                                           InterruptCase{"sigint_while_writing", SIGINT, true, 130},
                                           InterruptCase{"sigterm_while_writing", SIGTERM, true, 143}),
                         [](const ::testing::TestParamInfo<InterruptCase>& i) { return std::string(i.param.name); });

}  // namespace
