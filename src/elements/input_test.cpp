/*
 * Checks how NextLine splits a byte stream into lines, whatever the size of the pieces the bytes
 * arrive in. Lines runs the loop until NextLine returns false and appends "<cut>" to a line marked
 * too long, so that one comparison covers both text and flag.
 */
#include "elements/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/elements.h"

namespace orbcull::elements {
namespace {

std::vector<std::string> Lines(const std::string& text, size_t piece,
                               bool* failed = nullptr,
                               size_t fail_after = std::numeric_limits<size_t>::max()) {
  // Input keeps a reference to the ReadBytes, so this must be a named object that outlives
  // `input`.
  const ReadBytes read = test::BytesOf(text, piece, fail_after);
  Input input(read);
  std::vector<std::string> lines;
  Line line;
  while (NextLine(input, line)) {
    EXPECT_EQ(line.number, lines.size() + 1);
    lines.push_back(line.text + (line.too_long ? "<cut>" : ""));
  }
  if (failed) *failed = input.failed;
  return lines;
}

TEST(NextLine, SplitsAtLfAndCrLfInAnyPieces) {
  const std::string text = "one\r\ntwo\n\nthree\r\n\r\nlast";
  const std::vector<std::string> expected = {"one", "two", "", "three", "", "last"};
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
    EXPECT_EQ(Lines(text, piece), expected) << piece;
  }
  EXPECT_EQ(Lines("a\n", 1), std::vector<std::string>{"a"});
  EXPECT_TRUE(Lines("", 1).empty());
}

TEST(NextLine, CutsALineThatWouldFillTheMemory) {
  // The y line has no line end: its bytes past the limit are dropped while reading, and the kept
  // 65,536 are still given at the end of the input.
  const std::string text = std::string(kMaxLineLength + 10, 'x') + "\nnext\n" +
                           std::string(3 * kMaxLineLength, 'y');
  for (const size_t piece : {size_t{4096}, size_t{100000}}) {
    const std::vector<std::string> lines = Lines(text, piece);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(kMaxLineLength, 'x') + "<cut>");
    EXPECT_EQ(lines[1], "next");
    EXPECT_EQ(lines[2], std::string(kMaxLineLength, 'y') + "<cut>");
  }
}

TEST(NextLine, StopsWhenTheInputFails) {
  bool failed = false;
  EXPECT_EQ(Lines("one\ntwo\nthree\n", 1, &failed, 6), std::vector<std::string>{"one"});
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace orbcull::elements
