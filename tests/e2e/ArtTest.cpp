// The art drawn in code: every sprite the scene names exists, and each one rasterises to a visible picture.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/Art.h"
#include "app/GameScene.h"
#include "board/Board.h"
#include "common/Random.h"
#include "menus/Settings.h"
#include "platform/Canvas.h"
#include "platform/sdl/SvgRaster.h"

namespace ttt::app {
namespace {

// `svg` rasterised at `w` x `h` as 32-bit ARGB pixels; empty when it cannot be read.
class Picture {
 public:
  Picture(const std::string& svg, int w, int h) : surface_(sdl::RasterizeSvg(svg, w, h)) {}
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() { SDL_FreeSurface(surface_); }

  bool empty() const { return surface_ == nullptr; }
  int w() const { return surface_->w; }
  int h() const { return surface_->h; }
  Uint32 At(int x, int y) const {
    return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch)[x];
  }

 private:
  SDL_Surface* surface_ = nullptr;
};

// Opaque pixels of `svg` rasterised at `w` x `h`; -1 when it cannot be read.
int OpaquePixels(const std::string& svg, int w, int h) {
  const Picture picture(svg, w, h);
  if (picture.empty()) return -1;
  int n = 0;
  for (int y = 0; y < picture.h(); ++y) {
    for (int x = 0; x < picture.w(); ++x) n += (picture.At(x, y) >> 24) > 200 ? 1 : 0;
  }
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
  const Picture s(SpriteSvg("win-d"), 100, 100);
  ASSERT_FALSE(s.empty());
  auto alpha = [&](int x, int y) { return static_cast<int>(s.At(x, y) >> 24); };
  // Screen y grows downwards: the top left and bottom right are on the line, the other corners are not.
  EXPECT_GT(alpha(10, 10), 200);
  EXPECT_GT(alpha(90, 90), 200);
  EXPECT_LT(alpha(90, 10), 20);
  EXPECT_LT(alpha(10, 90), 20);
}

// The scene as the program builds it, in a data folder of its own.
class SceneArtTest : public ::testing::Test {
 protected:
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  std::filesystem::path data;
  std::unique_ptr<GameScene> game;

  void SetUp() override {
    data = std::filesystem::path(::testing::TempDir()) /
           ("ttt-art-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    std::filesystem::create_directories(data);
    Board::ResetGates();
    game = std::make_unique<GameScene>(Services{log, random, keys, app, data.string()});
  }
  void TearDown() override {
    game.reset();
    Board::ResetGates();
    std::filesystem::remove_all(data);
  }
};

TEST_F(SceneArtTest, EverySpriteTheSceneNamesHasArt) {
  std::set<std::string> sprites;
  game->scene().ForEach([&](GameObject& o) {
    if (const auto* image = o.GetComponent<Image>(); image != nullptr && !image->sprite.empty()) {
      sprites.insert(image->sprite);
    }
  });
  for (Prefab prefab : game->WorldTemplates()) sprites.insert(prefab->GetComponent<SpriteDrawing>()->sprite);
  EXPECT_GE(sprites.size(), 20u);
  for (const std::string& sprite : sprites) EXPECT_FALSE(SpriteSvg(sprite).empty()) << sprite;
}

// WCAG's relative luminance and contrast ratio.
double Luminance(double r, double g, double b) {
  const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// True when neither the object nor anything it lies on draws a box or picture of its own: it sits on the background.
bool OnTheBackground(const GameObject& object) {
  for (const GameObject* o = &object; o != nullptr; o = o->parent()) {
    if (const auto* box = o->GetComponent<LayoutBox>(); box != nullptr && box->fill.a >= 0.5f) return false;
    if (o->GetComponent<Image>() != nullptr) return false;
  }
  return true;
}

TEST_F(SceneArtTest, EveryTextOnTheBackgroundIsReadableOnEveryTheme) {
  game->Begin();
  for (int t = 0; t < kThemeCount; ++t) {
    Settings::Instance(log)->ChooseTheme(t);
    const Picture bg(SpriteSvg("bg-" + std::to_string(t)), static_cast<int>(kScreenW), static_cast<int>(kScreenH));
    ASSERT_FALSE(bg.empty());
    int checked = 0;
    game->scene().ForEach([&](GameObject& o) {
      const auto* label = o.GetComponent<Text>();
      const auto* box = o.GetComponent<LayoutBox>();
      if (label == nullptr || box == nullptr || !OnTheBackground(o)) return;
      ++checked;
      const double text = Luminance(label->color.r, label->color.g, label->color.b);
      // Nearly all of the background behind the text's box contrasts enough; a star may lie under a letter.
      int pixels = 0;
      int dull = 0;
      for (int y = static_cast<int>(box->y); y < static_cast<int>(box->y + box->h); ++y) {
        for (int x = static_cast<int>(box->x); x < static_cast<int>(box->x + box->w); ++x) {
          const Uint32 p = bg.At(x, y);
          const double back = Luminance(((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0);
          ++pixels;
          dull += Contrast(text, back) < 4.5 ? 1 : 0;
        }
      }
      EXPECT_LE(dull * 100, pixels) << o.name << " on theme " << t;
    });
    EXPECT_GE(checked, 3) << t;
  }
}

}  // namespace
}  // namespace ttt::app
