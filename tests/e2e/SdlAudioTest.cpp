// The sound backend against SDL's dummy audio driver, and without any usable device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/Random.h"
#include "platform/Widgets.h"
#include "platform/sdl/SdlAudio.h"

namespace ttt::sdl {
namespace {

// Gives each test a scene with one AudioSource on a "Board" object and puts the process's
// SDL_AUDIODRIVER back afterwards. The SdlAudio is a local of the test body, so it is destroyed
// before TearDown calls SDL_Quit.
class SdlAudioTest : public ::testing::Test {
 protected:
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  // Declared after the four objects handed to its Services, so it is built after them and
  // destroyed before them.
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(Services{log, random, keys, app, ""});
  AudioSource* source = nullptr;

  void SetUp() override {
    // Copied into a string, because the pointer from getenv may go stale once a test calls setenv.
    // An unset variable leaves the optional empty, which TearDown turns into unsetenv.
    if (const char* driver = std::getenv("SDL_AUDIODRIVER")) driverBefore_ = driver;
    source = &scene->CreateObject("Board").AddComponent<AudioSource>();
    scene->Begin();
  }
  void TearDown() override {
    SDL_Quit();
    if (driverBefore_) {
      setenv("SDL_AUDIODRIVER", driverBefore_->c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }
  // One second of sound at the rate of 22050 given to AddClip, so a started sound is not over by
  // the next check.
  static std::vector<std::int16_t> Tone() { return std::vector<std::int16_t>(22050, 1000); }

 private:
  std::optional<std::string> driverBefore_;
};

TEST_F(SdlAudioTest, ASourceThatPlaysIsHeardUntilItIsStopped) {
  // Must come before open(), since SDL picks its driver from this variable when audio starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlAudio audio(log);
  ASSERT_TRUE(audio.open());
  EXPECT_EQ(log.CountStartingWith("Audio:"), 0);
  audio.AddClip("win", Tone(), 22050);
  audio.Sync(*scene);
  EXPECT_EQ(audio.playing(), 0u);

  source->clip = AudioClip{"win"};
  source->Play();
  audio.Sync(*scene);
  EXPECT_EQ(audio.playing(), 1u);
  audio.Sync(*scene);  // nothing new asked: still the one sound
  EXPECT_EQ(audio.playing(), 1u);
  source->Stop();
  audio.Sync(*scene);
  EXPECT_EQ(audio.playing(), 0u);

  // A clip the backend does not know, or none, plays nothing.
  for (const char* clip : {"missing", ""}) {
    source->clip = AudioClip{clip};
    source->Play();
    audio.Sync(*scene);
    EXPECT_EQ(audio.playing(), 0u) << clip;
  }
}

TEST_F(SdlAudioTest, InTheBackgroundEverySoundIsCutAndNoneStarts) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlAudio audio(log);
  ASSERT_TRUE(audio.open());
  audio.AddClip("win", Tone(), 22050);
  audio.Sync(*scene);
  source->clip = AudioClip{"win"};
  source->Play();
  audio.Sync(*scene);
  ASSERT_EQ(audio.playing(), 1u);
  // Takes effect at once: the count drops with no Sync in between.
  audio.SetSilent(true);
  EXPECT_EQ(audio.playing(), 0u);
  source->Play();
  audio.Sync(*scene);
  EXPECT_EQ(audio.playing(), 0u);
  audio.SetSilent(false);
  source->Play();
  audio.Sync(*scene);
  EXPECT_EQ(audio.playing(), 1u);
}

TEST_F(SdlAudioTest, WithoutADeviceTheGameIsSilentAndSaysSoOnce) {
  // SDL fails to start audio under a driver name it does not have, which stands for a machine
  // without sound.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SdlAudio audio(log);
  EXPECT_FALSE(audio.open());
  EXPECT_EQ(log.CountStartingWith("Audio: no sound device"), 1);
  audio.AddClip("win", Tone(), 22050);
  source->clip = AudioClip{"win"};
  source->Play();
  audio.Sync(*scene);
  source->Stop();
  audio.Sync(*scene);
  // The message from open() stays the only entry: adding, playing, syncing and stopping without a
  // device log nothing more.
  EXPECT_EQ(log.Entries().size(), 1u);
}

// The player's sound switch: off, what plays stops and nothing new starts, and switching on again does not play
// what was asked meanwhile.
TEST_F(SdlAudioTest, WhileSilentNothingIsHeardAndNothingIsLeftToPlayLater) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlAudio audio(log);
  ASSERT_TRUE(audio.open());
  audio.AddClip("win", Tone(), 22050);
  audio.Sync(*scene);
  source->clip = AudioClip{"win"};
  source->Play();
  audio.Sync(*scene);
  ASSERT_EQ(audio.playing(), 1u);
  audio.Sync(*scene, /*silent=*/true);
  EXPECT_EQ(audio.playing(), 0u);
  source->Play();
  audio.Sync(*scene, true);
  EXPECT_EQ(audio.playing(), 0u);
  // The Play() made during the silence was used up by the silent Sync, so this audible one starts
  // nothing. Only a fresh Play() is heard.
  audio.Sync(*scene);
  EXPECT_EQ(audio.playing(), 0u);
  source->Play();
  audio.Sync(*scene);
  EXPECT_EQ(audio.playing(), 1u);
}

}  // namespace
}  // namespace ttt::sdl
