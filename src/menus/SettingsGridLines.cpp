/*
 * Replaces the grid lines on the board: the old ones are destroyed first, then the current theme's
 * horizontal and vertical templates give two lines each. A theme without one of the templates gets
 * no lines in that direction.
 */
#include "board/Board.h"
#include "menus/Settings.h"

namespace ttt {

// The lines stand at the positions the board computed when it built its grid; before that, at the origin.
void Settings::CreateHash() {
  // Walks the addresses of the members so that each can be set to null. The early return below
  // would otherwise leave them pointing at destroyed lines.
  for (GameObject** line : {&hashX1, &hashX2, &hashY1, &hashY2}) {
    if (*line == nullptr) continue;
    scene().Destroy(*line);
    *line = nullptr;
  }
  if (board == nullptr || _settingData.themeIndex < 0 ||
      static_cast<std::size_t>(_settingData.themeIndex) >= bgThemes.size()) {
    return;
  }
  const BGTheme& theme = bgThemes[static_cast<std::size_t>(_settingData.themeIndex)];
  if (theme.horizontalLine != nullptr) {
    hashX1 = MakeLine(theme.horizontalLine, board->xPos1, "HoriZontalX1Line");
    hashX2 = MakeLine(theme.horizontalLine, board->xPos2, "HoriZontalX2Line");
  }
  if (theme.verticalLine != nullptr) {
    hashY1 = MakeLine(theme.verticalLine, board->yPos1, "VerticalY1Line");
    hashY2 = MakeLine(theme.verticalLine, board->yPos2, "VerticalY2Line");
  }
}

GameObject* Settings::MakeLine(Prefab line, Vector3 at, const char* name) {
  // Uses the board unchecked, so a caller has to test it for null first, as CreateHash does.
  GameObject* object = scene().MakeFromTemplate(line, at, &board->gameObject());
  if (object != nullptr) object->name = name;
  return object;
}

}  // namespace ttt
