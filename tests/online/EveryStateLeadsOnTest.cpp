// From every state a player can reach, some shown control takes a finger's press: panels opened and closed while a
// finished game waits for its result, the mode switched and switched back, on one device and online.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/TwoDevices.h"

namespace ttt::test {
namespace {

// The controls a finger can press now: shown, usable and on top where the finger lands; a cell only while the
// board takes taps.
std::vector<std::string> PressableControls(Device& d) {
  std::vector<std::string> out;
  PointerInput pointer(d.scene(), d.game->view());
  for (GameObject* object : CollectInterface(d.scene(), LayoutBox::Layer::Front)) {
    if (!object->activeInHierarchy()) continue;
    const auto* button = object->GetComponent<Button>();
    const bool control = (button != nullptr && button->interactable) || object->GetComponent<Slider>() != nullptr ||
                         object->GetComponent<InputField>() != nullptr;
    if (control && pointer.HitTest(pointer.CenterOf(*object)) == object) out.push_back(object->name);
  }
  if (d.board().gameObject().activeInHierarchy() && !d.statics.isUIOn && !d.statics.isLock) {
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 3; ++y) {
        GameObject& tile = d.board().TileAt(x, y)->gameObject();
        if (d.board().PieceAt(x, y) == nullptr && pointer.HitTest(pointer.CenterOf(tile)) == &tile) {
          out.push_back(tile.name);
        }
      }
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

class EveryStateLeadsOn : public TwoDevices {
 protected:
  // Ann alone on her phone, the last saved choice a game on this device.
  void StartLocal() {
    Prepare(a, 3, GameMode::Single);
    Begin(a);
    Step(0.1);
  }
  void Press(const std::string& control) {
    TwoDevices::Press(a, control);
    Step(0.1);
  }
  // A two-player game that Ann's cross wins along the bottom row; its result shows 1.3 s after the last mark.
  void WinATwoPlayerGame() {
    Press("MenuNewGameButton");
    Press("ModeTwoPlayer");
    Press("StartButton");
    for (const auto& [x, y] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}) {
      Tap(a, x, y);
      Step(0.02);
    }
  }
  // A phone that asked for a rematch may only wait: the other phone answers, or its countdown ends the match
  // within 10 s and frees this one.
  void ExpectAControlLeadsOn(Device& d, const std::string& when, bool mayWaitForAnswer = false) {
    if (mayWaitForAnswer && d.match().isPlayAgainIsPressed && d.Shown("GameOverPanel")) return;
    const std::vector<std::string> controls = PressableControls(d);
    EXPECT_FALSE(controls.empty()) << "nothing to press on " << d.name << "'s phone " << when;
  }
};

TEST_F(EveryStateLeadsOn, TheResultOfALocalGameKeepsItsNewGameButtonAfterAVisitToTheOnlineLobby) {
  StartLocal();
  WinATwoPlayerGame();
  // Within the 1.3 s before the result: the new-game panel and Online; the result comes while the lobby is up.
  Press("MenuNewGameButton");
  Press("ModeOnline");
  Step(1.5);
  ASSERT_TRUE(a.Shown("SearchingPanel"));
  Press("LobbyBackButton");
  Press("CancelNewGameButton");
  Step(2.0);

  ASSERT_TRUE(a.Shown("GameOverPanel"));
  EXPECT_TRUE(a.Usable("NewGameButton"));
  EXPECT_FALSE(a.Shown("PlayAgainButton"));
  EXPECT_FALSE(a.Shown("EndGameButton"));
  EXPECT_EQ(Joined(PressableControls(a)), "NewGameButton ViewBoardButton");
  Press("NewGameButton");
  EXPECT_FALSE(a.Shown("GameOverPanel"));
  EXPECT_EQ(a.Grid(), ".../.../...");
  EXPECT_EQ(PressableControls(a).size(), 2u + 9u);
}

// One path: how the game ends, then presses (a control's name) and waits ("+seconds") on the phone it names
// ("b:" for Bob's). After every step, and once every delay and countdown has run out, each phone has a control
// that leads on.
struct WalkCase {
  const char* name;
  bool online;
  bool draw;
  std::vector<std::string> steps;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class EveryPathLeadsOn : public EveryStateLeadsOn, public ::testing::WithParamInterface<WalkCase> {
 protected:
  void ExpectBothLeadOn(const std::string& when, bool mayWaitForAnswer = true) {
    ExpectAControlLeadsOn(a, when, mayWaitForAnswer);
    if (GetParam().online) ExpectAControlLeadsOn(b, when, mayWaitForAnswer);
  }
};

TEST_P(EveryPathLeadsOn, EveryPhoneKeepsAControlThatLeadsOn) {
  const WalkCase& c = GetParam();
  if (c.online) {
    StartMatch();
    if (c.draw) {
      Play({{0, 0}, {1, 1}, {2, 2}, {0, 2}, {2, 0}, {1, 0}, {1, 2}, {2, 1}, {0, 1}});
    } else {
      Play({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}});
    }
  } else {
    StartLocal();
    if (c.draw) {
      Press("MenuNewGameButton");
      Press("ModeTwoPlayer");
      Press("StartButton");
      for (const auto& [x, y] : {std::pair{0, 0}, {1, 1}, {2, 2}, {0, 2}, {2, 0}, {1, 0}, {1, 2}, {2, 1}, {0, 1}}) {
        Tap(a, x, y);
        Step(0.02);
      }
    } else {
      WinATwoPlayerGame();
    }
  }
  ExpectBothLeadOn("when the game ended");
  for (const std::string& step : c.steps) {
    if (step.front() == '+') {
      Step(std::stod(step.substr(1)));
    } else if (step.starts_with("b:")) {
      TwoDevices::Press(b, step.substr(2));
      Step(0.1);
    } else {
      Press(step);
    }
    ExpectBothLeadOn("after " + step);
  }
  double waited = 0.0;
  for (const double wait : {0.5, 1.0, 2.0, 12.0, 15.0}) {
    Step(wait);
    waited += wait;
    ExpectBothLeadOn("after the steps and " + std::to_string(waited) + " s more", waited < 11.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EveryPathLeadsOn,
    ::testing::Values(
        WalkCase{"OnlineAndBackBeforeTheResult",
                 false,
                 false,
                 {"MenuNewGameButton", "ModeOnline", "LobbyBackButton", "CancelNewGameButton"}},
        WalkCase{"OnlineWhileTheResultComesThenBack",
                 false,
                 false,
                 {"MenuNewGameButton", "ModeOnline", "+1.5", "LobbyBackButton", "CancelNewGameButton"}},
        WalkCase{"OnlineWhileADrawShowsThenBack",
                 false,
                 true,
                 {"MenuNewGameButton", "ModeOnline", "+1.0", "LobbyBackButton", "CancelNewGameButton"}},
        WalkCase{"OnlineThenTheCpu",
                 false,
                 false,
                 {"MenuNewGameButton", "ModeOnline", "+1.5", "LobbyBackButton", "ModeSingle", "StartButton"}},
        WalkCase{"OnlineTwiceThenBack",
                 false,
                 false,
                 {"MenuNewGameButton", "ModeOnline", "+1.5", "LobbyBackButton", "ModeOnline", "+1.0", "LobbyBackButton",
                  "ModeTwoPlayer", "CancelNewGameButton"}},
        WalkCase{"TheCpuThenBack", false, false, {"MenuNewGameButton", "ModeSingle", "+1.5", "CancelNewGameButton"}},
        WalkCase{"ANewGameWhileTheResultComes", false, false, {"MenuNewGameButton", "+1.5", "StartButton"}},
        WalkCase{"TheProfileWhileTheResultComes", false, false, {"SettingsButton", "+1.5", "ProfileDoneButton"}},
        WalkCase{"TheResultThenANewGame", false, false, {"+1.5", "NewGameButton"}},
        WalkCase{"OnlineNobodyPresses", true, false, {}}, WalkCase{"OnlineDrawNobodyPresses", true, true, {}},
        WalkCase{"OnlineTheCpuThenBack", true, false, {"MenuNewGameButton", "ModeSingle", "CancelNewGameButton"}},
        WalkCase{"OnlineTheCpuAndStart", true, false, {"MenuNewGameButton", "ModeSingle", "StartButton"}},
        WalkCase{"OnlineTwoPlayersThenBackAfterTheResult",
                 true,
                 false,
                 {"MenuNewGameButton", "ModeTwoPlayer", "+1.5", "CancelNewGameButton"}},
        WalkCase{"OnlineOnePlayerLeaves", true, false, {"+1.5", "EndGameButton"}},
        WalkCase{"OnlineRematch", true, false, {"+1.5", "PlayAgainButton", "b:PlayAgainButton", "+0.5"}},
        WalkCase{"OnlineRematchAsked", true, false, {"+1.5", "PlayAgainButton"}},
        WalkCase{"TheFinalBoard", false, false, {"+1.5", "ViewBoardButton", "+2.0"}},
        WalkCase{"TheFinalBoardAndBack", false, true, {"+1.0", "ViewBoardButton", "ShowResultButton", "NewGameButton"}},
        WalkCase{"OnlineTheFinalBoardWhileTheCountdownRuns", true, false, {"+1.5", "ViewBoardButton", "+5.0"}},
        WalkCase{"OnlineTheFinalBoardWhenTheOtherAsks",
                 true,
                 false,
                 {"+1.5", "ViewBoardButton", "b:PlayAgainButton", "ShowResultButton", "PlayAgainButton", "+0.5"}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ttt::test
