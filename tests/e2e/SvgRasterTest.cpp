// Pictures rasterised in bands on several threads show what one whole rasterisation shows.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/Art.h"
#include "platform/sdl/SvgRaster.h"

namespace ttt::sdl {
namespace {

// Owns one SDL surface and frees it. Copying is deleted because two owners would free the same
// surface twice. A null surface may be held, as SDL_FreeSurface ignores null, so the tests can
// wrap first and check after.
struct Surface {
  explicit Surface(SDL_Surface* surface) : s(surface) {}
  ~Surface() { SDL_FreeSurface(s); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  Uint32 At(int x, int y) const {
    // The pitch is a row's length in bytes and may exceed the width times four, so the row is
    // found in bytes before the cast to 32-bit pixels.
    return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch)[x];
  }
  SDL_Surface* s;
};

// Pixels that differ by more than `tolerance` on any channel.
long Different(const Surface& a, const Surface& b, int tolerance) {
  // Walks the size of `a` only, so the callers compare the sizes first.
  long n = 0;
  for (int y = 0; y < a.s->h; ++y) {
    for (int x = 0; x < a.s->w; ++x) {
      const Uint32 p = a.At(x, y);
      const Uint32 q = b.At(x, y);
      for (int shift = 0; shift < 32; shift += 8) {
        // With tolerance 4, bytes 0x10 and 0x14 count as equal and 0x10 and 0x15 do not. The break
        // counts a pixel once, however many of its channels differ.
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) > tolerance) {
          ++n;
          break;
        }
      }
    }
  }
  return n;
}

TEST(SvgRasterTest, EveryBackgroundDrawnInBandsMatchesItDrawnWhole) {
  for (int theme = 0; theme < app::kThemeCount; ++theme) {
    const std::string svg = app::SpriteSvg("bg-" + std::to_string(theme));
    ASSERT_FALSE(svg.empty());
    // None of the heights divides by 7: 869, 1280 and 535 leave 1, 6 and 3 rows over, so uneven
    // bands are covered too.
    for (const auto& [w, h] : {std::pair{489, 869}, std::pair{720, 1280}, std::pair{301, 535}}) {
      const Surface whole(RasterizeSvg(svg, w, h, 1));
      const Surface banded(RasterizeSvg(svg, w, h, 7));
      ASSERT_NE(whole.s, nullptr);
      ASSERT_NE(banded.s, nullptr);
      ASSERT_EQ(banded.s->w, whole.s->w);
      ASSERT_EQ(banded.s->h, whole.s->h);
      // Shapes cut by a band's edge may round a few levels differently there; nothing more.
      EXPECT_EQ(Different(whole, banded, 4), 0) << "theme " << theme << " at " << w << "x" << h;
    }
  }
}

TEST(SvgRasterTest, APictureWithoutAPlainViewBoxIsDrawnWhole) {
  // The view is square while the picture is 100 by 400, so the two proportions disagree. The other
  // picture has no viewBox at all.
  const std::string stretched =
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='400' viewBox='0 0 200 200'>"
      "<rect width='200' height='200' fill='#ff0000'/></svg>";
  const std::string noView =
      "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='300'><circle cx='150' cy='150' r='140'/></svg>";
  for (const std::string& svg : {stretched, noView}) {
    const Surface whole(RasterizeSvg(svg, 300, 300, 1));
    const Surface banded(RasterizeSvg(svg, 300, 300, 6));
    ASSERT_NE(whole.s, nullptr);
    ASSERT_NE(banded.s, nullptr);
    ASSERT_EQ(banded.s->h, whole.s->h);
    // No tolerance here: if both calls draw the picture whole, there are no band edges to round
    // differently.
    EXPECT_EQ(Different(whole, banded, 0), 0);
  }
}

}  // namespace
}  // namespace ttt::sdl
