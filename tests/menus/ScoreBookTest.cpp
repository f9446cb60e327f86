// The score file: a tally per pairing and the two feedback switches, kept between runs, written whole and safely
// after every change, a broken file kept aside.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Random.h"
#include "menus/ScoreBook.h"
#include "menus/ScoreFormat.h"
#include "menus/TempDataFolder.h"
#include "platform/Scene.h"

namespace ttt::test {
namespace {

// The second argument of Record below names the winner, so a result counts as a win for Player1, a
// loss for Player2 and a draw for None.
const Pairing kHardCpu{GameMode::Single, CPUDifficulty::Hard, ""};
const Pairing kEasyCpu{GameMode::Single, CPUDifficulty::Easy, ""};
// The difficulty and the empty name are only fillers here: a two-player tally is found whatever
// these two fields hold, as the out-of-range test below shows.
const Pairing kTwoPlayers{GameMode::TwoPlayer, CPUDifficulty::Hard, ""};
const Pairing kBob{GameMode::Multiplayer, CPUDifficulty::Hard, "Bob"};
const Pairing kCyd{GameMode::Multiplayer, CPUDifficulty::Hard, "Cyd"};

// The services and the data folder are declared before the scene, so they are destroyed after it
// and outlive the score book that uses them.
class ScoreBookTest : public ::testing::Test {
 protected:
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  TempDataFolder data;
  std::unique_ptr<Scene> scene;

  // A run of the game: a new scene whose score book loads the file as it stands.
  ScoreBook& Run() {
    // Assigning the new scene destroys the one before, and its book with it. A reference from an
    // earlier Run must not be used after this call.
    scene = std::make_unique<Scene>(Services{log, random, keys, app, data.path()});
    ScoreBook& book = scene->CreateObject("ScoreBook").AddComponent<ScoreBook>();
    scene->Begin();
    return book;
  }
  // Gives an empty string when there is no file, so a test that cares about the difference has to
  // ask data.Exists.
  std::string File() const { return data.Read(ScoreBook::kFileName); }
};

TEST_F(ScoreBookTest, AFirstRunHasNoScoresAndBothSwitchesOnAndWritesNothing) {
  ScoreBook& book = Run();
  EXPECT_TRUE(book.SoundOn());
  EXPECT_TRUE(book.VibrationOn());
  EXPECT_EQ(book.TallyOf(kHardCpu), Tally{});
  // Loading alone must not create the file; the first change does that.
  EXPECT_FALSE(data.Exists(ScoreBook::kFileName));
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ScoreBookTest, EachPairingKeepsItsOwnTallyAcrossRuns) {
  ScoreBook& first = Run();
  first.Record(kHardCpu, PlayerRef::Player1);
  first.Record(kHardCpu, PlayerRef::Player2);
  first.Record(kHardCpu, PlayerRef::None);
  first.Record(kHardCpu, PlayerRef::None);
  first.Record(kEasyCpu, PlayerRef::Player1);
  first.Record(kTwoPlayers, PlayerRef::Player2);
  first.Record(kBob, PlayerRef::Player1);
  first.Record(kCyd, PlayerRef::None);
  // The pairing recorded last stands first: Cyd came last and leads, while the hard CPU, recorded
  // before the others, ends the list. Its four results share one entry of 1 win, 1 loss and 2
  // draws. The comparison is byte for byte, so the order of the keys counts too.
  EXPECT_EQ(File(), R"({"sound":true,"vibration":true,"scores":[)"
                    R"({"mode":2,"difficulty":2,"opponent":"Cyd","wins":0,"losses":0,"draws":1},)"
                    R"({"mode":2,"difficulty":2,"opponent":"Bob","wins":1,"losses":0,"draws":0},)"
                    R"({"mode":1,"difficulty":2,"opponent":"","wins":0,"losses":1,"draws":0},)"
                    R"({"mode":0,"difficulty":0,"opponent":"","wins":1,"losses":0,"draws":0},)"
                    R"({"mode":0,"difficulty":2,"opponent":"","wins":1,"losses":1,"draws":2}]})");

  ScoreBook& second = Run();
  EXPECT_EQ(second.TallyOf(kHardCpu), (Tally{1, 1, 2}));
  EXPECT_EQ(second.TallyOf(kEasyCpu), (Tally{1, 0, 0}));
  EXPECT_EQ(second.TallyOf({GameMode::Single, CPUDifficulty::Medium, ""}), Tally{});
  EXPECT_EQ(second.TallyOf(kTwoPlayers), (Tally{0, 1, 0}));
  EXPECT_EQ(second.TallyOf(kBob), (Tally{1, 0, 0}));
  EXPECT_EQ(second.TallyOf(kCyd), (Tally{0, 0, 1}));
  // Opponents are told apart by the exact spelling of the name, so "bob" has no share in Bob's
  // win.
  EXPECT_EQ(second.TallyOf({GameMode::Multiplayer, CPUDifficulty::Hard, "bob"}), Tally{});
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ScoreBookTest, TheSwitchesAndTheResetAreKeptAndTheResetLeavesTheSwitches) {
  ScoreBook& first = Run();
  first.Record(kBob, PlayerRef::Player2);
  first.SetSound(false);
  first.SetVibration(false);
  // The first book was not closed or told to save, so the switches must already have been in the
  // file.
  ScoreBook& second = Run();
  EXPECT_FALSE(second.SoundOn());
  EXPECT_FALSE(second.VibrationOn());
  second.ResetScores();
  // The reset empties the list and rewrites the file at once, with both switches still off.
  EXPECT_EQ(File(), R"({"sound":false,"vibration":false,"scores":[]})");
  second.SetVibration(true);
  ScoreBook& third = Run();
  EXPECT_FALSE(third.SoundOn());
  EXPECT_TRUE(third.VibrationOn());
  EXPECT_EQ(third.TallyOf(kBob), Tally{});
}

TEST_F(ScoreBookTest, TheOpponentPlayedLongestAgoDropsOutOfAFullList) {
  ScoreBook& book = Run();
  // The loop runs one time more than the list has room for, so exactly one pairing has to go.
  for (std::size_t i = 0; i <= kMostPairings; ++i) {
    // The longest name a player may type (16 characters of 4 bytes each), made different by its number.
    std::string name(60, 'x');
    // Starting at 100 keeps the number at three digits, which makes the names equally long: 63
    // bytes, the first ending in 100 and the second in 101.
    name += std::to_string(100 + i);
    book.Record({GameMode::Multiplayer, CPUDifficulty::Hard, name}, PlayerRef::Player1);
  }
  EXPECT_EQ(book.Data().scores.size(), kMostPairings);
  // Number 100 was played first and is the one dropped; 101, the next oldest, must still be there.
  EXPECT_EQ(book.TallyOf({GameMode::Multiplayer, CPUDifficulty::Hard, std::string(60, 'x') + "100"}), Tally{});
  EXPECT_EQ(book.TallyOf({GameMode::Multiplayer, CPUDifficulty::Hard, std::string(60, 'x') + "101"}),
            (Tally{1, 0, 0}));
  // This has to be a copy, because the Run in the next line destroys the book that owns the data.
  const ScoreData kept = book.Data();
  EXPECT_EQ(Run().Data(), kept);
  EXPECT_TRUE(log.Entries().empty()) << "a full list with long names still fits the file's bound";
}

struct BrokenCase {
  const char* name;
  std::string text;
};
// GoogleTest finds this by the argument's namespace and prints the short name instead of the whole
// text, which is thousands of characters at worst or empty.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenScoreFile : public ScoreBookTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenScoreFile, GivesTheDefaultsIsKeptAsideAndTheNextChangeWritesAFreshFile) {
  // The file has to be in place before Run, since the book reads it when the scene starts.
  data.Write(ScoreBook::kFileName, GetParam().text);
  ScoreBook& book = Run();
  EXPECT_TRUE(book.SoundOn());
  EXPECT_EQ(book.TallyOf(kHardCpu), Tally{});
  // An assertion rather than an expectation, because the lines below index the first entry.
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].level, DebugLog::Level::Error);
  // The reason in the brackets differs from case to case, so only the text on either side of it is
  // checked.
  EXPECT_TRUE(log.Entries()[0].text.starts_with("ScoreData1.sav is unusable (")) << log.Entries()[0].text;
  EXPECT_TRUE(log.Entries()[0].text.ends_with("; using the defaults; it is kept as ScoreData1.sav.bad"));
  EXPECT_EQ(data.Read("ScoreData1.sav.bad"), GetParam().text);
  // The broken file is moved, not copied: its old name is free until the next change.
  EXPECT_FALSE(data.Exists(ScoreBook::kFileName));

  book.Record(kHardCpu, PlayerRef::Player1);
  EXPECT_EQ(Run().TallyOf(kHardCpu), (Tally{1, 0, 0}));
  // Writing the fresh file must leave the one kept aside as it was.
  EXPECT_EQ(data.Read("ScoreData1.sav.bad"), GetParam().text);
}

// A value of the wrong type spoils the whole file, unlike a number out of range, which is repaired
// in the next test. The last case is one byte over the size bound. The names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenScoreFile,
    ::testing::Values(BrokenCase{"Empty", ""}, BrokenCase{"NotJson", "{\"sound\":tru"},
                      BrokenCase{"NotAnObject", "[1,2]"}, BrokenCase{"ScoresNotAList", R"({"scores":3})"},
                      BrokenCase{"AScoreNotAnObject", R"({"scores":[1]})"},
                      BrokenCase{"ACountOfTheWrongType", R"({"scores":[{"mode":0,"wins":"many"}]})"},
                      BrokenCase{"ASwitchOfTheWrongType", R"({"sound":1})"},
                      BrokenCase{"TooLong", std::string(kMaxScoreFileBytes + 1, ' ')}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ScoreBookTest, ValuesOutOfRangeTakeTheirDefaultsAndRepeatedPairingsAddUp) {
  data.Write(ScoreBook::kFileName,
             R"({"sound":false,"scores":[{"mode":7,"difficulty":1,"wins":-3,"losses":2},)"
             R"({"mode":0,"difficulty":1,"wins":4,"draws":1},{"mode":1,"difficulty":0,"opponent":"x","wins":5}]})");
  ScoreBook& book = Run();
  EXPECT_FALSE(book.SoundOn());
  EXPECT_TRUE(book.VibrationOn());
  // Mode 7 becomes 0, so the first entry falls on the same pairing as the second. Its -3 wins
  // count as 0 and its 2 losses stay; with the second entry's 4 wins and 1 draw that makes 4, 2,
  // 1.
  EXPECT_EQ(book.TallyOf({GameMode::Single, CPUDifficulty::Medium, ""}), (Tally{4, 2, 1}));
  EXPECT_EQ(book.TallyOf(kTwoPlayers), (Tally{5, 0, 0}));
  // Three repairs, three messages: the absent vibration switch, difficulties, names and counts
  // take their defaults silently.
  EXPECT_EQ(log.Entries().size(), 3u);
  EXPECT_EQ(log.Count("ScoreData1.sav: mode 7 is out of range; using 0"), 1);
  EXPECT_EQ(log.Count("ScoreData1.sav: wins -3 is out of range; using 0"), 1);
  EXPECT_EQ(log.Count("ScoreData1.sav: a pairing is listed twice; its counts are added together"), 1);
  EXPECT_FALSE(data.Exists("ScoreData1.sav.bad"));
}

TEST_F(ScoreBookTest, AFailedWriteIsLoggedKeepsTheChangeAndLeavesTheOldFile) {
  ScoreBook& book = Run();
  book.Record(kHardCpu, PlayerRef::Player1);
  const std::string before = File();
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directory(data.File("ScoreData1.sav.tmp"));
  book.Record(kHardCpu, PlayerRef::Player1);
  // The win that could not be written still counts in memory, giving 2, while the file goes on
  // holding 1.
  EXPECT_EQ(book.TallyOf(kHardCpu), (Tally{2, 0, 0}));
  EXPECT_EQ(File(), before);
  EXPECT_EQ(log.CountStartingWith("ScoreBook :: the scores could not be saved: "), 1);
}

}  // namespace
}  // namespace ttt::test
