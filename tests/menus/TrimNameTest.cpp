#include <gtest/gtest.h>

#include "menus/TrimName.h"

namespace ttt::test {
namespace {

TEST(TrimNameTest, TakesAwayTheWhiteSpaceAroundANameOnly) {
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"Ann", "Ann"},
      {"  Ann  ", "Ann"},
      {"\tAnn Lee\r\n", "Ann Lee"},
      {"", ""},
      {"   ", ""},
      {"\u00A0\u3000 \u2003", ""},
      {"\u3000Jo\u00A0", "Jo"},
      {"Zo\u00EB", "Zo\u00EB"},
      // A lone byte that only starts a wide space stays: it is not a space.
      {"Bo\xE3", "Bo\xE3"},
      {"\xE3\x80", "\xE3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimName(c.typed), c.kept) << c.typed;
}

}  // namespace
}  // namespace ttt::test
