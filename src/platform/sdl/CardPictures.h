#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/sdl/DrawCommand.h"

namespace ttt::sdl {

// Pictures of cards that slide into place. While a card slides, everything on it moves as one, so it is drawn
// once into a picture that each frame copies. The last few are kept: the same card with the same content comes
// back game after game.
class CardPictures {
 public:
  explicit CardPictures(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~CardPictures() { Clear(); }
  CardPictures(const CardPictures&) = delete;
  CardPictures& operator=(const CardPictures&) = delete;

  // The w × h picture that `commands` (in the card's own pixels) draw: a kept one, or one drawn now. Null when
  // no picture can be made. `dropped` tells that a kept picture was let go to make room.
  SDL_Texture* PictureOf(const std::vector<DrawCommand>& commands, int w, int h, bool& dropped);
  // Lets every picture go (the textures the commands name are gone).
  void Clear();
  std::size_t kept() const { return pictures_.size(); }

 private:
  struct Picture {
    std::vector<DrawCommand> commands;
    SDL_Texture* texture = nullptr;
    int w = 0;
    int h = 0;
    std::uint64_t used = 0;
  };
  static constexpr std::size_t kMostKept = 4;

  SDL_Renderer* renderer_;
  std::vector<Picture> pictures_;
  std::uint64_t clock_ = 0;
};

}  // namespace ttt::sdl
