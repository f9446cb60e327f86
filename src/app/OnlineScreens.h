#pragma once

namespace ttt {
class Board;
class GamePlayManager;
class NetworkManager;
class NewGame;
class Settings;
class Scene;
class GameObject;
}  // namespace ttt

namespace ttt::app {

// What the online screens need from the rest of the scene.
struct OnlineScreenParts {
  Board* board = nullptr;
  Settings* settings = nullptr;
  NewGame* newGame = nullptr;
  GameObject* gameOverCard = nullptr;
  GameObject* newGamePanel = nullptr;
};

// The online lobby, the not-connected panel and the game-over panel's Play Again and End Game controls, bound to
// the network manager and the match manager made here.
struct OnlineScreens {
  NetworkManager* network = nullptr;
  GamePlayManager* match = nullptr;
};
OnlineScreens BuildOnlineScreens(Scene& scene, const OnlineScreenParts& parts);

}  // namespace ttt::app
