// Two real game programs and the real relay server on loopback: a scripted match to its end, a rematch agreed on by
// both, a second game, and both players leaving. Each program runs its script against the real clock (the relay keeps
// real time) and holds its script's timeline where it waits for a line of its own log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "ChildProcess.h"

namespace ttt::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

const std::vector<std::string> kOffscreen = {"SDL_VIDEODRIVER=offscreen", "SDL_RENDER_DRIVER=software",
                                             "SDL_AUDIODRIVER=dummy"};

// The cross: enters the name, chooses online, makes the room, opens both games and wins them along the bottom row.
const char* const kAnn = R"(0 type Ann
0.1 key return
0.5 tap MenuNewGameButton
0.7 tap ModeOnline
1 wait Relay: player 2 entered the room
2.5 tap LobbyPlayButton
2.5 wait !GamePlayIsGameOver = False
2.8 tap Tile[0,0]
2.8 wait !GamePlayIsGameOver = False
2.8 wait !GamePlayIsGameOver = False
3.1 tap Tile[1,0]
3.1 wait !GamePlayIsGameOver = False
3.1 wait !GamePlayIsGameOver = False
3.4 tap Tile[2,0]
5.4 shot ann-won.png
5.4 tap PlayAgainButton
5.4 wait !GamePlayIsGameOver = False
5.7 tap Tile[0,0]
5.7 wait !GamePlayIsGameOver = False
5.7 wait !GamePlayIsGameOver = False
6.0 tap Tile[1,0]
6.0 wait !GamePlayIsGameOver = False
6.0 wait !GamePlayIsGameOver = False
6.3 tap Tile[2,0]
8.3 tap EndGameButton
9.3 quit
)";

// The naught: joins Ann's room, answers each of her moves in the middle row, then asks for the rematch a little
// after her and leaves when she has left. Every turn that begins logs one line on both phones: Bob's move begins
// Ann's turn on his own phone at once, her move begins his; her winning turn began on his phone with his last move.
const char* const kBob = R"(0 type Bob
0.1 key return
0.5 tap MenuNewGameButton
0.7 tap ModeOnline
0.7 wait Connected to master Server
2.2 tap LobbyPlayButton
2.2 wait !GamePlayIsGameOver = False
2.2 wait !GamePlayIsGameOver = False
2.5 tap Tile[0,1]
2.5 wait !GamePlayIsGameOver = False
2.5 wait !GamePlayIsGameOver = False
2.8 tap Tile[1,1]
5.8 shot bob-lost.png
5.8 tap PlayAgainButton
5.8 wait !GamePlayIsGameOver = False
5.8 wait !GamePlayIsGameOver = False
5.8 wait !GamePlayIsGameOver = False
6.1 tap Tile[0,1]
6.1 wait !GamePlayIsGameOver = False
6.1 wait !GamePlayIsGameOver = False
6.4 tap Tile[1,1]
6.4 wait RPCEndGameIsPressed() is called
6.9 tap EndGameButton
7.9 quit
)";

// Works in `dir` until Restore() or the end of its scope, whichever comes first.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() { Restore(); }
  void Restore() {
    if (!before_.empty()) fs::current_path(before_);
    before_.clear();
  }

 private:
  fs::path before_;
};

class OnlineRun : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("ttt-online-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "ann");
    fs::create_directories(dir / "bob");
    std::ofstream(dir / "ann.txt") << kAnn;
    std::ofstream(dir / "bob.txt") << kBob;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> GameArgs(const std::string& who, const std::string& url) {
    return {"--script", (dir / (who + ".txt")).string(), "--realtime", "--data-dir", (dir / who).string(), "--relay",
            url};
  }
};

TEST_F(OnlineRun, TwoProgramsPlayAMatchAgreeOnARematchPlayAgainAndLeave) {
  ChildProcess server(TTT_RELAY_SERVER, {"--address", "127.0.0.1", "--port", "0"});
  ASSERT_TRUE(server.started());
  const std::string listening = server.WaitForLine("event=listening", seconds(20));
  std::smatch port;
  ASSERT_TRUE(std::regex_search(listening, port, std::regex(" port=([0-9]+)"))) << listening;
  const std::string url = "ws://127.0.0.1:" + port[1].str() + "/";

  // The programs write their screenshots into the folder they start in.
  WorkingDirectory inDir(dir);
  ChildProcess ann(TTT_PROGRAM, GameArgs("ann", url), kOffscreen);
  // Bob comes once Ann's room is there, so Ann has the cross.
  const bool roomMade = !ann.WaitForLine("Room is successfully created", seconds(60)).empty();
  ChildProcess bob(TTT_PROGRAM, GameArgs("bob", url), kOffscreen);
  inDir.Restore();
  const int annStatus = ann.Wait();
  const int bobStatus = bob.Wait();
  server.Stop();
  server.Wait();

  auto dump = [](ChildProcess& p) {
    std::string out;
    for (const std::string& l : p.Lines()) out += l + "\n";
    return out;
  };
  ASSERT_TRUE(roomMade) << dump(ann);
  EXPECT_EQ(annStatus, 0) << dump(ann);
  EXPECT_EQ(bobStatus, 0) << dump(bob);
  for (ChildProcess* p : {&ann, &bob}) {
    EXPECT_EQ(p->Count("Connected to master Server"), 1) << dump(*p);
    // Five turns in each of the two games.
    EXPECT_EQ(p->Count("!GamePlayIsGameOver = False"), 10) << dump(*p);
    EXPECT_EQ(p->Count("Cannot call RPCMoveIsPlayed"), 0) << dump(*p);
  }
  // The room of the match, and perhaps one more: End Game starts a new search, which makes a room unless it lands
  // in Bob's before he leaves it.
  EXPECT_GE(ann.Count("Room is successfully created"), 1);
  EXPECT_LE(ann.Count("Room is successfully created"), 2);
  EXPECT_EQ(ann.Count("Player1 move"), 6);
  EXPECT_EQ(bob.Count("Player1 move"), 4);
  EXPECT_EQ(bob.Count("RPCEndGameIsPressed() is called"), 1);
  EXPECT_EQ(ann.Count("RPCEndGameIsPressed() is called"), 0);
  EXPECT_TRUE(fs::exists(dir / "ann-won.png"));
  EXPECT_TRUE(fs::exists(dir / "bob-lost.png"));
}

// Ann's run is stopped as a service manager would stop it, once Bob has joined her room: on its way out it says goodbye
// to the relay, which gives her seat up at once, so Bob's device hears that she left long before her seat's time to
// live (20 s) would have run out.
TEST_F(OnlineRun, AScriptedRunStoppedWithSigtermSaysGoodbyeSoTheOtherPlayerHearsAtOnce) {
  std::ofstream(dir / "ann.txt") << "0 type Ann\n0.1 key return\n0.5 tap MenuNewGameButton\n0.7 tap ModeOnline\n"
                                    "1 wait Relay: player 2 entered the room\n600 quit\n";
  std::ofstream(dir / "bob.txt") << "0 type Bob\n0.1 key return\n0.5 tap MenuNewGameButton\n0.7 tap ModeOnline\n"
                                    "1 wait Relay: player 1 left the room\n1.1 quit\n";
  ChildProcess server(TTT_RELAY_SERVER, {"--address", "127.0.0.1", "--port", "0"});
  ASSERT_TRUE(server.started());
  const std::string listening = server.WaitForLine("event=listening", seconds(20));
  std::smatch port;
  ASSERT_TRUE(std::regex_search(listening, port, std::regex(" port=([0-9]+)"))) << listening;
  const std::string url = "ws://127.0.0.1:" + port[1].str() + "/";

  ChildProcess ann(TTT_PROGRAM, GameArgs("ann", url), kOffscreen);
  ASSERT_FALSE(ann.WaitForLine("Room is successfully created", seconds(60)).empty());
  ChildProcess bob(TTT_PROGRAM, GameArgs("bob", url), kOffscreen);
  ASSERT_FALSE(ann.WaitForLine("Relay: player 2 entered the room", seconds(60)).empty());
  ann.Stop();
  EXPECT_EQ(ann.Wait(), 128 + SIGTERM);
  // Well inside the 20 s a dropped seat is kept for.
  EXPECT_FALSE(bob.WaitForLine("Relay: player 1 left the room", seconds(10)).empty());
  EXPECT_EQ(bob.Wait(), 0);
  server.Stop();
  server.Wait();
  // A goodbye, not a dropped connection.
  EXPECT_FALSE(server.WaitForLine("cause=client_closed", seconds(1)).empty());
}

}  // namespace
}  // namespace ttt::test
