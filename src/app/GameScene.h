#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Feedback.h"
#include "app/SwitchedHaptics.h"
#include "app/UiParts.h"
#include "platform/Canvas.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

namespace ttt {
class AdManager;
class SimulatedAdService;
struct AdSettings;
class Board;
class NewGame;
class ScoreBook;
class Settings;
}  // namespace ttt

namespace ttt::app {

class CountdownMirror;
class MatchSummary;

// The band at the bottom kept free for a banner advert (full-banner proportions, 468 x 60, at full width).
inline constexpr float kBannerTop = kScreenH - kScreenW * 60.0f / 468.0f;

// The one scene of the game: every object created once, every panel laid out, every control bound.
class GameScene {
 public:
  explicit GameScene(Services services);
  GameScene(const GameScene&) = delete;
  GameScene& operator=(const GameScene&) = delete;

  Scene& scene() { return *scene_; }
  const WorldView& view() const { return view_; }
  // Puts the adverts of `service` on the screen, above every panel, with the operator's identifiers. Before Begin().
  void ShowAdverts(SimulatedAdService& service, const AdSettings& ids, bool waitForEvents);
  // Runs the start-up order; afterwards the scene is live.
  void Begin();
  // The field that should take typing when the scene shows it (the name entry at a first start), or none.
  InputField* InitialFocus() const;

  // Names typed with a character `canShow` refuses are refused, with kUnshownNameMessage. Without it every
  // character is taken.
  void CheckNamesWith(std::function<bool(char32_t)> canShow) { canShow_ = std::move(canShow); }
  static constexpr const char* kUnshownNameMessage = "This game cannot show some of these characters.";

  // Watches the presses of a pointer on this scene for the clicks and buzzes they deserve.
  PressObserver& tapFeedback() { return *tapFeedback_; }

  Board* board() const { return board_; }
  // The score file's owner, with the player's sound and vibration switches.
  ScoreBook* scores() const { return scores_; }
  // False while the player has switched sound off: nothing is to be heard.
  bool SoundOn() const;
  // The templates of world objects that appear during play (marks, grid and winning lines).
  std::vector<Prefab> WorldTemplates() const;

 private:
  void BuildManagers();
  void BuildFeedback();
  void BuildTemplates();
  void BuildMainScreen();
  void BuildBoard();
  void BuildGameOverPanel();
  void BuildFinalBoardControls(GameObject& panel, GameObject& card);
  void BuildNewGamePanel();
  void BuildProfilePanel();
  void BuildNamePanel();
  bool NameCanBeShown(const std::string& name) const;
  void OpenPanel(GameObject* panel);
  void ClosePanel(GameObject* panel);
  // The second side's name on one device: the CPU or the second person.
  void ShowOpponentName();
  // A side's mark beside its name, on the patch that keeps it readable on every theme.
  Image& MarkBadge(const std::string& name, GameObject* parent, float x, float y);

  // Declared before the scene, which holds it as its vibrator.
  SwitchedHaptics haptics_;
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<TapFeedback> tapFeedback_;
  WorldView view_;
  Board* board_ = nullptr;
  AdManager* adManager_ = nullptr;
  NewGame* newGame_ = nullptr;
  Settings* settings_ = nullptr;
  ScoreBook* scores_ = nullptr;
  MatchSummary* summary_ = nullptr;
  CountdownMirror* countdownMirror_ = nullptr;
  GameObject* newGamePanel_ = nullptr;
  GameObject* profilePanel_ = nullptr;
  GameObject* namePanel_ = nullptr;
  GameObject* gameOverPanel_ = nullptr;
  InputField* nameField_ = nullptr;
  Animator* player1Animator_ = nullptr;
  Animator* player2Animator_ = nullptr;
  Text* player2MainName_ = nullptr;
  Text* player2GameOverName_ = nullptr;
  std::function<bool(char32_t)> canShow_;
};

}  // namespace ttt::app
