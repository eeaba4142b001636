/*
 * Checks two edits on a list of lines, one that removes the lines holding a text and one that
 * inserts a new line below them. Each case fills a fresh list, runs the edit once and compares the
 * whole list afterwards, so order and untouched lines count as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/LineEdits.h"

using namespace kld::integration;

namespace kld {
namespace {

using Lines = std::vector<std::string>;

// Appends to what the list already holds, so the tests hand it an empty one.
void Fill(TStringList& list, const Lines& lines) {
  for (const auto& line : lines) list.Add(line);
}

Lines Contents(const TStringList& list) {
  Lines lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i).str());
  return lines;
}

struct RemoveCase {
  const char* name;
  Lines before;
  const char* text;
  Lines after;
};

class RemoveLines : public testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveLines, RemovesEveryLineHoldingTheTextInAnyCase) {
  TStringList list;
  Fill(list, GetParam().before);
  RemoveLinesContaining(list, GetParam().text);
  EXPECT_EQ(Contents(list), GetParam().after);
}

// In "AdjacentMatches" each removal moves the next match into the freed place, and a walk that
// stepped on regardless would leave a "q" behind. In the accented case \xE9 and \xC9 are the small
// and capital form of one letter in the Windows Latin code page, which folding of plain ASCII
// would miss.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveLines,
    testing::Values(RemoveCase{"AnyCaseAnywhere",
                               {"kldmouse = a", "[x]", "  KLDMOUSE",
                                "x=KldMouse2", "y"},
                               "kldmouse",
                               {"[x]", "y"}},
                    RemoveCase{"AdjacentMatches", {"q", "q", "q"}, "Q", {}},
                    RemoveCase{"NothingMatches", {"a", "b"}, "c", {"a", "b"}},
                    RemoveCase{"AccentedLettersIgnoreCase",
                               {"\xE9t\xE9", "x"},
                               "\xC9T\xC9",
                               {"x"}},
                    RemoveCase{"EmptyList", {}, "a", {}}),
    [](const auto& info) { return info.param.name; });

struct InsertCase {
  const char* name;
  Lines before;
  const char* text;
  const char* newLine;
  Lines after;
};

class InsertLines : public testing::TestWithParam<InsertCase> {};

TEST_P(InsertLines, InsertsBelowEachMatchWithinTheFirstCount) {
  TStringList list;
  Fill(list, GetParam().before);
  InsertAfterLinesContaining(list, GetParam().text, GetParam().newLine);
  EXPECT_EQ(Contents(list), GetParam().after);
}

// In "MatchPushedPastTheCount" the count is 3: index 0 matches, indexes 1 and 2 are now "new" and
// "a", and the second match has moved to index 3. In "InsertedLineMatchesToo" the count is 2:
// index 0 adds "a2" at index 1, which matches and adds another, and then the walk ends, so
// insertion cannot go on forever.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertLines,
    testing::Values(
        InsertCase{
            "EveryMatchingLine",
            {"[Pointing.Device]", "[pointing.device]", "a", "b"},
            "[pointing.device]",
            "new",
            {"[Pointing.Device]", "new", "[pointing.device]", "new", "a", "b"}},
        // The walk stops at the count taken before it began: a match pushed
        // past it by an insertion is not looked at.
        InsertCase{"MatchPushedPastTheCount",
                   {"[Pointing.Device]", "a", "[pointing.device]"},
                   "[pointing.device]",
                   "new",
                   {"[Pointing.Device]", "new", "a", "[pointing.device]"}},
        InsertCase{"NoMatch", {"a"}, "b", "new", {"a"}},
        // The inserted line is the one looked at next.
        InsertCase{"InsertedLineMatchesToo",
                   {"A", "A"},
                   "a",
                   "a2",
                   {"A", "a2", "a2", "A"}},
        InsertCase{
            "LastLineMatches", {"x", "[s]"}, "[S]", "n", {"x", "[s]", "n"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kld
