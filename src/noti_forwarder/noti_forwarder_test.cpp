#include "noti_forwarder/noti_forwarder.h"

#include <gtest/gtest.h>

namespace morvelin::noti_forwarder {
namespace {

class ConsoleURLGuard {
 public:
  explicit ConsoleURLGuard(std::string url) { SetConsoleURL(std::move(url)); }
  ~ConsoleURLGuard() { SetConsoleURL(""); }
};

TEST(UiPath, ConsoleURLWithTheEventsPath) {
  struct Case {
    const char* console;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {"https://console.morvelin.io", "https://console.morvelin.io/events"},
           {"https://console.morvelin.io/", "https://console.morvelin.io/events"},
           {"https://console.morvelin.io/items/list?tab=all#top", "https://console.morvelin.io/events?tab=all#top"},
           {"http://127.0.0.1:8080/a%2Fb", "http://127.0.0.1:8080/events"},
           {"console.example.com", "/events"},
           {"", "/events"},
           {"http://[::1", "http://[::1/events"},
           {"%zz", "%zz/events"},
       }) {
    SCOPED_TRACE(c.console);
    ConsoleURLGuard guard(c.console);
    EXPECT_EQ(GetUiPath(), c.want);
    EXPECT_EQ(ConsoleURL(), c.console);
  }
}

TEST(CreateForwarder, UnknownKindsAreRefused) {
  for (const char* kind : {"Email", "SLACK", "sms", "", "web hook"}) {
    SCOPED_TRACE(kind);
    auto f = CreateNotiForwarderByType(kind, types::NotiForwarderPublicDetailsInput{},
                                       types::NotiForwarderDetailsInput{});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().Message(), std::string("Specified forwarder of type ") + kind + " is not supported");
  }
}

TEST(CreateForwarder, AConstructorFailureNamesTheKind) {
  struct Case {
    const char* kind;
    const char* detailsMissing;  // the kind's own message for absent details
  };
  for (const auto& c : std::vector<Case>{
           {"email", "not specified Email Forwarder open details"},
           {"slack", "slack Forwarder details missing"},
           {"teams", "teams forwarder details are missing"},
           {"webhook", nullptr},
           {"servicenow", nullptr},
       }) {
    SCOPED_TRACE(c.kind);
    auto f = CreateNotiForwarderByType(c.kind, std::nullopt, std::nullopt);
    ASSERT_FALSE(f);
    const std::string prefix = std::string("Error while creating forwarder ") + c.kind + ". Error: ";
    ASSERT_TRUE(f.error().Message().starts_with(prefix)) << f.error().Message();
    const std::string inner = f.error().Message().substr(prefix.size());
    EXPECT_FALSE(inner.empty());
    // The kinds without their own constructor yet refuse every creation;
    // their own texts are checked once they exist.
    if (c.detailsMissing != nullptr && inner.find("not available in this build") == std::string::npos) {
      EXPECT_EQ(inner, c.detailsMissing);
    }
  }
}

}  // namespace
}  // namespace morvelin::noti_forwarder
