/*
 * Table tests that compare whole escaped strings: one table runs each input through both the text
 * and the attribute form, the other runs URLs through the scheme check and encoding.
 */
#include "infra/utils/html.h"

#include <gtest/gtest.h>

namespace morvelin::utils {
namespace {

using namespace std::string_literals;

TEST(Html, EscapeFormsByPlace) {
  struct Case {
    std::string in, text, attr;
  };
  // The s suffix keeps the length of the literal, so the text after the NUL byte is part of the
  // case.
  const std::vector<Case> cases = {
      {R"(<a href="x">Tom & 'Jerry'</a>)", "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;",
       "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;"},
      {"a+b", "a+b", "a&#43;b"},
      {"nul\0x"s, "nul\0x"s, "nul\xEF\xBF\xBDx"},
      {"plain", "plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeHTML(c.in), c.text);
    EXPECT_EQ(EscapeHTMLAttr(c.in), c.attr);
  }
}

TEST(Html, UrlAttributeCases) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The mixed-case scheme covers the lowercasing before the comparison; the quote and angle
  // brackets come out percent-encoded, so no entities appear for them.
  for (const auto& c : std::vector<Case>{
           {"https://idp.example/cb?a=1&b=2", "https://idp.example/cb?a=1&amp;b=2"},
           {"javascript:alert(1)", "#ZgotmplZ"},
           {"JavaScript:alert(1)", "#ZgotmplZ"},
           {"data:text/html,x", "#ZgotmplZ"},
           {"/relative/path?x=a b", "/relative/path?x=a%20b"},
           {"https://h/a%2Fb\"><script>", "https://h/a%2Fb%22%3E%3Cscript%3E"},
           {"mailto:a@b.c", "mailto:a@b.c"},
       }) {
    EXPECT_EQ(EscapeURLAttr(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace morvelin::utils
