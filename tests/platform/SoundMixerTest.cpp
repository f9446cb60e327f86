// The sound mixer: sounds play from start to end or until stopped, and overlapping sounds add up within range.
#include <gtest/gtest.h>

#include <vector>

#include "platform/SoundMixer.h"

namespace ttt {
namespace {

// Returns the next count samples. The buffer starts out as 77 rather than 0, so a sample that Fill
// leaves unwritten cannot pass for silence.
std::vector<std::int16_t> Mixed(SoundMixer& mixer, std::size_t count) {
  std::vector<std::int16_t> out(count, 77);
  mixer.Fill(out.data(), out.size());
  return out;
}

TEST(SoundMixerTest, SoundsPlayToTheirEndAddUpWhereTheyOverlapAndStayInRange) {
  SoundMixer mixer;
  mixer.AddClip("short", {100, 200, 300});
  mixer.AddClip("loud", {30000, 30000, 30000, 30000, -30000, -30000});
  EXPECT_EQ(Mixed(mixer, 2), (std::vector<std::int16_t>{0, 0}));
  mixer.Play("short");
  EXPECT_EQ(Mixed(mixer, 2), (std::vector<std::int16_t>{100, 200}));
  // The same clip played twice gives two voices that add up. The first sum is 300 + 30000 + 30000
  // = 60300, held at 32767, and the last two loud samples give -60000, held at -32768. The seventh
  // sample lies past all three clips.
  mixer.Play("loud");
  mixer.Play("loud");
  // The short one ends after its third sample; the two loud ones clip at both ends of the range.
  EXPECT_EQ(Mixed(mixer, 7), (std::vector<std::int16_t>{32767, 32767, 32767, 32767, -32768, -32768, 0}));
  EXPECT_EQ(mixer.playing(), 0u);
}

TEST(SoundMixerTest, AStoppedSoundFallsSilentAndUnknownOrEmptyClipsPlayNothing) {
  SoundMixer mixer;
  mixer.AddClip("tone", std::vector<std::int16_t>(10, 500));
  mixer.AddClip("empty", {});
  const SoundMixer::Voice first = mixer.Play("tone");
  const SoundMixer::Voice second = mixer.Play("tone");
  EXPECT_EQ(Mixed(mixer, 1), (std::vector<std::int16_t>{1000}));
  mixer.Stop(first);
  EXPECT_EQ(Mixed(mixer, 1), (std::vector<std::int16_t>{500}));
  // Stopping a voice again, or stopping kNoVoice, must do nothing to the second voice, which is
  // still playing.
  mixer.Stop(first);
  mixer.Stop(SoundMixer::kNoVoice);
  EXPECT_EQ(mixer.playing(), 1u);
  mixer.Stop(second);
  EXPECT_EQ(mixer.Play("missing"), SoundMixer::kNoVoice);
  EXPECT_EQ(mixer.Play("empty"), SoundMixer::kNoVoice);
  EXPECT_EQ(Mixed(mixer, 2), (std::vector<std::int16_t>{0, 0}));
}

TEST(SoundMixerTest, ASilentMixerCutsEverySoundAndStartsNoneUntilItMaySoundAgain) {
  SoundMixer mixer;
  mixer.AddClip("tone", std::vector<std::int16_t>(10, 500));
  mixer.Play("tone");
  mixer.Play("tone");
  mixer.SetSilent(true);
  EXPECT_EQ(mixer.playing(), 0u);
  EXPECT_EQ(mixer.Play("tone"), SoundMixer::kNoVoice);
  EXPECT_EQ(Mixed(mixer, 2), (std::vector<std::int16_t>{0, 0}));
  // Silence drops the running voices instead of pausing them: the sample below is 500 from the new
  // voice alone, where two resumed ones would make it 1500.
  mixer.SetSilent(false);
  EXPECT_NE(mixer.Play("tone"), SoundMixer::kNoVoice);
  EXPECT_EQ(Mixed(mixer, 1), (std::vector<std::int16_t>{500}));
}

}  // namespace
}  // namespace ttt
