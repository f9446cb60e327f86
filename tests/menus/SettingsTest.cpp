/*
 * Drives the settings screen through a whole menu scene and checks what the player sees, what the
 * profile in memory holds and what reaches SettingsData1.sav. A test first puts a profile in the
 * data folder if it needs one, then starts the scene with Begin or BeginNamed, and only then
 * types, chooses or closes. A saved name is what sets up the board. Icon and theme choices show at
 * once but are written later, on closing or on going to the background, so many tests compare the
 * screen, the profile and the file separately. Opponent details come from a fake network and are
 * only shown, not stored.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "menus/MenuFixture.h"
#include "menus/Settings.h"
#include "support/BoardProbe.h"

namespace ttt::test {
namespace {

using namespace std::chrono;

// The exact bytes written for Ann on the fixture's day. The id is the name followed directly by
// the date and a midnight time, with no space between them.
constexpr const char* kAnn =
    R"({"playerName":"Ann","uniqueId":"Ann12/18/2026 00:00:00","player1IconIndex":0,"player2IconIndex":1,"themeIndex":0})";

class SettingsTest : public MenuFixture {};

TEST_F(SettingsTest, AFirstStartAsksForANameAndHoldsTheBoardBack) {
  Begin();
  EXPECT_TRUE(namePanel->activeSelf());
  EXPECT_FALSE(board->gameObject().activeSelf());
  EXPECT_FALSE(board->IsSetUp());
  // One digit for each icon border in the row, 1 where it is lit: player 1 starts on icon 0 and
  // player 2 on icon 1.
  EXPECT_EQ(Lit(row1), "100000");
  EXPECT_EQ(Lit(row2), "010000");
  EXPECT_EQ(settings->player1SelectedImage, row1[0]);
  EXPECT_EQ(settings->player2SelectedImage, row2[1]);
  for (const Image* image : {main1, over1, lobby1}) EXPECT_EQ(image->sprite, "icon-0");
  for (const Image* image : {main2, over2}) EXPECT_EQ(image->sprite, "icon-1");
  EXPECT_EQ(Lit(themeBorders), "100");
  EXPECT_EQ(background->sprite, "bg-0");
  EXPECT_EQ(settings->CurrentCrossPrefab, crosses[0]);
  EXPECT_EQ(settings->CurrentNaughtPrefab, naughts[0]);
  EXPECT_EQ(name1Main->text, "");
  EXPECT_EQ(name1Over->text, "");
  EXPECT_EQ(name2Main->text, "Player 2");
  // There is no id at all until a name has been saved, which differs from a stored empty id.
  EXPECT_FALSE(settings->UniqueId().has_value());
}

TEST_F(SettingsTest, AnEmptyNameIsRefusedAndNothingIsWritten) {
  Begin();
  settings->SavePlayerName();
  // Without an input field the save must be refused like an empty name, not follow the null
  // pointer.
  settings->_inputField = nullptr;
  settings->SavePlayerName();
  EXPECT_TRUE(namePanel->activeSelf());
  EXPECT_FALSE(board->gameObject().activeSelf());
  EXPECT_FALSE(data.Exists("SettingsData1.sav"));
  EXPECT_EQ(log.CountStartingWith("Settings json = "), 0);
}

TEST_F(SettingsTest, SavingANameOnAFixedDayWritesTheIdAndStartsTheBoard) {
  Begin();
  nameField->text = "Ann";
  settings->SavePlayerName();
  EXPECT_EQ(settings->UniqueId(), "Ann12/18/2026 00:00:00");
  EXPECT_EQ(data.Read("SettingsData1.sav"), kAnn);
  EXPECT_EQ(log.Count(std::string("Settings json = ") + kAnn), 1);
  EXPECT_TRUE(board->gameObject().activeSelf());
  EXPECT_TRUE(board->IsSetUp());
  EXPECT_EQ(name1Main->text, "Ann");
  EXPECT_EQ(name1Over->text, "Ann");
  // Hiding the panel is the scene's business.
  EXPECT_TRUE(namePanel->activeSelf());

  // The field still says Ann, so only the day differs: saving again makes a new id from the
  // current date, month first and padded to two digits.
  FixDate(year{2027} / January / 2);
  settings->SavePlayerName();
  EXPECT_EQ(settings->UniqueId(), "Ann01/02/2027 00:00:00");
}

struct NameCase {
  const char* name;
  const char* typed;
  const char* stored;  // none: refused
};
// Makes GoogleTest print the case's name in its messages instead of the struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class TypedNames : public SettingsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TypedNames, AreStoredWithoutTheSpacesAroundThemAndABlankOneIsRefusedWithAMessage) {
  const NameCase& c = GetParam();
  Begin();
  nameField->text = c.typed;
  settings->SavePlayerName();
  // A refused name must leave no trace besides the message: no name in the profile, no board and
  // no file.
  if (c.stored == nullptr) {
    EXPECT_EQ(nameMessage->text, Settings::kBlankNameMessage);
    EXPECT_FALSE(settings->Profile().playerName.has_value());
    EXPECT_FALSE(board->IsSetUp());
    EXPECT_FALSE(data.Exists("SettingsData1.sav"));
    return;
  }
  EXPECT_EQ(nameMessage->text, "");
  EXPECT_EQ(settings->Profile().playerName, c.stored);
  // The id is built from the trimmed name, so "  Ann Lee " gives an id that begins with "Ann Lee".
  EXPECT_EQ(settings->UniqueId(), std::string(c.stored) + "12/18/2026 00:00:00");
  EXPECT_EQ(name1Main->text, c.stored);
  EXPECT_TRUE(board->IsSetUp());
}

INSTANTIATE_TEST_SUITE_P(Names, TypedNames,
                         ::testing::Values(NameCase{"Empty", "", nullptr}, NameCase{"Spaces", "   ", nullptr},
                                           NameCase{"TabAndWideSpace", "\t \u3000", nullptr},
                                           NameCase{"SpacesAround", "  Ann Lee ", "Ann Lee"},
                                           NameCase{"Plain", "Bo", "Bo"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsTest, AGoodNameAfterABlankOneClearsTheMessage) {
  Begin();
  nameField->text = "  ";
  settings->SavePlayerName();
  // Stops the test here if no message appeared, since finding it empty later would then prove
  // nothing.
  ASSERT_EQ(nameMessage->text, Settings::kBlankNameMessage);
  nameField->text = "Ann";
  settings->SavePlayerName();
  EXPECT_EQ(nameMessage->text, "");
  EXPECT_EQ(data.Read("SettingsData1.sav"), kAnn);
}

// A name that is present but empty is not the same as an absent one: typing it is refused, yet
// reading it from the file starts the game without asking.
TEST_F(SettingsTest, AStoredEmptyNameCountsAsAName) {
  data.Write("SettingsData1.sav",
             R"({"playerName":"","uniqueId":"","player1IconIndex":2,"player2IconIndex":5,"themeIndex":1})");
  Begin();
  EXPECT_FALSE(namePanel->activeSelf());
  EXPECT_TRUE(board->IsSetUp());
  EXPECT_EQ(Lit(row1), "001000");
  EXPECT_EQ(Lit(row2), "000001");
  EXPECT_EQ(main1->sprite, "icon-2");
  EXPECT_EQ(over2->sprite, "icon-5");
  EXPECT_EQ(Lit(themeBorders), "010");
  EXPECT_EQ(background->sprite, "bg-1");
  EXPECT_EQ(settings->CurrentCrossPrefab, crosses[1]);
  EXPECT_EQ(name1Main->text, "");
}

// The lists hold icons 0 to 5 and themes 0 to 2, so 6 and 3 lie just past the end and -2 before
// the start. Each falls back on its own default, which for player 2's icon is 1, not 0.
TEST_F(SettingsTest, StoredIndicesOutsideTheirListsTakeTheirDefaults) {
  data.Write("SettingsData1.sav",
             R"({"playerName":"Bo","uniqueId":"Bo","player1IconIndex":6,"player2IconIndex":-2,"themeIndex":3})");
  Begin();
  EXPECT_EQ(settings->Profile().player1IconIndex, 0);
  EXPECT_EQ(settings->Profile().player2IconIndex, 1);
  EXPECT_EQ(settings->Profile().themeIndex, 0);
  EXPECT_EQ(log.Count("Settings :: player1IconIndex 6 is outside its list; using 0"), 1);
  // One message for each of the three indices, the one above included.
  EXPECT_EQ(log.CountStartingWith("Settings :: "), 3);
  EXPECT_EQ(Lit(row1), "100000");
  EXPECT_EQ(Lit(themeBorders), "100");
  EXPECT_TRUE(board->IsSetUp());
  EXPECT_EQ(GridLines().size(), 4u);
}

TEST_F(SettingsTest, AnIconChoiceMovesTheBorderAndStaysInMemoryUntilClosed) {
  BeginNamed();
  // Taken before the choices, to show further down that neither of them touched the file.
  const std::string stored = data.Read("SettingsData1.sav");
  settings->SelectPlayer1Icon(3);
  EXPECT_EQ(Lit(row1), "000100");
  EXPECT_EQ(settings->player1SelectedImage, row1[3]);
  for (const Image* image : {main1, over1, lobby1}) EXPECT_EQ(image->sprite, "icon-3");
  EXPECT_EQ(name1Main->text, "Bo");
  EXPECT_EQ(settings->Profile().player1IconIndex, 3);
  settings->SelectPlayer2Icon(4);
  EXPECT_EQ(Lit(row2), "000010");
  EXPECT_EQ(main2->sprite, "icon-4");
  EXPECT_EQ(over2->sprite, "icon-4");
  // Player 2's lobby picture is left out of a local choice; it is filled in when an opponent's
  // details arrive.
  EXPECT_EQ(lobby2->sprite, "");
  EXPECT_EQ(data.Read("SettingsData1.sav"), stored);
  settings->OnClickCloseButton();
  EXPECT_EQ(data.Read("SettingsData1.sav"),
            R"({"playerName":"Bo","uniqueId":"Bo","player1IconIndex":3,"player2IconIndex":4,"themeIndex":0})");
}

// The system may end a program in the background without another word.
TEST_F(SettingsTest, GoingToTheBackgroundWritesTheChoicesNotYetWrittenAndNothingElse) {
  BeginNamed();
  // Nothing has been chosen yet, so this first move to the background must not save.
  scene->EnterBackground();
  EXPECT_EQ(log.CountStartingWith("Settings json = "), 0);
  settings->SelectPlayer1Icon(3);
  settings->ChooseTheme(2);
  scene->EnterBackground();
  EXPECT_EQ(data.Read("SettingsData1.sav"),
            R"({"playerName":"Bo","uniqueId":"Bo","player1IconIndex":3,"player2IconIndex":1,"themeIndex":2})");
  // The choices were written the time before, so the count of saves stays at 1.
  scene->EnterBackground();
  EXPECT_EQ(log.CountStartingWith("Settings json = "), 1);
}

TEST_F(SettingsTest, AnIconOrThemeIndexOutsideItsListIsRefused) {
  BeginNamed();
  // The two nearest wrong values, one below the first index and one past the last.
  for (int index : {-1, kIcons}) {
    settings->SelectPlayer1Icon(index);
    settings->SelectPlayer2Icon(index);
  }
  for (int index : {-1, kThemes}) settings->ChooseTheme(index);
  EXPECT_EQ(Lit(row1), "100000");
  EXPECT_EQ(Lit(row2), "010000");
  EXPECT_EQ(Lit(themeBorders), "100");
  // Compares the whole profile, so a refused index may not have changed another field either.
  EXPECT_EQ(settings->Profile(), (SettingsData{"Bo", "Bo", 0, 1, 0}));
}

TEST_F(SettingsTest, AThemeChangesTheLookAtOnceButPlacedMarksOnlyWhenTheBoardReplacesThem) {
  BeginNamed();
  board->opponentPrefab = settings->CurrentCrossPrefab;
  board->playerPrefab = settings->CurrentNaughtPrefab;
  // Puts down a mark of theme 0 before the theme changes, so that there is an old one to replace.
  BoardProbe::Place(*board, 1, 1, crosses[0]);
  settings->ChooseTheme(2);
  EXPECT_EQ(Lit(themeBorders), "001");
  EXPECT_EQ(background->sprite, "bg-2");
  EXPECT_EQ(settings->CurrentCrossPrefab, crosses[2]);
  EXPECT_EQ(settings->CurrentNaughtPrefab, naughts[2]);
  EXPECT_EQ(settings->Profile().themeIndex, 2);
  ASSERT_EQ(GridLines().size(), 4u);
  // Cutting off the first character leaves the theme part of the sprite's name, so the four lines
  // can share one check.
  for (const GameObject* line : GridLines()) EXPECT_EQ(line->GetComponent<SpriteDrawing>()->sprite.substr(1), "-2");
  // Looks the piece up afresh at each call, because LoadSettingsData replaces the marks and a
  // pointer kept from before could be left dangling.
  const auto sprite = [&] { return board->PieceAt(1, 1)->gameObject().GetComponent<SpriteDrawing>()->sprite; };
  EXPECT_EQ(sprite(), "cross-0");
  // This call, not the choice of theme, is what brings the placed mark over to theme 2.
  board->LoadSettingsData();
  EXPECT_EQ(sprite(), "cross-2");
}

TEST_F(SettingsTest, TextsOnTheBackgroundTakeTheThemesLabelColour) {
  data.Write("SettingsData1.sav",
             R"({"playerName":"Bo","uniqueId":"Bo","player1IconIndex":0,"player2IconIndex":1,"themeIndex":1})");
  Begin();
  EXPECT_EQ(name1Main->color, ThemeLabelColor(1));
  EXPECT_EQ(name2Main->color, ThemeLabelColor(1));
  // The scene began in theme 1, so going to 2 and then 0 makes each step a real change and covers
  // all three themes.
  for (int theme : {2, 0}) {
    settings->ChooseTheme(theme);
    EXPECT_EQ(name1Main->color, ThemeLabelColor(theme)) << theme;
    EXPECT_EQ(name2Main->color, ThemeLabelColor(theme)) << theme;
  }
  // Texts on cards keep their own colour.
  EXPECT_EQ(name1Over->color, Color{});
}

struct OpponentCase {
  const char* name;
  int spriteNo;
  const char* shown;
};

class OpponentAvatar : public SettingsTest, public ::testing::WithParamInterface<OpponentCase> {};

TEST_P(OpponentAvatar, IsClampedIntoTheIconList) {
  // The network is in place before the scene begins and outlives the calls that ask it for the
  // opponent's avatar number.
  FakeNetwork network;
  network.opponentSpriteNo = GetParam().spriteNo;
  BeginNamed();
  settings->ChangePlayer2Details("Mia");
  EXPECT_TRUE(lobby2->enabled);
  for (const Image* image : {main2, lobby2, over2}) EXPECT_EQ(image->sprite, GetParam().shown);
  EXPECT_EQ(name2Main->text, "Mia");
  EXPECT_EQ(name2Over->text, "Mia");
  // The opponent's avatar is for show only: the player's own choice for player 2 stays 1 and is
  // what a later save would write.
  EXPECT_EQ(settings->Profile().player2IconIndex, 1);
}

// With six icons, number 6 is brought down to 5 and -1 up to 0, while 2 is used as it is. Unlike a
// bad stored index, a bad number from the network takes the nearest icon, not a default.
INSTANTIATE_TEST_SUITE_P(Numbers, OpponentAvatar,
                         ::testing::Values(OpponentCase{"Inside", 2, "icon-2"},
                                           OpponentCase{"EqualToTheCount", kIcons, "icon-5"},
                                           OpponentCase{"Negative", -1, "icon-0"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsTest, AnAbsentOpponentNameChangesNothing) {
  FakeNetwork network;
  BeginNamed();
  // With no name the avatar is not taken over either, and the lobby picture stays hidden.
  settings->ChangePlayer2Details(std::nullopt);
  EXPECT_FALSE(lobby2->enabled);
  EXPECT_EQ(main2->sprite, "icon-1");
  EXPECT_EQ(name2Main->text, "Player 2");
}

TEST_F(SettingsTest, TheNicknameIsTheShownAvatarNumberAndTheName) {
  Begin();
  // Before a name is saved the nickname is the avatar number alone.
  EXPECT_EQ(settings->IDWithPlayerName(), "0");
  nameField->text = "Mia";
  settings->SavePlayerName();
  settings->SelectPlayer1Icon(3);
  EXPECT_EQ(settings->IDWithPlayerName(), "3Mia");
  // The number is read from the picture on the main screen, not from the profile: the stored index
  // is still 3, but a sprite that is not in the icon list counts as 0.
  main1->sprite = "not-an-icon";
  EXPECT_EQ(settings->IDWithPlayerName(), "0Mia");
}

TEST_F(SettingsTest, AFailedProfileSaveIsLoggedAndKeepsTheChoices) {
  Begin();
  // A folder standing where the temporary file belongs makes each save fail.
  std::filesystem::create_directory(data.File("SettingsData1.sav.tmp"));
  nameField->text = "Ann";
  settings->SavePlayerName();
  settings->SelectPlayer1Icon(2);
  settings->OnClickCloseButton();
  // One failure from saving the name and one from closing the panel; the choice of icon in between
  // does not try to write.
  EXPECT_EQ(log.CountStartingWith("Settings :: the profile could not be saved: "), 2);
  EXPECT_FALSE(data.Exists("SettingsData1.sav"));
  EXPECT_TRUE(board->IsSetUp());
  // The profile in memory keeps the name, the id and icon 2 although nothing reached the disk, and
  // the board starts all the same.
  EXPECT_EQ(settings->Profile(), (SettingsData{"Ann", "Ann12/18/2026 00:00:00", 2, 1, 0}));
}

TEST_F(SettingsTest, TheMenuTogglesTheSettingsButton) {
  BeginNamed();
  settings->ChangeSettingButtonInteraction(false);
  EXPECT_FALSE(settingsButton->interactable);
  settings->ChangeSettingButtonInteraction(true);
  EXPECT_TRUE(settingsButton->interactable);
}

}  // namespace
}  // namespace ttt::test
