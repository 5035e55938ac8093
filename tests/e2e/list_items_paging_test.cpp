// `list-items` joining the pages of a platform that names its next pages in
// its own ways: the same token on every page, or a new one on every page.
#include <fstream>

#include <fmt/format.h>

#include "road.h"

namespace morvelin::e2e {
namespace {

using Paging = fake::PlatformOptions::ItemsPaging;

constexpr const char* kSeed = R"([
  {"kind": "item", "name": "/p/a", "item_type": "STATIC_SECRET", "item_sub_type": "generic"},
  {"kind": "item", "name": "/p/b", "item_type": "STATIC_SECRET", "item_sub_type": "generic"},
  {"kind": "item", "name": "/p/c", "item_type": "STATIC_SECRET", "item_sub_type": "generic"}
])";

class ListItemsPaging : public MainRoad {
 protected:
  void SetUp() override {}
  // Two items a page.
  void StartPaging(Paging paging) {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << kSeed;
    Start({.kfmCount = 2, .seedFile = seed, .itemsPageSize = 2, .itemsPaging = paging});
  }
  std::vector<fake::RecordedRequest> Listings() {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : platform_->Account().Server().Requests())
      if (r.method == "GET" && r.path == "/items") out.push_back(std::move(r));
    return out;
  }
  static std::string TokenOf(const fake::RecordedRequest& r) {
    auto it = r.query.find("pagination_token");
    return it == r.query.end() ? "" : it->second.at(0);
  }

  TempDir seedDir_;
};

// Every page names the same next page and says there is more: the second
// request sends that token, its page comes back with it, and the listing
// ends there with both pages.
TEST_F(ListItemsPaging, TheTokenJustSentHandedBackEndsTheListing) {
  StartPaging(Paging::SameToken);
  auto r = Run({"list-items", "--auto-pagination", "enabled"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"\"/p/a\"", "\"/p/b\"", "\"/p/c\""}) EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"again\""), std::string::npos) << r.out;
  auto asked = Listings();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(TokenOf(asked[0]), "");
  EXPECT_EQ(TokenOf(asked[1]), "again");
}

// Every page names a new next page: the listing gives up at its bound
// instead of running on.
TEST_F(ListItemsPaging, AListingWhoseTokensNeverRepeatStopsAtTheBound) {
  StartPaging(Paging::EndlessTokens);
  auto r = Run({"list-items", "--auto-pagination", "enabled"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to obtain items list: the listing did not end after 10000 pages"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Listings().size(), 10000u);
}

// Full pages of a thousand items of some 2 KiB each, every page naming a
// new next page: the listing stops once it holds its bound of items, long
// before the page bound, within an address space of 1 GiB (the items it
// would gather by the page bound would need about 80 GB; run out of memory,
// the program ends with an error of its own). Not built in the sanitizers'
// trees: their programs map terabytes of shadow memory at the start, and no
// address-space limit leaves them room to run at all.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(ListItemsPaging, FullPagesWithNewTokensStopAtTheBoundOfWhatTheListingHolds) {
  std::string seed = "[";
  for (int i = 0; i < 1000; ++i) {
    seed += fmt::format(R"({}{{"kind": "item", "name": "/full/i{:04}", "item_type": "STATIC_SECRET",)"
                        R"( "item_sub_type": "generic", "item_metadata": "{}"}})",
                        i == 0 ? "" : ",", i, std::string(2048, 'm'));
  }
  seed += "]";
  const std::string seedFile = seedDir_.path() + "/full.json";
  std::ofstream(seedFile) << seed;
  Start({.kfmCount = 2, .seedFile = seedFile, .itemsPageSize = 1000, .itemsPaging = Paging::EndlessTokens});
  std::vector<std::string> args = {"--as=" + std::to_string(size_t{1} << 30),
                                   "--",
                                   MorvelinBinary(),
                                   "list-items",
                                   "--auto-pagination",
                                   "enabled"};
  auto opts = Options();
  opts.timeoutSeconds = 240;
  auto r = RunProcess("/usr/bin/prlimit", args, opts);
  EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("failed to obtain items list: the listing did not end after 25000 items"),
            std::string::npos)
      << r.err.substr(0, 2000);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Listings().size(), 25u);
}
#endif

}  // namespace
}  // namespace morvelin::e2e
