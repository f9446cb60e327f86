// Runs the real program on scripts under SDL's offscreen driver and reads its log and its screenshots.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// One screenshot, read back through SDL_image.
class Shot {
 public:
  explicit Shot(const fs::path& path) {
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    if (loaded == nullptr) return;
    surface_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
  }
  ~Shot() {
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;

  bool ok() const { return surface_ != nullptr; }
  int w() const { return surface_->w; }
  int h() const { return surface_->h; }
  Rgb At(int x, int y) const {
    const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
    const Uint32 p = reinterpret_cast<const Uint32*>(row)[x];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }
  // Pixels in the box whose colour lies within `tolerance` of `c` on every channel.
  int Count(int x0, int y0, int x1, int y1, Rgb c, int tolerance = 40) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb p = At(x, y);
        if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance) {
          ++n;
        }
      }
    }
    return n;
  }

 private:
  SDL_Surface* surface_ = nullptr;
};

struct RunResult {
  int status = -1;
  std::vector<std::string> log;  // standard error, one entry per line
  int Count(const std::string& line) const {
    int n = 0;
    for (const auto& l : log) n += l == line ? 1 : 0;
    return n;
  }
  bool HasLineStartingWith(const std::string& prefix) const {
    for (const auto& l : log) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// Colours of the layout and of the art (see src/app).
constexpr Rgb kButtonBlue{59, 130, 245};
constexpr Rgb kCrossTheme0{255, 93, 115};
constexpr Rgb kCrossTheme1{31, 61, 122};
constexpr Rgb kNaughtTheme0{62, 224, 200};
constexpr Rgb kGridTheme0{143, 166, 255};
constexpr Rgb kGridTheme1{107, 90, 69};
constexpr Rgb kPaper{251, 243, 224};
constexpr Rgb kWinnerGreen{89, 235, 115};
constexpr Rgb kGold{255, 211, 77};
constexpr Rgb kCard{28, 33, 61};

// Screen centre of cell (x, y): the board's middle cell sits at (360, 600), cells 216 logical units apart.
int CellX(int x) { return 360 + (x - 1) * 216; }
int CellY(int y) { return 600 - (y - 1) * 216; }

class GameRunTest : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path data;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / (std::string("ttt-e2e-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    data = dir / "data";
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  // Runs the program on `script`; `env` goes in front of the command (for example "SDL_VIDEODRIVER=dummy").
  // `inDir`: the program runs in the test's folder (where the offscreen driver writes its frames).
  RunResult Play(const std::string& script, const std::string& args = "", const std::string& env = "",
                 bool inDir = false) {
    const fs::path file = dir / "script.txt";
    std::ofstream(file) << script;
    const fs::path err = dir / "stderr.txt";
    // Runs about the game itself go without adverts, so no interstitial covers what they look at.
    const std::string adverts = args.find("--ads") == std::string::npos ? " --ads off" : "";
    // SDL's video and audio drivers keep allocations to the end of the process; leak checks stay off here.
    const std::string command = (inDir ? "cd " + dir.string() + " && " : std::string()) +
                                "env ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software "
                                "SDL_AUDIODRIVER=dummy " +
                                env + " " + TTT_PROGRAM + " --script " + file.string() + " --data-dir " +
                                data.string() + adverts + " " + args + " > " + (dir / "stdout.txt").string() + " 2> " +
                                err.string();
    RunResult run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    for (std::string line; std::getline(in, line);) run.log.push_back(line);
    return run;
  }
  fs::path At(const std::string& name) const { return dir / name; }
  std::string P(const std::string& name) const { return At(name).string(); }
  std::string Slurp(const fs::path& path) const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Named(const std::string& name = "Ann") const {
    return "0.1 type " + name + "\n0.2 tap NameConfirmButton\n";
  }
};

TEST_F(GameRunTest, AFirstStartAsksForANameThenShowsTheMenuAndRemembersIt) {
  const RunResult first = Play("0.4 shot " + P("ask.png") + "\n0.5 type Ann\n0.6 tap NameConfirmButton\n0.9 shot " +
                               P("menu.png") + "\n1.0 key escape\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.Count("Application is quitting..."), 1);
  EXPECT_TRUE(first.HasLineStartingWith("Settings json = {\"playerName\":\"Ann\""));
  EXPECT_TRUE(fs::exists(data / "SettingsData1.sav"));
  const Shot ask(At("ask.png"));
  const Shot menu(At("menu.png"));
  ASSERT_TRUE(ask.ok());
  ASSERT_TRUE(menu.ok());
  EXPECT_EQ(ask.w(), 720);
  EXPECT_EQ(ask.h(), 1280);
  // The confirm button is lit; the menu's New Game button is dimmed under the panel, then lit once it closes.
  EXPECT_GT(ask.Count(210, 670, 320, 760, kButtonBlue), 5000);
  EXPECT_EQ(ask.Count(60, 980, 120, 1040, kButtonBlue), 0);
  EXPECT_GT(menu.Count(60, 980, 120, 1040, kButtonBlue), 3000);
  // The board's grid is drawn once the board runs.
  EXPECT_EQ(ask.Count(245, 300, 258, 900, kGridTheme0), 0);
  EXPECT_GT(menu.Count(245, 300, 258, 900, kGridTheme0), 3000);

  // The second start goes straight to the menu.
  const RunResult second = Play("0.1 shot " + P("again.png") + "\n0.2 quit\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_FALSE(second.HasLineStartingWith("Settings json"));
  const Shot again(At("again.png"));
  ASSERT_TRUE(again.ok());
  EXPECT_GT(again.Count(60, 980, 120, 1040, kButtonBlue), 3000);
}

TEST_F(GameRunTest, AnEmptyNameIsRefusedAndTheBoardStaysHeldBack) {
  // The back key still quits at once, although the board that watches it is not running yet.
  const RunResult run = Play("0.2 tap NameConfirmButton\n0.4 shot " + P("still.png") + "\n0.5 key escape\n0.7 shot " +
                             P("later.png") + "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(At("later.png")));
  EXPECT_FALSE(run.HasLineStartingWith("Settings json"));
  EXPECT_FALSE(fs::exists(data / "SettingsData1.sav"));
  const Shot still(At("still.png"));
  ASSERT_TRUE(still.ok());
  EXPECT_GT(still.Count(210, 670, 320, 760, kButtonBlue), 5000);
}

TEST_F(GameRunTest, AGameAgainstTheCpuRunsToItsEndAndShowsTheResult) {
  // The person taps every cell in turn, 1.5 s apart; taps on taken cells or under the panel change nothing.
  std::string script = Named() + "0.4 shot " + P("empty.png") + "\n0.5 tap Tile[0,0]\n0.8 shot " + P("mark.png") +
                       "\n1.8 shot " + P("reply.png") + "\n";
  const char* cells[] = {"Tile[1,0]", "Tile[2,0]", "Tile[0,1]", "Tile[1,1]",
                         "Tile[2,1]", "Tile[0,2]", "Tile[1,2]", "Tile[2,2]"};
  double t = 2.0;
  for (const char* cell : cells) {
    script += std::to_string(t) + " tap " + cell + "\n";
    t += 1.5;
  }
  script += std::to_string(t + 2.0) + " shot " + P("over.png") + "\n";
  const RunResult run = Play(script, "--seed 7");
  ASSERT_EQ(run.status, 0);
  const int ends = run.Count("PC Won") + run.Count("Player Won") + run.Count("Draw!");
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(run.Count("Player Won"), 0) << "the CPU at Hard never loses";

  const Shot empty(At("empty.png"));
  const Shot mark(At("mark.png"));
  const Shot reply(At("reply.png"));
  const Shot over(At("over.png"));
  ASSERT_TRUE(empty.ok() && mark.ok() && reply.ok() && over.ok());
  // The person's cross appears in the tapped cell at once; the CPU's naught somewhere a second later.
  EXPECT_EQ(empty.Count(CellX(0) - 40, CellY(0) - 40, CellX(0) + 40, CellY(0) + 40, kCrossTheme0), 0);
  EXPECT_GT(mark.Count(CellX(0) - 40, CellY(0) - 40, CellX(0) + 40, CellY(0) + 40, kCrossTheme0), 300);
  EXPECT_EQ(mark.Count(40, 280, 680, 920, kNaughtTheme0, 20), 0);
  EXPECT_GT(reply.Count(40, 280, 680, 920, kNaughtTheme0, 20), 300);
  // The game-over panel: its card, its New Game button, and a "Winner" in green only when the CPU won.
  EXPECT_GT(over.Count(60, 270, 200, 300, kCard, 6), 3000);
  EXPECT_GT(over.Count(180, 950, 540, 1020, kButtonBlue), 10000);
  const int green = over.Count(60, 660, 660, 730, kWinnerGreen);
  if (run.Count("PC Won") == 1) {
    EXPECT_GT(green, 500);
  } else {
    EXPECT_EQ(green, 0);
  }
}

TEST_F(GameRunTest, ATwoPlayerGameEndsInADrawWithoutAWinningLine) {
  // X O X / X O O / O X X from the top row down, played without a line on the way.
  const char* moves[] = {"Tile[0,2]", "Tile[1,1]", "Tile[2,2]", "Tile[1,2]", "Tile[1,0]",
                         "Tile[0,0]", "Tile[2,0]", "Tile[2,1]", "Tile[0,1]"};
  std::string script = Named() + "0.3 tap MenuNewGameButton\n0.5 tap ModeTwoPlayer\n0.6 shot " + P("mode.png") +
                       "\n0.7 tap StartButton\n";
  double t = 1.0;
  for (const char* move : moves) {
    script += std::to_string(t) + " tap " + move + "\n";
    t += 0.2;
  }
  script += std::to_string(t + 0.1) + " shot " + P("full.png") + "\n" + std::to_string(t + 1.0) + " shot " +
            P("tie.png") + "\n";
  const RunResult run = Play(script);
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(run.HasLineStartingWith("NewGame json = ") || fs::exists(data / "NewGameData1.sav"));
  EXPECT_NE(Slurp(data / "NewGameData1.sav").find("\"gameMode\":1"), std::string::npos);
  const Shot mode(At("mode.png"));
  const Shot full(At("full.png"));
  const Shot tie(At("tie.png"));
  ASSERT_TRUE(mode.ok() && full.ok() && tie.ok());
  // Two players: the difficulty slider lies under its blocker.
  EXPECT_EQ(mode.Count(60, 400, 640, 440, kButtonBlue, 30), 0);
  // Every cell holds a mark, the crosses where the crosses went; no winning line is drawn.
  for (auto [x, y] : {std::pair{0, 2}, {2, 2}, {1, 0}, {2, 0}, {0, 1}}) {
    EXPECT_GT(full.Count(CellX(x) - 40, CellY(y) - 40, CellX(x) + 40, CellY(y) + 40, kCrossTheme0), 300) << x << y;
  }
  for (auto [x, y] : {std::pair{1, 1}, {1, 2}, {0, 0}, {2, 1}}) {
    EXPECT_GT(full.Count(CellX(x) - 60, CellY(y) - 60, CellX(x) + 60, CellY(y) + 60, kNaughtTheme0, 20), 300) << x << y;
  }
  EXPECT_EQ(full.Count(40, 280, 680, 920, kGold, 20), 0);
  // The panel opens with no winner.
  EXPECT_GT(tie.Count(60, 270, 200, 300, kCard, 6), 3000);
  EXPECT_EQ(tie.Count(60, 660, 660, 730, kWinnerGreen), 0);
}

TEST_F(GameRunTest, AThemeChangeRestylesTheBackgroundTheGridAndThePlacedMarks) {
  // The first mark goes in by a press on the middle cell's point of the screen.
  const std::string script = Named() + "0.3 tap MenuNewGameButton\n0.4 tap ModeTwoPlayer\n0.5 tap StartButton\n" +
                             "0.7 tap 360,600\n0.9 shot " + P("before.png") +
                             "\n1.0 tap SettingsButton\n1.2 tap Theme1\n1.4 tap ProfileDoneButton\n1.8 shot " +
                             P("after.png") + "\n";
  const RunResult run = Play(script);
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(run.HasLineStartingWith("Settings json = "));
  EXPECT_NE(Slurp(data / "SettingsData1.sav").find("\"themeIndex\":1"), std::string::npos);
  const Shot before(At("before.png"));
  const Shot after(At("after.png"));
  ASSERT_TRUE(before.ok() && after.ok());
  EXPECT_EQ(before.Count(0, 0, 40, 40, kPaper, 12), 0);
  EXPECT_GT(after.Count(0, 0, 40, 40, kPaper, 12), 1000);
  EXPECT_GT(before.Count(245, 300, 258, 900, kGridTheme0), 3000);
  EXPECT_GT(after.Count(245, 300, 258, 900, kGridTheme1), 3000);
  EXPECT_GT(before.Count(310, 550, 410, 650, kCrossTheme0), 300);
  EXPECT_EQ(after.Count(310, 550, 410, 650, kCrossTheme0), 0);
  EXPECT_GT(after.Count(310, 550, 410, 650, kCrossTheme1), 300);

  // The next start keeps the theme.
  const RunResult next = Play("0.1 shot " + P("next.png") + "\n0.2 quit\n");
  EXPECT_EQ(next.status, 0);
  const Shot again(At("next.png"));
  ASSERT_TRUE(again.ok());
  EXPECT_GT(again.Count(0, 0, 40, 40, kPaper, 12), 1000);
}

TEST_F(GameRunTest, AScriptThatNamesWhatIsNotThereFailsWithItsLine) {
  struct Case {
    std::string script;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"0.1 tap NoSuchButton\n", 3, "error: script line 1: nothing is named 'NoSuchButton'"},
      {"0.1 tap ProfileDoneButton\n", 3, "error: script line 1: 'ProfileDoneButton' is not shown"},
      {"# comment\n0.1 jump high\n", 2, "line 2: unknown action 'jump'"},
  };
  for (const Case& c : cases) {
    const RunResult run = Play(c.script);
    EXPECT_EQ(run.status, c.status) << c.script;
    bool found = false;
    for (const auto& line : run.log) found = found || line.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << c.script;
  }
}

TEST_F(GameRunTest, WithoutADisplayTheProgramSaysSoInOneLineAndNamesTheScriptOption) {
  // With no desktop session at all, and with the window system asked for by name but not there.
  // (env takes its -u options before any assignment.)
  const std::string environments[] = {"-u SDL_VIDEODRIVER", "SDL_VIDEODRIVER=x11"};
  for (const std::string& environment : environments) {
    const fs::path err = dir / "nodisplay.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " ASAN_OPTIONS=detect_leaks=0 " +
                                TTT_PROGRAM + " --data-dir " + data.string() + " 2> " + err.string();
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << environment;
    EXPECT_NE(WEXITSTATUS(raw), 0) << environment;
    const std::string text = Slurp(err);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << environment << ": " << text;
    EXPECT_EQ(text.rfind("error: no display", 0), 0u) << environment << ": " << text;
    EXPECT_NE(text.find("--script"), std::string::npos) << environment << ": " << text;
  }
}

// The live loop against the real clock, under the offscreen driver, which writes every presented frame as a picture.
// A two-player win: the game-over panel opens 1.3 s after the last tap, with no input after it.
TEST_F(GameRunTest, TheLiveLoopShowsTheResultPanelWithoutAnyInputAndDoesNotSpin) {
  const std::string script = Named() +
                             "0.3 tap MenuNewGameButton\n0.4 tap ModeTwoPlayer\n0.5 tap StartButton\n"
                             "0.7 tap Tile[0,0]\n0.8 tap Tile[1,0]\n0.9 tap Tile[0,1]\n1.0 tap Tile[1,1]\n"
                             "1.1 tap Tile[0,2]\n3.4 shot " +
                             P("over.png") + "\n3.6 quit\n";
  // Adverts that fail to load: a routine then waits frame after frame for one, which must not make the loop spin.
  const RunResult run =
      Play(script, "--realtime --stats --size 180x320 --ads fail", "SDL_VIDEO_OFFSCREEN_SAVE_FRAMES=1", /*inDir=*/true);
  ASSERT_EQ(run.status, 0);
  std::vector<fs::path> frames;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".bmp") frames.push_back(entry.path());
  }
  std::sort(frames.begin(), frames.end());
  ASSERT_GT(frames.size(), 2u);
  // The panel's card (a quarter of the logical screen's size in this window), in some frame before the run's last.
  int panelFrames = 0;
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    const Shot frame(frames[i]);
    ASSERT_TRUE(frame.ok()) << frames[i];
    if (frame.Count(15, 68, 50, 75, kCard, 6) > 150) ++panelFrames;
  }
  EXPECT_GT(panelFrames, 0);
  // A screenshot shows what the window shows, without drawing anew: the panel is there.
  const Shot over(At("over.png"));
  ASSERT_TRUE(over.ok());
  EXPECT_GT(over.Count(15, 68, 50, 75, kCard, 6), 150);
  // Frames ran about 60 times a second while something moved or counted down, and the loop slept between them.
  const std::string stats = Slurp(dir / "stdout.txt");
  const auto at = stats.find("stats passes=");
  ASSERT_NE(at, std::string::npos) << stats;
  long passes = 0;
  long framesRun = 0;
  ASSERT_EQ(std::sscanf(stats.c_str() + at, "stats passes=%ld frames_run=%ld", &passes, &framesRun), 2);
  EXPECT_LT(passes, 3 * framesRun + 40) << stats;
  EXPECT_LT(framesRun, 3.6 * 62) << stats;
}

// Each frame draws again only what changed since the last one. A run that draws every frame (--stats) must show
// the same pixels as a run that draws only the frames it takes pictures of, at every moment of the end of a game.
TEST_F(GameRunTest, FramesDrawnInPartShowWhatAWholeFrameShows) {
  std::string script = Named() +
                       "0.3 tap MenuNewGameButton\n0.4 tap ModeTwoPlayer\n0.5 tap StartButton\n"
                       "0.7 tap Tile[0,0]\n0.8 tap Tile[1,1]\n0.9 tap Tile[0,1]\n1.0 tap Tile[2,2]\n"
                       "1.1 tap Tile[0,2]\n";
  // The winning line growing, the panel sliding in, the panel settled; then a new game and a theme change.
  const double moments[] = {1.45, 2.5, 2.6, 3.5};
  for (std::size_t i = 0; i < std::size(moments); ++i) {
    script += std::to_string(moments[i]) + " shot " + P("shot" + std::to_string(i) + ".png") + "\n";
  }
  script += "3.6 tap NewGameButton\n3.8 tap Tile[1,0]\n4.0 tap SettingsButton\n4.2 tap Theme2\n";
  script += "4.4 tap ProfileDoneButton\n4.8 shot " + P("shot4.png") + "\n";
  const RunResult everyFrame = Play(script, "--stats");
  ASSERT_EQ(everyFrame.status, 0);
  for (std::size_t i = 0; i <= std::size(moments); ++i) {
    fs::rename(At("shot" + std::to_string(i) + ".png"), At("every" + std::to_string(i) + ".png"));
  }
  fs::remove_all(data);
  const RunResult onlyShots = Play(script);
  ASSERT_EQ(onlyShots.status, 0);
  for (std::size_t i = 0; i <= std::size(moments); ++i) {
    const Shot every(At("every" + std::to_string(i) + ".png"));
    const Shot once(At("shot" + std::to_string(i) + ".png"));
    ASSERT_TRUE(every.ok() && once.ok()) << i;
    int different = 0;
    for (int y = 0; y < once.h(); ++y) {
      for (int x = 0; x < once.w(); ++x) {
        const Rgb a = every.At(x, y);
        const Rgb b = once.At(x, y);
        different += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
      }
    }
    EXPECT_EQ(different, 0) << "picture " << i;
  }
}

// While the game-over card slides into place it shows exactly what it shows at rest, moved by whole pixels.
TEST_F(GameRunTest, TheSlidingCardShowsTheSettledCardMoved) {
  const std::string script = Named() +
                             "0.3 tap MenuNewGameButton\n0.4 tap ModeTwoPlayer\n0.5 tap StartButton\n"
                             "0.7 tap Tile[0,0]\n0.8 tap Tile[1,1]\n0.9 tap Tile[0,1]\n1.0 tap Tile[2,2]\n"
                             "1.1 tap Tile[0,2]\n2.42 shot " +
                             P("sliding.png") + "\n3.5 shot " + P("settled.png") + "\n";
  const RunResult run = Play(script, "--stats");
  ASSERT_EQ(run.status, 0);
  const Shot sliding(At("sliding.png"));
  const Shot settled(At("settled.png"));
  ASSERT_TRUE(sliding.ok() && settled.ok());
  const double s = std::min(settled.w() / 720.0, settled.h() / 1280.0);
  const double ox = (settled.w() - 720.0 * s) / 2.0;
  const double oy = (settled.h() - 1280.0 * s) / 2.0;
  // The card's body away from its rounded corners (the card: 30, 250, 660 × 840, corners of 32).
  const int x0 = static_cast<int>(ox + 62.0 * s) + 2;
  const int x1 = static_cast<int>(ox + 658.0 * s) - 2;
  const int y0 = static_cast<int>(oy + 282.0 * s) + 2;
  const int y1 = static_cast<int>(oy + 1058.0 * s) - 2;
  int bestShift = -1;
  long fewest = -1;
  for (int dy = 0; dy <= static_cast<int>(160.0 * s) + 2; ++dy) {
    long different = 0;
    for (int y = y0; y < y1 && y + dy < sliding.h(); ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb a = sliding.At(x, y + dy);
        const Rgb b = settled.At(x, y);
        different += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
      }
    }
    if (fewest < 0 || different < fewest) {
      fewest = different;
      bestShift = dy;
    }
  }
  EXPECT_GT(bestShift, 0) << "the card had already settled";
  EXPECT_EQ(fewest, 0) << "best shift " << bestShift;
}

TEST_F(GameRunTest, BadArgumentsAndScriptsAreRefusedWithAShortLineAndTheirStatus) {
  fs::create_directories(dir / "folder");
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"--seed -1", 2, "error: --seed takes a whole number from 0 to 4294967295, not '-1'"},
      {"--seed 4294967296", 2, "error: --seed takes a whole number from 0 to 4294967295, not '4294967296'"},
      {"--seed 12abc", 2, "error: --seed takes a whole number from 0 to 4294967295, not '12abc'"},
      {"--seed", 2, "error: --seed needs a value"},
      {"--seed " + std::string(300, '9'), 2,
       "error: --seed takes a whole number from 0 to 4294967295, not '" + std::string(24, '9') + "...'"},
      {"--bogus" + std::string(300, 'x'), 2, "error: unknown option '--bogus" + std::string(17, 'x') + "...'"},
      {"--script " + (dir / "folder").string(), 2,
       "error: cannot read the script " + (dir / "folder").string() + ": it is a folder"},
      {"--script " + (dir / "none.txt").string(), 2, "error: cannot read the script " + (dir / "none.txt").string()},
  };
  for (const Case& c : cases) {
    const fs::path err = dir / "err.txt";
    const std::string command = "env ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen " +
                                std::string(TTT_PROGRAM) + " --data-dir " + data.string() + " " + c.args + " 2> " +
                                err.string();
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.args;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.args;
    std::istringstream text(Slurp(err));
    std::string first;
    std::getline(text, first);
    EXPECT_EQ(first, c.message) << c.args.substr(0, 60);
  }
  // The largest seed is a seed like any other.
  EXPECT_EQ(Play("0.1 quit\n", "--seed 4294967295").status, 0);
  // A script saved with a byte-order mark runs.
  const RunResult marked = Play(
      "\xEF\xBB\xBF"
      "0.1 type Ann\n0.2 tap NameConfirmButton\n0.3 quit\n");
  EXPECT_EQ(marked.status, 0);
  EXPECT_TRUE(marked.HasLineStartingWith("Settings json = {\"playerName\":\"Ann\""));
}

TEST_F(GameRunTest, AnInterruptOrATerminationEndsAScriptedRunAtOnceWithItsStatus) {
  // A script that would run for an hour of game time (a few minutes of the machine's), stopped as soon as it began.
  std::ofstream(dir / "long.txt") << "0.1 type Ann\n0.2 tap NameConfirmButton\n3600 quit\n";
  for (const auto& [name, signal] : {std::pair{"INT", SIGINT}, std::pair{"TERM", SIGTERM}}) {
    const fs::path err = dir / (std::string(name) + ".txt");
    // Each run starts afresh, so that it asks for the name; the kill comes once the name is saved (or the run ended).
    const fs::path runData = dir / (std::string("data-") + name);
    const std::string command = "env ASAN_OPTIONS=detect_leaks=0 " + std::string(TTT_PROGRAM) + " --script " +
                                (dir / "long.txt").string() + " --data-dir " + runData.string() + " --ads off 2> " +
                                err.string() + " & pid=$!; while kill -0 $pid 2>/dev/null && ! grep -q Settings " +
                                err.string() + " 2>/dev/null; do :; done; kill -" + name + " $pid; wait $pid";
    const auto before = std::chrono::steady_clock::now();
    const int raw = std::system(("bash -c '" + command + "'").c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    ASSERT_TRUE(WIFEXITED(raw)) << name;
    EXPECT_EQ(WEXITSTATUS(raw), 128 + signal) << name;
    EXPECT_LT(seconds, 30.0) << name;
    EXPECT_NE(Slurp(err).find("error: the scripted run was"), std::string::npos) << Slurp(err);
  }
}

constexpr Rgb kAdvert{237, 240, 247};

TEST_F(GameRunTest, AdvertsShowTheBannerAndAnInterstitialThatClosesBackToTheGameOverPanel) {
  // A two-player win; with seed 1 the end of the game asks for the interstitial, which has loaded by then.
  const std::string script = Named() +
                             "0.5 tap MenuNewGameButton\n0.8 tap ModeTwoPlayer\n1.0 tap StartButton\n"
                             "1.5 tap Tile[0,0]\n1.6 tap Tile[1,0]\n1.7 tap Tile[0,1]\n1.8 tap Tile[1,1]\n"
                             "1.9 tap Tile[0,2]\n4.0 shot " +
                             P("advert.png") +
                             "\n4.1 tap AdInterstitialClose\n"
                             "4.3 shot " +
                             P("closed.png") +
                             "\n4.4 tap NewGameButton\n4.6 tap Tile[2,2]\n"
                             "4.8 shot " +
                             P("next.png") + "\n5.0 quit\n";
  const RunResult run = Play(script, "--ads ok --seed 1");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Count("Ad cannot be loaded"), 0);
  EXPECT_EQ(run.Count("HandleOnAdOpened"), 1);
  EXPECT_EQ(run.Count("HandleOnAdClosed"), 1);
  const Shot advert(At("advert.png"));
  const Shot closed(At("closed.png"));
  const Shot next(At("next.png"));
  ASSERT_TRUE(advert.ok() && closed.ok() && next.ok());
  // The interstitial covers the whole screen, the board and the panel included.
  EXPECT_GT(advert.Count(0, 0, 720, 1280, kAdvert, 8), 720 * 1280 * 8 / 10);
  // Closed: the panel's New Game button is back and the banner fills its band at the bottom.
  EXPECT_GT(closed.Count(200, 940, 520, 1030, kButtonBlue), 10000);
  EXPECT_GT(closed.Count(0, 1195, 720, 1280, kAdvert, 8), 720 * 85 * 8 / 10);
  // The panel still works: a new game starts and takes a mark.
  EXPECT_GT(next.Count(480, 300, 660, 460, kCrossTheme0), 500);
}

TEST_F(GameRunTest, AdvertsThatFailToLoadAreLoggedOnceAndNoBannerComes) {
  const RunResult run = Play(Named() + "3.0 shot " + P("failed.png") + "\n3.1 quit\n", "--ads fail");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Count("Ad cannot be loaded"), 1);
  const Shot failed(At("failed.png"));
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed.Count(0, 1195, 720, 1280, kAdvert, 8), 0);
}

TEST_F(GameRunTest, AMarkGrowsIntoItsCellWithinAFifthOfASecond) {
  const std::string script = Named() + "0.3 tap MenuNewGameButton\n0.4 tap ModeTwoPlayer\n0.5 tap StartButton\n" +
                             "0.7 tap Tile[1,1]\n0.75 shot " + P("growing.png") + "\n0.9 shot " + P("grown.png") +
                             "\n1.5 shot " + P("later.png") + "\n";
  ASSERT_EQ(Play(script).status, 0);
  const Shot growing(At("growing.png"));
  const Shot grown(At("grown.png"));
  const Shot later(At("later.png"));
  ASSERT_TRUE(growing.ok() && grown.ok() && later.ok());
  const auto cross = [](const Shot& s) {
    return s.Count(CellX(1) - 100, CellY(1) - 100, CellX(1) + 100, CellY(1) + 100, kCrossTheme0);
  };
  EXPECT_GT(cross(growing), 0);
  EXPECT_LT(cross(growing), cross(grown) * 9 / 10);
  EXPECT_EQ(cross(grown), cross(later));
}

}  // namespace
