/*
 * Checks the lines that the settings menu draws between the cells of the board. The fixture reads
 * the lines back from the scene as a map from name to sprite and position, and the tests compare
 * that map after a grid is built, a theme chosen or CreateHash called again. Rebuilding replaces
 * the lines, so their number must not grow. The hash pointers in the settings have to follow: they
 * become null where no line is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "menus/MenuFixture.h"

namespace ttt::test {
namespace {

// Halfway in single precision lands within a rounding step of the decimal value.
bool Near(Vector3 a, Vector3 b) {
  const auto close = [](float p, float q) { return std::fabs(p - q) < 1e-5f; };
  return close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z);
}

using Line = std::pair<std::string, Vector3>;

class GridLinesTest : public MenuFixture {
 protected:
  // Each line's name with its template's sprite and its position.
  std::map<std::string, Line> Lines() const {
    std::map<std::string, Line> lines;
    for (const GameObject* line : GridLines()) {
      // Lines of the same name would collapse into one entry here, so tests that look for
      // leftovers also check the size of GridLines().
      lines[line->name] = {line->GetComponent<SpriteDrawing>()->sprite, line->position()};
    }
    return lines;
  }
  void ExpectLine(const std::string& name, const std::string& sprite, Vector3 at) const {
    const auto lines = Lines();
    // The assertion leaves this helper on a missing name, before at() would throw. The calling
    // test goes on.
    ASSERT_TRUE(lines.contains(name)) << name;
    EXPECT_EQ(lines.at(name).first, sprite) << name;
    EXPECT_TRUE(Near(lines.at(name).second, at)) << name;
  }
};

TEST_F(GridLinesTest, TheStandardGridGetsFourNamedLinesBetweenItsRowsAndColumns) {
  BeginNamed();
  EXPECT_EQ(Lines().size(), 4u);
  // The lines lie at 1.2 and 3.6, halfway between 0, 2.4 and 4.8, and are centred on 2.4 along
  // their length. The sprite's number is the theme's.
  ExpectLine("HoriZontalX1Line", "h-0", {2.4f, 1.2f, 0.0f});
  ExpectLine("HoriZontalX2Line", "h-0", {2.4f, 3.6f, 0.0f});
  ExpectLine("VerticalY1Line", "v-0", {1.2f, 2.4f, 0.0f});
  ExpectLine("VerticalY2Line", "v-0", {3.6f, 2.4f, 0.0f});
  EXPECT_EQ(settings->hashX1->parent(), &board->gameObject());
  EXPECT_EQ(settings->hashY2->name, "VerticalY2Line");
}

TEST_F(GridLinesTest, RebuildingKeepsExactlyFourLines) {
  BeginNamed();
  settings->CreateHash();
  settings->CreateHash();
  // Choosing a theme rebuilds the lines as CreateHash does, even when the same theme is chosen
  // twice.
  settings->ChooseTheme(1);
  settings->ChooseTheme(1);
  EXPECT_EQ(GridLines().size(), 4u);
  EXPECT_EQ(Lines().size(), 4u);
  ExpectLine("HoriZontalX2Line", "h-1", {2.4f, 3.6f, 0.0f});
}

TEST_F(GridLinesTest, LinesMadeBeforeTheGridStandAtTheOriginUntilTheGridIsBuilt) {
  Begin();
  settings->ChooseTheme(2);
  ASSERT_EQ(GridLines().size(), 4u);
  for (const auto& [name, line] : Lines()) EXPECT_EQ(line.second, Vector3{}) << name;
  nameField->text = "Ann";
  // Saving the name builds the grid here, and the four lines already made end up at their places
  // with the theme's sprites kept.
  settings->SavePlayerName();
  EXPECT_EQ(GridLines().size(), 4u);
  ExpectLine("HoriZontalX1Line", "h-2", {2.4f, 1.2f, 0.0f});
  ExpectLine("VerticalY2Line", "v-2", {3.6f, 2.4f, 0.0f});
}

TEST_F(GridLinesTest, AThemeWithoutAVerticalLineGetsOnlyTheHorizontalOnes) {
  BeginNamed();
  // Theme 2 loses its template only after lines with vertical ones exist, so the old vertical
  // lines must go as well.
  settings->bgThemes[2].verticalLine = nullptr;
  settings->ChooseTheme(2);
  const auto lines = Lines();
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines.contains("HoriZontalX1Line"));
  EXPECT_TRUE(lines.contains("HoriZontalX2Line"));
  EXPECT_EQ(settings->hashY1, nullptr);
}

TEST_F(GridLinesTest, WithoutABoardTheOldLinesGoAndNoneAreMade) {
  BeginNamed();
  settings->board = nullptr;
  settings->CreateHash();
  EXPECT_TRUE(GridLines().empty());
  // The pointer is cleared along with the line and does not keep pointing at a removed object.
  EXPECT_EQ(settings->hashX1, nullptr);
}

}  // namespace
}  // namespace ttt::test
