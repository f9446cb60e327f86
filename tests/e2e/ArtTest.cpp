// The art drawn in code: every sprite the scene names exists, and each one rasterises to a visible picture.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

double LuminanceOf(Uint32 argb) {
  return Luminance(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}
double LuminanceOf(Color c) { return Luminance(c.r, c.g, c.b); }

// What a picture of `sprite` looks like drawn over a backdrop: each pixel's luminance, and which pixels are the
// picture's own (its solid body, not the smoothed rim).
struct Composite {
  int w = 0;
  int h = 0;
  std::vector<double> luminance;
  std::vector<char> own;
};

// `backdrop(x, y)` gives the colour behind pixel (x, y) of a `w` x `h` picture.
template <class Backdrop>
Composite Over(const std::string& sprite, int w, int h, Backdrop backdrop) {
  const Picture picture(SpriteSvg(sprite), w, h);
  Composite out;
  if (picture.empty()) return out;
  out.w = w;
  out.h = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Uint32 p = picture.At(x, y);
      const double a = (p >> 24) / 255.0;
      const Color back = backdrop(x, y);
      const auto mix = [a](double top, double bottom) { return top * a + bottom * (1.0 - a); };
      out.luminance.push_back(Luminance(mix(((p >> 16) & 0xFF) / 255.0, back.r), mix(((p >> 8) & 0xFF) / 255.0, back.g),
                                        mix((p & 0xFF) / 255.0, back.b)));
      out.own.push_back(a >= 0.9 ? 1 : 0);
    }
  }
  return out;
}
template <class Backdrop>
Composite Over(const std::string& sprite, int size, Backdrop backdrop) {
  return Over(sprite, size, size, backdrop);
}

// The share of the picture's own pixels that lie close to an edge of at least 3:1 contrast: against the backdrop or
// against another part of the picture (a mark outlined in a contrasting colour stands out on any backdrop).
// `reach` is how close the edge must be, by default a fourteenth of the picture.
double ShareThatStandsOut(const Composite& c, int reach = 0) {
  const int r = reach > 0 ? reach : std::max(3, static_cast<int>(std::ceil(std::min(c.w, c.h) * 0.07)));
  int own = 0;
  int standing = 0;
  for (int y = 0; y < c.h; y += 2) {
    for (int x = 0; x < c.w; x += 2) {
      const std::size_t i = static_cast<std::size_t>(y * c.w + x);
      if (c.own[i] == 0) continue;
      ++own;
      bool found = false;
      for (int dy = -r; dy <= r && !found; ++dy) {
        for (int dx = -r; dx <= r && !found; ++dx) {
          const int qx = x + dx;
          const int qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= c.w || qy >= c.h) continue;
          found = Contrast(c.luminance[i], c.luminance[static_cast<std::size_t>(qy * c.w + qx)]) >= 3.0;
        }
      }
      standing += found ? 1 : 0;
    }
  }
  return own == 0 ? 0.0 : static_cast<double>(standing) / own;
}

Color ColorOf(Uint32 argb) {
  const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; };
  return Color{channel(16), channel(8), channel(0), 1.0f};
}

// The colour an interface object lies on: the nearest box or plain image below it, or none for the background.
std::optional<Color> SolidBehind(const GameObject& object) {
  for (const GameObject* o = &object; o != nullptr; o = o->parent()) {
    if (const auto* box = o->GetComponent<LayoutBox>(); box != nullptr && box->fill.a >= 0.5f) return box->fill;
    if (o == &object) continue;
    if (const auto* image = o->GetComponent<Image>(); image != nullptr && image->sprite.empty()) return image->color;
  }
  return std::nullopt;
}

bool IsMark(const std::string& sprite) { return sprite.starts_with("cross-") || sprite.starts_with("naught-"); }

TEST_F(SceneArtTest, EveryTurnIndicatorStandsOutFromTheBackgroundOnEveryTheme) {
  game->Begin();
  for (int t = 0; t < kThemeCount; ++t) {
    Settings::Instance(log)->ChooseTheme(t);
    const Picture bg(SpriteSvg("bg-" + std::to_string(t)), static_cast<int>(kScreenW), static_cast<int>(kScreenH));
    ASSERT_FALSE(bg.empty());
    int checked = 0;
    game->scene().ForEach([&](GameObject& o) {
      const auto* box = o.GetComponent<LayoutBox>();
      if (o.GetComponent<Animator>() == nullptr || box == nullptr) return;
      ++checked;
      ASSERT_TRUE(OnTheBackground(o)) << o.name;
      const double ring = LuminanceOf(box->outlineColor);
      // The solid ring along the inside of the round box.
      const double cx = box->x + box->w / 2.0;
      const double cy = box->y + box->h / 2.0;
      const double outer = box->w / 2.0;
      int pixels = 0;
      int dull = 0;
      for (int y = static_cast<int>(box->y); y < static_cast<int>(box->y + box->h); ++y) {
        for (int x = static_cast<int>(box->x); x < static_cast<int>(box->x + box->w); ++x) {
          const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
          if (d > outer || d < outer - kTurnRingWidth) continue;
          ++pixels;
          dull += Contrast(ring, LuminanceOf(bg.At(x, y))) < 3.0 ? 1 : 0;
        }
      }
      EXPECT_GT(pixels, 1000) << o.name;
      EXPECT_LE(dull * 100, pixels) << o.name << " on theme " << t;
    });
    EXPECT_EQ(checked, 2) << t;
  }
}

TEST_F(SceneArtTest, EveryMarkStandsOutFromWhatLiesBehindItOnEveryTheme) {
  game->Begin();
  for (int t = 0; t < kThemeCount; ++t) {
    Settings* settings = Settings::Instance(log);
    settings->ChooseTheme(t);
    // A frame, for the marks beside the names to take the theme's look.
    game->scene().Frame(1.0 / 60.0);
    const Picture bg(SpriteSvg("bg-" + std::to_string(t)), static_cast<int>(kScreenW), static_cast<int>(kScreenH));
    ASSERT_FALSE(bg.empty());
    const auto onBackground = [&](float left, float top) {
      return [&bg, left, top](int x, int y) {
        return ColorOf(bg.At(std::clamp(static_cast<int>(left) + x, 0, bg.w() - 1),
                             std::clamp(static_cast<int>(top) + y, 0, bg.h() - 1)));
      };
    };
    // On the board, in every cell.
    const WorldView& view = game->view();
    for (Prefab mark : {settings->CurrentCrossPrefab, settings->CurrentNaughtPrefab}) {
      const auto& sprite = *mark->GetComponent<SpriteDrawing>();
      const int size = static_cast<int>(sprite.size.x * view.unitsToPixels);
      for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
          const Vector2 at = view.ToScreen({2.4f * static_cast<float>(x), 2.4f * static_cast<float>(y), 0.0f});
          const Composite c =
              Over(sprite.sprite, size,
                   onBackground(at.x - static_cast<float>(size) / 2.0f, at.y - static_cast<float>(size) / 2.0f));
          EXPECT_GE(ShareThatStandsOut(c), 0.9) << sprite.sprite << " in cell " << x << "," << y;
        }
      }
    }
    // Beside the names and on the panels, on whatever lies behind each.
    int checked = 0;
    game->scene().ForEach([&](GameObject& o) {
      const auto* image = o.GetComponent<Image>();
      const auto* box = o.GetComponent<LayoutBox>();
      if (image == nullptr || box == nullptr || !IsMark(image->sprite)) return;
      ++checked;
      const std::optional<Color> solid = SolidBehind(o);
      const int size = static_cast<int>(box->w);
      const Composite c = solid ? Over(image->sprite, size, [&](int, int) { return *solid; })
                                : Over(image->sprite, size, onBackground(box->x, box->y));
      const double share = ShareThatStandsOut(c);
      EXPECT_GE(share, 0.9) << share << " of " << o.name << " (" << image->sprite << ", " << size << " units) on theme "
                            << t;
    });
    EXPECT_GE(checked, 4) << t;
  }
}

// The winning line over the board, wherever it can be drawn: along each row and column and the diagonal.
TEST_F(SceneArtTest, TheWinningLineStandsOutFromTheBackgroundOnEveryTheme) {
  game->Begin();
  const WorldView& view = game->view();
  const std::vector<Prefab> templates = game->WorldTemplates();
  struct Place {
    int line;  // horizontal, vertical, diagonal
    Vector2 center;
  };
  std::vector<Place> places{{2, {2.4f, 2.4f}}};
  for (int i = 0; i < 3; ++i) {
    places.push_back({0, {2.4f, 2.4f * static_cast<float>(i)}});
    places.push_back({1, {2.4f * static_cast<float>(i), 2.4f}});
  }
  // A quarter of the horizontal line's height: the gold stroke is narrower than the picture, which leaves room for a
  // glow.
  const int reach =
      std::max(3, static_cast<int>(templates[0]->GetComponent<SpriteDrawing>()->size.y * view.unitsToPixels / 4.0f));
  for (int t = 0; t < kThemeCount; ++t) {
    const Picture bg(SpriteSvg("bg-" + std::to_string(t)), static_cast<int>(kScreenW), static_cast<int>(kScreenH));
    ASSERT_FALSE(bg.empty());
    for (const Place& place : places) {
      const auto& sprite = *templates[static_cast<std::size_t>(place.line)]->GetComponent<SpriteDrawing>();
      const int w = static_cast<int>(sprite.size.x * view.unitsToPixels);
      const int h = static_cast<int>(sprite.size.y * view.unitsToPixels);
      const Vector2 at = view.ToScreen({place.center.x, place.center.y, 0.0f});
      const int left = static_cast<int>(at.x) - w / 2;
      const int top = static_cast<int>(at.y) - h / 2;
      const Composite c = Over(sprite.sprite, w, h, [&](int x, int y) {
        return ColorOf(bg.At(std::clamp(left + x, 0, bg.w() - 1), std::clamp(top + y, 0, bg.h() - 1)));
      });
      // Every part of the stroke lies within about half its width of an edge it stands out from.
      const double share = ShareThatStandsOut(c, reach);
      EXPECT_GE(share, 0.9) << share << " of " << sprite.sprite << " at " << place.center.x << "," << place.center.y
                            << " on theme " << t;
    }
  }
}

// The check itself tells a mark that does not stand out: a gold ring on the light paper theme.
TEST(ArtContrastTest, AMarkTheColourOfItsBackdropDoesNotStandOut) {
  const Composite plain = Over("naught-1", 120, [](int, int) { return Color{0.98f, 0.95f, 0.88f, 1.0f}; });
  EXPECT_GE(ShareThatStandsOut(plain), 0.9);
  const Composite sameColour = Over("naught-1", 120, [](int, int) { return Color{0.75f, 0.22f, 0.17f, 1.0f}; });
  EXPECT_LT(ShareThatStandsOut(sameColour), 0.1);
}

}  // namespace
}  // namespace ttt::app
