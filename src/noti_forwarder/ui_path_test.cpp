/*
 * Checks how the events page address is derived from the configured console URL, and that the
 * forwarder factory refuses unknown kinds by name.
 */
#include "noti_forwarder/noti_forwarder.h"

#include <gtest/gtest.h>

namespace morvelin::noti_forwarder {
namespace {

class ConsoleURLGuard {
 public:
  // The console URL is shared by the whole process; the destructor resets it to empty, not to its
  // former value, so guards must not be nested.
  explicit ConsoleURLGuard(std::string url) { SetConsoleURL(std::move(url)); }
  ~ConsoleURLGuard() { SetConsoleURL(""); }
};

TEST(UiPath, ConsoleURLWithTheEventsPath) {
  struct Case {
    const char* console;
    const char* want;
  };
  // The path is replaced while query and fragment stay. Text without a scheme parses as a path and
  // is replaced entirely; text that does not parse gets "/events" appended.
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

TEST(CreateNotiForwarderByType, KindsAreComparedExactly) {
  for (const char* kind : {"Email", "SLACK", "sms", "", "web hook"}) {
    SCOPED_TRACE(kind);
    auto f = CreateNotiForwarderByType(kind, types::NotiForwarderPublicDetailsInput{},
                                       types::NotiForwarderDetailsInput{});
    ASSERT_FALSE(f);
    // The kind is quoted back as given, even when empty.
    EXPECT_EQ(f.error().Message(), std::string("Specified forwarder of type ") + kind + " is not supported");
  }
}

}  // namespace
}  // namespace morvelin::noti_forwarder
