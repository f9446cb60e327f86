// The game's own sounds: the feedback clips are short, quiet beside the results, and unlike them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/Sounds.h"

namespace ttt::app {
namespace {

int Peak(const std::vector<std::int16_t>& clip) {
  int peak = 0;
  for (std::int16_t s : clip) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

TEST(SoundsTest, TheFeedbackClipsAreShortAudibleAndUnlikeTheResultSounds) {
  const std::vector<std::int16_t> win = WinSound();
  const std::vector<std::int16_t> lose = LoseSound();
  for (const auto& clip : {PlaceSound(), ClickSound()}) {
    EXPECT_GT(Peak(clip), 2000);
    EXPECT_LE(clip.size(), static_cast<std::size_t>(kSoundRate / 10)) << "at most a tenth of a second";
    EXPECT_LT(clip.size() * 4, std::min(win.size(), lose.size())) << "far shorter than a result";
  }
  EXPECT_NE(PlaceSound(), ClickSound());
}

}  // namespace
}  // namespace ttt::app
