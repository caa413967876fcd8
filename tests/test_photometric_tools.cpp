// The lightprofile file tools run as users run them: info on the datasheet figures of a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder of its own, removed however the test ends.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("jupo_tools_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) const {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs `lightprofile arguments`; its exit status, standard output in *out, standard error in *err.
  int run(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) const {
    const fs::path out_file = dir_ / "stdout.txt", err_file = dir_ / "stderr.txt";
    const std::string command =
        std::string(LIGHTPROFILE_PATH) + " " + arguments + " >" + out_file.string() + " 2>" + err_file.string();
    const int status = std::system(command.c_str());
    if (out) *out = read(out_file);
    if (err) *err = read(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string shared(const std::string& name) { return std::string(JUPO_SHARED_PROFILES) + "/" + name; }

  fs::path dir_;
};

TEST_F(ToolTest, InfoGivesTheDatasheetFigures) {
  std::string out, err;
  ASSERT_EQ(run("info " + shared("ldt_isym4_tulux_2lampsets.ldt"), &out, &err), 0) << err;
  EXPECT_NE(out.find("\nformat                 EULUMDAT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("lamp set 1             1 x LED Module, 1983 lm, 17.6 W"), std::string::npos) << out;
  EXPECT_NE(out.find("lamp set 2             1 x LED Module, 2643 lm, 24.9 W"), std::string::npos) << out;
  EXPECT_NE(out.find("luminaire              SET\n"), std::string::npos) << out;
  EXPECT_NE(out.find("beam angle (50 %)      C0-C180 "), std::string::npos) << out;

  ASSERT_EQ(run("info --json --table " + shared("ies02_tiltnone_b_full_lithonia.ies"), &out, &err), 0) << err;
  auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["format"], "IES");
  EXPECT_EQ(j["luminaire"], "ELM2 LED REMOTE LAMP HEAD");
  EXPECT_EQ(j["maker"], "Lithonia Lighting");
  EXPECT_TRUE(j["beam_angle"]["horizontal"].is_number());
  EXPECT_TRUE(j["field_angle"]["vertical"].is_number());
  EXPECT_TRUE(j["downward_lumens"].is_null()) << "type B has no downward/upward split";
  ASSERT_EQ(j["candela"]["values"].size(), j["horizontal_angles"].size());
  EXPECT_EQ(j["candela"]["values"][0].size(), j["vertical_angles"].size());
  EXPECT_EQ(run("info --table " + shared("ies02_tiltnone_b_full_lithonia.ies")), 2) << "--table needs --json";
}

TEST_F(ToolTest, InfoShowsLatin1TextAsUtf8) {
  std::string ldt = read(shared("ldt_isym1_erco_bom.ldt"));
  std::size_t pos = 0;
  for (int k = 1; k < 9; ++k) pos = ldt.find('\n', pos) + 1;
  ldt.replace(pos, ldt.find_first_of("\r\n", pos) - pos, "Leuchte f\xFCr au\xDF" "en");
  fs::path file = write("latin1.ldt", ldt);
  std::string out, err;
  ASSERT_EQ(run("info " + file.string(), &out, &err), 0) << err;
  EXPECT_NE(out.find("luminaire              Leuchte f\xC3\xBCr au\xC3\x9F" "en\n"), std::string::npos) << out;
  ASSERT_EQ(run("info --json " + file.string(), &out, &err), 0) << err;
  EXPECT_EQ(nlohmann::json::parse(out)["luminaire"], "Leuchte f\xC3\xBCr au\xC3\x9F" "en");
}

}  // namespace
