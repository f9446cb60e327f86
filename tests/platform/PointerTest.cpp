/*
 * Drives a PointerInput by hand and checks which button, world object, slider or text field
 * answers, and what it then holds. Each test places its objects through the fixture, calls
 * scene->Begin() and then sends taps, drags or typed text; no frame is run. Buttons made by
 * ButtonAt share one press counter, while each cell counts its own presses. Layout boxes use the
 * same screen units as the pointer, whereas cells sit in world units that the view converts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Random.h"
#include "platform/Pointer.h"

namespace ttt {
namespace {

// Counts presses on a world object.
struct PressCounter : ComponentOf<PressCounter> {
  int presses = 0;
  void OnPress() override { ++presses; }
};

class PointerTest : public ::testing::Test {
 protected:
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  // Members are built in the order they are declared: the scene takes the services above it and
  // the pointer takes the scene and the view, so these lines must stay in this order.
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(Services{log, random, keys, app, ""});
  WorldView view;  // world (2.4, 2.4) at screen (360, 640), 100 units per world unit
  PointerInput pointer{*scene, view};
  int pressed = 0;

  GameObject& Box(const std::string& name, GameObject* parent, float x, float y, float w, float h) {
    GameObject& o = scene->CreateObject(name, parent);
    auto& r = o.AddComponent<LayoutBox>();
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    return o;
  }
  Button& ButtonAt(const std::string& name, GameObject* parent, float x, float y, float w, float h) {
    auto& b = Box(name, parent, x, y, w, h).AddComponent<Button>();
    b.onPress = [this] { ++pressed; };
    return b;
  }
  PressCounter& Cell(const std::string& name, Vector3 at) {
    GameObject& o = scene->CreateObject(name);
    o.SetPosition(at);
    // Two world units at 100 screen units each make a cell 200 by 200 on screen, centred on its
    // position.
    o.AddComponent<Pressable>().size = {2.0f, 2.0f};
    return o.AddComponent<PressCounter>();
  }
};

TEST_F(PointerTest, APressLandsOnTheTopmostControlAndABlockerStopsIt) {
  Button& below = ButtonAt("Below", nullptr, 0, 0, 200, 200);
  GameObject& panel = Box("Panel", nullptr, 0, 0, 720, 1280);
  panel.GetComponent<LayoutBox>()->blocksInput = true;
  ButtonAt("OnPanel", &panel, 100, 100, 50, 50);
  scene->Begin();

  // This point lies inside both Below and OnPanel, yet the counter rises by one only, so the press
  // does not pass through to the lower button.
  pointer.Tap({120, 120});
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(pointer.HitTest({120, 120})->name, "OnPanel");
  pointer.Tap({10, 10});  // on the panel's backdrop, above the lower button
  EXPECT_EQ(pressed, 1);

  panel.SetShown(false);
  pointer.Tap({10, 10});
  EXPECT_EQ(pressed, 2);
  below.interactable = false;
  pointer.Tap({10, 10});
  EXPECT_EQ(pressed, 2);
}

TEST_F(PointerTest, APressCountsOnlyWhenThePointerComesUpOverTheSameControl) {
  ButtonAt("A", nullptr, 0, 0, 100, 100);
  ButtonAt("B", nullptr, 200, 0, 100, 100);
  scene->Begin();
  pointer.Down({50, 50});
  EXPECT_EQ(pointer.pressed()->name, "A");
  // The release is over B, which never saw the press go down, so neither button counts it and the
  // held control is forgotten.
  pointer.Up({250, 50});
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(pointer.pressed(), nullptr);
}

TEST_F(PointerTest, WorldObjectsTakePressesInsideTheirAreaOnScreen) {
  PressCounter& middle = Cell("Middle", {2.4f, 2.4f, 0.0f});
  PressCounter& corner = Cell("Corner", {0.0f, 0.0f, 0.0f});
  scene->Begin();
  // The expected counts are running totals, since the counters are not reset between taps. The tap
  // at x 465 is 5 units past the middle cell's right edge and leaves both totals unchanged.
  struct Case {
    Vector2 at;
    int middle;
    int corner;
  };
  // The middle cell covers screen x 260..460, y 540..740; the corner cell sits 240 units left and down.
  const Case cases[] = {{{360, 640}, 1, 0}, {{455, 545}, 2, 0}, {{465, 640}, 2, 0}, {{120, 880}, 2, 1}};
  for (const Case& c : cases) {
    pointer.Tap(c.at);
    EXPECT_EQ(middle.presses, c.middle) << c.at.x << "," << c.at.y;
    EXPECT_EQ(corner.presses, c.corner) << c.at.x << "," << c.at.y;
  }
  middle.gameObject().SetShown(false);
  pointer.Tap({360, 640});
  EXPECT_EQ(middle.presses, 2);
}

TEST_F(PointerTest, ASliderTakesTheValueUnderThePointerInWholeSteps) {
  GameObject& o = Box("Slider", nullptr, 100, 100, 400 + kSliderKnob, 60);
  auto& slider = o.AddComponent<Slider>();
  slider.maxValue = 2.0f;
  slider.wholeNumbers = true;
  int changes = 0;
  slider.onValueChanged = [&](float) { ++changes; };
  scene->Begin();
  // The knob's centre travels 400 units, starting half a knob inside the box. With a maximum of 2,
  // one whole step is 200 units: 210 along is 1.05 and gives 1, while 90 along is 0.45 and gives
  // 0.
  const float left = 100 + kSliderKnob / 2;
  struct Case {
    float x;
    float value;
  };
  const Case cases[] = {{left + 400, 2.0f}, {left + 210, 1.0f}, {left + 90, 0.0f}, {left - 10, 0.0f}, {900, 0.0f}};
  for (const Case& c : cases) {
    pointer.Tap({c.x, 120});
    EXPECT_FLOAT_EQ(slider.value(), c.value) << c.x;
  }
  // Only the first three taps change the value (to 2, 1 and 0); the last two leave it at 0 and
  // raise no callback.
  EXPECT_EQ(changes, 3);
  // A drag keeps the slider past its ends, clamped.
  pointer.Down({left, 120});
  pointer.Move({900, 300});
  EXPECT_FLOAT_EQ(slider.value(), 2.0f);
  pointer.Up({900, 300});
  EXPECT_EQ(changes, 4);
}

TEST_F(PointerTest, TypingGoesToTheFocusedFieldWithinItsLimitAndBackspaceRemovesWholeCharacters) {
  GameObject& o = Box("Field", nullptr, 0, 0, 300, 80);
  auto& field = o.AddComponent<InputField>();
  // The limit counts characters, not bytes: the four kept below take 2 + 2 + 3 = 7 bytes in UTF-8.
  // Each Backspace must likewise remove a whole sequence, or the text would end in a broken
  // character.
  field.characterLimit = 4;
  int submitted = 0;
  o.GetComponent<LayoutBox>()->onSubmit = [&] { ++submitted; };
  scene->Begin();

  pointer.Type("lost");
  EXPECT_EQ(field.text, "");
  pointer.Tap({10, 10});
  pointer.Type("Zo\xC3\xAB");      // "Zoë"
  pointer.Type("\xE2\x9C\x93!?");  // a check mark, then past the limit
  EXPECT_EQ(field.text, "Zo\xC3\xAB\xE2\x9C\x93");
  pointer.Backspace();
  pointer.Backspace();
  EXPECT_EQ(field.text, "Zo");
  pointer.Submit();
  EXPECT_EQ(submitted, 1);
  // Hiding the field that has the focus must stop both typing and submitting, although nothing
  // else was tapped.
  o.SetShown(false);
  pointer.Type("x");
  pointer.Submit();
  EXPECT_EQ(field.text, "Zo");
  EXPECT_EQ(submitted, 1);
}

}  // namespace
}  // namespace ttt
