// Code page 932 to UTF-8 and back, for titles and window names.
#include "platform/user/text.h"

#include <gtest/gtest.h>

namespace kelvane::user {
namespace {

// A lead byte without a valid trail byte is replaced alone: in "\x83\x20x" the space survives
// after U+FFFD. Literals are split after some escapes because a following "b" would be read as
// another hex digit.
TEST(Cp932TextTest, ConvertsTitlesAndReplacesWhatIsNotCodePage932) {
  struct Case {
    const char* name;
    std::string cp932;
    std::string utf8;
  };
  const Case cases[] = {
      {"title", "\x83\x50\x83\x8b\x83\x78\x81\x5b\x83\x93",
       "\xE3\x82\xB1\xE3\x83\xAB\xE3\x83\x99\xE3\x83\xBC\xE3\x83\xB3"},
      {"ascii", "Screen Saver", "Screen Saver"},
      {"empty", "", ""},
      {"full-width bang (a code page 932 extra)", "\x81\x49", "\xEF\xBC\x81"},
      {"half-width katakana", "\xB1", "\xEF\xBD\xB1"},
      {"bad lead byte in the middle", std::string("a\xA0" "b", 3), "a\xEF\xBF\xBD" "b"},
      {"lead byte cut off at the end", "ab\x83", "ab\xEF\xBF\xBD"},
      {"bad trail byte", std::string("\x83\x20x", 3), "\xEF\xBF\xBD x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
  }
}

// One question mark stands for a whole character, not for each of its bytes: the two bytes of
// U+00E9 and the four of the emoji give one each.
TEST(Cp932TextTest, BackFromUtf8WithQuestionMarksForTheRest) {
  EXPECT_EQ(Utf8ToCp932("\xE5\xA4\xB1\xE6\x95\x97"), "\x8e\xb8\x94\x73");
  // U+00E9 and an emoji have no code page 932 form.
  EXPECT_EQ(Utf8ToCp932("a\xC3\xA9" "b\xF0\x9F\x98\x80" "c"), "a?b?c");
  // A byte that cannot occur in UTF-8 becomes a question mark too.
  EXPECT_EQ(Utf8ToCp932(std::string("\xFF", 1)), "?");
}

}  // namespace
}  // namespace kelvane::user
