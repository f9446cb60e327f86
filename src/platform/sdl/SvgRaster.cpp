/*
 * Turns SVG text into an ARGB surface, drawing big pictures as horizontal bands on several
 * threads. RasterizeSvg lets FindRoot decide whether the root tag can be rewritten; each band is
 * then the same document with a root tag that shows only its rows, and the results are copied into
 * one surface. An unsuitable root or a failed band leads back to RasterizeWhole. The caller owns
 * the returned surface and must free it.
 */
#include "platform/sdl/SvgRaster.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace ttt::sdl {

namespace {

SDL_Surface* RasterizeWhole(const std::string& svg, int w, int h) {
  SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
  if (rw == nullptr) return nullptr;
  SDL_Surface* loaded = IMG_LoadSizedSVG_RW(rw, w, h);
  SDL_RWclose(rw);
  if (loaded == nullptr) return nullptr;
  SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  return surface;
}

// The root element's opening tag and the attributes a band changes.
struct Root {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past its '>'
  double width = 0;
  double height = 0;
  double view[4] = {0, 0, 0, 0};
};

// Accepts a name only after a space, tab or newline and directly before '=', so a search for
// "width" passes over "stroke-width". An unquoted or unclosed value counts as absent.
std::optional<std::string> Attribute(const std::string& tag, const std::string& name) {
  for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\n' || tag[at - 1] == '\t');
    std::size_t i = at + name.size();
    if (!starts || i >= tag.size() || tag[i] != '=') continue;
    ++i;
    if (i >= tag.size() || (tag[i] != '\'' && tag[i] != '"')) return std::nullopt;
    const std::size_t close = tag.find(tag[i], i + 1);
    if (close == std::string::npos) return std::nullopt;
    return tag.substr(i + 1, close - i - 1);
  }
  return std::nullopt;
}

// Only plain numbers (user units): anything else is drawn whole.
bool Numbers(const std::string& text, double* out, int count) {
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    out[i] = std::strtod(p, &end);
    if (end == p || !std::isfinite(out[i])) return false;
    p = end;
    while (*p == ' ' || *p == ',') ++p;
  }
  // Leftover text fails the whole parse: "24px" stops at 'p', so such a picture is not split.
  return *p == '\0';
}

std::optional<Root> FindRoot(const std::string& svg) {
  Root root;
  root.begin = svg.find("<svg");
  if (root.begin == std::string::npos) return std::nullopt;
  const std::size_t close = svg.find('>', root.begin);
  if (close == std::string::npos) return std::nullopt;
  root.end = close + 1;
  const std::string tag = svg.substr(root.begin, root.end - root.begin);
  const auto width = Attribute(tag, "width");
  const auto height = Attribute(tag, "height");
  const auto view = Attribute(tag, "viewBox");
  if (!width || !height || !view || !Numbers(*width, &root.width, 1) || !Numbers(*height, &root.height, 1) ||
      !Numbers(*view, root.view, 4)) {
    return std::nullopt;
  }
  // Bands keep the scale only where the view box maps to the picture without stretching.
  if (root.width <= 0 || root.height <= 0 || root.view[2] <= 0 || root.view[3] <= 0 ||
      std::abs(root.view[2] / root.width - root.view[3] / root.height) > 1e-9 * root.view[2] / root.width) {
    return std::nullopt;
  }
  return root;
}

}  // namespace

int BandsFor(int w, int h) {
  // 256 x 255 is 65280 pixels, just under the limit, and stays in one piece.
  if (static_cast<long>(w) * h < 256L * 256L) return 1;
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // band.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

SDL_Surface* RasterizeSvg(const std::string& svg, int w, int h, int bands) {
  const std::optional<Root> root = bands > 1 && w > 0 && h >= bands ? FindRoot(svg) : std::nullopt;
  if (!root) return RasterizeWhole(svg, w, h);
  // The picture's scale, as the loader picks it, and the size of the whole picture.
  const double scale = std::min(w / root->width, h / root->height);
  // A 100 x 50 picture asked for at 400 x 400 has scale 4 and becomes 400 x 200, so the surface
  // can be smaller than requested. The small subtraction keeps a rounding error just above 400
  // from adding a pixel.
  const int fullW = static_cast<int>(std::ceil(root->width * scale - 1e-6));
  const int fullH = static_cast<int>(std::ceil(root->height * scale - 1e-6));
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, fullW, fullH, 32, SDL_PIXELFORMAT_ARGB8888);
  if (out == nullptr) return nullptr;
  // View box units per unit of width or height, for example 0.5 for a height of 48 and a view box
  // height of 24. FindRoot has checked that the horizontal ratio agrees.
  const double unitsPerUser = root->view[3] / root->height;
  std::vector<SDL_Surface*> parts(static_cast<std::size_t>(bands), nullptr);
  std::vector<int> firstRow(static_cast<std::size_t>(bands) + 1);
  // Each band ends where the next starts, so no row is lost or drawn twice: 10 rows in 4 bands
  // start at 0, 2, 5 and 7, with 10 as the end.
  for (int b = 0; b <= bands; ++b) firstRow[static_cast<std::size_t>(b)] = fullH * b / bands;
  // Runs on several threads without a lock: each call writes only its own element of parts and
  // just reads the other captured data, which stays alive until the joins below.
  auto drawBand = [&](int b) {
    const int r0 = firstRow[static_cast<std::size_t>(b)];
    const int rows = firstRow[static_cast<std::size_t>(b) + 1] - r0;
    // The same picture seen through a window on these rows only.
    const double top = r0 / scale;
    const double tall = rows / scale;
    char tag[256];
    // With scale 4 and 0.5 view units per user unit, a band starting at row 100 has top 25 and
    // moves the view box down by 12.5.
    std::snprintf(tag, sizeof tag,
                  "<svg xmlns='http://www.w3.org/2000/svg' width='%.9g' height='%.9g' viewBox='%.9g %.9g %.9g %.9g'>",
                  root->width, tall, root->view[0], root->view[1] + top * unitsPerUser, root->view[2],
                  tall * unitsPerUser);
    const std::string band = svg.substr(0, root->begin) + tag + svg.substr(root->end);
    parts[static_cast<std::size_t>(b)] = RasterizeWhole(band, w, rows);
  };
  std::vector<std::thread> helpers;
  for (int b = 1; b < bands; ++b) helpers.emplace_back(drawBand, b);
  // The calling thread draws the first band itself, so only bands - 1 helpers are started.
  drawBand(0);
  for (std::thread& helper : helpers) helper.join();
  bool ok = true;
  for (int b = 0; b < bands; ++b) {
    SDL_Surface* part = parts[static_cast<std::size_t>(b)];
    const int r0 = firstRow[static_cast<std::size_t>(b)];
    const int rows = firstRow[static_cast<std::size_t>(b) + 1] - r0;
    // The loop goes on after a failed band because the remaining parts still have to be freed.
    if (part == nullptr) {
      ok = false;
      continue;
    }
    const int width = std::min(part->w, fullW) * 4;
    // Copying is limited to what both surfaces hold, since a band may come back in a slightly
    // different size. It goes row by row because the pitches can differ.
    for (int y = 0; y < std::min(rows, part->h); ++y) {
      std::memcpy(static_cast<Uint8*>(out->pixels) + (r0 + y) * out->pitch,
                  static_cast<const Uint8*>(part->pixels) + y * part->pitch, static_cast<std::size_t>(width));
    }
    SDL_FreeSurface(part);
  }
  if (!ok) {
    SDL_FreeSurface(out);
    return RasterizeWhole(svg, w, h);
  }
  return out;
}

}  // namespace ttt::sdl
