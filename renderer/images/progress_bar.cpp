#include "renderer/images/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace renderer {

namespace {
constexpr int kBarWidth = 30;
}

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), enabled_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (open_) std::fputc('\n', stderr);
}

void ProgressBar::update(double fraction) {
  if (!enabled_) return;
  if (!(fraction > 0)) fraction = 0;  // also NaN
  const int percent = static_cast<int>(std::floor(std::min(fraction, 1.0) * 100));
  if (percent != percent_) draw(percent);
}

void ProgressBar::finish() {
  if (!enabled_) return;
  if (percent_ != 100) draw(100);
  if (open_) std::fputc('\n', stderr);
  open_ = false;
}

void ProgressBar::draw(int percent) {
  percent_ = percent;
  const int filled = percent * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
  std::fflush(stderr);
  open_ = true;
}

}  // namespace renderer
