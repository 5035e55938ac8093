// The user's custom headers (MORVELIN_CUSTOM_HEADERS) reach the platform,
// all but those that frame a request or choose its hop: one of those fails
// the command, naming it, before any request is sent.
#include "road.h"

namespace morvelin::e2e {
namespace {

using CustomHeaders = MainRoad;

TEST_F(CustomHeaders, HeadersThatFrameTheRequestAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* given;
    const char* named;  // as the program sends a name
  };
  const Case cases[] = {{"Content-Length", "Content-Length"}, {"transfer-encoding", "Transfer-Encoding"},
                        {"CONNECTION", "Connection"},         {"Keep-Alive", "Keep-Alive"},
                        {"upgrade", "Upgrade"},               {"TE", "Te"},
                        {"Trailer", "Trailer"},               {"host", "Host"},
                        {"Proxy-Authorization", "Proxy-Authorization"},
                        {"proxy-connection", "Proxy-Connection"},
                        {"Expect", "Expect"},
                        {"expect", "Expect"},
                        {":authority", ":authority"},
                        {":path", ":path"}};
  for (const auto& [name, named] : cases) {
    platform_->ClearRequests();
    ProcessOptions o = Options();
    o.env["MORVELIN_CUSTOM_HEADERS"] = std::string(R"({"X-Team":["a"],")") + name + R"(":["5"]})";
    auto r = RunMorvelin({"list-items"}, o);
    EXPECT_NE(r.exitCode, 0) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, std::string("MORVELIN_CUSTOM_HEADERS: the custom header \"") + named +
                         "\" is refused: the program sets how its requests are framed and sent itself\n")
        << name;
    EXPECT_TRUE(platform_->Account().Server().Requests().empty()) << name;
    EXPECT_TRUE(platform_->Auth().Server().Requests().empty()) << name;
  }
}

TEST_F(CustomHeaders, AnOrdinaryHeaderReachesThePlatform) {
  platform_->ClearRequests();
  ProcessOptions o = Options();
  o.env["MORVELIN_CUSTOM_HEADERS"] = R"({"x-team-q7z":["mv-team-Q7z"],"Content-Typo":["kept"]})";
  auto r = RunMorvelin({"list-items"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t listings = 0;
  for (const auto& req : platform_->Account().Server().Requests()) {
    if (req.path != "/items") continue;
    ++listings;
    EXPECT_EQ(req.HeaderValues("X-Team-Q7z"), std::vector<std::string>{"mv-team-Q7z"});
    EXPECT_EQ(req.Header("Content-Typo"), "kept");
  }
  EXPECT_EQ(listings, 1u);
}

}  // namespace
}  // namespace morvelin::e2e
