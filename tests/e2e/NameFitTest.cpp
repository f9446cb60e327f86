// Names in the game's own font: every place a name is shown holds a long one on one line, and the characters the
// name entry refuses are those the font lacks.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/GameScene.h"
#include "app/ProfileSwitches.h"
#include "common/Random.h"
#include "menus/TempDataFolder.h"
#include "platform/TextFit.h"

namespace ttt::app {
namespace {

class NameFitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TTF_Init(), 0) << TTF_GetError(); }
  void TearDown() override {
    for (auto& [size, font] : fonts_) TTF_CloseFont(font);
    TTF_Quit();
  }
  TTF_Font* Font(int size) {
    if (auto it = fonts_.find(size); it != fonts_.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(TTT_FONT, size);
    EXPECT_NE(font, nullptr) << TTF_GetError();
    return fonts_[size] = font;
  }
  int Width(const std::string& text, int size) {
    int w = 0;
    int h = 0;
    EXPECT_EQ(TTF_SizeUTF8(Font(size), text.c_str(), &w, &h), 0);
    return w;
  }

 private:
  std::map<int, TTF_Font*> fonts_;
};

// Drawn at the logical screen's own size, as a scripted run draws it; the renderer pads aligned texts by 14 units.
TEST_F(NameFitTest, EveryPlaceForANameHoldsALongNameOnOneLine) {
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  test::TempDataFolder data;
  GameScene game(Services{log, random, keys, app, data.path()});
  const MeasureLine measure = [this](const std::string& text, int size) { return Width(text, size); };
  const std::string longest = "Alexandra M\xC3\xBCller";  // 16 characters
  const std::string widest(16, 'W');
  const std::string nickname = "7" + std::string(63, 'M');  // 64 bytes, as far as the relay lets a nickname go
  int places = 0;
  game.scene().ForEach([&](GameObject& object) {
    const auto* text = object.GetComponent<Text>();
    if (text == nullptr || text->minSize <= 0.0f) return;
    const auto& box = *object.GetComponent<LayoutBox>();
    const int width = static_cast<int>(box.w) - (box.align == LayoutBox::Align::Center ? 0 : 28);
    const auto size = static_cast<int>(box.fontSize);
    const auto least = static_cast<int>(text->minSize);
    // An ordinary 16-letter name stays whole: only its size may give.
    const FittedLine name = FitOneLine(longest, width, size, least, measure);
    EXPECT_EQ(name.text, longest) << object.name;
    EXPECT_LE(Width(name.text, name.size), width) << object.name;
    for (const std::string& hard : {widest, nickname, nickname + " (9)"}) {
      const FittedLine line = FitOneLine(hard, width, size, least, measure);
      EXPECT_LE(Width(line.text, line.size), width) << object.name << ": " << hard;
      EXPECT_GE(line.size, least) << object.name;
      EXPECT_LE(TTF_FontLineSkip(Font(line.size)), static_cast<int>(box.h) + 12) << object.name << ": one line";
    }
    ++places;
  });
  EXPECT_GE(places, 6);
}

// Wherever a side's mark is shown beside its name, it stays next to the drawn name, short or long, and clear of it.
TEST_F(NameFitTest, EachMarkSitsRightBesideItsNameShortOrLong) {
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  test::TempDataFolder data;
  GameScene game(Services{log, random, keys, app, data.path()});
  const MeasureLine measure = [this](const std::string& text, int size) { return Width(text, size); };
  std::map<std::string, const LayoutBox*> boxes;
  game.scene().ForEach([&](GameObject& object) {
    if (const auto* box = object.GetComponent<LayoutBox>(); box != nullptr) boxes[object.name] = box;
  });
  for (const std::string place : {"", "GameOver"}) {
    for (int side = 1; side <= 2; ++side) {
      const std::string p = "Player" + std::to_string(side);
      const LayoutBox* name = boxes[p + (place.empty() ? "Name" : place + "Name")];
      const LayoutBox* mark = boxes[p + place + "Mark"];
      ASSERT_NE(name, nullptr) << p << place;
      ASSERT_NE(mark, nullptr) << p << place;
      const bool markOnTheLeft = mark->x < name->x;
      for (const std::string& text : {std::string("Ann"), std::string("CPU"), std::string("Player 2"),
                                      std::string("Maximiliana Wolf"), std::string(16, 'W')}) {
        const int room = static_cast<int>(name->w) - (name->align == LayoutBox::Align::Center ? 0 : 28);
        const FittedLine line =
            FitOneLine(text, room, static_cast<int>(name->fontSize), static_cast<int>(kNameMinSize), measure);
        const float width = static_cast<float>(Width(line.text, line.size));
        float left = name->x + (name->w - width) / 2.0f;
        if (name->align == LayoutBox::Align::Left) left = name->x + 14.0f;
        if (name->align == LayoutBox::Align::Right) left = name->x + name->w - 14.0f - width;
        const float gap = markOnTheLeft ? left - (mark->x + mark->w) : mark->x - (left + width);
        EXPECT_GE(gap, 0.0f) << p << place << ": " << text;
        EXPECT_LE(gap, 40.0f) << p << place << ": " << text;
      }
    }
  }
}

// A caption wider than its button breaks onto a second line: every one fits on one line, in each of the texts it
// shows.
TEST_F(NameFitTest, EveryButtonCaptionFitsOnOneLineInsideItsButton) {
  DebugLog log;
  SeededRandom random;
  KeyState keys;
  Application app;
  test::TempDataFolder data;
  GameScene game(Services{log, random, keys, app, data.path()});
  const std::map<std::string, std::vector<std::string>> otherTexts{
      {"SoundToggle", {"Sound: Off"}},
      {"VibrationToggle", {"Vibrate: Off"}},
      {"ResetScoreButton", {ResetScoreControl::kConfirm, ResetScoreControl::kDone}},
      {"PlayAgainButton", {"Play (10)"}},
      {"EndGameButton", {"End Game (10)"}}};
  int buttons = 0;
  game.scene().ForEach([&](GameObject& object) {
    const auto* text = object.GetComponent<Text>();
    const auto* box = object.GetComponent<LayoutBox>();
    if (object.GetComponent<Button>() == nullptr || text == nullptr || box == nullptr || text->text.empty()) return;
    ++buttons;
    std::vector<std::string> shown{text->text};
    if (auto it = otherTexts.find(object.name); it != otherTexts.end()) {
      shown.insert(shown.end(), it->second.begin(), it->second.end());
    }
    for (const std::string& caption : shown) {
      EXPECT_LE(Width(caption, static_cast<int>(box->fontSize)), static_cast<int>(box->w))
          << object.name << ": " << caption;
    }
  });
  EXPECT_GE(buttons, 10);
}

TEST_F(NameFitTest, TheFontLacksTheLettersTheNameEntryRefuses) {
  TTF_Font* font = Font(32);
  for (char32_t c : CodePoints("Ann M\xC3\xBCller \xC3\x85sa \xD0\x90\xD0\xBD\xD0\xBD\xCE\x91")) {
    EXPECT_NE(TTF_GlyphIsProvided32(font, static_cast<Uint32>(c)), 0) << static_cast<unsigned>(c);
  }
  // It draws the emoticon faces in its own single colour, but lacks CJK, kana, Hangul and the other emoji.
  EXPECT_NE(TTF_GlyphIsProvided32(font, 0x1F600), 0);
  for (char32_t c : {U'\u5B50', U'\u3042', U'\uD55C', U'\U0001F44D', U'\U0001F525'}) {
    EXPECT_EQ(TTF_GlyphIsProvided32(font, static_cast<Uint32>(c)), 0) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace ttt::app
