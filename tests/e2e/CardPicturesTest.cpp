// Pictures of sliding cards: drawn once per content, kept for the last few contents, and exactly what the
// commands draw.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/CardPictures.h"

namespace {

using ttt::sdl::CardPictures;
using ttt::sdl::DrawCommand;

// Checks the card picture cache through real pixels, with a software renderer drawing into a 64 by
// 64 surface in memory, so no window is needed. Card builds the same two commands for the same red
// value, which lets a test ask for equal or different content at will. PixelOf reads a returned
// picture back by way of the renderer's target.
class CardPicturesTest : public ::testing::Test {
 protected:
  SDL_Surface* target = nullptr;
  SDL_Renderer* renderer = nullptr;

  void SetUp() override {
    target = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    // The renderer draws into the surface, so it has to go first.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);
  }

  static std::vector<DrawCommand> Card(Uint8 red) {
    DrawCommand body;
    body.dst = SDL_FRect{0, 0, 20, 10};
    body.color = SDL_Color{red, 40, 60, 255};
    body.blend = SDL_BLENDMODE_NONE;
    DrawCommand mark;
    mark.dst = SDL_FRect{5, 2, 4, 4};
    mark.color = SDL_Color{255, 255, 255, 128};
    return {body, mark};
  }

  // The picture's pixel at (x, y), copied out through the renderer.
  Uint32 PixelOf(SDL_Texture* picture, int x, int y) {
    const SDL_Rect from{x, y, 1, 1};
    const SDL_Rect to{0, 0, 1, 1};
    // Without blending the copy replaces the target pixel, alpha included, so earlier reads at (0,
    // 0) cannot tint this one.
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer, picture, &from, &to);
    Uint32 pixel = 0;
    SDL_RenderReadPixels(renderer, &to, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    return pixel;
  }
};

TEST_F(CardPicturesTest, APictureShowsWhatItsCommandsDrawOverNothing) {
  CardPictures pictures(renderer);
  // Starts as true so that the check below proves the call itself sets it to false.
  bool dropped = true;
  SDL_Texture* picture = pictures.PictureOf(Card(200), 20, 10, dropped);
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(PixelOf(picture, 15, 8), 0xFFC8283Cu);
  // Half of white blended over the body.
  const Uint32 blended = PixelOf(picture, 6, 3);
  EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), (200 + 255) / 2, 2);
  EXPECT_NEAR(static_cast<int>(blended & 0xFF), (60 + 255) / 2, 2);
}

TEST_F(CardPicturesTest, TheSameContentComesBackAsTheSamePictureAndTheOldestOfTooManyIsLetGo) {
  CardPictures pictures(renderer);
  bool dropped = false;
  SDL_Texture* first = pictures.PictureOf(Card(1), 20, 10, dropped);
  EXPECT_EQ(pictures.PictureOf(Card(1), 20, 10, dropped), first);
  // Size is part of the match: one more row makes a second picture.
  EXPECT_NE(pictures.PictureOf(Card(1), 20, 11, dropped), first);
  pictures.PictureOf(Card(2), 20, 10, dropped);
  // Used again, so it is no longer the oldest.
  pictures.PictureOf(Card(1), 20, 10, dropped);
  pictures.PictureOf(Card(3), 20, 10, dropped);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(pictures.kept(), 4u);
  // A fifth picture: the 20 by 11 one has gone unused longest, so it makes room and Card(1)
  // survives.
  pictures.PictureOf(Card(4), 20, 10, dropped);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(pictures.kept(), 4u);
  EXPECT_EQ(pictures.PictureOf(Card(1), 20, 10, dropped), first);
  EXPECT_FALSE(dropped);
  pictures.Clear();
  EXPECT_EQ(pictures.kept(), 0u);
}

}  // namespace
