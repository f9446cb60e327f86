#pragma once

#include <chrono>
#include <vector>

namespace ttt::app {

using Clock = std::chrono::steady_clock;

// The value at quantile `q` (0 to 1) of `values`, 0 when there are none.
double Percentile(std::vector<double> values, double q);

// Timing figures of one run, printed by --stats: the first frame and the first input after the start, and the time
// each later frame took to draw and present (apart, the frames in which something grew or slid into view).
class FrameStats {
 public:
  explicit FrameStats(Clock::time_point started) : started_(started) {}

  void FramePresented(Clock::time_point drawStart, Clock::time_point presented, bool appearing);
  void InputTaken();
  void Print() const;

 private:
  Clock::time_point started_;
  bool firstFrameDone_ = false;
  double firstFrameMs_ = 0.0;
  double firstFrameUnixMs_ = 0.0;
  bool firstInputDone_ = false;
  double firstInputMs_ = -1.0;
  double firstInputUnixMs_ = -1.0;
  std::vector<double> frameMs_;
  std::vector<double> appearingFrameMs_;
};

}  // namespace ttt::app
