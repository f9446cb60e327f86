/*
 * Runs JsonSave on two small JSON files, the settings profile and the new-game record, and
 * compares bytes on disk, loaded values and logged errors. A missing file gives the defaults
 * silently. Unusable content gives them with one error, and the file is moved aside under a .bad
 * name. A single value out of range costs only its own field, and the file stays. What cannot be
 * read or is no regular file is left untouched, and saving over it throws. The parameterised
 * suites build on the one fixture and add a table of cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "menus/JsonSave.h"
#include "menus/ReplaceFile.h"
#include "menus/TempDataFolder.h"

namespace ttt::test {
namespace {

constexpr const char* kProfile = "SettingsData1.sav";
constexpr const char* kNewGame = "NewGameData1.sav";
// The exact bytes of a saved default record: key order, lack of spaces and enums as numbers are
// all part of the comparison.
constexpr const char* kDefaultNewGame =
    R"({"gameMode":0,"cpuDifficulty":0,"playerSymbol":0,"opponentSymbol":1,"firstMove":1,"isPCTurn":false})";
constexpr const char* kAnn =
    R"({"playerName":"Ann","uniqueId":"Ann12/18/2026 00:00:00","player1IconIndex":0,"player2IconIndex":1,"themeIndex":0})";
// Absent name and id are both written as empty strings, so a file cannot tell "no name yet" from
// an empty name.
constexpr const char* kNoName =
    R"({"playerName":"","uniqueId":"","player1IconIndex":2,"player2IconIndex":5,"themeIndex":1})";

class JsonSaveTest : public ::testing::Test {
 protected:
  // The order matters: `save` is built from the folder's path and the log, so both are declared
  // before it.
  DebugLog log;
  TempDataFolder data;
  JsonSave save{data.path(), log};

  // Counts entries of level Error only, so the "Settings json" line logged by a profile save does
  // not disturb it where saves and errors mix.
  int Errors() const {
    int errors = 0;
    for (const auto& entry : log.Entries()) errors += entry.level == DebugLog::Level::Error ? 1 : 0;
    return errors;
  }
};

TEST_F(JsonSaveTest, SaveFilesLieInTheDataFolder) {
  EXPECT_EQ(save.GetSaveFile(0), data.path() + "/NewGameData1.sav");
  EXPECT_EQ(save.GetSaveFile(1), data.path() + "/SettingsData1.sav");
}

TEST_F(JsonSaveTest, AFirstRunWithoutFilesGivesTheDefaultsSilently) {
  const SettingsData profile = save.LoadSettingsData();
  EXPECT_FALSE(profile.playerName.has_value());
  EXPECT_FALSE(profile.uniqueId.has_value());
  EXPECT_EQ(profile.player1IconIndex, 0);
  EXPECT_EQ(profile.player2IconIndex, 1);
  EXPECT_EQ(profile.themeIndex, 0);
  const NewGameData record = save.LoadNewGameData();
  EXPECT_EQ(record.gameMode, GameMode::Single);
  EXPECT_EQ(record.cpuDifficulty, CPUDifficulty::Easy);
  EXPECT_EQ(record.playerSymbol, PlayerSymbol::Cross);
  EXPECT_EQ(record.opponentSymbol, PlayerSymbol::Naught);
  EXPECT_EQ(record.firstMove, FirstMove::Cross);
  EXPECT_FALSE(record.isPCTurn);
  EXPECT_TRUE(log.Entries().empty());
  // Loading creates no files either; they first appear with a save.
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

// One row of the table: how to write an object, how to check that it loads again, and the exact
// bytes expected in between.
struct ExampleFile {
  const char* name;
  std::function<void(const JsonSave&)> write;
  std::function<bool(const JsonSave&)> readsBack;
  const char* file;
  const char* bytes;
};

class ExampleFiles : public JsonSaveTest, public ::testing::WithParamInterface<ExampleFile> {};

TEST_P(ExampleFiles, AreWrittenByteForByteAndReadBack) {
  const ExampleFile& example = GetParam();
  example.write(save);
  EXPECT_EQ(data.Read(example.file), example.bytes);
  EXPECT_TRUE(example.readsBack(save));
  // The temporary file a save goes through must be gone once the save has succeeded.
  EXPECT_FALSE(data.Exists(std::string(example.file) + ".tmp"));
}

const SettingsData kAnnProfile{"Ann", "Ann12/18/2026 00:00:00", 0, 1, 0};
const SettingsData kEmptyNameProfile{"", "", 2, 5, 1};

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleFiles,
    ::testing::Values(
        ExampleFile{"DefaultNewGame", [](const JsonSave& s) { s.Save(NewGameData{}); },
                    [](const JsonSave& s) { return s.LoadNewGameData() == NewGameData{}; }, kNewGame, kDefaultNewGame},
        ExampleFile{"AnnProfile", [](const JsonSave& s) { s.Save(kAnnProfile); },
                    [](const JsonSave& s) { return s.LoadSettingsData() == kAnnProfile; }, kProfile, kAnn},
        // An absent name is written as "" and comes back as a present, empty name.
        ExampleFile{"ProfileBeforeAnyName",
                    [](const JsonSave& s) {
                      s.Save(SettingsData{{}, {}, 2, 5, 1});
                    },
                    [](const JsonSave& s) { return s.LoadSettingsData() == kEmptyNameProfile; }, kProfile, kNoName}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JsonSaveTest, SavingTwiceLeavesOnlyTheSecondObject) {
  // The first object is deliberately the longer one: if the second were written over it without
  // cutting the file, the tail of the first would remain.
  save.Save(SettingsData{"A much longer name than the next", "id", 4, 3, 2});
  save.Save(kAnnProfile);
  EXPECT_EQ(data.Read(kProfile), kAnn);
  save.Save(NewGameData{GameMode::Multiplayer, CPUDifficulty::Hard, PlayerSymbol::Naught, PlayerSymbol::Cross,
                        FirstMove::Naught, true});
  save.Save(NewGameData{});
  EXPECT_EQ(data.Read(kNewGame), kDefaultNewGame);
}

TEST_F(JsonSaveTest, OnlyTheProfileSaveLogsItsJson) {
  save.Save(kAnnProfile);
  save.Save(NewGameData{});
  EXPECT_EQ(log.CountStartingWith("Settings json = "), 1);
  // Together with the total of one entry below, this shows that the record's save writes no log
  // line.
  EXPECT_EQ(log.Count(std::string("Settings json = ") + kAnn), 1);
  EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(JsonSaveTest, ALeadingByteOrderMarkIsSkipped) {
  // The mark is a literal of its own, joined to the JSON at run time. These three bytes are the
  // UTF-8 form of U+FEFF.
  data.Write(kProfile, std::string("\xEF\xBB\xBF") + kAnn);
  EXPECT_EQ(save.LoadSettingsData(), kAnnProfile);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(JsonSaveTest, MissingKeysTakeTheirDefaultsAndUnknownKeysAreIgnored) {
  data.Write(kProfile, R"({"themeIndex":2,"extra":{"a":[1,2]},"playerName":"Bo"})");
  data.Write(kNewGame, R"({"isPCTurn":true,"gameMode":1,"colour":"red"})");
  // The missing id stays absent, unlike an id stored as "", and the missing icons take 0 and 1.
  // Neither a missing nor an unknown key is an error, even when the unknown value is nested.
  EXPECT_EQ(save.LoadSettingsData(), (SettingsData{"Bo", {}, 0, 1, 2}));
  NewGameData expected;
  expected.gameMode = GameMode::TwoPlayer;
  expected.isPCTurn = true;
  EXPECT_EQ(save.LoadNewGameData(), expected);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(JsonSaveTest, DeletingOneFileBringsBackOnlyItsDefaults) {
  save.Save(kAnnProfile);
  save.Save(NewGameData{GameMode::TwoPlayer, CPUDifficulty::Medium, PlayerSymbol::Naught, PlayerSymbol::Cross,
                        FirstMove::Naught, true});
  // The two files are independent: losing the record must not touch the profile.
  std::filesystem::remove(data.File(kNewGame));
  EXPECT_EQ(save.LoadNewGameData(), NewGameData{});
  EXPECT_EQ(save.LoadSettingsData(), kAnnProfile);
}

// The bytes are a std::string and not a C string, since rows are cut and joined from the sample
// texts.
struct BrokenFile {
  const char* name;
  const char* file;
  std::string bytes;
};

class BrokenFiles : public JsonSaveTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenFiles, GiveTheDefaultsAndAreKeptAside) {
  const BrokenFile& broken = GetParam();
  data.Write(broken.file, broken.bytes);
  // Both objects are loaded though only one file exists. The absent one gives its defaults
  // silently, so the single error below belongs to the broken file.
  EXPECT_EQ(save.LoadSettingsData(), SettingsData{});
  EXPECT_EQ(save.LoadNewGameData(), NewGameData{});
  EXPECT_EQ(Errors(), 1);
  EXPECT_FALSE(data.Exists(broken.file));
  // The copy holds the original bytes unchanged, so nothing the player had is lost.
  EXPECT_EQ(data.Read(std::string(broken.file) + ".bad"), broken.bytes);
  // The next save writes a good file beside the kept one.
  save.Save(NewGameData{});
  save.Save(SettingsData{});
  EXPECT_EQ(save.LoadNewGameData(), NewGameData{});
  // Still one error: the files just saved are good, and the kept .bad copy is not read again as a
  // save.
  EXPECT_EQ(Errors(), 1);
}

// Three kinds of damage: no value at all (empty, blank, only a mark), text that is not one JSON
// object (cut off, an array, a number, two objects in a row), and a known key of the wrong type. A
// wrong type spoils the whole file, while a number out of range costs only its field.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenFiles,
    ::testing::Values(BrokenFile{"EmptyProfile", kProfile, ""}, BrokenFile{"BlankNewGame", kNewGame, " \n"},
                      BrokenFile{"OnlyAByteOrderMark", kProfile, "\xEF\xBB\xBF"},
                      BrokenFile{"TruncatedProfile", kProfile, std::string(kAnn).substr(0, 40)},
                      BrokenFile{"TruncatedNewGame", kNewGame, std::string(kDefaultNewGame).substr(0, 30)},
                      BrokenFile{"NotJson", kNewGame, "gameMode=2"}, BrokenFile{"AnArray", kProfile, "[1,2,3]"},
                      BrokenFile{"ANumber", kNewGame, "42"}, BrokenFile{"ModeAsText", kNewGame, R"({"gameMode":"2"})"},
                      BrokenFile{"FlagAsNumber", kNewGame, R"({"isPCTurn":1})"},
                      BrokenFile{"NameAsNumber", kProfile, R"({"playerName":7})"},
                      BrokenFile{"IndexAsFraction", kProfile, R"({"themeIndex":1.5})"},
                      BrokenFile{"TwoObjects", kProfile, std::string(kAnn) + kAnn}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JsonSaveTest, ValuesOutsideTheirRangeTakeTheFieldDefaultWithOneErrorEach) {
  data.Write(kNewGame,
             R"({"gameMode":3,"cpuDifficulty":-1,"playerSymbol":1,"opponentSymbol":0,"firstMove":2,"isPCTurn":true})");
  // 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits. As 0 is also the
  // default, only the error count shows that the value was refused. The missing player2IconIndex
  // takes 1 without an error.
  data.Write(kProfile, R"({"playerName":"Bo","uniqueId":"Bo","player1IconIndex":4294967296,"themeIndex":2})");
  const NewGameData record = save.LoadNewGameData();
  EXPECT_EQ(record.gameMode, GameMode::Single);
  EXPECT_EQ(record.cpuDifficulty, CPUDifficulty::Easy);
  EXPECT_EQ(record.playerSymbol, PlayerSymbol::Naught);
  EXPECT_EQ(record.opponentSymbol, PlayerSymbol::Cross);
  EXPECT_EQ(record.firstMove, FirstMove::Cross);
  EXPECT_TRUE(record.isPCTurn);
  EXPECT_EQ(save.LoadSettingsData(), (SettingsData{"Bo", "Bo", 0, 1, 2}));
  // Three from the record (gameMode 3, cpuDifficulty -1, firstMove 2) and one from the profile
  // (player1IconIndex).
  EXPECT_EQ(Errors(), 4);
  EXPECT_EQ(log.Count("NewGameData1.sav: gameMode 3 is out of range; using 0"), 1);
  // The file is valid JSON of the record, so it stays where it is.
  EXPECT_TRUE(data.Exists(kNewGame));
  EXPECT_FALSE(data.Exists(std::string(kNewGame) + ".bad"));
}

TEST_F(JsonSaveTest, AWriteThatCannotCreateItsFileLeavesTheOldFileWhole) {
  save.Save(kAnnProfile);
  // A folder under the temporary name keeps the save from creating its file there, so it fails
  // before the real file is touched.
  std::filesystem::create_directory(data.File(std::string(kProfile) + ".tmp"));
  EXPECT_THROW(save.Save(SettingsData{"Zed", "Zed", 1, 2, 0}), std::runtime_error);
  EXPECT_EQ(data.Read(kProfile), kAnn);
}

TEST_F(JsonSaveTest, AWriteIntoAReadOnlyFolderFailsAndLeavesTheOldFileWhole) {
  save.Save(NewGameData{});
  namespace fs = std::filesystem;
  // Replaces the folder's mode: files in it can still be read, but none can be created or renamed.
  fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Root ignores the mode, and the folder would then not be read-only for this process. If the
  // probe can be created, the test would prove nothing and is skipped.
  if (std::ofstream(data.File("probe"))) {
    GTEST_SKIP() << "this user writes into read-only folders";
  }
  EXPECT_THROW(save.Save(NewGameData{GameMode::TwoPlayer}), std::runtime_error);
  EXPECT_EQ(data.Read(kNewGame), kDefaultNewGame);
}

// Takes away this process's right to read a file of mode 0: as root by acting as another user for a while.
class WithoutReadRights {
 public:
  explicit WithoutReadRights(const TempDataFolder& folder) {
    // For an ordinary user mode 0 is enough, even on their own file, so nothing is switched and
    // nothing has to be undone.
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    // The other user must still reach the folder and may write in it, so only the file's own mode stops it.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    // The group goes first, because after giving up root's user id the process may no longer
    // change its group.
    active_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    switched_ = active_;
  }
  WithoutReadRights(const WithoutReadRights&) = delete;
  WithoutReadRights& operator=(const WithoutReadRights&) = delete;
  ~WithoutReadRights() {
    if (switched_) {
      // The reverse order of the constructor: the user id comes back first, as only root may then
      // set the group. The casts discard the results, since a destructor has no good way to report
      // them.
      static_cast<void>(::seteuid(0));
      static_cast<void>(::setegid(0));
    }
  }
  bool active() const { return active_; }

 private:
  static constexpr uid_t kNobody = 65534;
  // True when mode 0 really stops this process, whether or not the user was switched.
  bool active_ = false;
  // True only after a switch from root; it tells the destructor that there is something to
  // restore.
  bool switched_ = false;
};

TEST_F(JsonSaveTest, AnUnreadableFileIsLeftAloneAndTheNextSaveFails) {
  data.Write(kProfile, kAnn);
  data.Write(kNewGame, kDefaultNewGame);
  // The mode is taken away before the user is switched, while the process still owns the files.
  std::filesystem::permissions(data.File(kProfile), std::filesystem::perms::none);
  std::filesystem::permissions(data.File(kNewGame), std::filesystem::perms::none);
  {
    // The inner block ends the switch before the modes are changed back below, which only the
    // files' owner or root may do. A skip leaves through the destructor as well.
    WithoutReadRights rights(data);
    if (!rights.active()) GTEST_SKIP() << "cannot give up the right to read";
    EXPECT_EQ(save.LoadSettingsData(), SettingsData{});
    EXPECT_EQ(save.LoadNewGameData(), NewGameData{});
    EXPECT_EQ(Errors(), 2);
    EXPECT_EQ(log.CountStartingWith("SettingsData1.sav cannot be read"), 1);
    // The content may be perfectly good, so a save must refuse to replace what could not be read.
    EXPECT_THROW(save.Save(SettingsData{"Zed", "Zed", 1, 2, 0}), std::runtime_error);
    EXPECT_THROW(save.Save(NewGameData{GameMode::TwoPlayer}), std::runtime_error);
  }
  // Reading is allowed again only so that the test can compare the bytes.
  std::filesystem::permissions(data.File(kProfile), std::filesystem::perms::owner_read);
  std::filesystem::permissions(data.File(kNewGame), std::filesystem::perms::owner_read);
  EXPECT_EQ(data.Read(kProfile), kAnn);
  EXPECT_EQ(data.Read(kNewGame), kDefaultNewGame);
  // Unreadable is not the same as broken: the file is not moved aside, and the refused save leaves
  // no temporary file.
  EXPECT_FALSE(data.Exists(std::string(kProfile) + ".bad"));
  EXPECT_FALSE(data.Exists(std::string(kProfile) + ".tmp"));
}

// Something other than a regular file to put under a save's name: how to make it at a path, and
// the type it must still have afterwards.
struct NotAFile {
  const char* name;
  std::function<void(const std::string&)> make;
  std::filesystem::file_type type;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's raw bytes.
void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

class NotRegularFiles : public JsonSaveTest, public ::testing::WithParamInterface<NotAFile> {};

// A FIFO would block the start until something wrote into it.
TEST_P(NotRegularFiles, AreRefusedAtOnceAndNeverReplaced) {
  const NotAFile& c = GetParam();
  c.make(data.File(kProfile));
  c.make(data.File(kNewGame));
  EXPECT_EQ(save.LoadSettingsData(), SettingsData{});
  EXPECT_EQ(save.LoadNewGameData(), NewGameData{});
  EXPECT_EQ(Errors(), 2);
  EXPECT_THROW(save.Save(kAnnProfile), std::runtime_error);
  EXPECT_THROW(save.Save(NewGameData{}), std::runtime_error);
  // symlink_status looks at the entry itself and follows no link, so a replacement of any kind
  // would show.
  EXPECT_EQ(std::filesystem::symlink_status(data.File(kProfile)).type(), c.type);
  EXPECT_EQ(std::filesystem::symlink_status(data.File(kNewGame)).type(), c.type);
  EXPECT_FALSE(data.Exists(std::string(kProfile) + ".bad"));
}

// The FIFO is made with mode 0600, so a refusal comes from its type and not from missing rights.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotRegularFiles,
    ::testing::Values(NotAFile{"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                               std::filesystem::file_type::fifo},
                      NotAFile{"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
                               std::filesystem::file_type::directory}),
    [](const auto& param) { return std::string(param.param.name); });

// A profile text and whether it lies within the limits; the bytes are kept to compare with the
// copy set aside.
struct SizeCase {
  const char* name;
  std::string bytes;
  bool accepted;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class Sizes : public JsonSaveTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Sizes, ATextOrAFileLongerThanTheGameWritesIsBroken) {
  const SizeCase& c = GetParam();
  data.Write(kProfile, c.bytes);
  const SettingsData profile = save.LoadSettingsData();
  // An accepted file stays in place without an error. A refused one is handled just like broken
  // JSON: defaults, one error and a .bad copy, even though its syntax is valid.
  if (c.accepted) {
    EXPECT_TRUE(profile.playerName.has_value());
    EXPECT_EQ(Errors(), 0);
    EXPECT_TRUE(data.Exists(kProfile));
  } else {
    EXPECT_EQ(profile, SettingsData{});
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(data.Read(std::string(kProfile) + ".bad"), c.bytes);
  }
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Inserts both texts as they are, without escaping, so a caller can place JSON escapes in the
// file. A quote in either text would end the string early.
std::string ProfileWith(const std::string& name, const std::string& id) {
  return R"({"playerName":")" + name + R"(","uniqueId":")" + id +
         R"(","player1IconIndex":0,"player2IconIndex":1,"themeIndex":0})";
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, Sizes,
    ::testing::Values(SizeCase{"LongestName", ProfileWith(std::string(256, 'a'), std::string(256, 'b')), true},
                      SizeCase{"NameOneTooLong", ProfileWith(std::string(257, 'a'), "id"), false},
                      SizeCase{"IdOneTooLong", ProfileWith("Ann", std::string(257, 'b')), false},
                      SizeCase{"EscapedNameCountsByItsCharacters", ProfileWith(Repeat("\\u0061", 256), "id"), true},
                      SizeCase{"HugeName", ProfileWith(std::string(200000, 'a'), "id"), false},
                      SizeCase{"HugeFileOfSpaces", ProfileWith("Ann", "id") + std::string(5000, ' '), false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JsonSaveTest, ASecondBrokenFileKeepsTheFirstCopy) {
  const std::string kept = std::string(kProfile) + ".bad";
  // Each load moves the broken file away, so the next round writes a new one under the same name
  // and the copies pile up.
  for (const char* broken : {"first", "second", "third"}) {
    data.Write(kProfile, broken);
    EXPECT_EQ(save.LoadSettingsData(), SettingsData{});
  }
  EXPECT_EQ(data.Read(kept), "first");
  // The first copy has no number and the next gets 2. An existing copy is never overwritten, so
  // the oldest one survives.
  EXPECT_EQ(data.Read(kept + "2"), "second");
  EXPECT_EQ(data.Read(kept + "3"), "third");
  EXPECT_EQ(log.Count("SettingsData1.sav is unusable (it is not JSON); using the defaults; it is kept as "
                      "SettingsData1.sav.bad2"),
            1);
}

TEST_F(JsonSaveTest, AnIntegerTooLargeForAnyFieldGivesThatFieldItsDefault) {
  // Neither number fits into 64 bits, so they cannot be read as integers first and range-checked
  // after. They must still count as out of range and not as broken JSON, or Bo's name and theme
  // would be lost too.
  data.Write(kProfile, R"({"playerName":"Bo","uniqueId":"Bo","player1IconIndex":123456789012345678901234567890,)"
                       R"("player2IconIndex":-99999999999999999999,"themeIndex":2})");
  // 18446744073709551616 is 2 to the power of 64, one more than the largest unsigned 64-bit value.
  data.Write(kNewGame, R"({"gameMode":1,"cpuDifficulty":18446744073709551616,"firstMove":0})");
  EXPECT_EQ(save.LoadSettingsData(), (SettingsData{"Bo", "Bo", 0, 1, 2}));
  NewGameData expected;
  expected.gameMode = GameMode::TwoPlayer;
  expected.firstMove = FirstMove::Naught;
  EXPECT_EQ(save.LoadNewGameData(), expected);
  // Two from the profile and one from the record. The record's missing marks default to a cross
  // and a naught, which differ, so they add none.
  EXPECT_EQ(Errors(), 3);
  EXPECT_EQ(log.CountStartingWith("SettingsData1.sav: player1IconIndex "), 1);
  EXPECT_TRUE(data.Exists(kProfile));
  EXPECT_FALSE(data.Exists(std::string(kProfile) + ".bad"));
}

// A record whose two marks end up equal, the marks expected after the repair, and the number of
// errors logged on the way.
struct MarksCase {
  const char* name;
  const char* json;
  PlayerSymbol player;
  PlayerSymbol opponent;
  int errors;
};
void PrintTo(const MarksCase& c, std::ostream* os) { *os << c.name; }

class SameMarks : public JsonSaveTest, public ::testing::WithParamInterface<MarksCase> {};

TEST_P(SameMarks, AreRepairedToThePlayersMarkAndTheOther) {
  const MarksCase& c = GetParam();
  data.Write(kNewGame, c.json);
  const NewGameData record = save.LoadNewGameData();
  EXPECT_EQ(record.playerSymbol, c.player);
  EXPECT_EQ(record.opponentSymbol, c.opponent);
  // The rest of the record survives the repair: gameMode 1 is kept, not reset to the default 0.
  EXPECT_EQ(record.gameMode, GameMode::TwoPlayer);
  EXPECT_EQ(Errors(), c.errors);
  EXPECT_EQ(log.CountStartingWith("NewGameData1.sav: playerSymbol and opponentSymbol are both "), 1);
}

// The marks are compared after the defaults are filled in. A missing playerSymbol becomes 0 and
// meets opponentSymbol 0: one error. An opponentSymbol of 7 is out of range and becomes 1, which
// meets playerSymbol 1: one error for the range and one for the equal marks. In both cases the
// player's mark stays and the opponent's changes.
INSTANTIATE_TEST_SUITE_P(
    Records, SameMarks,
    ::testing::Values(MarksCase{"BothCrosses", R"({"gameMode":1,"playerSymbol":0,"opponentSymbol":0})",
                                PlayerSymbol::Cross, PlayerSymbol::Naught, 1},
                      MarksCase{"BothNaughts", R"({"gameMode":1,"playerSymbol":1,"opponentSymbol":1})",
                                PlayerSymbol::Naught, PlayerSymbol::Cross, 1},
                      MarksCase{"PlayerMissing", R"({"gameMode":1,"opponentSymbol":0})", PlayerSymbol::Cross,
                                PlayerSymbol::Naught, 1},
                      MarksCase{"OpponentOutOfRange", R"({"gameMode":1,"playerSymbol":1,"opponentSymbol":7})",
                                PlayerSymbol::Naught, PlayerSymbol::Cross, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JsonSaveTest, AFifoUnderTheTemporaryNameFailsTheSaveAtOnce) {
  save.Save(kAnnProfile);
  // Opening a FIFO for writing normally waits for a reader, and none ever comes here, so a save
  // that simply opened the name would hang.
  ASSERT_EQ(::mkfifo(data.File(std::string(kProfile) + ".tmp").c_str(), 0600), 0);
  EXPECT_THROW(save.Save(SettingsData{"Zed", "Zed", 1, 2, 0}), std::runtime_error);
  EXPECT_EQ(data.Read(kProfile), kAnn);
}

// Whether the data reaches the disk cannot be seen from here; only that syncing a folder succeeds or fails.
TEST_F(JsonSaveTest, SyncingAFolderSucceedsAndSyncingAMissingOneIsAnError) {
  EXPECT_NO_THROW(SyncFolder(data.path()));
  EXPECT_THROW(SyncFolder(data.File("missing")), std::runtime_error);
}

}  // namespace
}  // namespace ttt::test
