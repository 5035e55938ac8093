#include "client/config/weburl.h"

#include <gtest/gtest.h>

namespace morvelin::config {
namespace {

struct WebURLCase {
  std::string_view in;
  std::string err;  // the whole error text, or "" when the URL reads
  std::string scheme, opaque;
  std::string user;  // "name", "name:password", or "" for none
  std::string host, path, rawPath, rawQuery;
  bool forceQuery = false;
  std::string fragment;
  std::string text;  // String()
};

std::string UserOf(const WebURL& u) {
  if (!u.User) return "";
  return u.User->passwordSet ? u.User->username + ":" + u.User->password : u.User->username;
}

TEST(ParseWebURL, ReadsAndWritesEveryPart) {
  const WebURLCase cases[] = {
      {"HTTPS://Example.COM/a", "", "https", "", "", "Example.COM", "/a", "", "", false, "", "https://Example.COM/a"},
      {"mailto:User@Host", "", "mailto", "User@Host", "", "", "", "", "", false, "", "mailto:User@Host"},
      {"https:host:443/x", "", "https", "host:443/x", "", "", "", "", "", false, "", "https:host:443/x"},
      {"https://user:pw@h:1/p?q#f", "", "https", "", "user:pw", "h:1", "/p", "", "q", false, "f",
       "https://user:pw@h:1/p?q#f"},
      {"http://user@h/", "", "http", "", "user", "h", "/", "", "", false, "", "http://user@h/"},
      {"http://user:pa%20ss@h/", "", "http", "", "user:pa ss", "h", "/", "", "", false, "", "http://user:pa%20ss@h/"},
      {"http://u:p:q@h/", "", "http", "", "u:p:q", "h", "/", "", "", false, "", "http://u:p%3Aq@h/"},
      {"http://[::1]:8080/x", "", "http", "", "", "[::1]:8080", "/x", "", "", false, "", "http://[::1]:8080/x"},
      {"http://[fe80::1%25en0]/", "", "http", "", "", "[fe80::1%en0]", "/", "", "", false, "",
       "http://[fe80::1%25en0]/"},
      {"http://h:8080", "", "http", "", "", "h:8080", "", "", "", false, "", "http://h:8080"},
      {"http://h/a%2Fb", "", "http", "", "", "h", "/a/b", "/a%2Fb", "", false, "", "http://h/a%2Fb"},
      {"http://h/%41", "", "http", "", "", "h", "/A", "/%41", "", false, "", "http://h/%41"},
      {"http://h/a b", "", "http", "", "", "h", "/a b", "/a b", "", false, "", "http://h/a%20b"},
      {"http://h/\xc3\xa4", "", "http", "", "", "h", "/\xc3\xa4", "/\xc3\xa4", "", false, "", "http://h/%C3%A4"},
      {"http://h/a?", "", "http", "", "", "h", "/a", "", "", true, "", "http://h/a?"},
      {"http://h/a?x=1&y=%zz", "", "http", "", "", "h", "/a", "", "x=1&y=%zz", false, "", "http://h/a?x=1&y=%zz"},
      {"http://h/a?q?r", "", "http", "", "", "h", "/a", "", "q?r", false, "", "http://h/a?q?r"},
      {"http://h/#a%20b", "", "http", "", "", "h", "/", "", "", false, "a b", "http://h/#a%20b"},
      {"http://h/#a b", "", "http", "", "", "h", "/", "", "", false, "a b", "http://h/#a%20b"},
      {"//h/x", "", "", "", "", "h", "/x", "", "", false, "", "//h/x"},
      {"h/x", "", "", "", "", "", "h/x", "", "", false, "", "h/x"},
      {"*", "", "", "", "", "", "*", "", "", false, "", "*"},

      {"http://us er@h/", R"(parse "http://us er@h/": net/url: invalid userinfo)"},
      {"http://u%zz@h/", R"(parse "http://u%zz@h/": invalid URL escape "%zz")"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://h:80x/", R"(parse "http://h:80x/": invalid port ":80x" after host)"},
      {"http://h x/", R"(parse "http://h x/": invalid character " " in host name)"},
      {"http://h/a%zzb", R"(parse "http://h/a%zzb": invalid URL escape "%zz")"},
      {"http://h/a%4", R"(parse "http://h/a%4": invalid URL escape "%4")"},
      {"http://h/#a%zz", R"(parse "http://h/#a%zz": invalid URL escape "%zz")"},
      {"http://h/\x01", R"(parse "http://h/\x01": net/url: invalid control character in URL)"},
      {"http://h\x7f/", R"(parse "http://h\x7f/": net/url: invalid control character in URL)"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"1a:b/c", R"(parse "1a:b/c": first path segment in URL cannot contain colon)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = ParseWebURL(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(u);
      EXPECT_EQ(u.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(u) << u.error().Message();
    EXPECT_EQ(u->Scheme, c.scheme);
    EXPECT_EQ(u->Opaque, c.opaque);
    EXPECT_EQ(UserOf(*u), c.user);
    EXPECT_EQ(u->Host, c.host);
    EXPECT_EQ(u->Path, c.path);
    EXPECT_EQ(u->RawPath, c.rawPath);
    EXPECT_EQ(u->RawQuery, c.rawQuery);
    EXPECT_EQ(u->ForceQuery, c.forceQuery);
    EXPECT_EQ(u->Fragment, c.fragment);
    EXPECT_EQ(u->String(), c.text);
  }
}

TEST(ParseWebURL, HostnameAndPortOfIPv6Hosts) {
  auto u = ParseWebURL("https://[::1]:8443/relay");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Hostname(), "::1");
  EXPECT_EQ(u->Port(), "8443");
}

TEST(ParseWebURL, SetPathDropsTheRawFormAndEscapesAgain) {
  auto u = ParseWebURL("https://h/a%2Fb?x=1");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->EscapedPath(), "/a%2Fb");
  u->SetPath("/a b/c");
  EXPECT_EQ(u->String(), "https://h/a%20b/c?x=1");
}

}  // namespace
}  // namespace morvelin::config
