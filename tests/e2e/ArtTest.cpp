// The art drawn in code: every sprite the scene names exists, and each one rasterises to a visible picture.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/Art.h"
#include "app/GameScene.h"
#include "board/Board.h"
#include "common/Random.h"

namespace ttt::app {
namespace {

// Opaque pixels of `svg` rasterised at `w` x `h`; -1 when it cannot be read.
int OpaquePixels(const std::string& svg, int w, int h) {
  SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
  SDL_Surface* loaded = IMG_LoadSizedSVG_RW(rw, w, h);
  SDL_RWclose(rw);
  if (loaded == nullptr) return -1;
  SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  int n = 0;
  for (int y = 0; y < surface->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < surface->w; ++x) n += (row[x] >> 24) > 200 ? 1 : 0;
  }
  SDL_FreeSurface(surface);
  return n;
}

TEST(ArtTest, EveryThemeAndAvatarHasItsPictures) {
  std::vector<std::string> names{"win-h", "win-v", "win-d"};
  for (int t = 0; t < kThemeCount; ++t) {
    for (const char* kind : {"bg-", "hline-", "vline-", "cross-", "naught-", "thumb-"}) {
      names.push_back(kind + std::to_string(t));
    }
  }
  for (int a = 0; a < kAvatarCount; ++a) names.push_back("avatar-" + std::to_string(a));
  EXPECT_GE(kThemeCount, 3);
  EXPECT_GE(kAvatarCount, 8);
  std::set<std::string> distinct;
  for (const std::string& name : names) {
    const std::string svg = SpriteSvg(name);
    ASSERT_FALSE(svg.empty()) << name;
    EXPECT_TRUE(distinct.insert(svg).second) << name << " looks like another sprite";
    EXPECT_GT(OpaquePixels(svg, 128, 128), 100) << name;
  }
  for (const char* unknown : {"", "bg-9", "avatar-8", "cross-", "win-x"}) EXPECT_EQ(SpriteSvg(unknown), "") << unknown;
}

TEST(ArtTest, TheUnmirroredDiagonalRunsFromTheTopLeftToTheBottomRight) {
  const std::string svg = SpriteSvg("win-d");
  SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
  SDL_Surface* loaded = IMG_LoadSizedSVG_RW(rw, 100, 100);
  SDL_RWclose(rw);
  ASSERT_NE(loaded, nullptr);
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  auto alpha = [&](int x, int y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    return static_cast<int>(row[x] >> 24);
  };
  // Screen y grows downwards: the top left and bottom right are on the line, the other corners are not.
  EXPECT_GT(alpha(10, 10), 200);
  EXPECT_GT(alpha(90, 90), 200);
  EXPECT_LT(alpha(90, 10), 20);
  EXPECT_LT(alpha(10, 90), 20);
  SDL_FreeSurface(s);
}

TEST(ArtTest, EverySpriteTheSceneNamesHasArt) {
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  const auto data = std::filesystem::path(::testing::TempDir()) / ("ttt-art-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  Board::ResetGates();
  {
    GameScene game(Services{log, random, keys, app, data.string()});
    std::set<std::string> sprites;
    game.scene().ForEach([&](GameObject& o) {
      if (const auto* image = o.GetComponent<Image>(); image != nullptr && !image->sprite.empty()) {
        sprites.insert(image->sprite);
      }
    });
    for (Prefab prefab : game.WorldTemplates()) sprites.insert(prefab->GetComponent<SpriteDrawing>()->sprite);
    EXPECT_GE(sprites.size(), 20u);
    for (const std::string& sprite : sprites) EXPECT_FALSE(SpriteSvg(sprite).empty()) << sprite;
  }
  Board::ResetGates();
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace ttt::app
