// A progress bar on standard error, e.g. "rendering [#######.....]  63%",
// drawn only when standard error is a terminal so that logs and pipes
// get no control characters.
#pragma once

#include <string>

namespace renderer {

class ProgressBar {
 public:
  explicit ProgressBar(std::string label = "rendering");
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // Ends the line if the bar was drawn and not finished, so a following
  // error message starts on a line of its own.
  ~ProgressBar();

  // [one thread] fraction in [0, 1]; redraws only when the percentage
  // changes.
  void update(double fraction);
  // Draws 100% and ends the line.
  void finish();

  bool enabled() const { return enabled_; }

 private:
  void draw(int percent);

  std::string label_;
  bool enabled_;
  bool open_ = false;  // a line is drawn and not yet ended
  int percent_ = -1;
};

}  // namespace renderer
