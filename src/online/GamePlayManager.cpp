#include "online/GamePlayManager.h"

#include "platform/Widgets.h"

namespace ttt {

GamePlayManager* GamePlayManager::Instance(DebugLog& log) {
  GamePlayManager* instance = Registered();
  if (instance == nullptr) log.Error("GamePlayManager's instance is not initiated");
  return instance;
}

void GamePlayManager::ChangeEndGameButtonsState(bool shown, bool interactable) {
  for (GameObject* button : {PlayAgainButton, EndGameButton}) {
    if (button == nullptr) continue;
    button->SetShown(shown);
    if (auto* b = button->GetComponent<Button>()) b->interactable = interactable;
  }
}

}  // namespace ttt
