#include "menus/Settings.h"

namespace ttt {

Settings* Settings::Instance(DebugLog& log) {
  Settings* instance = Registered();
  if (instance == nullptr) log.Error("Settings :: instance is null");
  return instance;
}

void Settings::Awake() {
  if (!Register(this)) {
    scene().Destroy(&gameObject());
    return;
  }
}

void Settings::CreateHash() {}

}  // namespace ttt
