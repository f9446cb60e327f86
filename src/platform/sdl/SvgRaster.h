#pragma once

#include <SDL.h>

#include <string>

namespace ttt::sdl {

// `svg` rasterised at `w` × `h` as 32-bit ARGB pixels (null when it cannot be read). A big picture is drawn in up to
// `bands` horizontal bands at once on as many threads: the background, as big as the window, would otherwise hold
// the first frame back for many milliseconds.
SDL_Surface* RasterizeSvg(const std::string& svg, int w, int h, int bands = 1);

// The number of bands worth drawing a w × h picture in on this machine.
int BandsFor(int w, int h);

}  // namespace ttt::sdl
