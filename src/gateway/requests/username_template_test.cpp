// Username templates: the length bound, the parse (syntax and the names a
// template may call) and the template functions' edge cases.
#include "gateway/requests/username_template.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelin::gateway::requests {
namespace {

TEST(UsernameTemplate, TheLengthBoundIsTenThousandBytes) {
  EXPECT_TRUE(ValidateUsernameTemplate(std::string(10000, 'a')));
  auto r = ValidateUsernameTemplate(std::string(10001, 'a'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "template length exceeds maximum allowed length of 10000 characters");
  EXPECT_TRUE(ValidateUsernameTemplate(""));
}

TEST(UsernameTemplate, TheGrammarIsParsedAndNeverRun) {
  for (const char* ok : {
           "plain text",
           "{{.DisplayName}}_{{unix_time}}",
           "{{ .RoleName | truncate 10 | lowercase }}",
           "{{- .Name -}} x {{/* a comment */}} {{- /* trimmed */ -}}",
           "{{$n := .Name}}{{if $n}}{{$n}}{{else if .Other}}o{{else}}none{{end}}",
           "{{range $i, $v := .List}}{{if eq $i 0}}{{break}}{{end}}{{$v}}{{end}}",
           "{{with .X}}{{.}}{{end}}{{printf \"%s-%d\" `raw` 0x1F}}{{'c'}}{{default \"d\" nil}}",
           "{{(replace \"a\" \"b\" .Name).Field}}{{truncate_sha256 12 (sha256 .Name)}}{{true}}{{-1.5e3}}",
           "{{define \"t\"}}x{{end}}{{template \"t\" .}}",
       }) {
    EXPECT_TRUE(ValidateUsernameTemplate(ok)) << ok << ": " << ValidateUsernameTemplate(ok).error().Message();
  }
  struct Bad {
    const char* tmpl;
    const char* message;
  };
  for (const Bad& b : std::initializer_list<Bad>{
           {"{{nosuch .Name}}", "unable to parse template: template: template:1: function \"nosuch\" not defined"},
           {"a\n{{.Name | exec}}", "unable to parse template: template: template:2: function \"exec\" not defined"},
           {"{{if .X}}open", "unable to parse template: template: template:1: unexpected EOF"},
           {"{{end}}", "unable to parse template: template: template:1: unexpected {{end}}"},
           {"{{.X", "unable to parse template: template: template:1: unclosed action"},
           {"{{$undeclared}}", "unable to parse template: template: template:1: undefined variable \"$undeclared\""},
           {"{{break}}", "unable to parse template: template: template:1: {{break}} outside {{range}}"},
           {"{{\"unterminated}}", "unable to parse template: template: template:1: unterminated quoted string"},
       }) {
    auto r = ValidateUsernameTemplate(b.tmpl);
    ASSERT_FALSE(r) << b.tmpl;
    EXPECT_EQ(r.error().Message(), b.message) << b.tmpl;
  }
}

TEST(UsernameTemplateFunctions, EdgeCases) {
  EXPECT_EQ(*tmplfuncs::truncate(5, "abc"), "abc");
  EXPECT_EQ(*tmplfuncs::truncate(2, "abc"), "ab");
  EXPECT_EQ(tmplfuncs::truncate(0, "abc").error().Message(), "max length must be greater than 0, received: 0");
  EXPECT_EQ(tmplfuncs::truncate_sha256(8, "abc").error().Message(), "max length must be greater than 8, received: 8");
  const std::string twenty = "abcdefghijklmnopqrst";
  auto t = tmplfuncs::truncate_sha256(12, twenty);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, "abcd" + tmplfuncs::sha256(twenty.substr(4)).substr(0, 8));
  EXPECT_EQ(t->size(), 12u);
  EXPECT_EQ(*tmplfuncs::truncate_sha256(20, twenty), twenty);
  EXPECT_EQ(tmplfuncs::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(tmplfuncs::base64("ab"), "YWI=");
  EXPECT_EQ(tmplfuncs::uppercase("aB1"), "AB1");
  EXPECT_EQ(tmplfuncs::lowercase("aB1"), "ab1");
  EXPECT_EQ(tmplfuncs::replace("-", "_", "a-b-c"), "a_b_c");
  EXPECT_EQ(tmplfuncs::default_("fb", false, ""), "fb");
  EXPECT_EQ(tmplfuncs::default_("fb", true, ""), "fb");
  EXPECT_EQ(tmplfuncs::default_("fb", false, "42"), "fb");  // a number, not a text
  EXPECT_EQ(tmplfuncs::default_("fb", true, "v"), "v");
  EXPECT_EQ(*tmplfuncs::restricted_chars("[^a-z]", "a-B.c"), "ac");
  EXPECT_EQ(tmplfuncs::restricted_chars("(", "x").error().Message().rfind("failed to compile regex (. error: ", 0), 0u);
  auto r = tmplfuncs::random(30);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 30u);
  EXPECT_EQ(r->find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_EQ(tmplfuncs::random(0).error().Message(), "length must be greater than 0, received: 0");
  auto u = tmplfuncs::uuid();
  ASSERT_TRUE(u);
  ASSERT_EQ(u->size(), 36u);
  EXPECT_EQ((*u)[14], '1');  // version 1
  EXPECT_NE(*tmplfuncs::uuid(), *u);
  EXPECT_EQ(tmplfuncs::unix_time().size(), 10u);
}

TEST(UsernameTemplateHelpers, PermissionNamesAndPreparationData) {
  EXPECT_TRUE(VerifyAllowedTokenPermissions({{"Contents", "read"}, {"pull_requests", "write"}}));
  EXPECT_TRUE(VerifyAllowedTokenPermissions({}));
  auto r = VerifyAllowedTokenPermissions({{"content", "read"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no such permission name content");
  EXPECT_EQ(GetUserIdentifierFromPrepData(R"({"identifier":"u1"})"), "u1");
  EXPECT_EQ(GetUserIdentifierFromPrepData(R"({"identifier":5})"), "");
  EXPECT_EQ(GetUserIdentifierFromPrepData("not json"), "");
}

}  // namespace
}  // namespace morvelin::gateway::requests
