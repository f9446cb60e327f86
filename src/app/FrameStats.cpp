/*
 * Collects the timings of one run in memory and prints them as key=value lines. The first
 * presented frame and the first input are measured from the start time; later frames go into
 * lists, from which percentiles are taken only at printing. Durations come from the steady clock,
 * with wall-clock stamps beside the two first events.
 */
#include "app/FrameStats.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace ttt::app {

namespace {

double UnixMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// VmHWM is the peak resident memory in kB as Linux reports it; -1 where the file or the line is
// absent.
long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank: for 5 values and q = 0.5, 0.5 * 4 + 0.5 = 2.5 is cut to index 2,
  // the middle one.
  const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void FrameStats::FramePresented(Clock::time_point drawStart, Clock::time_point presented, bool appearing) {
  if (!firstFrameDone_) {
    firstFrameDone_ = true;
    firstFrameMs_ = std::chrono::duration<double, std::milli>(presented - started_).count();
    firstFrameUnixMs_ = UnixMs();
    // Kept out of the lists, so that the start-up cost does not skew the percentiles.
    return;
  }
  const double ms = std::chrono::duration<double, std::milli>(presented - drawStart).count();
  frameMs_.push_back(ms);
  if (appearing) appearingFrameMs_.push_back(ms);
}

void FrameStats::InputTaken() {
  if (firstInputDone_) return;
  firstInputDone_ = true;
  firstInputMs_ = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
  firstInputUnixMs_ = UnixMs();
}

void FrameStats::Print() const {
  std::cout << "stats first_frame_ms=" << firstFrameMs_ << " first_frame_unix_ms=" << std::fixed << firstFrameUnixMs_
            << std::defaultfloat << "\n";
  std::cout << "stats first_input_ms=" << firstInputMs_ << " first_input_unix_ms=" << std::fixed << firstInputUnixMs_
            << std::defaultfloat << "\n";
  std::cout << "stats frames=" << frameMs_.size() << " frame_p50_ms=" << Percentile(frameMs_, 0.5)
            << " frame_p99_ms=" << Percentile(frameMs_, 0.99) << "\n";
  std::cout << "stats appearing_frames=" << appearingFrameMs_.size()
            << " appearing_p50_ms=" << Percentile(appearingFrameMs_, 0.5)
            << " appearing_p99_ms=" << Percentile(appearingFrameMs_, 0.99) << "\n";
  std::cout << "stats peak_rss_kb=" << PeakRssKb() << "\n";
}

}  // namespace ttt::app
