/*
 * Pins the markup of both pages and the digests of their scripts. The form page is compared as a
 * whole, so a change of a single byte shows, while the relay page is searched for its data
 * element, fallback text and script.
 */
#include "microservices/common/browserauth/browserauth.h"

#include <gtest/gtest.h>

namespace morvelin::browserauth {
namespace {

TEST(BrowserAuthPages, FormPostRendersInputsInNameOrderWithEscapedValues) {
  // The fields are listed as b, then a, but the map yields a first. The values hold an ampersand,
  // a quote and angle brackets, which would end the attribute or start a tag if left as they are.
  FormPostData d{"https://app.example/cb?x=1&y=2", {{"b", "2\"><script>"}, {"a", "Tom & Jerry"}}, FormPostScript()};
  EXPECT_EQ(RenderFormPost(d),
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n</head>\n<body>\n"
            "<form id=\"mv-form-post\" method=\"post\" action=\"https://app.example/cb?x=1&amp;y=2\">\n"
            "<input type=\"hidden\" name=\"a\" value=\"Tom &amp; Jerry\">\n"
            "<input type=\"hidden\" name=\"b\" value=\"2&#34;&gt;&lt;script&gt;\">\n"
            "</form>\n<script>" +
                FormPostScript() + "</script>\n</body>\n</html>\n");
  // An action with the javascript scheme is not merely escaped: a placeholder fragment takes its
  // place.
  d.Action = "javascript:alert(1)";
  EXPECT_NE(RenderFormPost(d).find("action=\"#ZgotmplZ\""), std::string::npos);
}

TEST(BrowserAuthPages, RelayPageCarriesEscapedDataAndItsFallback) {
  std::string page = RenderPostMessageRelay({"c<1>", "s\"2", "https://app.example", RelayScript()});
  EXPECT_NE(page.find("<div id=\"mv-relay-data\" data-auth-code=\"c&lt;1&gt;\" data-state=\"s&#34;2\" "
                      "data-target-origin=\"https://app.example\"></div>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<p id=\"mv-relay-fallback\">Authentication complete. You may close this window.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<script>" + RelayScript() + "</script>"), std::string::npos);
  EXPECT_NE(RelayScript().find("\"mrv_auth_\"+msg.state"), std::string::npos);
}

TEST(BrowserAuthPages, StoredDigestsMatchTheScripts) {
  // The SHA-256 of "abc", a known vector.
  EXPECT_EQ(ScriptSHA256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(FormPostScriptSHA256().size(), 44u);
  EXPECT_EQ(RelayScriptSHA256().size(), 44u);
  EXPECT_EQ(FormPostScriptSHA256(), ScriptSHA256Base64(FormPostScript()));
  EXPECT_EQ(RelayScriptSHA256(), ScriptSHA256Base64(RelayScript()));
  EXPECT_NE(FormPostScriptSHA256(), RelayScriptSHA256());
}

}  // namespace
}  // namespace morvelin::browserauth
