/*
 * Places four points midway between the centre tile and its four neighbours, taken from the tiles'
 * current positions. The tiles must exist first: without the centre tile nothing changes, and a
 * missing neighbour leaves its own point as it was.
 */
#include "board/Board.h"

namespace ttt {

namespace {
// Halfway in single precision: the first position plus half of the difference.
float Halfway(float a, float b) { return a + (b - a) * 0.5f; }
}  // namespace

void Board::CalculateCoordinatesForHash() {
  const Tile* middle = TileAt(1, 1);
  if (middle == nullptr) return;
  const Vector3 m = middle->gameObject().position();
  if (const Tile* below = TileAt(1, 0)) {
    const Vector3 b = below->gameObject().position();
    // With the lower tile at y -2 and the middle at 0, this y is -1.
    xPos1 = {b.x, Halfway(b.y, m.y), Halfway(b.z, m.z)};
  }
  if (const Tile* above = TileAt(1, 2)) {
    const Vector3 a = above->gameObject().position();
    xPos2 = {m.x, Halfway(m.y, a.y), Halfway(m.z, a.z)};
  }
  if (const Tile* left = TileAt(0, 1)) {
    const Vector3 l = left->gameObject().position();
    yPos1 = {Halfway(l.x, m.x), l.y, Halfway(l.z, m.z)};
  }
  if (const Tile* right = TileAt(2, 1)) {
    const Vector3 r = right->gameObject().position();
    yPos2 = {Halfway(m.x, r.x), m.y, Halfway(m.z, r.z)};
  }
}

}  // namespace ttt
