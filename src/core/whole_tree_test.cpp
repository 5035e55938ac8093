/*
 * Checks the set of blanks against Unicode's own data, then the path rules built on it. Two
 * readers turn the data files under /usr/share/unicode into sets of code points, and the first
 * test compares their union with IsBlankOrInvisible over the whole code space. The other tests
 * give literal paths to NamesEverything, IsBlank and RefuseWholeTree, and compare refusals by
 * exact message and payload. Characters outside ASCII are written as UTF-8 bytes.
 */
#include "core/whole_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/strconv.h"

namespace morvelin::whole_tree {
namespace {

// The code points of `property` in one of Unicode's data files (the
// system's unicode-data package), and the file's first line (its version).
std::set<char32_t> UnicodeProperty(const std::string& file, const std::string& property, std::string* version) {
  std::ifstream in("/usr/share/unicode/" + file);
  // An EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value. With
  // the file missing the set comes back empty, and the size checks in the test stop it.
  EXPECT_TRUE(in.good()) << "/usr/share/unicode/" << file << " is missing (scripts/install-deps: unicode-data)";
  std::set<char32_t> out;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) *version = line;
    first = false;
    // What follows '#' is a remark. Without one, find gives npos and the whole line is kept.
    const auto hash = line.find('#');
    const std::string data = line.substr(0, hash);
    const auto semi = data.find(';');
    if (semi == std::string::npos) continue;
    std::string name = data.substr(semi + 1);
    // The names are padded with spaces, which must go before the comparison.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name != property) continue;
    const std::string range = data.substr(0, semi);
    // A row gives one code point or a range: "2000..200A" splits into 2000 and 200A, both
    // included. stoul stops at the spaces after the number.
    const auto dots = range.find("..");
    const char32_t lo = static_cast<char32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
    const char32_t hi =
        dots == std::string::npos ? lo : static_cast<char32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
    for (char32_t c = lo; c <= hi; ++c) out.insert(c);
  }
  return out;
}

// The code points of the general categories `categories` in UnicodeData.txt
// (a range given by its <..., First> and <..., Last> rows taken whole), and
// the data's version as its ReadMe gives it.
std::set<char32_t> UnicodeCategories(const std::set<std::string>& categories, std::string* version) {
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  EXPECT_TRUE(in.good()) << "/usr/share/unicode/UnicodeData.txt is missing (scripts/install-deps: unicode-data)";
  // UnicodeData.txt has no heading that gives its version, so that is read from here.
  std::ifstream readMe("/usr/share/unicode/ReadMe.txt");
  std::string line;
  while (std::getline(readMe, line)) {
    if (line.find("Version") != std::string::npos) {
      *version = line;
      break;
    }
  }
  std::set<char32_t> out;
  char32_t first = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ';');) cells.push_back(cell);
    // Cell 0 is the code point, 1 the name and 2 the general category.
    if (cells.size() < 3) continue;
    const char32_t c = static_cast<char32_t>(std::stoul(cells[0], nullptr, 16));
    // Only the start is remembered here; the category is tested on the Last row, which closes the
    // range.
    if (cells[1].ends_with(", First>")) {
      first = c;
      continue;
    }
    if (!categories.contains(cells[2])) continue;
    const char32_t from = cells[1].ends_with(", Last>") ? first : c;
    for (char32_t x = from; x <= c; ++x) out.insert(x);
  }
  return out;
}

std::string Utf8(char32_t c) {
  std::string s;
  strconv::AppendRune(s, c);
  return s;
}

TEST(WholeTree, TheBlanksAreUnicodesWhiteSpaceDefaultIgnorablesControlsFormatsSpacesAndTheBlankPattern) {
  std::string spaceVersion, ignorableVersion, dataVersion;
  std::set<char32_t> want = UnicodeProperty("PropList.txt", "White_Space", &spaceVersion);
  const auto ignorable = UnicodeProperty("DerivedCoreProperties.txt", "Default_Ignorable_Code_Point", &ignorableVersion);
  const auto categories = UnicodeCategories({"Cc", "Cf", "Zs"}, &dataVersion);
  // These sizes show that the files were really read. Otherwise empty sets would be reported below
  // as many wrong characters instead of one clear failure.
  ASSERT_EQ(want.size(), 25u) << spaceVersion;
  ASSERT_GT(ignorable.size(), 4000u) << ignorableVersion;
  ASSERT_GT(categories.size(), 200u) << dataVersion;
  ASSERT_TRUE(categories.contains(0x1B)) << "ESC is a control";
  ASSERT_TRUE(categories.contains(0x0600)) << "U+0600 is a format character";
  want.insert(ignorable.begin(), ignorable.end());
  want.insert(categories.begin(), categories.end());
  want.insert(0x2800);  // the blank pattern, a symbol that shows nothing
  // Stops after ten mismatches, so that a wrong range does not flood the output.
  size_t wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    if (IsBlankOrInvisible(c) != want.contains(c)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << (want.contains(c) ? " left out" : " taken")
                    << " (" << spaceVersion << ", " << ignorableVersion << ", " << dataVersion << ")";
      ++wrong;
    }
  }
}

TEST(WholeTree, APathOfNothingButTheRootNamesEverything) {
  for (const char* path : {"", " ", "\t", "/", "//", "///", " /", "/ ", " / ", "/./", ".", "/.", "./", "/..", "/../",
                           "/./../.", "/ /", "/ . /", "\xC2\xA0", "/\xC2\xA0", "\xE2\x80\x8B/", "/\xEF\xBB\xBF/",
                           "\xE3\x80\x80/\xE2\x81\xA3", "\xE2\x80\x8B\xE2\x80\x8D", ". .", "\r\n/\v\f",
                           "/\xE2\xA0\x80/", "\x1B", "/\x01/\xC2\x9B", "\xD8\x80/\xEF\xBF\xB9"}) {
    // The segment ". ." is a step up once its blank is gone, and at the root that changes nothing.
    EXPECT_TRUE(NamesEverything(path)) << strconv::Quote(path);
  }
}

TEST(WholeTree, APathWithANameInItNamesThatName) {
  for (const char* path : {"/team", "team", " /team ", "/./team", "/team/.", "/a/ /", "...", "/.../", ".a", "a.",
                           "/\xC2\xA0x", "x\xE2\x80\x8B", "\xFF", "/\xC2", "/\xEF\xBF\xBD", "/\xC2\xB7", "-", "*",
                           "\xE3\x85\xA4x"}) {
    // "\xFF" and a lone "\xC2" are no characters and so count as names, as does U+FFFD properly
    // encoded in three bytes. One visible character beside a blank is enough.
    EXPECT_FALSE(NamesEverything(path)) << strconv::Quote(path);
  }
  // Each character a blank-looking one that is none: a name.
  for (char32_t c : {char32_t{0x00B7}, char32_t{0x2801}, char32_t{0x2E3A}, char32_t{0x3164 + 1}, char32_t{0x00A1}}) {
    // U+2801, U+3165 and U+00A1 each come right after a blank range, so a range that runs one too
    // far fails here.
    EXPECT_FALSE(NamesEverything("/" + Utf8(c))) << std::hex << static_cast<uint32_t>(c);
  }
}

// A path is judged once cleaned: ".." removes the segment before it (and
// none above the root), "." and blank segments go, repeated slashes are one.
TEST(WholeTree, APathIsJudgedOnceCleaned) {
  for (const char* path : {"/team/..", "team/..", "/team/../", "/a/b/../..", "/keep/../team/..", "/a/./b/.././..",
                           "//team//..//", "/team/ .. ", "/team/\xC2\xA0..", "/team/\xE2\x80\x8B../",
                           "/a/b/../../..", "/../team/..", "/team/. .", "/\xC2\xA0x/.."}) {
    // For "/a/b/../../.." the depth goes 1, 2, 1, 0 and stays 0. Blanks inside a segment don't
    // hide a step up, so "/team/ .. " is the root as well.
    EXPECT_TRUE(NamesEverything(path)) << strconv::Quote(path);
  }
  for (const char* path : {"/team/../keep", "/../team", "/a/b/..", "/a/../../b", "/team/...", "/team/../..a",
                           "/team/.. x", "/a/b/c/../..", "/\xFF/..//x"}) {
    // "/a/../../b" loses a, stays at the root, then goes down to b. "..a" and ".. x" contain a
    // letter, so they are names and not steps up.
    EXPECT_FALSE(NamesEverything(path)) << strconv::Quote(path);
  }
  // The names are entered and left in turn, so the depth ends at 0; the message quotes the path as
  // given, not as cleaned.
  auto r = RefuseWholeTree("DeleteRolesInPath", {{"path", "/keep/../team/.."}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            R"(DeleteRolesInPath: path "/keep/../team/.." names everything of its kind; nothing was sent)");
}

TEST(WholeTree, ATextOfBlanksAndInvisiblesIsBlankAndTheRootIsNot) {
  for (const char* blank : {"", " ", "\t\n", "\xC2\xA0", "\xE2\x80\x8B", "\xE3\x80\x80 ", "\x1B", "\x7F",
                            "\xC2\x85\xC2\x9B", "\xE2\xA0\x80", "\xD8\x80", " \xE2\xA0\x80\x01\xE2\x80\x8B"}) {
    EXPECT_TRUE(IsBlank(blank)) << strconv::Quote(blank);
  }
  for (const char* shown : {"/", " /", "/./", ".", "a", "\xFF", " \xC2\xA0x"}) {
    // Slashes and dots are visible text to IsBlank, though NamesEverything takes "/", "/./" and
    // "." for the root.
    EXPECT_FALSE(IsBlank(shown)) << strconv::Quote(shown);
  }
}

TEST(WholeTree, ADestinationIsRefusedOnlyWhereItIsBlank) {
  // The third member marks a destination, which may be the root.
  EXPECT_TRUE(RefuseWholeTree("Move", {{"source", "/a"}, {"target", "/", true}}).has_value());
  auto blank = RefuseWholeTree("Move", {{"source", "/a"}, {"target", " ", true}});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), R"(Move: target " " is empty or blank: it names no folder; nothing was sent)");
  // The payload lets a caller find the offending field without parsing the message.
  ASSERT_NE(blank.error().As<WholeTreeRefused>(), nullptr);
  EXPECT_EQ(blank.error().As<WholeTreeRefused>()->field, "target");
  // The same "/" is refused as a source, even beside a good destination.
  EXPECT_FALSE(RefuseWholeTree("Move", {{"source", "/"}, {"target", "/b", true}}).has_value());
}

TEST(WholeTree, TheRefusalNamesTheOperationTheFieldAndThePathBounded) {
  // The first path passes and the second is refused, so a good entry does not end the check. The
  // no-break space is shown as an escape.
  auto r = RefuseWholeTree("DeleteRolesInPath", {{"path", "/team"}, {"path", "/\xC2\xA0"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            R"(DeleteRolesInPath: path "/\u00a0" names everything of its kind; nothing was sent)");
  ASSERT_NE(r.error().As<WholeTreeRefused>(), nullptr);
  EXPECT_EQ(r.error().As<WholeTreeRefused>()->field, "path");

  const std::string spaces(100000, ' ');
  auto big = RefuseWholeTree("MoveObjects", {{"source", spaces}});
  ASSERT_FALSE(big);
  // Of the 100000 spaces only 64 are quoted, followed by the full size in bytes.
  EXPECT_EQ(big.error().Message(), "MoveObjects: source \"" + std::string(64, ' ') +
                                       "\"... (100000 bytes) names everything of its kind; nothing was sent");
  EXPECT_TRUE(RefuseWholeTree("MoveObjects", {{"source", "/a"}, {"target", "/b"}}));
  // With no paths there is nothing to refuse, so the result is success.
  EXPECT_TRUE(RefuseWholeTree("MoveObjects", {}));
}

}  // namespace
}  // namespace morvelin::whole_tree
