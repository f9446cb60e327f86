/*
 * Joins the source texts that contain "(" with a middle dot between them, and shows the label's
 * object only while the result is not empty.
 */
#include "app/FinalBoardBar.h"

#include <string>

namespace ttt::app {

void CountdownMirror::Update() {
  if (label == nullptr) return;
  std::string shown;
  for (const Text* source : sources) {
    if (source == nullptr || source->text.find('(') == std::string::npos) continue;
    shown += (shown.empty() ? "" : " \u00b7 ") + source->text;
  }
  if (label->text != shown) label->text = shown;
  if (label->gameObject().activeSelf() == shown.empty()) label->gameObject().SetShown(!shown.empty());
}

}  // namespace ttt::app
