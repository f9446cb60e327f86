#include "menus/NewGame.h"

namespace ttt {

NewGame* NewGame::Instance(DebugLog& log) {
  NewGame* instance = Registered();
  if (instance == nullptr) log.Error("NewGame :: instance is null");
  return instance;
}

void NewGame::Awake() {
  if (!Register(this)) {
    scene().Destroy(&gameObject());
    return;
  }
}

}  // namespace ttt
