#include <gtest/gtest.h>

#include <string>

#include "platform/TextFit.h"

namespace ttt {
namespace {

// A font whose every character is half as wide as its size.
int Monospace(const std::string& text, int size) {
  int characters = 0;
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return characters * size / 2;
}

TEST(FitOneLine, KeepsATextThatFitsAtItsOwnSize) {
  const FittedLine line = FitOneLine("Ann", 100, 32, 20, Monospace);
  EXPECT_EQ(line.text, "Ann");
  EXPECT_EQ(line.size, 32);
}

TEST(FitOneLine, ShrinksToTheLargestSizeThatFits) {
  // 10 characters in 130 units: 26 fits exactly, 27 does not.
  const FittedLine line = FitOneLine("Abcdefghij", 130, 32, 20, Monospace);
  EXPECT_EQ(line.text, "Abcdefghij");
  EXPECT_EQ(line.size, 26);
}

TEST(FitOneLine, CutsWithAnEllipsisAtTheSmallestSize) {
  // 100 units at size 20 hold 10 characters: nine letters and the ellipsis.
  const FittedLine line = FitOneLine("Abcdefghijklmnop", 100, 32, 20, Monospace);
  EXPECT_EQ(line.size, 20);
  EXPECT_EQ(line.text, "Abcdefghi\xE2\x80\xA6");
  EXPECT_LE(Monospace(line.text, line.size), 100);
}

TEST(FitOneLine, CutsBetweenCharactersAndDropsTheSpaceBeforeTheEllipsis) {
  // Two-byte letters: the cut never splits one.
  const FittedLine umlauts = FitOneLine("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 40, 10, 10, Monospace);
  EXPECT_EQ(umlauts.text, "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC");
  const FittedLine cut =
      FitOneLine("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 40, 10, 10, Monospace);
  EXPECT_EQ(cut.text, "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xE2\x80\xA6");
  EXPECT_EQ(FitOneLine("Ann Marie Smith", 50, 10, 10, Monospace).text, "Ann Marie\xE2\x80\xA6");
}

TEST(FitOneLine, KeepsACountdownWholeAfterTheEllipsis) {
  const FittedLine line = FitOneLine("Abcdefghijklmnop (7)", 100, 20, 20, Monospace);
  EXPECT_EQ(line.text, "Abcde\xE2\x80\xA6 (7)");
  EXPECT_EQ(FitOneLine("Abcdefghijklmnop (10)", 100, 20, 20, Monospace).text, "Abcd\xE2\x80\xA6 (10)");
  // Brackets without a count are only part of the name.
  EXPECT_EQ(FitOneLine("Abcdefghijklmnop (x)", 100, 20, 20, Monospace).text, "Abcdefghi\xE2\x80\xA6");
}

TEST(FitOneLine, ABoxTooNarrowForAnyLetterGetsTheEllipsisAlone) {
  EXPECT_EQ(FitOneLine("Abc", 5, 20, 20, Monospace).text, "\xE2\x80\xA6");
}

TEST(OneLine, TurnsLineBreaksAndOtherControlsIntoSpaces) {
  EXPECT_EQ(OneLine("Ann\nMarie\r\tX\x7F"), "Ann Marie  X ");
  EXPECT_EQ(OneLine("\xC3\xBC"), "\xC3\xBC");
}

TEST(CodePoints, DecodesWellFormedTextAndMarksEveryBadByte) {
  struct Case {
    const char* text;
    std::u32string expected;
  };
  const Case cases[] = {
      {"Ann", U"Ann"},
      {"\xC3\xBC", U"\u00FC"},
      {"\xE5\xAD\x90", U"\u5B50"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\x80", U"\uFFFD"},  // a lone continuation byte
      {"\xC3", U"\uFFFD"},  // cut short at the end
      {"\xC3"
       "A",
       U"\uFFFDA"},                                       // cut short before a letter
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // an overlong form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past the last character
  };
  for (const Case& c : cases) EXPECT_EQ(CodePoints(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace ttt
