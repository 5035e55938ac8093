#include "client/agent/template/template.h"

#include <random>

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::agent::tmpl {
namespace {

struct Login {
  std::string Username;
  std::string Password;
  void Reflect(reflect::Fields& f) {
    f("Username", Username);
    f("Password", Password);
  }
};

Any wrapData(Any v) {
  AnyMap m;
  m["Data"] = std::move(v);
  return Any::Of(std::move(m));
}

// "json": the argument parsed as JSON under "Data"; "login": a record.
Funcs testFuncs() {
  Funcs f;
  f["json"] = [](const std::vector<Any>& args) -> Result<Any> {
    const std::string* text = args.empty() ? nullptr : args[0].As<std::string>();
    if (!text) return Fail("json wants a text");
    MORVELIN_TRY(v, json::ParseAny(*text));
    return wrapData(std::move(v));
  };
  f["login"] = [](const std::vector<Any>&) -> Result<Any> { return wrapData(Any::Of(Login{"ann", "pw"})); };
  f["broken"] = [](const std::vector<Any>&) -> Result<Any> { return Fail("no such item"); };
  return f;
}

Result<std::string> render(std::string_view text, bool missingKeyError = true) {
  MORVELIN_TRY(t, Template::Parse("t.tmpl", text, testFuncs()));
  t.SetMissingKeyError(missingKeyError);
  return t.Execute();
}

TEST(AgentTemplate, RendersTheConstructsOfTheLanguage) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"plain text", "plain text"},
      {R"(v={{ (json `{"Value":"s3"}`).Data.Value }})", "v=s3"},
      {R"({{ (login).Data.Username }}:{{ (login).Data.Password }})", "ann:pw"},
      {R"({{ (login).Data }})", "{ann pw}"},
      {R"({{ "a" }}{{ `r\n` }}{{ 7 }}{{ 1.5 }}{{ true }})", "ar\\n71.5true"},
      {R"({{ (json `{"n":1000000}`).Data.n }})", "1e+06"},
      {R"({{ (json `{"n":42}`).Data.n }})", "42"},
      {R"({{ (json `{"b":2,"a":[1,"x"]}`).Data }})", "map[a:[1 x] b:2]"},
      {R"({{ "x" | printf "%s-%s" "y" }})", "y-x"},
      {R"({{ printf "%d|%5.2f|%q|%v|%t" 3 2.5 "q" (json `[1,2]`).Data false }})", "3| 2.50|\"q\"|[1 2]|false"},
      {R"({{ if eq 1 2 }}a{{ else if eq "x" "x" }}b{{ else }}c{{ end }})", "b"},
      {R"({{ if (json `{"v":""}`).Data.v }}yes{{ else }}no{{ end }})", "no"},
      {R"({{ with (json `{"v":"in"}`).Data }}{{ .v }}{{ else }}none{{ end }})", "in"},
      {R"({{ with (json `{}`).Data }}x{{ else }}none{{ end }})", "none"},
      {R"({{ range $k, $v := (json `{"b":2,"a":1,"c":3}`).Data }}{{ $k }}={{ $v }};{{ end }})", "a=1;b=2;c=3;"},
      {R"({{ range $i, $v := (json `["x","y"]`).Data }}{{ $i }}{{ $v }}{{ end }})", "0x1y"},
      {R"({{ range (json `[]`).Data }}x{{ else }}empty{{ end }})", "empty"},
      {R"({{ range (json `[{"n":"a"},{"n":"b"}]`).Data }}{{ .n }}{{ end }})", "ab"},
      {R"({{ $d := (json `{"u":"bob"}`).Data }}{{ $d.u }}{{ $d = "z" }}{{ $d }})", "bobz"},
      {"a  {{- \"b\" -}}  \n c", "abc"},
      {"a {{/* a comment */}}b {{- /* trimmed */ -}} c", "a bc"},
      {R"({{ index (json `{"k":["p","q"]}`).Data "k" 1 }})", "q"},
      {R"({{ len (json `{"a":1,"b":2}`).Data }}{{ len "abc" }})", "23"},
      {R"({{ and 1 0 }}{{ or 0 "" "z" }}{{ not false }}{{ ne 1 2 }})", "0ztruetrue"},
      {R"({{ (json `{"a":{"b":{"c":"deep"}}}`).Data.a.b.c }})", "deep"},
      {R"({{ (json `{"a":null}`).Data.a }})", "<no value>"},
  };
  for (const auto& c : cases) {
    auto got = render(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(AgentTemplate, MissingKeysFollowTheSwitchAndUnknownFieldsAlwaysFail) {
  const char* absent = R"({{ (json `{"user":"u"}`).Data.password }})";
  auto strict = render(absent, true);
  ASSERT_FALSE(strict);
  EXPECT_NE(strict.error().Message().find(R"(map has no entry for key "password")"), std::string::npos)
      << strict.error().Message();
  auto loose = render(absent, false);
  ASSERT_TRUE(loose);
  EXPECT_EQ(*loose, "<no value>");

  for (bool strictKeys : {true, false}) {
    auto wrong = render("{{ (login).Data.Pass }}", strictKeys);
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().Message().find("can't evaluate field Pass in type"), std::string::npos)
        << wrong.error().Message();
  }
}

TEST(AgentTemplate, ReportsParseAndExecutionErrors) {
  struct Case {
    const char* text;
    const char* want;  // the error text
  } cases[] = {
      {R"({{ nosuch "x" }})", R"(template: t.tmpl:1: function "nosuch" not defined)"},
      {"line1\n{{ define \"x\" }}", R"(template: t.tmpl:2: function "define" not defined)"},
      {"{{ \"a\" ", "template: t.tmpl:1: unclosed action"},
      {"{{ if true }}x", "template: t.tmpl:1: unexpected EOF"},
      {"x{{ end }}", "template: t.tmpl:1: unexpected {{end}}"},
      {"{{ $nope }}", R"(template: t.tmpl:1: undefined variable "$nope")"},
      {"{{/* open", "template: t.tmpl:1: unclosed comment"},
      {"{{ (broken) }}", R"(template: t.tmpl:1: executing "t.tmpl" at <broken>: error calling broken: no such item)"},
      {"{{ .Field }}", R"(template: t.tmpl:1: executing "t.tmpl" at <.Field>: nil pointer evaluating interface {}.Field)"},
      {R"({{ index (json `[1]`).Data 3 }})", "error calling index: index out of range: 3"},
      {R"({{ "a" "b" }})", "can't give argument to non-function"},
  };
  for (const auto& c : cases) {
    auto got = render(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().Message().find(c.want), std::string::npos) << c.text << " gave: " << got.error().Message();
  }
}

TEST(AgentTemplate, ALargeLiteralAndDeepNestingStaySafe) {
  std::string big(4 << 20, 'x');
  auto r = render(big);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), big.size());

  std::string deep = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
  auto d = render(deep);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().Message().find("max depth exceeded"), std::string::npos) << d.error().Message();
}

// Random templates built from the language's pieces never crash the parser
// or the evaluator: they parse and run, or fail with an error.
TEST(AgentTemplate, FuzzedTextNeverCrashes) {
  const char* pieces[] = {"{{", "}}", "{{-", " -}}", "(", ")", "|", "$x", ":=", "=", ",", ".", ".a", "if", "else",
                          "end", "range", "with", "\"s\"", "`r`", "1", "-2.5e3", "json", "login", "index", "printf",
                          "eq", "and", "not", "len", "/*", "*/", " ", "\n", "nil", "true", "\\", "'", "{", "}"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    auto r = render(text, round % 2 == 0);
    (void)r;
  }
}

}  // namespace
}  // namespace morvelin::agent::tmpl
