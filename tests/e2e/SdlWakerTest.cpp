// The live loop's waker: another thread ends the loop's wait in SDL's event queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/sdl/SdlWaker.h"

namespace {

class SdlWakerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
  void TearDown() override { SDL_Quit(); }
  // Takes every queued event; counts the waker's.
  static int DrainWakes(ttt::sdl::SdlWaker& waker) {
    int wakes = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) wakes += waker.Take(event) ? 1 : 0;
    return wakes;
  }
};

TEST_F(SdlWakerTest, AWakeFromAnotherThreadEndsAWaitWithoutDeadline) {
  ttt::sdl::SdlWaker waker;
  std::thread other([&] { waker.Wake(); });
  SDL_Event event;
  // Without the wake this would wait for ever; the test's own time limit catches that.
  ASSERT_EQ(SDL_WaitEvent(&event), 1);
  other.join();
  EXPECT_TRUE(waker.Take(event));
}

TEST_F(SdlWakerTest, ManyWakesBeforeTheLoopLooksQueueOneEventAndTheNextWakeQueuesAgain) {
  ttt::sdl::SdlWaker waker;
  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) waker.Wake();
  });
  std::thread b([&] {
    for (int i = 0; i < 1000; ++i) waker.Wake();
  });
  a.join();
  b.join();
  EXPECT_EQ(DrainWakes(waker), 1);
  EXPECT_EQ(DrainWakes(waker), 0);
  waker.Wake();
  EXPECT_EQ(DrainWakes(waker), 1);
}

TEST_F(SdlWakerTest, OtherEventsAndAnotherWakersEventAreNotTaken) {
  ttt::sdl::SdlWaker first;
  ttt::sdl::SdlWaker second;
  second.Wake();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_FALSE(first.Take(quit));
  SDL_Event event;
  ASSERT_EQ(SDL_PollEvent(&event), 1);
  EXPECT_FALSE(first.Take(event));
  EXPECT_TRUE(second.Take(event));
}

}  // namespace
