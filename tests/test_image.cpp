// Image files: PFM round trip, PNG contents, and that a failed write
// leaves nothing behind.
#include "renderer/images/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <algorithm>
#include <iterator>

namespace renderer {
namespace {

namespace fs = std::filesystem;

class ImageFiles : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("image-test-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Everything in the test folder, to catch temporary files left over.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// A 3x2 image whose pixels all differ, with values that 8 bits or text
// could not hold exactly.
Image sample_image() {
  Image image(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) image.pixel(x, y)[c] = 0.1f * (x + 1) + 1e-7f * c + 10.0f * y + 1.0f / 3;
  image.pixel(2, 1)[0] = 1e30f;
  image.pixel(2, 1)[1] = 0.0f;
  image.pixel(2, 1)[2] = std::numeric_limits<float>::denorm_min();
  return image;
}

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Png read_png(const fs::path& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << path << ": " << png.message;
    return out;
  }
  png.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr)) ADD_FAILURE() << png.message;
  return out;
}

TEST_F(ImageFiles, PfmRoundTripKeepsEveryBitAndStoresBottomRowFirst) {
  const Image image = sample_image();
  const fs::path path = dir_ / "out.pfm";
  write_image(image, path);
  const Image back = read_pfm(path);
  ASSERT_EQ(back.width(), 3);
  ASSERT_EQ(back.height(), 2);
  EXPECT_EQ(std::memcmp(back.data().data(), image.data().data(), image.data().size() * sizeof(float)), 0);

  // The file itself: header, then the bottom row (y = 1) first, little-endian.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "PF\n3 2\n-1.0\n";
  ASSERT_EQ(bytes.substr(0, header.size()), header);
  ASSERT_EQ(bytes.size(), header.size() + 3 * 2 * 12);
  float first;
  std::memcpy(&first, bytes.data() + header.size(), 4);
  EXPECT_EQ(first, image.pixel(0, 1)[0]);
  EXPECT_EQ(listing(), std::vector<std::string>{"out.pfm"});
}

TEST_F(ImageFiles, PfmReaderRejectsCutFiles) {
  const fs::path path = dir_ / "out.pfm";
  write_image(sample_image(), path);
  fs::resize_file(path, fs::file_size(path) - 1);
  EXPECT_THROW(read_pfm(path), ImageError);
  std::ofstream(path, std::ios::binary) << "PF\n100000 100000\n-1.0\n";
  EXPECT_THROW(read_pfm(path), ImageError);
}

TEST_F(ImageFiles, PngIsToneMappedSrgb) {
  Image image(2, 1);
  image.pixel(0, 0)[0] = 0.18f;  // sRGB 0.4614 -> 118
  image.pixel(0, 0)[1] = 0.5f;   // x2 with exposure 1: clips to 255 only with exposure
  image.pixel(0, 0)[2] = -1.0f;
  image.pixel(1, 0)[0] = std::nanf("");
  image.pixel(1, 0)[1] = 0.001f;  // linear part: 12.92 * 0.001 -> 3
  image.pixel(1, 0)[2] = 7.0f;
  const fs::path path = dir_ / "out.png";
  write_image(image, path);
  Png png = read_png(path);
  ASSERT_EQ(png.width, 2);
  ASSERT_EQ(png.height, 1);
  EXPECT_EQ(png.pixel(0, 0)[0], 118);
  EXPECT_EQ(png.pixel(0, 0)[1], 188);  // 0.5 -> 0.7354
  EXPECT_EQ(png.pixel(0, 0)[2], 0);
  EXPECT_EQ(png.pixel(1, 0)[0], 0);
  EXPECT_EQ(png.pixel(1, 0)[1], 3);
  EXPECT_EQ(png.pixel(1, 0)[2], 255);

  WriteOptions brighter;
  brighter.exposure = 1;
  write_image(image, path, brighter);
  png = read_png(path);
  EXPECT_EQ(png.pixel(0, 0)[1], 255);
  EXPECT_EQ(listing(), std::vector<std::string>{"out.png"});
}

TEST_F(ImageFiles, FalseColourMapsLuminanceAndAddsALegend) {
  Image image(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      float* p = image.pixel(x, y);
      p[0] = p[1] = p[2] = static_cast<float>(x * 10);  // Y = x * 10
    }
  image.pixel(0, 0)[0] = 100;  // Y = 21.26 from red alone
  image.pixel(0, 0)[1] = image.pixel(0, 0)[2] = 0;
  WriteOptions options;
  options.false_color_max = 200;
  const fs::path path = dir_ / "lux.png";
  write_image(image, path, options);
  const Png png = read_png(path);
  EXPECT_GT(png.width, 40) << "legend margin";
  EXPECT_GE(png.height, 30);
  for (int x : {1, 5, 10, 19, 20, 39}) {
    SCOPED_TRACE(x);
    unsigned char expected[3];
    false_color(x * 10 / 200.0, expected);
    EXPECT_EQ(png.pixel(x, 7)[0], expected[0]);
    EXPECT_EQ(png.pixel(x, 7)[1], expected[1]);
    EXPECT_EQ(png.pixel(x, 7)[2], expected[2]);
  }
  unsigned char red_only[3];
  false_color((0.2126f * 100) / 200.0, red_only);
  EXPECT_EQ(png.pixel(0, 0)[2], red_only[2]);
  EXPECT_EQ(png.pixel(0, 0)[0], red_only[0]);
  // Above the maximum: white.
  EXPECT_EQ(png.pixel(39, 7)[0], 255);
  EXPECT_EQ(png.pixel(39, 7)[1], 255);

  // The legend is drawn: the margin is not a single colour.
  std::set<int> colours;
  for (int y = 0; y < png.height; ++y)
    for (int x = 40; x < png.width; ++x) colours.insert(png.pixel(x, y)[0] << 16 | png.pixel(x, y)[1] << 8 | png.pixel(x, y)[2]);
  EXPECT_GT(colours.size(), 20u);
}

TEST_F(ImageFiles, FailedWritesLeaveNoFile) {
  const Image image = sample_image();
  // Unknown format: nothing is created.
  EXPECT_THROW(write_image(image, dir_ / "out.tiff"), ImageError);
  // A missing folder.
  EXPECT_THROW(write_image(image, dir_ / "missing" / "out.pfm"), ImageError);
  // The write succeeds but the rename onto a folder fails: the temporary
  // file must go and the folder stay.
  fs::create_directory(dir_ / "taken.png");
  try {
    write_image(image, dir_ / "taken.png");
    ADD_FAILURE() << "no error";
  } catch (const ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("taken.png: "), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.png"));
  EXPECT_EQ(listing(), std::vector<std::string>{"taken.png"});

  // An existing image is replaced only by a complete one.
  write_image(image, dir_ / "keep.pfm");
  EXPECT_THROW(write_image(Image(), dir_ / "keep.pfm"), std::invalid_argument);
  EXPECT_EQ(read_pfm(dir_ / "keep.pfm").width(), 3);
  EXPECT_EQ(listing(), (std::vector<std::string>{"keep.pfm", "taken.png"}));
}

TEST_F(ImageFiles, UnwritableFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  fs::create_directory(dir_ / "locked");
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(write_image(sample_image(), dir_ / "locked" / "out.png"), ImageError);
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

}  // namespace
}  // namespace renderer
