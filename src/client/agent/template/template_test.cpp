#include "client/agent/template/template.h"

#include <chrono>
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

// Below a key a map lacks, or below the template's own (absent) data, there
// is no value again: "<no value>" with missing keys allowed, the missing-key
// error without. A key that is there but null has no fields in either mode.
TEST(AgentTemplate, NoValueBelowAMissingKey) {
  struct Case {
    const char* text;
    const char* loose;   // the output with missing keys allowed, or the error
    const char* strict;  // the error with missing keys refused, or the output
  } cases[] = {
      {R"({{ (json `{"a":1}`).Data.Nope.Deeper }})", "<no value>", R"(map has no entry for key "Nope")"},
      {"{{ .Foo }}", "<no value>", R"(nil data; no entry for key "Foo")"},
      {"{{ .Foo.Bar }}", "<no value>", R"(nil data; no entry for key "Foo")"},
      {"{{ $.Foo }}", "<no value>", R"(nil data; no entry for key "Foo")"},
      {"{{ . }}|{{ $ }}", "<no value>|<no value>", "<no value>|<no value>"},
      {R"({{ $x := (json `{}`).Data.k }}{{ $x.y }})", "<no value>", R"(map has no entry for key "k")"},
      {R"({{ ((json `{"a":null}`).Data.a).b }})", "<no value>", R"(nil data; no entry for key "b")"},
      {R"({{ if (json `{}`).Data.k.j }}y{{ else }}n{{ end }})", "n", R"(map has no entry for key "k")"},
      {R"(a{{ with .Foo }}x{{ end }}b)", "ab", R"(nil data; no entry for key "Foo")"},
  };
  auto check = [](const char* text, bool strict, const char* want) {
    auto got = render(text, strict);
    std::string_view w = want;
    bool wantsError = w.find("no entry") != std::string_view::npos;
    if (wantsError) {
      ASSERT_FALSE(got) << text << " gave " << *got;
      EXPECT_NE(got.error().Message().find(want), std::string::npos) << text << ": " << got.error().Message();
    } else {
      ASSERT_TRUE(got) << text << ": " << got.error().Message();
      EXPECT_EQ(*got, want) << text;
    }
  };
  for (const auto& c : cases) {
    check(c.text, false, c.loose);
    check(c.text, true, c.strict);
  }
  for (bool strict : {false, true}) {
    auto null = render(R"({{ (json `{"a":null}`).Data.a.b }})", strict);
    ASSERT_FALSE(null);
    EXPECT_NE(null.error().Message().find("nil pointer evaluating interface {}.b"), std::string::npos)
        << null.error().Message();
  }
}

// Actions may span lines (a later error names its own line), and quoted
// strings take every escape of a Go string literal.
TEST(AgentTemplate, MultiLineActionsAndGoStringEscapes) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"{{ printf\n  \"%s-%s\"\n  \"a\"\n  \"b\" }}", "a-b"},
      {"{{ if\n true }}yes{{\nend }}", "yes"},
      {"{{ (json\n`{\"v\":\n\"x\"}`).Data.v }}", "x"},
      {"a {{-\n\"b\"\n-}} c", "abc"},
      {"{{/* a\ncomment */}}z", "z"},
      {R"({{ "a\u00e9\U0001F600\101\x41" }})", "a\xc3\xa9\xf0\x9f\x98\x80" "AA"},
      {R"({{ "\377\000" }})", std::string("\xff\0", 2)},
      {R"({{ "\a\b\f\n\r\t\v\\\"" }})", "\a\b\f\n\r\t\v\\\""},
      {"{{ `a\r\nb` }}", "a\nb"},
  };
  for (const auto& c : cases) {
    auto got = render(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  struct Bad {
    const char* text;
    const char* err;
  } bad[] = {
      {R"({{ "\400" }})", "template: t.tmpl:1: invalid syntax"},
      {R"({{ "\'" }})", "template: t.tmpl:1: invalid syntax"},
      {R"({{ "\uD800" }})", "template: t.tmpl:1: invalid syntax"},
      {R"({{ "\u12" }})", "template: t.tmpl:1: invalid syntax"},
      {R"({{ "\q" }})", "template: t.tmpl:1: invalid syntax"},
      {"{{ \"a\nb\" }}", "template: t.tmpl:1: unterminated quoted string"},
      {"{{ \"a\\\nb\" }}", "template: t.tmpl:1: unterminated quoted string"},
      {"{{ printf\n \"x\"\n nosuch }}", R"(template: t.tmpl:3: function "nosuch" not defined)"},
      {"x\n{{ `a\nb`\n\n \"\\q\" }}", "template: t.tmpl:5: invalid syntax"},
  };
  for (const auto& b : bad) {
    auto got = render(b.text);
    ASSERT_FALSE(got) << b.text << " gave " << *got;
    EXPECT_EQ(got.error().Message(), b.err) << b.text;
  }
}

// An execution error in an action that spans lines names the line and the
// column of the term being evaluated, shown as written.
TEST(AgentTemplate, ExecutionErrorsInMultiLineActionsNameTheirLine) {
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"{{ printf\n  \"%s\"\n  (json `{}`).Data.Nope }}",
       R"(template: t.tmpl:3:8: executing "t.tmpl" at <`{}`>: map has no entry for key "Nope")"},
      {"{{ printf\n  \"%s\"\n  .Nope }}",
       R"(template: t.tmpl:3:2: executing "t.tmpl" at <.Nope>: nil data; no entry for key "Nope")"},
      {"{{ printf \"%s\"\n  (json `{}`).Data.Nope\n  | printf \"%s\" }}",
       R"(template: t.tmpl:2:8: executing "t.tmpl" at <`{}`>: map has no entry for key "Nope")"},
      {"{{ len\n  true }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <len true>: error calling len: len of type bool)"},
      {"a\n  {{ .Foo }}", R"(template: t.tmpl:2:5: executing "t.tmpl" at <.Foo>: nil data; no entry for key "Foo")"},
  };
  for (const auto& c : cases) {
    auto got = render(c.text);
    ASSERT_FALSE(got) << c.text << " gave " << *got;
    EXPECT_EQ(got.error().Message(), c.err) << c.text;
  }
}

// Failing templates give the messages of the usual text-template engine:
// "template: NAME:LINE:COL: executing "NAME" at <TERM>: ..." at execution,
// where COL is the byte offset of TERM in its line and TERM is the term
// being evaluated (a call's failure names its command), and
// "template: NAME:LINE: ..." while parsing.
TEST(AgentTemplate, FailingTemplatesGiveTheEnginesMessages) {
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      // A field below a call names the call's last argument.
      {R"({{ (json `{"a":1}`).Data.Nope }})",
       R"(template: t.tmpl:1:9: executing "t.tmpl" at <`{"a":1}`>: map has no entry for key "Nope")"},
      {R"({{ (json `{"a":null}`).Data.a.b }})",
       R"(template: t.tmpl:1:9: executing "t.tmpl" at <`{"a":null}`>: nil pointer evaluating interface {}.b)"},
      // A chain of fields takes the place of its second field.
      {"{{ .Foo.Bar }}", R"(template: t.tmpl:1:7: executing "t.tmpl" at <.Foo.Bar>: nil data; no entry for key "Foo")"},
      {"{{ $x := 1 }}{{ $x.y }}", R"(template: t.tmpl:1:18: executing "t.tmpl" at <$x.y>: can't evaluate field y in type int)"},
      {R"({{ (json `{"a":1}`).Data.a 1 }})",
       R"(template: t.tmpl:1:9: executing "t.tmpl" at <`{"a":1}`>: a is not a method but has arguments)"},
      // Comparisons.
      {R"({{ eq 1 "1" }})", R"(template: t.tmpl:1:3: executing "t.tmpl" at <eq 1 "1">: error calling eq: incompatible types for comparison)"},
      {R"({{ if eq 1 1.0 }}y{{ end }})",
       R"(template: t.tmpl:1:6: executing "t.tmpl" at <eq 1 1.0>: error calling eq: incompatible types for comparison)"},
      {R"({{ ne "a" true }})", R"(template: t.tmpl:1:3: executing "t.tmpl" at <ne "a" true>: error calling ne: incompatible types for comparison)"},
      {"{{ eq 1 }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <eq 1>: error calling eq: missing argument for comparison)"},
      {"{{ eq }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <eq>: wrong number of args for eq: want at least 1 got 0)"},
      {"{{ ne 1 }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <ne>: wrong number of args for ne: want 2 got 1)"},
      {"{{ 1 | ne 1 2 }}", R"(template: t.tmpl:1:7: executing "t.tmpl" at <ne>: wrong number of args for ne: want 2 got 3)"},
      {R"({{ eq (json `{}`).Data (json `{}`).Data }})",
       R"(template: t.tmpl:1:3: executing "t.tmpl" at <eq (json `{}`).Data (json `{}`).Data>: error calling eq: non-comparable type map[]: map[string]interface {})"},
      // The other built-ins.
      {"{{ not }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <not>: wrong number of args for not: want 1 got 0)"},
      {"{{ and }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <and>: wrong number of args for and: want at least 1 got 0)"},
      {"{{ len 3 }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <len 3>: error calling len: len of type int)"},
      {R"({{ index "ab" 5 }})", R"(template: t.tmpl:1:3: executing "t.tmpl" at <index "ab" 5>: error calling index: index out of range: 5)"},
      {"{{ index 1 0 }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <index 1 0>: error calling index: can't index item of type int)"},
      {R"({{ index (json `{"k":1}`).Data 2 }})",
       R"(template: t.tmpl:1:3: executing "t.tmpl" at <index (json `{"k":1}`).Data 2>: error calling index: value has type int; should be string)"},
      {"{{ index nil 1 }}", R"(template: t.tmpl:1:9: executing "t.tmpl" at <nil>: cannot assign nil to reflect.Value)"},
      {"{{ printf 1 }}", R"(template: t.tmpl:1:10: executing "t.tmpl" at <1>: expected string; found 1)"},
      {"{{ printf nil }}", R"(template: t.tmpl:1:10: executing "t.tmpl" at <nil>: cannot assign nil to string)"},
      {"{{ 1 | printf }}", R"(template: t.tmpl:1:7: executing "t.tmpl" at <printf>: wrong type for value; expected string; got int)"},
      // Calls and commands.
      {"{{ broken }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <broken>: error calling broken: no such item)"},
      {R"({{ printf "%s" broken }})", R"(template: t.tmpl:1:15: executing "t.tmpl" at <broken>: error calling broken: no such item)"},
      {R"({{ "a" "b" }})", R"(template: t.tmpl:1:3: executing "t.tmpl" at <"a">: can't give argument to non-function "a")"},
      {"{{ nil }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <nil>: nil is not a command)"},
      {R"({{ range (json `"s"`).Data }}{{ end }})", R"(template: t.tmpl:1:15: executing "t.tmpl" at <`"s"`>: range can't iterate over s)"},
      // Parse errors name the line alone.
      {"{{ \"a\" | 1 }}", "template: t.tmpl:1: non executable command in pipeline stage 2"},
      {"{{ \"a\".b }}", R"(template: t.tmpl:1: unexpected . after term "\"a\"")"},
  };
  for (const auto& c : cases) {
    auto got = render(c.text);
    ASSERT_FALSE(got) << c.text << " gave " << *got;
    EXPECT_EQ(got.error().Message(), c.err) << c.text;
  }
  // A call without arguments is itself the last term evaluated.
  auto record = render("{{ (login).Data.Pass.X }}");
  ASSERT_FALSE(record);
  EXPECT_TRUE(record.error().Message().starts_with(
      "template: t.tmpl:1:4: executing \"t.tmpl\" at <login>: can't evaluate field Pass in type "))
      << record.error().Message();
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
      {"{{ (broken) }}", R"(template: t.tmpl:1:4: executing "t.tmpl" at <broken>: error calling broken: no such item)"},
      {"{{ .Field }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <.Field>: nil data; no entry for key "Field")"},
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
  EXPECT_EQ(d.error().Message(), "template: t.tmpl:1: max depth exceeded: templates nest at most 200 levels deep");
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Templates nest at most 200 levels, as the README says: 200 nested ifs,
// withs, ranges or parentheses around one action parse and render, 201 are
// refused with the README's message. A parenthesis in a block is a level
// below the block's.
TEST(AgentTemplate, NestingStopsAtTwoHundredLevels) {
  const std::string kRefused = "max depth exceeded: templates nest at most 200 levels deep";
  struct Case {
    const char* construct;
    std::string (*build)(int levels);
    const char* rendered;
  } cases[] = {
      {"if", [](int n) { return repeat("{{ if 1 }}", n) + "x" + repeat("{{ end }}", n); }, "x"},
      {"with", [](int n) { return repeat("{{ with 7 }}", n) + "{{ . }}" + repeat("{{ end }}", n); }, "7"},
      {"range",
       [](int n) {
         return "{{ $l := (json `[1]`).Data }}" + repeat("{{ range $l }}", n) + "{{ . }}" + repeat("{{ end }}", n);
       },
       "1"},
      {"parentheses", [](int n) { return "{{ " + repeat("(", n) + "\"p\"" + repeat(")", n) + " }}"; }, "p"},
      // Parentheses inside blocks add to their levels.
      {"blocks and parentheses",
       [](int n) { return repeat("{{ if 1 }}", n - 1) + "{{ (\"m\") }}" + repeat("{{ end }}", n - 1); }, "m"},
  };
  for (const auto& c : cases) {
    auto at = render(c.build(200));
    ASSERT_TRUE(at) << c.construct << ": " << at.error().Message();
    EXPECT_EQ(*at, c.rendered) << c.construct;
    auto past = render(c.build(201));
    ASSERT_FALSE(past) << c.construct;
    EXPECT_EQ(past.error().Message(), "template: t.tmpl:1: " + kRefused) << c.construct;
  }
}

// The links of an else-if chain are not levels: a chain of 10,000 or
// 50,000 branches parses and renders its true branch, also inside 199
// levels; the chain itself is one level, so 200 around it are too many.
TEST(AgentTemplate, LongElseIfChainsRenderWithoutNesting) {
  auto chain = [](int branches, int trueAt) {
    std::string t = "{{ if eq 0 " + std::to_string(trueAt) + " }}b0";
    for (int i = 1; i < branches; ++i) t += "{{ else if eq " + std::to_string(i) + " " + std::to_string(trueAt) + " }}b" + std::to_string(i);
    return t + "{{ else }}none{{ end }}";
  };
  auto last = render(chain(10000, 9999));
  ASSERT_TRUE(last) << last.error().Message();
  EXPECT_EQ(*last, "b9999");
  auto none = render(chain(50000, -1));
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, "none");
  auto with = render(repeat("{{ with 0 }}{{ else with 0 }}", 1) + repeat("{{ else with 0 }}", 10000) +
                     "{{ else with 5 }}{{ . }}{{ end }}");
  ASSERT_TRUE(with) << with.error().Message();
  EXPECT_EQ(*with, "5");
  auto empty = render("{{ range (json `[]`).Data }}x" + repeat("{{ else if 0 }}", 10000) + "{{ else if 1 }}e{{ end }}");
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(*empty, "e");

  auto inside = [&](int levels) { return repeat("{{ if 1 }}", levels) + chain(10000, 5000) + repeat("{{ end }}", levels); };
  auto at = render(inside(199));
  ASSERT_TRUE(at) << at.error().Message();
  EXPECT_EQ(*at, "b5000");
  auto past = render(inside(200));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().Message(), "template: t.tmpl:1: max depth exceeded: templates nest at most 200 levels deep");
}

// A node's column is kept as the lexer goes, not found by scanning back to
// the start of its line: a 2 MB template on one line parses in about the
// time of twenty of 100 KB (the bound is generous: a scan back per node
// takes hundreds of times longer), and an error at its end still names its
// byte column.
TEST(AgentTemplate, AOneLineTemplateParsesInTimeLinearInItsSize) {
  const std::string action = R"({{ "x" }})";
  auto line = [&](size_t bytes) { return repeat(action, static_cast<int>(bytes / action.size())); };
  const std::string small = line(100 << 10), large = line(2 << 20);
  // Every parse is kept until all are timed, so that the small ones take
  // fresh memory as the large one does.
  auto parseTime = [](const std::string& text, int times) {
    std::vector<Template> kept;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
      auto t = Template::Parse("t.tmpl", text, testFuncs());
      EXPECT_TRUE(t);
      if (t) kept.push_back(std::move(*t));
    }
    return std::chrono::steady_clock::now() - t0;
  };
  (void)parseTime(small, 1);
  const auto twenty = parseTime(small, 20);
  const auto once = parseTime(large, 1);
  EXPECT_LT(once, 5 * twenty + std::chrono::milliseconds(200))
      << "2 MB: " << std::chrono::duration<double>(once).count()
      << " s, twenty of 100 KB: " << std::chrono::duration<double>(twenty).count() << " s";

  auto failed = render(large + "{{ .Nope }}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "template: t.tmpl:1:" + std::to_string(large.size() + 3) +
                                          R"(: executing "t.tmpl" at <.Nope>: nil data; no entry for key "Nope")");
}

// A stop asked for ends a parse and a run with the template's name; a
// template that was not stopped still parses and runs.
TEST(AgentTemplate, AStopEndsTheParseAndTheRun) {
  std::stop_source stopped;
  stopped.request_stop();
  const std::string text = R"({{ range $k, $v := (json `{"a":1,"b":2}`).Data }}{{ $k }}{{ end }})";
  auto parsed = Template::Parse("t.tmpl", text, testFuncs(), stopped.get_token());
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message(), "template: t.tmpl: context canceled");
  auto t = Template::Parse("t.tmpl", text, testFuncs());
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->Execute().value(), "ab");
  auto run = t->Execute(stopped.get_token());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Message(), "template: t.tmpl: context canceled");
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
