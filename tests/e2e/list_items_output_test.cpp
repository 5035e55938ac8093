// What `list-items` prints for a listing that joins pages: the listing's
// indented text, its items in the order of the pages, escaped as every
// output of the program is; and how a standard output that takes nothing
// ends the run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "road.h"

namespace morvelin::e2e {
namespace {

// One item of the fake platform as a listing prints it: a static secret made
// by the seed, its one version, its times as "T". `metadata` is its
// metadata's JSON text, quotes and all.
std::string ItemText(const std::string& quotedName, int id, const std::string& metadata) {
  return fmt::format(
      R"(    {{
      "item_name": {},
      "item_id": {},
      "display_id": "fake{:011}",
      "item_type": "STATIC_SECRET",
      "item_sub_type": "generic",
      "item_metadata": {},
      "item_tags": null,
      "item_size": 0,
      "last_version": 1,
      "with_customer_fragment": false,
      "is_enabled": true,
      "public_value": "",
      "certificates": "",
      "protection_key_name": "default-protection-key",
      "protection_key_type": "AES256GCM",
      "item_state": "Enabled",
      "item_versions": [
        {{
          "version": 1,
          "item_version_state": "Enabled",
          "protection_key_name": "default-protection-key",
          "creation_date": "T",
          "modification_date": "T"
        }}
      ],
      "item_general_info": {{}},
      "is_access_request_enabled": false,
      "access_request_status": "",
      "delete_protection": null,
      "creation_date": "T",
      "modification_date": "T",
      "gateway_details": null
    }})",
      quotedName, id, id, metadata);
}

// The times of a listing, each "T".
std::string TimesAsT(const std::string& out) {
  static const std::regex time(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")");
  return std::regex_replace(out, time, "\"T\"");
}

class ListItemsOutput : public MainRoad {
 protected:
  void SetUp() override {}
  // The seed's items, two a page.
  void StartWith(const std::string& seedText, bool unescaped = false) {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << seedText;
    Start({.kfmCount = 2, .seedFile = seed, .itemsPageSize = 2, .itemsUnescaped = unescaped});
  }

  TempDir seedDir_;
};

constexpr const char* kThreeItems = R"([
  {"kind": "item", "name": "/p/a<b>&c", "item_type": "STATIC_SECRET", "item_sub_type": "generic", "item_metadata": "x\u2028y\u0001\"z\\"},
  {"kind": "item", "name": "/p/b", "item_type": "STATIC_SECRET", "item_sub_type": "generic"},
  {"kind": "item", "name": "/p/c", "item_type": "STATIC_SECRET", "item_sub_type": "generic"}
])";

// Three items in two pages print as one listing: two spaces a level, each
// item in the order the pages gave them, the characters HTML gives a meaning
// to and U+2028 escaped, no next page after the last page; --json prints the
// same.
TEST_F(ListItemsOutput, AJoinedListingPrintsItsIndentedText) {
  StartWith(kThreeItems);
  const std::string want = "{\n  \"items\": [\n" +
                           ItemText(R"("/p/a\u003cb\u003e\u0026c")", 1, R"("x\u2028y\u0001\"z\\")") + ",\n" +
                           ItemText(R"("/p/b")", 2, R"("")") + ",\n" + ItemText(R"("/p/c")", 3, R"("")") +
                           "\n  ]\n}\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list-items"}, std::vector<std::string>{"list-items", "--json"}}) {
    auto r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TimesAsT(r.out), want) << args.back();
    EXPECT_EQ(r.err, "");
  }
}

// A jq expression is run over the whole listing, as before.
TEST_F(ListItemsOutput, AJqExpressionSeesTheWholeListing) {
  StartWith(kThreeItems);
  auto r = Run({"list-items", "--jq-expression", ".items | map(.item_name)"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[/p/a<b>&c /p/b /p/c]\n");
}

// An item whose metadata holds 200,000 "<", sent as they are by a platform
// that does not escape them, written out in many pieces: each is "\u003c"
// in the text, not one lost or cut.
TEST_F(ListItemsOutput, AnItemOfManyEscapedCharactersPrintsThemAll) {
  const size_t n = 200000;
  StartWith(R"([{"kind": "item", "name": "/many", "item_type": "STATIC_SECRET", "item_sub_type": "generic", )"
            R"("item_metadata": ")" +
                std::string(n, '<') + "\"}]",
            true);
  std::string escaped = "\"";
  for (size_t i = 0; i < n; ++i) escaped += "\\u003c";
  escaped += "\"";
  auto r = Run({"list-items"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string want = "{\n  \"items\": [\n" + ItemText(R"("/many")", 1, escaped) + "\n  ]\n}\n";
  EXPECT_TRUE(TimesAsT(r.out) == want) << r.out.substr(0, 2000);
}

// A standard output that takes nothing ends the run: a pipe whose reader
// has gone by SIGPIPE, as before, or where SIGPIPE is ignored with the
// write's error and status 1, as a full device does.
TEST_F(ListItemsOutput, AStandardOutputThatTakesNothingFailsTheRun) {
  StartWith(kThreeItems);
  int gone[2];
  ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
  close(gone[0]);
  auto piped = RunWithStandardOutput({"list-items"}, gone[1]);
  close(gone[1]);
  EXPECT_EQ(piped.exitCode, 128 + SIGPIPE) << piped.err;
  EXPECT_EQ(piped.err, "");

  ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
  close(gone[0]);
  auto ignored = RunWithStandardOutput({"list-items"}, gone[1], true);
  close(gone[1]);
  EXPECT_EQ(ignored.exitCode, 1);
  EXPECT_EQ(ignored.err, "write error: Broken pipe\n");

  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  auto onFull = RunWithStandardOutput({"list-items"}, full);
  close(full);
  EXPECT_EQ(onFull.exitCode, 1);
  EXPECT_EQ(onFull.err, "write error: No space left on device\n");
}

}  // namespace
}  // namespace morvelin::e2e
