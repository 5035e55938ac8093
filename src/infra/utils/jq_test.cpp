#include "infra/utils/jq.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "core/testing/address_space.h"
#include "core/testing/child_watch.h"
#include "core/testing/eventually.h"
#include "core/testing/refused_syscalls.h"
#include "infra/utils/jq_engine.h"

namespace morvelin::utils {
namespace {

struct Item {
  std::string Name;
  int64_t Version = 0;
  std::vector<std::string> Tags;
  void Reflect(reflect::Fields& f) {
    f("Name", Name, R"(json:"item_name")");
    f("Version", Version, R"(json:"version")");
    f("Tags", Tags, R"(json:"tags")");
  }
};

// The results of an expression the engine ran, each as the bytes it sent
// (gathered from its pieces); the caller holds what they take.
struct Kept {
  std::vector<std::string> results;
  uint64_t held = 0;
  bool within = false;  // a result's pieces are being gathered
  jqengine::ResultSink Sink() {
    return [this](std::string_view piece, bool last) -> std::optional<uint64_t> {
      if (!within) results.emplace_back();
      results.back() += piece;
      within = !last;
      return held += piece.size();
    };
  }
  // The result's text (of a String result) or number (of a Number or a
  // Whole), as its bytes give it.
  static std::string TextOf(std::string_view bytes) {
    jqengine::Reader in(bytes);
    jqengine::Kind kind{};
    std::string_view text;
    if (!in.ReadKind(kind) || kind != jqengine::Kind::String || !in.Text(text)) return "(no text)";
    return std::string(text);
  }
  static double NumberOf(std::string_view bytes) {
    jqengine::Reader in(bytes);
    jqengine::Kind kind{};
    double d = -1;
    if (!in.ReadKind(kind) || (kind != jqengine::Kind::Number && kind != jqengine::Kind::Whole) || !in.Number(d))
      return -1;
    return d;
  }
};

TEST(JQuery, RendersResults) {
  const std::string doc = R"({
    "items": ["a", "b", "c"],
    "a": 1000000, "small": 0.0001, "tiny": 0.00000015, "half": 2.5, "plain": 100000,
    "obj": {"b": 1, "a": "x", "n": null, "list": [1, null, true]},
    "empty": "", "flag": false
  })";
  struct Case {
    std::string expr, out;
  };
  std::vector<Case> cases = {
      {".items[]", "a\nb\nc"},
      {".a", "1e+06"},
      {".plain", "100000"},
      {".small", "0.0001"},
      {".tiny", "1.5e-07"},
      {".half", "2.5"},
      {".obj", "map[a:x b:1 list:[1 <nil> true] n:<nil>]"},
      {".items | length", "3"},
      {".flag", "false"},
      {"(.empty, \"x\")", "x"},
      {".items", "[a b c]"},
  };
  for (const auto& c : cases) {
    auto r = ParseJQueryExpressionText(doc, c.expr);
    ASSERT_TRUE(r) << c.expr << ": " << r.error().Message();
    EXPECT_EQ(*r, c.out) << c.expr;
  }
}

// A result of many times the pieces its bytes come in (64 KiB) reads as
// one: a long text, which the child sends from its own string, a list of
// many numbers and texts, and a map whose keys and texts cross the pieces.
TEST(JQuery, AResultOfManyPiecesIsRenderedWhole) {
  const std::string doc = R"({"a":1})";
  auto text = ParseJQueryExpressionText(doc, R"("ab" * 100000, "tail")");
  ASSERT_TRUE(text) << text.error().Message();
  std::string want;
  for (int i = 0; i < 100000; ++i) want += "ab";
  EXPECT_TRUE(*text == want + "\ntail") << text->size();

  auto list = ParseJQueryExpressionText(doc, R"([range(40000) | ., tostring, true, null])");
  ASSERT_TRUE(list) << list.error().Message();
  want = "[";
  for (int i = 0; i < 40000; ++i) want += (i ? " " : "") + std::to_string(i) + " " + std::to_string(i) + " true <nil>";
  EXPECT_TRUE(*list == want + "]") << list->substr(0, 80);

  auto map = ParseJQueryExpressionText(doc, R"([range(20000) | {key: ("k" * 5 + tostring), value: ("v" * 7)}] | from_entries)");
  ASSERT_TRUE(map) << map.error().Message();
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back("kkkkk" + std::to_string(i));
  std::sort(keys.begin(), keys.end());
  want = "map[";
  for (size_t i = 0; i < keys.size(); ++i) want += (i ? " " : "") + keys[i] + ":vvvvvvv";
  EXPECT_TRUE(*map == want + "]") << map->substr(0, 80);
}

// A whole number an expression makes prints in decimal digits, as the jq
// command line prints it; one that equals a number of the data prints in
// the data's form (libjq holds every number as a double, and cannot tell
// the two apart), and so does one past the doubles' exact integers (2^53).
TEST(JQuery, WholeNumbersTheExpressionMakesPrintInDigits) {
  struct Case {
    std::string doc, expr, out;
  } cases[] = {
      {R"({"user":"u"})", "[range(1000000)] | length", "1000000"},
      {R"({"user":"u"})", "1e6", "1000000"},
      {R"({"user":"u"})", "[range(3)] | map(. * 1000000)", "[0 1000000 2000000]"},
      {R"({"user":"u"})", "{n: 123456789, m: 1.5e7}", "map[m:15000000 n:123456789]"},
      {R"({"user":"u"})", "pow(2; 53), -pow(2; 53)", "9007199254740992\n-9007199254740992"},
      {R"({"user":"u"})", "pow(2; 53) + 2", "9.007199254740994e+15"},
      {R"({"user":"u"})", "1.5 * 2, 0.5, 1e-7, -0", "3\n0.5\n1e-07\n-0"},
      {R"({"a":1000000})", ".a, [.a, 2000000]", "1e+06\n[1e+06 2000000]"},
      {R"({"a":[1000000, 2.5e6]})", "(.a | map(. * 2)), .a[1]", "[2000000 5000000]\n2.5e+06"},
  };
  for (const Case& c : cases) {
    auto r = ParseJQueryExpressionText(c.doc, c.expr);
    ASSERT_TRUE(r) << c.expr << ": " << r.error().Message();
    EXPECT_EQ(*r, c.out) << c.expr << " over " << c.doc;
  }
}

TEST(JQuery, Errors) {
  auto bad = ParseJQueryExpressionText("{}", ".items[");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse JQuery expression: .items[, Error: "))
      << bad.error().Message();

  auto missing = ParseJQueryExpressionText(R"({"a":1})", ".missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "could not find expression .missing or the value is empty");

  auto eval = ParseJQueryExpressionText(R"({"a":1,"b":"x"})", ".a, .a + .b");
  ASSERT_FALSE(eval);
  EXPECT_TRUE(
      eval.error().Message().starts_with("error parse data value for jq format, data: the data read (15 bytes), "
                                         "JQuery expression: .a, .a + .b, Error: "))
      << eval.error().Message();

  auto list = ParseJQueryExpressionText(R"(["a"])", ".");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(),
            "json: cannot unmarshal array into Go value of type map[string]interface {}");

  auto nullDoc = ParseJQueryExpressionText("null", ". | keys");
  ASSERT_TRUE(nullDoc) << nullDoc.error().Message();
  EXPECT_EQ(*nullDoc, "[]");
}

// Over data that holds a secret, a failure of the expression names what
// the data is and the size of its text in place of quoting it; where a
// text is required, no result and only empty texts fail as a null result
// does. Without those rules the data is quoted and no result is an empty
// text.
TEST(JQuery, AFilterOfASecretNeverQuotesItAndMayRequireAText) {
  const std::string marker = "sEcr3t-Jq7Wm4Rz9Tb2-filtered";
  AnyMap m;
  m["access_key"] = Any::Of(marker);
  const Any data = Any::Of(m);  // "map[access_key:" + marker + "]": 44 bytes
  const FilterRules handedOver{"the record handed over", true};
  const FilterRules secretValue{"a secret's value", false};
  struct Case {
    std::string expression;
    FilterRules rules;
    std::string want;  // the text, or the failure's message
  };
  const std::string noValue = "could not find expression {} or the value is empty";
  const std::vector<Case> cases{
      {"error(\"x\")", handedOver,
       "error parse data value for jq format, data: the record handed over (44 bytes), JQuery expression: "
       "error(\"x\"), Error: x"},
      {"error(\"x\")", secretValue,
       "error parse data value for jq format, data: a secret's value (44 bytes), JQuery expression: "
       "error(\"x\"), Error: x"},
      {"error(\"x\")", {},
       "error parse data value for jq format, data: the data read (44 bytes), JQuery expression: "
       "error(\"x\"), Error: x"},
      {"empty", handedOver, fmt::format(fmt::runtime(noValue), "empty")},
      {".access_key | select(false)", handedOver,
       fmt::format(fmt::runtime(noValue), ".access_key | select(false)")},
      {".acces_key // empty", handedOver, fmt::format(fmt::runtime(noValue), ".acces_key // empty")},
      {"\"\", \"\"", handedOver, fmt::format(fmt::runtime(noValue), "\"\", \"\"")},
      {".access_key | .[0:0]", handedOver, fmt::format(fmt::runtime(noValue), ".access_key | .[0:0]")},
      {"empty", secretValue, ""},
      {"empty", {}, ""},
      {"\"\", \"\"", {}, ""},
      {"\"\", .access_key", handedOver, marker},
      {".access_key", handedOver, marker},
  };
  for (const Case& c : cases) {
    auto r = ParseJQueryExpression(data, c.expression, c.rules);
    EXPECT_EQ(r ? *r : r.error().Message(), c.want) << c.expression << " (" << c.rules.secret << ")";
  }
  // Data given as its JSON text is named the same way.
  auto text = ParseJQueryExpression(Any::Of(R"({"v":")" + marker + R"("})"), "error(\"x\")", secretValue);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(),
            "error parse data value for jq format, data: a secret's value (36 bytes), JQuery expression: "
            "error(\"x\"), Error: x");
}

// A failure of the expression never quotes its data, whatever the data
// holds: a secret planted as a member, two levels down, inside a text, or
// in data nested deeper than libjq's parser reads. jq's own words that
// would repeat it (a type error's quote, the text `tonumber` and `fromjson`
// could not read, the message of `error`, the parser's refusal) tell each
// value by its kind and size; its words that quote the expression alone
// stay whole.
TEST(JQuery, AFailureNeverQuotesItsData) {
  const std::string marker = "SECRET-MARKER-5d81c3e7";
  const std::string head = "error parse data value for jq format, data: the record read (";
  const FilterRules rules{"the record read", false};
  std::string deep = R"("pw":")" + marker + R"(")";
  for (int i = 0; i < 300; ++i) deep = R"("d":{)" + deep + "}";
  const std::vector<std::string> docs{
      R"({"targets":[{"db_pwd":")" + marker + R"("}]})",
      R"({"targets":[{"target_details":{"conn":{"passcode":")" + marker + R"("}}}]})",
      R"({"targets":[{"target_details":"{\"db_pwd\":\")" + marker + R"(\"}"}]})",
      "{" + deep + "}",
  };
  const std::vector<std::string> expressions{
      ".targets[0] | tonumber",
      ".targets[0].target_details | tonumber",
      ".targets[0].target_details | fromjson | .x",
      ".targets[0][] | . + 1",
      ".targets[0] | .. | strings | error",
      ".targets[0] | .. | strings | \"at \" + . | error",
      ".targets[0] | .. | strings | .[3:14] | error",
      ".targets[0] | .. | strings | halt_error",
      ".targets[] | keys[0] as $k | .[$k] | .[$k]",
      ".pw | length | . + \"x\"",
  };
  for (const std::string& doc : docs) {
    for (const std::string& expr : expressions) {
      auto r = ParseJQueryExpression(Any::Of(doc), expr, rules);
      if (r) {
        EXPECT_EQ(r->find(marker), std::string::npos) << expr;  // a result of its own, never an error
        continue;
      }
      const std::string got = r.error().Message();
      EXPECT_EQ(got.find(marker), std::string::npos) << expr << " over " << doc.substr(0, 80) << ": " << got;
      EXPECT_EQ(got.find("SECRET"), std::string::npos) << expr << ": " << got;
      EXPECT_LT(got.size(), 2048u) << expr;
      if (got.starts_with("error parse data value")) {
        EXPECT_TRUE(got.starts_with(head + std::to_string(doc.size()) + " bytes), JQuery expression: " + expr +
                                    ", Error: "))
            << got;
      }
    }
  }
  // jq's words that quote the expression alone, and those of no value at
  // all, stay whole; those that quote the data say so.
  const std::string doc = R"({"s":"t","n":1})";
  const auto failure = [&](const std::string& expr) {
    auto r = ParseJQueryExpression(Any::Of(doc), expr, rules);
    if (r) return std::string("no failure");
    const std::string lead = head + std::to_string(doc.size()) + " bytes), JQuery expression: " + expr + ", Error: ";
    const std::string got = r.error().Message();
    return got.starts_with(lead) ? got.substr(lead.size()) : "unlike the filter's failure: " + got;
  };
  EXPECT_EQ(failure(".s | .x"), R"(Cannot index string with string "x")");
  EXPECT_EQ(failure(".s | .[0]"), "Cannot index string with number");
  EXPECT_EQ(failure(".s + .n"), "string (a text of 1 byte) and number (a number of 1 byte) cannot be added");
  EXPECT_EQ(failure("error(\"x\")"), "x");
  // Data nested past libjq's parser is refused in words of its own.
  auto refused = ParseJQueryExpression(Any::Of(docs.back()), ".d | length", rules);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), head + std::to_string(docs.back().size()) +
                                           " bytes), JQuery expression: .d | length, Error: the data is nested 301 "
                                           "levels deep, deeper than jq reads (256)");
}

TEST(JQuery, RecordsAndDynamicValues) {
  Item item{"db-pass", 3, {"prod", "eu"}};
  auto r = ParseJQueryExpression(item, ".item_name, .tags");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, "db-pass\n[prod eu]");

  AnyMap m;
  m["k"] = Any::Of(std::string("v"));
  auto viaMap = ParseJQueryExpression(Any::Of(m), ".k");
  ASSERT_TRUE(viaMap) << viaMap.error().Message();
  EXPECT_EQ(*viaMap, "v");

  auto viaText = ParseJQueryExpression(Any::Of(std::string(R"({"k":2})")), ".k");
  ASSERT_TRUE(viaText);
  EXPECT_EQ(*viaText, "2");

  auto notObject = ParseJQueryExpression(Any::Of(int64_t{5}), ".");
  ASSERT_FALSE(notObject);
  EXPECT_EQ(notObject.error().Message(),
            "json: cannot unmarshal number into Go value of type map[string]interface {}");
}

// What the expression gives over `{"a":1}`: its text, or its error's message.
std::string Over(std::string_view expression, std::string_view doc = R"({"a":1})") {
  auto r = ParseJQueryExpressionText(doc, expression);
  return r ? *r : r.error().Message();
}

// The expression's failure as the filter reports a fault found while it ran.
std::string RunFailure(std::string_view expression, std::string_view message) {
  return fmt::format(
      "error parse data value for jq format, data: the data read (7 bytes), JQuery expression: {}, Error: {}", expression,
      message);
}

// The one input is the data: `input` and `inputs` find no other, with jq's
// own error; `halt_error` is a failure with its message; a module finds no
// library to come from.
TEST(JQuery, ExpressionsThatReachPastTheFilter) {
  struct Case {
    std::string expr, want;
  };
  const std::vector<Case> cases = {
      {"input", RunFailure("input", "No more inputs")},
      {"[inputs]", RunFailure("[inputs]", "No more inputs")},
      {".a, input", RunFailure(".a, input", "No more inputs")},
      {"try input catch .", "No more inputs"},
      {"first(inputs)?, .a", "1"},
      {R"("bye\n" | halt_error)", RunFailure(R"("bye\n" | halt_error)", "bye")},
      {R"("stop" | halt_error(4))", RunFailure(R"("stop" | halt_error(4))", "stop")},
      // A value made of the expression's words alone is shown as jq
      // writes it; any other is told by its kind and size, whatever made it.
      {"{b: 2} | halt_error(4)", RunFailure("{b: 2} | halt_error(4)", R"({"b":2})")},
      {"{b: .a} | halt_error(4)",
       RunFailure("{b: .a} | halt_error(4)",
                  "the expression halted with an object of 7 bytes, none of its own texts (left out)")},
      {".a, halt, 2", "1"},
      {R"("x" | halt_error(0))", ""},
      {R"(import "a" as a; .)",
       R"(failed to parse JQuery expression: import "a" as a; ., Error: jq: error: module not found: a)"},
      {R"(include "a"; .)",
       R"(failed to parse JQuery expression: include "a"; ., Error: jq: error: module not found: a)"},
      {R"(import "a" as $d; .)",
       R"(failed to parse JQuery expression: import "a" as $d; ., Error: jq: error: module not found: a)"},
      {R"(import "a" as a {search: "$ORIGIN/"}; .)",
       R"(failed to parse JQuery expression: import "a" as a {search: "$ORIGIN/"}; ., Error: jq: error: module not found: a)"},
      {R"(import "a" as a {search: "./"}; .)",
       R"(failed to parse JQuery expression: import "a" as a {search: "./"}; ., Error: jq: error: module not found: a)"},
      {R"("a" | modulemeta)", RunFailure(R"("a" | modulemeta)", "module not found: a")},
      {"get_search_list", "[]"},
      {"input_filename", "could not find expression input_filename or the value is empty"},
      {"input_line_number", RunFailure("input_line_number", "Unknown input line number")},
  };
  for (const auto& c : cases) EXPECT_EQ(Over(c.expr), c.want) << c.expr;
}

// What `error` raises and `halt_error` halts with is shown only where it is
// whole a string the expression writes: its escapes read as jq reads
// them, inside an interpolation too, never a text of a comment or one the
// expression makes as it runs. Where the expression names the definition
// that notes what `error` raises, every failure is told by its kind and
// size, jq's own words among them.
TEST(JQuery, WhatErrorGivesIsShownOnlyWhereTheExpressionWroteIt) {
  const std::string doc = R"({"pw":"Hq4-vLx9","n":3})";
  const auto words = [&](const std::string& expr) {
    const std::string got = Over(expr, doc);
    const size_t at = got.find(", Error: ");
    return at == std::string::npos ? "no failure: " + got : got.substr(at + 9);
  };
  const std::string hidden8 =
      "the expression failed with a string of 8 bytes, none of its own texts (left out)";
  struct Case {
    std::string expr, want;
  };
  const std::vector<Case> cases{
      {R"j(error("a # \"b\""))j", R"j(a # "b")j"},
      {R"j(error("caf\u00e9 \ud83d\ude00"))j", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {R"j("\("inner")" | error)j", "inner"},
      {R"j(error("x\\(.pw)"))j", R"j(x\(.pw))j"},
      {R"j(try error(.pw) catch error("caught"))j", "caught"},
      {"# \"Hq4-vLx9\"\n.pw | error", hidden8},
      {R"j(.pw | error("\(.)"))j", hidden8},
      {R"j("Hq4-" + "vLx9" | error)j", hidden8},
      {".pw | error(.)", hidden8},
      {R"j("_morvelin_raise" as $n | .pw | error)j", hidden8},
      {R"j("_morvelin_raise" as $n | error("x"))j", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.expr), c.want) << c.expr;
  // jq's own words too, where nothing tells them from what `error` raised.
  const std::string own = words(R"j("_morvelin_raise" as $n | .n | .x)j");
  EXPECT_TRUE(own.starts_with("the expression failed with a string of ") &&
              own.ends_with(" bytes, none of its own texts (left out)"))
      << own;
  // jq's own words that name a text unquoted tell it by its size, changed
  // or not, unless it is one of the expression's own words.
  const std::vector<Case> unquoted{
      {".pw | ascii_downcase | format(.)", "a text of 8 bytes is not a valid format"},
      {R"j(.pw | ascii_downcase as $f | "a" | test("a"; $f))j",
       "a text of 8 bytes is not a valid modifier string"},
      {".pw | ascii_downcase | modulemeta", "module not found: a text of 8 bytes"},
      {R"j("xyz" | format(.))j", "xyz is not a valid format"},
  };
  for (const Case& c : unquoted) EXPECT_EQ(words(c.expr), c.want) << c.expr;
  EXPECT_EQ(
      Over("_morvelin_raise(.pw)", doc),
      "failed to parse JQuery expression: _morvelin_raise(.pw), Error: jq: error: _morvelin_raise/1 is not "
      "defined at <top-level>, line 1:\n_morvelin_raise(.pw)");
}

// A result nested deeper than 1000 levels is refused, not copied.
TEST(JQuery, AResultNestedTooDeepIsAFailure) {
  EXPECT_EQ(Over("reduce range(1000) as $i (0; [.])"), std::string(1000, '[') + "0" + std::string(1000, ']'));
  EXPECT_EQ(Over("reduce range(1001) as $i (0; [.])"),
            RunFailure("reduce range(1001) as $i (0; [.])", "a result nested deeper than 1000 levels"));
  EXPECT_EQ(Over("reduce range(50000) as $i (0; {a: .})"),
            RunFailure("reduce range(50000) as $i (0; {a: .})", "a result nested deeper than 1000 levels"));
}

// An allocation that fails inside jq reaches the caller as the allocation
// failure it is, never jq's abort. Not in the sanitizers' trees (no
// address-space limit leaves them room).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(JQuery, RunningOutOfMemoryInsideJqIsAnAllocationFailure) {
  ASSERT_EQ(Over(".a"), "1");  // the engine is loaded before the limit
  for (const char* expr :
       {"[range(1e9)]", "def f: 1 + f; f", R"([limit(1e8; repeat("abcdefgh"))] | add | length)"}) {
    EXPECT_EQ(test_env::InChildWithin(size_t{256} << 20, [&] { return Over(expr); }), "out of memory")
        << expr;
  }
  EXPECT_EQ(Over(".a"), "1");
}
#endif

// The expressions of the tables below on which libjq stops the process it
// runs in (its own assertions); a fault on any other expression fails them.
const std::vector<std::string> kKnownLibraryFaults = {"[1, 2] | .[nan:]", "1e300 | todate"};
bool IsAKnownLibraryFault(const std::string& expr) {
  return std::find(kKnownLibraryFaults.begin(), kKnownLibraryFaults.end(), expr) != kKnownLibraryFaults.end();
}

// jq's builtins, each over a value of every kind, and a seeded set of
// pipelines of them: each ends as results or as an error, never a crash.
TEST(JQuery, BuiltinsAndTheirCompositionsEndAsTextOrError) {
  const std::vector<std::string> builtins = {
      "length",
      "utf8bytelength",
      "not",
      "keys",
      "keys_unsorted",
      "values",
      "has(\"a\")",
      "has(0)",
      "in({})",
      "map(.)",
      "map_values(.)",
      "path(..)",
      "del(.a)",
      "getpath([\"a\",0])",
      "setpath([\"a\"]; 1)",
      "delpaths([[\"a\"]])",
      "to_entries",
      "from_entries",
      "with_entries(.)",
      "select(.)",
      "empty",
      "error",
      "error(null)",
      "error({})",
      "paths",
      "leaf_paths",
      "any",
      "all",
      "flatten",
      "flatten(2)",
      "range(3)",
      "floor",
      "sqrt",
      "pow(.; 2)",
      "log",
      "exp10",
      "significand",
      "frexp",
      "ldexp(.; 2)",
      "tostring",
      "tonumber",
      "type",
      "infinite",
      "nan",
      "isinfinite",
      "isnan",
      "isnormal",
      "sort",
      "sort_by(.)",
      "group_by(.)",
      "min",
      "max",
      "min_by(.)",
      "unique",
      "unique_by(.)",
      "reverse",
      "contains(\"a\")",
      "indices(1)",
      "index(\"a\")",
      "rindex(\"a\")",
      "inside(\"abc\")",
      "startswith(\"a\")",
      "endswith(\"a\")",
      "combinations",
      "ltrimstr(\"a\")",
      "rtrimstr(1)",
      "explode",
      "implode",
      "split(\",\")",
      "join(\",\")",
      "ascii_downcase",
      "ascii_upcase",
      "while(. < 3; . + 1)",
      "until(. > 3; . + 1)",
      "recurse(if . < 3 then . + 1 else empty end)",
      "env | type",
      "$ENV | type",
      "transpose",
      "input",
      "inputs",
      "debug",
      "stderr",
      "input_filename",
      "input_line_number",
      "$__loc__",
      "splits(\"a\")",
      "sub(\"a\"; \"b\")",
      "gsub(\"b\"; \"c\")",
      "test(\"a\")",
      "match(\"(a)\")",
      "capture(\"(?<x>a)\")",
      "scan(\"a\")",
      "ascii",
      "todate",
      "fromdate",
      "now | type",
      "mktime",
      "gmtime",
      "localtime | type",
      "strftime(\"%Y\")",
      "strptime(\"%Y\")",
      "tojson",
      "fromjson",
      "@text",
      "@json",
      "@html",
      "@uri",
      "@csv",
      "@tsv",
      "@sh",
      "@base64",
      "@base64d",
      "@base32",
      "@base32d",
      "tostream",
      "fromstream(tostream)",
      "truncate_stream(tostream)",
      "limit(2; .[]?)",
      "first(.[]?)",
      "nth(1; .[]?)",
      "first",
      "last",
      "nth(0)",
      "getpath([\"a\"]) |= 1",
      ".[]? |= 1",
      "walk(.)",
      "splits(\"(\")",
      "halt",
      "halt_error",
      "halt_error(1)",
      "builtins | length",
      "get_search_list",
      "modulemeta",
      "label $out | 1, break $out",
      "try error(\"x\") catch .",
      "reduce .[]? as $x (0; . + 1)",
      "foreach .[]? as $x (0; . + 1)",
      "isvalid(.a)",
      "ltrimstr(null)",
      "tojson * 3",
      "add",
      "-1 | implode",
      "[-1] | implode",
      "[1114112] | implode",
      "[\"a\"] | implode",
      "1e20 | gmtime",
      "[1e20] | mktime",
      ".[1e300]",
      ".[-1e300]",
      ".[1e300:]",
      "\"abc\" | .[1:nan]",
      "\"x\" * -1",
      "\"x\" * nan",
  };
  const std::string doc = R"({"a":[1,"a",{"b":null}],"s":"abc","n":2.5})";
  const std::vector<std::string> inputs = {".", ".a", ".s", ".n", ".missing"};
  // Run by the engine itself, to tell a fault of the library from an error.
  jqengine::Engine& engine = *morvelin_jq_engine_v6();
  const auto endsAsTextOrError = [&](const std::string& expr) {
    Kept kept;
    const auto out = engine.Run(doc, expr, kept.Sink());
    if (out.status == jqengine::Outcome::Status::Fault) return IsAKnownLibraryFault(expr);
    return out.status == jqengine::Outcome::Status::Ok ||
           out.status == jqengine::Outcome::Status::CompileError ||
           out.status == jqengine::Outcome::Status::RuntimeError;
  };
  for (const auto& b : builtins) {
    for (const auto& in : inputs) {
      const std::string expr = in + " | " + b;
      EXPECT_TRUE(endsAsTextOrError(expr)) << expr;
    }
  }
  std::mt19937 seeded(193);
  std::uniform_int_distribution<size_t> pick(0, builtins.size() - 1), pickIn(0, inputs.size() - 1);
  for (int i = 0; i < 400; ++i) {
    std::string expr = inputs[pickIn(seeded)];
    for (int k = 0; k < 3; ++k) expr += " | " + builtins[pick(seeded)];
    EXPECT_TRUE(endsAsTextOrError(expr)) << expr;
  }
}

// libjq's own verdict of an expression: whether it compiles.
bool LibjqCompiles(const std::string& expr) {
  std::unique_ptr<jqengine::Session> session(morvelin_jq_engine_v6()->Start(expr, {}, {}));
  const jqengine::Outcome out = session->Compiled();
  EXPECT_TRUE(out.status == jqengine::Outcome::Status::Ok ||
              out.status == jqengine::Outcome::Status::CompileError)
      << expr << ": " << out.message;
  return out.status == jqengine::Outcome::Status::Ok;
}

// What the program tells of an expression without libjq: every expression
// it knows to compile is one libjq compiles, and those it cannot tell
// about are left to libjq, whatever libjq says of them.
TEST(JQuery, AnExpressionKnownToCompileIsOneLibjqCompiles) {
  struct Row {
    std::string expr;
    bool known;     // the program tells without libjq that it compiles
    bool compiles;  // jq's language: libjq compiles it
  };
  const std::vector<Row> rows = {
      {".b | length", true, true},
      {".b|length", true, true},
      {". | keys | sort", true, true},
      {".a.b_2 | tostring | ascii_downcase", true, true},
      {"  .a |\tlength\n", true, true},
      {".a\r|\rlength", false, false},        // a carriage return is no blank of jq's
      {".a | not", true, true},
      {".a | empty | length", true, true},
      {".a", true, true},
      {".", true, true},
      {".if | length", false, true},            // a keyword as a name: left to libjq
      {".a | lenght", false, false},            // no such builtin
      {".a | length(1)", false, false},         // length takes no argument
      {".a | ltrimstr", false, false},          // ltrimstr takes one
      {".a |", false, false},
      {"| length", false, false},
      {".a || length", false, false},
      {".a | | length", false, false},
      {".a | length | ", false, false},
      {".e0 | length", false, false},           // jq reads ".e0" as a number's exponent
      {".a. | length", false, false},
      {".a | length # a comment", false, true},  // a form the program does not tell
      {".a[0] | length", false, true},
      {".a | @base64", false, true},
      {".a | length, keys", false, true},
      {".a | def", false, false},
      {".a | if", false, false},
      {".a | $__loc__", false, true},
      {".a | input", false, true},              // not of the list: it reads the input
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expr);
    EXPECT_EQ(KnownToCompile(row.expr), row.known);
    EXPECT_EQ(LibjqCompiles(row.expr), row.compiles);
  }
  // Each builtin of the list, after a path and after another builtin.
  for (const std::string_view builtin : KnownToCompileBuiltins()) {
    for (const std::string& expr : {".a | " + std::string(builtin), ". | type | " + std::string(builtin)}) {
      SCOPED_TRACE(expr);
      EXPECT_TRUE(KnownToCompile(expr));
      EXPECT_TRUE(LibjqCompiles(expr));
      // and as a name with a letter more, which is none of libjq's
      EXPECT_FALSE(KnownToCompile(expr + "x"));
    }
  }
}

// The verdict without libjq holds up to the sizes this test compares with
// libjq's: every count of stages up to the most, with the longest builtin
// of the list, and a path and stages that fill the most bytes, compile;
// one stage or one byte more is left to libjq, and so are the sizes libjq
// refuses (5,000 and 10,000 stages, a path of 30,000 names).
TEST(JQuery, AnExpressionKnownToCompileIsWithinTheSizesComparedWithLibjq) {
  std::string_view longest;
  for (const std::string_view b : KnownToCompileBuiltins())
    if (b.size() > longest.size()) longest = b;
  const auto stages = [](std::string head, size_t n, std::string_view builtin) {
    for (size_t i = 0; i < n; ++i) head += " | " + std::string(builtin);
    return head;
  };
  for (size_t n = 1; n <= kKnownToCompileMostStages; ++n) {
    const std::string expr = stages(".a", n, longest);
    SCOPED_TRACE(n);
    EXPECT_TRUE(KnownToCompile(expr));
    EXPECT_TRUE(LibjqCompiles(expr));
  }
  EXPECT_FALSE(KnownToCompile(stages(".a", kKnownToCompileMostStages + 1, "length")));
  // A path and the most stages, the most bytes in all.
  const std::string tail = stages("", kKnownToCompileMostStages, "length");
  std::string path;
  while (path.size() + tail.size() + 3 <= kKnownToCompileMostBytes) path += ".ab";
  path += std::string(kKnownToCompileMostBytes - path.size() - tail.size(), 'c');
  const std::string full = path + tail;
  ASSERT_EQ(full.size(), kKnownToCompileMostBytes);
  EXPECT_TRUE(KnownToCompile(full));
  EXPECT_TRUE(LibjqCompiles(full));
  EXPECT_FALSE(KnownToCompile(path + "d" + tail));
  // A plain path of the most bytes, and one byte more.
  std::string plain = ".a";
  while (plain.size() + 3 <= kKnownToCompileMostBytes) plain += ".ab";
  plain += std::string(kKnownToCompileMostBytes - plain.size(), 'c');
  ASSERT_EQ(plain.size(), kKnownToCompileMostBytes);
  EXPECT_TRUE(KnownToCompile(plain));
  EXPECT_TRUE(LibjqCompiles(plain));
  EXPECT_FALSE(KnownToCompile(plain + "d"));
  EXPECT_EQ(Over(plain + "d", R"({"a":{}})"), "could not find expression " + plain + "d or the value is empty");
  // What libjq refuses by its size alone.
  std::string names;
  for (int i = 0; i < 30000; ++i) names += ".a";
  for (const std::string& expr : {stages(".a", 5000, "length"), stages(".a", 10000, "length"), names}) {
    SCOPED_TRACE(expr.size());
    EXPECT_FALSE(KnownToCompile(expr));
    EXPECT_FALSE(LibjqCompiles(expr));
  }
}

// Expressions on which libjq stops the process it runs in (its own
// assertions): the filter reports it as the failure of the expression.
TEST(JQuery, AFaultOfTheJqLibraryIsAFailureOfTheExpression) {
  for (const std::string& expr : kKnownLibraryFaults) {
    EXPECT_EQ(Over(expr), RunFailure(expr, "the jq engine stopped on a fault of its own (signal SIGABRT)"))
        << expr;
  }
  EXPECT_EQ(Over(".a"), "1");
}

using jqengine::Limits;
using jqengine::Outcome;

// Whether the process `pid` still runs: it is neither ended (a zombie, as
// a child that gave its verdict is left until it is reaped without
// waiting) nor exiting (the system's PF_EXITING flag, the ninth field of
// its stat line).
bool StillRuns(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  std::string state, skipped;
  fields >> state;
  if (state == "Z" || state == "X") return false;
  for (int i = 0; i < 5; ++i) fields >> skipped;  // ppid, pgrp, session, tty, tpgid
  unsigned long flags = 0;
  fields >> flags;
  constexpr unsigned long kExiting = 0x4;
  return (flags & kExiting) == 0;
}

// The processes this thread forked that still run, once they are
// `expected` in number or 5 s have passed: a child that gave its verdict
// ends by itself within moments of it.
std::vector<std::string> RunningChildren(size_t expected) {
  std::vector<std::string> pids;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    pids.clear();
    std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    for (std::string pid; in >> pid;)
      if (StillRuns(pid)) pids.push_back(pid);
    if (pids.size() == expected || std::chrono::steady_clock::now() >= until) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A started expression known to compile gives its verdict without waiting
// for its child: a child held stopped does not hold it up. The filter
// then runs it in that child.
TEST(JQuery, AnExpressionKnownToCompileGivesItsVerdictWhileItsChildIsHeld) {
  ASSERT_EQ(RunningChildren(0).size(), 0u);
  {
    StartedJQueryExpression started(".a | length");
    const std::vector<std::string> child = RunningChildren(1);
    ASSERT_EQ(child.size(), 1u);
    const pid_t pid = static_cast<pid_t>(std::stol(child[0]));
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(started.Compiled());
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"four"})", ".a | length").value_or("failed"), "4");
    EXPECT_TRUE(started.Compiled());
  }
  EXPECT_EQ(RunningChildren(0).size(), 0u);
}

// The process `pid`'s state letter (its stat line's third field).
char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The descriptors the process `pid` holds.
size_t OpenDescriptors(pid_t pid) {
  std::error_code ec;
  size_t open = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++open;
  return open;
}

// Whether the stopped process `pid` was stopped in its own code, not in a
// call of the system (where a child that gave its verdict waits for its
// input): the first field of /proc/<pid>/syscall is -1 then.
bool StoppedInItsOwnCode(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  in >> first;
  return first == "-1";
}

// The input of an expression known to compile is not held back for the
// verdict: with the child held stopped in the middle of its compile, the
// filter's input is queued on the child's socket all the same. Killed
// there, the child's end is told in the verdict's words, as the end of
// any child that had not compiled its expression.
TEST(JQuery, AnExpressionKnownToCompileHasItsInputSentWhileItsChildCompiles) {
  const std::string expr = ".a | length", input = R"({"a":"four"})";
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 200) << "the child was never held before its verdict";
    StartedJQueryExpression started(expr);
    const std::vector<std::string> child = RunningChildren(1);
    ASSERT_EQ(child.size(), 1u);
    const pid_t pid = static_cast<pid_t>(std::stol(child[0]));
    // Past its start, the child holds its standard descriptors and its
    // socket (3) alone, and compiles.
    while (OpenDescriptors(pid) != 4) {
      ASSERT_TRUE(StillRuns(child[0]));
      std::this_thread::yield();
    }
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    while (StateOf(pid) != 'T') std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!StoppedInItsOwnCode(pid)) {  // it gave its verdict already: once more
      ASSERT_EQ(::kill(pid, SIGCONT), 0);
      continue;
    }
    // The child's end of its socket, seen from here.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0) << std::strerror(errno);
    const int sock = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, 3, 0));
    ASSERT_GE(sock, 0) << std::strerror(errno);
    ::close(pidfd);
    int before = 0;
    ASSERT_EQ(::ioctl(sock, FIONREAD, &before), 0);
    // Once the input frame (its size and its text) is queued beside what
    // was there, the child is killed where it stands.
    int queued = before;
    std::atomic<bool> filtered{false};  // the filter gave up first (it waited for the verdict)
    std::thread watcher([&] {
      while (!filtered && ::ioctl(sock, FIONREAD, &queued) == 0 &&
             queued < before + 8 + static_cast<int>(input.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::close(sock);  // the child's end is the child's alone again: its end ends the filter's wait
      (void)::kill(pid, SIGKILL);
    });
    const auto got = ParseJQueryExpressionText(input, expr);
    filtered = true;
    watcher.join();
    EXPECT_GE(queued, before + 8 + static_cast<int>(input.size()));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(),
              "failed to parse JQuery expression: .a | length, Error: the jq engine stopped on a fault of its own "
              "(signal SIGKILL)");
    return;
  }
}

// An expression started ahead (at the program's start, then again by the
// command's runner) has one child, which the filter of the same expression
// then uses; another expression gets one of its own, and a started child
// that no filter took ends with its starter. A plain path has none.
// A child forked before the command line is parsed compiles the
// expression the words seem to give at once, and serves a filter of that
// expression (started by the runner, or the filter's own); a filter of
// another ends it and uses a child of its own. None is forked for a plain
// path, and a failed compile ahead is told by the filter alone.
TEST(JQuery, AChildPreparedAheadServesOnlyTheExpressionItCompiled) {
  ASSERT_EQ(RunningChildren(0).size(), 0u);
  PrepareJQueryExpressionChild(".a");
  EXPECT_EQ(RunningChildren(0).size(), 0u);

  PrepareJQueryExpressionChild(".a | tostring");
  std::vector<std::string> prepared = RunningChildren(1);
  ASSERT_EQ(prepared.size(), 1u);
  {
    StartedJQueryExpression byTheRunner(".a | tostring");
    EXPECT_EQ(RunningChildren(prepared.size()), prepared);
    EXPECT_TRUE(byTheRunner.Compiled());
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", ".a | tostring").value_or("failed"), "one");
    EXPECT_EQ(RunningChildren(0).size(), 0u);
  }

  PrepareJQueryExpressionChild(".a | tostring");
  prepared = RunningChildren(1);
  ASSERT_EQ(prepared.size(), 1u);
  {
    StartedJQueryExpression byTheRunner(".a | length");
    const std::vector<std::string> own = RunningChildren(1);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own, prepared);
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"four"})", ".a | length").value_or("failed"), "4");
    EXPECT_EQ(RunningChildren(0).size(), 0u);
  }

  PrepareJQueryExpressionChild(".a | tostring");
  EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", ".a | ascii_upcase").value_or("failed"), "ONE");
  EXPECT_EQ(RunningChildren(0).size(), 0u);
  PrepareJQueryExpressionChild(".a | tostring");
  EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"two"})", ".a | tostring").value_or("failed"), "two");
  EXPECT_EQ(RunningChildren(0).size(), 0u);

  PrepareJQueryExpressionChild(".a | nosuch");
  const auto bad = ParseJQueryExpressionText(R"({"a":"one"})", ".a | nosuch");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with(
      "failed to parse JQuery expression: .a | nosuch, Error: jq: error: nosuch/0 is not defined"))
      << bad.error().Message();
  EXPECT_EQ(RunningChildren(0).size(), 0u);
  PrepareJQueryExpressionChild(".a | nosuch");
  EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", ".a | ascii_downcase").value_or("failed"), "one");
  EXPECT_EQ(RunningChildren(0).size(), 0u);
}

// A child that gave its verdict is left to end by itself, unwaited for,
// and is reaped by a later filter's session: a long-lived program does not
// gather ended children.
TEST(JQuery, AChildThatGaveItsVerdictIsReapedByALaterFilter) {
  ASSERT_EQ(RunningChildren(0).size(), 0u);
  const auto allChildren = [] {
    std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    std::vector<std::string> pids;
    for (std::string pid; in >> pid;) pids.push_back(pid);
    return pids;
  };
  const std::vector<std::string> before = allChildren();
  std::unique_ptr<jqengine::Session> first(morvelin_jq_engine_v6()->Start(".a | tostring", {}, {}));
  std::vector<std::string> mine = allChildren();
  std::erase_if(mine, [&](const std::string& pid) { return std::find(before.begin(), before.end(), pid) != before.end(); });
  ASSERT_EQ(mine.size(), 1u);
  const std::string pid = mine.front();
  Kept kept;
  EXPECT_EQ(first->Run(R"({"a":"one"})", kept.Sink()).status, Outcome::Status::Ok);
  first.reset();
  EXPECT_EQ(RunningChildren(0).size(), 0u);
  bool reaped = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!reaped && std::chrono::steady_clock::now() < until) {
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"two"})", ".a | ascii_upcase").value_or("failed"), "TWO");
    const std::vector<std::string> now = allChildren();
    reaped = std::find(now.begin(), now.end(), pid) == now.end();
  }
  EXPECT_TRUE(reaped) << "the child " << pid << " is still unreaped after 5 s of later filters";
}

// A child prepared ahead and never kept waits to be kept for as long as
// the process that prepared it holds it, and ends with that process: here
// a process of the test's own, which prepares it, tells its pid and its
// compile's verdict, and ends when told to. The child's end is waited for
// itself (a descriptor of the process, readable once it ended), within a
// generous cap; how long it took is told only as information.
TEST(JQuery, AChildPreparedAheadAndNeverKeptEndsWithItsProgram) {
  int report[2], told[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(report[0]);
    ::close(told[1]);
    // Never freed: the child is left to end with this process.
    jqengine::Session* session = morvelin_jq_engine_v6()->Prepare(".a | tostring", {}, {});
    const bool compiled = session->Compiled().status == jqengine::Outcome::Status::Ok;
    std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    std::string pid;
    in >> pid;
    const std::string line = pid + (compiled ? " compiled\n" : " failed\n");
    if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(2);
    char c;
    (void)!::read(told[0], &c, 1);  // until the test closes its end
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(told[0]);
  std::string line;
  char c;
  while (::read(report[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(report[0]);
  const size_t blank = line.find(' ');
  ASSERT_NE(blank, std::string::npos) << line;
  EXPECT_EQ(line.substr(blank + 1), "compiled");
  const pid_t child = static_cast<pid_t>(std::stol(line.substr(0, blank)));
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(ended, 0) << std::strerror(errno);
  struct pollfd now = {ended, POLLIN, 0};
  EXPECT_EQ(::poll(&now, 1, 0), 0) << "the child prepared ahead ended while its program held it";

  const auto start = std::chrono::steady_clock::now();
  ::close(told[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct pollfd end = {ended, POLLIN, 0};
  EXPECT_EQ(::poll(&end, 1, 120000), 1) << "the child still runs 120 s after its program ended";
  RecordProperty("child_ended_after_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()));
  ::close(ended);
}

// A child prepared ahead that ended before it was kept (a signal of
// someone else's) is never kept: the filter of its expression, its own or
// started ahead by the command's runner, gets a fresh child and gives the
// expression's result.
TEST(JQuery, AChildPreparedAheadFoundEndedIsReplacedByAFreshOne) {
  const std::string expr = ".a | ascii_upcase";
  for (const bool startedAhead : {false, true}) {
    SCOPED_TRACE(startedAhead ? "started ahead" : "the filter's own");
    ASSERT_EQ(RunningChildren(0).size(), 0u);
    PrepareJQueryExpressionChild(expr);
    const std::vector<std::string> prepared = RunningChildren(1);
    ASSERT_EQ(prepared.size(), 1u);
    const pid_t pid = static_cast<pid_t>(std::stol(prepared.front()));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    siginfo_t info{};
    // Its end, waited for and left for its session to reap.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    std::optional<StartedJQueryExpression> started;
    if (startedAhead) {
      started.emplace(expr);
      EXPECT_TRUE(started->Compiled());
    }
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", expr).value_or("failed"), "ONE");
    started.reset();
    EXPECT_EQ(RunningChildren(0).size(), 0u);
  }
}

// Expressions started on two threads at once, one that does not compile:
// each start's verdict is its own, whichever thread starts first, and the
// filter of the one that compiles gives its result.
TEST(JQuery, StartsOnTwoThreadsEachGiveTheirOwnVerdict) {
  struct Side {
    std::string expression;
    std::optional<Result<void>> verdict;
    std::string out;  // its filter's, where it compiles
  };
  for (const bool badFirst : {true, false}) {
    SCOPED_TRACE(badFirst ? "the one that does not compile starts first" : "the one that compiles starts first");
    Side bad{".[", {}, {}}, good{".a | tostring", {}, {}};
    Side& first = badFirst ? bad : good;
    Side& second = badFirst ? good : bad;
    std::latch firstStarted(1), secondStarted(1);
    // Both live at once: the first starts, then the second, and each then
    // waits for its verdict.
    const auto run = [](Side& side, StartedJQueryExpression& started) {
      side.verdict = started.Compiled();
      if (*side.verdict) side.out = ParseJQueryExpressionText(R"({"a":"one"})", side.expression).value_or("failed");
    };
    std::thread one([&] {
      StartedJQueryExpression started(first.expression);
      firstStarted.count_down();
      secondStarted.wait();
      run(first, started);
    });
    std::thread two([&] {
      firstStarted.wait();
      StartedJQueryExpression started(second.expression);
      secondStarted.count_down();
      run(second, started);
    });
    one.join();
    two.join();
    ASSERT_TRUE(bad.verdict && good.verdict);
    ASSERT_FALSE(*bad.verdict);
    EXPECT_TRUE(bad.verdict->error().Message().starts_with("failed to parse JQuery expression: .[, Error: "))
        << bad.verdict->error().Message();
    EXPECT_TRUE(*good.verdict) << good.verdict->error().Message();
    EXPECT_EQ(good.out, "one");
  }
}

TEST(JQuery, AnExpressionStartedAheadIsTheOneChildItsFilterUses) {
  const std::string expr = ".a | tostring";
  ASSERT_EQ(RunningChildren(0).size(), 0u);
  {
    StartedJQueryExpression atStart(expr);
    const std::vector<std::string> started = RunningChildren(1);
    ASSERT_EQ(started.size(), 1u);
    {
      StartedJQueryExpression byTheRunner(expr);
      EXPECT_EQ(RunningChildren(started.size()), started);
      EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", expr).value_or("failed"), "one");
      EXPECT_EQ(RunningChildren(0).size(), 0u);
    }
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", expr).value_or("failed"), "one");
    EXPECT_EQ(RunningChildren(0).size(), 0u);
  }
  {
    StartedJQueryExpression other(".b | tostring");
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", expr).value_or("failed"), "one");
    EXPECT_EQ(RunningChildren(1).size(), 1u);
  }
  EXPECT_EQ(RunningChildren(0).size(), 0u);
  {
    StartedJQueryExpression plain(".a");
    EXPECT_EQ(RunningChildren(0).size(), 0u);
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", ".a").value_or("failed"), "one");
  }
}

// A started expression's compile verdict comes before any data: the
// filter's own compile error for one that does not compile; success for
// one that does (its child then still serves the filter) and for a plain
// path.
TEST(JQuery, AStartedExpressionGivesItsCompileVerdictBeforeAnyData) {
  {
    StartedJQueryExpression bad(".[");
    auto verdict = bad.Compiled();
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().Message(), ParseJQueryExpressionText("{}", ".[").error().Message());
    EXPECT_TRUE(verdict.error().Message().starts_with("failed to parse JQuery expression: .[, Error: "));
  }
  {
    StartedJQueryExpression good(".a | tostring");
    EXPECT_TRUE(good.Compiled());
    EXPECT_TRUE(good.Compiled());
    EXPECT_EQ(RunningChildren(1).size(), 1u);
    EXPECT_EQ(ParseJQueryExpressionText(R"({"a":"one"})", ".a | tostring").value_or("failed"), "one");
    EXPECT_EQ(RunningChildren(0).size(), 0u);
    EXPECT_TRUE(good.Compiled());  // taken by the filter: nothing left to judge
  }
  StartedJQueryExpression plain(".a.b");
  EXPECT_TRUE(plain.Compiled());
}

// Random JSON text of the seed: every kind of value, numbers in many
// spellings (exponents, -0, past 2^53, past a double), strings with escapes,
// NUL and characters past the first plane, repeated keys, names that are
// jq's keywords, and now and then data nested past the plain path's depth
// or past what jq parses.
class JsonOfTheSeed {
 public:
  explicit JsonOfTheSeed(uint32_t seed) : rng_(seed) {}

  std::string Object(int depth) {
    std::string out = "{";
    const int n = Pick(5);
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += Pick(3) == 0 ? " , " : ",";
      out += "\"" + Key() + "\":" + Value(depth + 1);
    }
    return out + "}";
  }
  std::string Nested(int levels, bool objects) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += objects ? "{\"a\":" : "[";
      close += objects ? "}" : "]";
    }
    return open + "1" + close;
  }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  const std::string& Name() {
    static const std::vector<std::string> names = {"a", "b", "_", "A1_", "if", "end", "and", "__loc__", "a2"};
    return names[static_cast<size_t>(Pick(static_cast<int>(names.size())))];
  }

 private:
  std::string Key() {
    static const std::vector<std::string> odd = {"", "x y", "1a", "\\u00e9", "a.b", "\\\"q"};
    return Pick(4) == 0 ? odd[static_cast<size_t>(Pick(static_cast<int>(odd.size())))] : Name();
  }
  std::string Number() {
    static const std::vector<std::string> spelled = {"0",
                                                     "-0",
                                                     "1.0",
                                                     "1E2",
                                                     "-1e-7",
                                                     "0.1e-5",
                                                     "9007199254740993",
                                                     "123456789012345678901234567890",
                                                     "1e21",
                                                     "5e-324",
                                                     "1e308",
                                                     "2.5",
                                                     "100000",
                                                     "1e400",
                                                     "-1e400",
                                                     "0.30000000000000004"};
    if (Pick(2) == 0) return spelled[static_cast<size_t>(Pick(static_cast<int>(spelled.size())))];
    double d;
    do {
      const uint64_t bits = std::uniform_int_distribution<uint64_t>()(rng_);
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
  }
  std::string Text() {
    static const std::vector<std::string> parts = {
        "x",    "one",  " ", "\\n", "\\t",     "\\u0000", "\\u00e9", "\\ud83d\\ude00",
        "\\\"", "\\\\", "/", "<&>", "\\u2028", "é",       "map[a:b]"};
    std::string out = "\"";
    for (int n = Pick(4); n > 0; --n) out += parts[static_cast<size_t>(Pick(static_cast<int>(parts.size())))];
    return out + "\"";
  }
  std::string Value(int depth) {
    const int kind = Pick(depth > 3 ? 5 : 8);
    switch (kind) {
      case 0:
        return "null";
      case 1:
        return Pick(2) == 0 ? "true" : "false";
      case 2:
        return Number();
      case 3:
      case 4:
        return Text();
      case 5: {
        std::string out = "[";
        for (int n = Pick(4), i = 0; i < n; ++i) out += (i > 0 ? "," : "") + Value(depth + 1);
        return out + "]";
      }
      case 6:
        return Object(depth);
      default:
        if (Pick(8) == 0) return Nested(Pick(2) == 0 ? 70 : 140, Pick(2) == 0);
        return Object(depth);
    }
  }
  std::mt19937 rng_;
};

// A plain path is looked up without the engine; each answer, and each
// failure, is the engine's own, over data and paths of the seed (and
// expressions that only look like plain paths).
TEST(JQuery, APlainPathReadsAsTheEngineReadsIt) {
  JsonOfTheSeed gen(20270102);
  const jqengine::Limits engineAlways;  // other than the filter's own: never looked up here
  const std::vector<std::string> nearMisses = {".a.",    "..",  ".a .b", " .a",   ".a?", ".[\"a\"]", ".a[0]",
                                               ".\"a\"", ".1a", ".a-b",  ".a|.b", "a",   ".é",       ".a..b"};
  int lookedUp = 0, byTheEngine = 0;
  for (int i = 0; i < 240; ++i) {
    const std::string doc = gen.Pick(10) == 0 ? (gen.Pick(2) == 0 ? "null" : "[1]") : gen.Object(0);
    std::string expr;
    if (gen.Pick(6) == 0) {
      expr = nearMisses[static_cast<size_t>(gen.Pick(static_cast<int>(nearMisses.size())))];
    } else if (gen.Pick(8) == 0) {
      expr = ".";
    } else {
      for (int n = 1 + gen.Pick(3); n > 0; --n) expr += "." + gen.Name();
    }
    test_env::ChildWatch watch;
    const auto fast = ParseJQueryExpressionText(doc, expr);
    (watch.AChildRan() ? byTheEngine : lookedUp)++;
    const auto engine = ParseJQueryExpressionTextWithin(doc, expr, engineAlways);
    const std::string got = fast ? "ok: " + *fast : "error: " + fast.error().Message();
    const std::string want = engine ? "ok: " + *engine : "error: " + engine.error().Message();
    ASSERT_EQ(got, want) << "expression " << expr << " over " << doc;
  }
  // Both roads were taken: most cases were looked up, the rest (the near
  // misses, paths that met another value, data too deep) went to the engine.
  EXPECT_GT(lookedUp, 120);
  EXPECT_GT(byTheEngine, 40);
}

// The engine's answers to the paths over the doc, run together as
// "(p1), (p2), ...", and where that does not compile, in halves down to
// one path alone: each as the filter says it.
void EngineAnswers(const std::string& doc, const std::vector<std::string>& paths, size_t from, size_t to,
                   std::vector<std::string>& answers) {
  std::string expr;
  for (size_t i = from; i < to; ++i) expr += (i > from ? ", (" : "(") + paths[i] + ")";
  if (to - from == 1) expr = paths[from];
  const jqengine::Limits engineAlways;  // other than the filter's own: never looked up here
  const auto r = ParseJQueryExpressionTextWithin(doc, expr, engineAlways);
  if (to - from == 1) {
    answers[from] = r ? "ok: " + *r : "error: " + r.error().Message();
    return;
  }
  if (r) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
      const size_t end = r->find('\n', start);
      lines.push_back("ok: " + r->substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (lines.size() == to - from) {
      std::copy(lines.begin(), lines.end(), answers.begin() + static_cast<std::ptrdiff_t>(from));
      return;
    }
  }
  EngineAnswers(doc, paths, from, from + (to - from) / 2, answers);
  EngineAnswers(doc, paths, from + (to - from) / 2, to, answers);
}

// Every name of one and two characters, and a seeded sample of longer
// ones, as a path of one name and as the second name of a path: wherever
// the filter answers without the engine, its answer is the engine's own
// (libjq's), which refuses some names (".e0", ".E2": a number's exponent).
TEST(JQuery, APlainPathTakesOnlyNamesTheEngineTakes) {
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
  std::vector<std::string> names;
  for (char a : chars) {
    names.emplace_back(1, a);
    for (char b : chars) names.push_back(std::string{a, b});
  }
  std::mt19937 seeded(20270103);
  std::uniform_int_distribution<size_t> pick(0, chars.size() - 1), length(3, 8);
  for (int i = 0; i < 300; ++i) {
    std::string name;
    for (size_t n = length(seeded); name.size() < n;) name += chars[pick(seeded)];
    if (i % 3 == 0) name[0] = "eE"[i % 2];
    if (i % 6 == 0) name.replace(1, std::string::npos, std::to_string(i * 7919));
    names.push_back(name);
  }
  // In groups of names, each holding a text of its own (and the same under
  // "a"), so that every path of the group finds a value.
  size_t lookedUp = 0;
  for (size_t from = 0; from < names.size(); from += 250) {
    const size_t to = std::min(names.size(), from + 250);
    std::string inner = "{";
    for (size_t i = from; i < to; ++i) inner += (i > from ? ",\"" : "\"") + names[i] + R"(":"v-)" + names[i] + "\"";
    inner += "}";
    const std::string doc = inner.substr(0, inner.size() - 1) + R"(,"a":)" + inner + "}";
    std::vector<std::string> paths, fast;
    for (size_t i = from; i < to; ++i) {
      for (const std::string& expr : {"." + names[i], ".a." + names[i]}) {
        test_env::ChildWatch watch;
        const auto r = ParseJQueryExpressionText(doc, expr);
        if (watch.AChildRan()) continue;  // the engine answered it
        paths.push_back(expr);
        fast.push_back(r ? "ok: " + *r : "error: " + r.error().Message());
      }
    }
    std::vector<std::string> engine(paths.size());
    if (!paths.empty()) EngineAnswers(doc, paths, 0, paths.size(), engine);
    for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(fast[i], engine[i]) << "expression " << paths[i];
    lookedUp += paths.size();
  }
  EXPECT_GT(lookedUp, 6000u);
  for (const char* expr : {".e0", ".E2", ".a.e5", ".e123"}) {
    const auto r = ParseJQueryExpressionText(R"({"e0":1,"E2":2,"a":{"e5":3},"e123":4})", expr);
    ASSERT_FALSE(r) << expr;
    EXPECT_TRUE(r.error().Message().starts_with(std::string("failed to parse JQuery expression: ") + expr +
                                                ", Error: jq: error: Invalid numeric literal"))
        << r.error().Message();
  }
}

// The plain path takes no child: a command's filter of one forks nothing.
TEST(JQuery, APlainPathForksNoChild) {
  const std::string doc = R"({"a":{"b":[1,"x",{"k":null}]},"n":null,"s":"t"})";
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {".", "map[a:map[b:[1 x map[k:<nil>]]] n:<nil> s:t]"},
      {".a.b", "[1 x map[k:<nil>]]"},
      {".n.x.y", "error: could not find expression .n.x.y or the value is empty"},
      {".missing", "error: could not find expression .missing or the value is empty"},
  };
  for (const Case& c : cases) {
    test_env::ChildWatch watch;
    const auto r = ParseJQueryExpressionText(doc, c.expr);
    EXPECT_EQ(r ? *r : "error: " + r.error().Message(), c.want) << c.expr;
    EXPECT_FALSE(watch.AChildRan()) << c.expr;
  }
  // One that meets a text on its way is the engine's, with jq's own words.
  test_env::ChildWatch watch;
  const auto r = ParseJQueryExpressionText(doc, ".s.x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            R"(error parse data value for jq format, data: the data read (47 bytes), )"
            R"(JQuery expression: .s.x, Error: Cannot index string with string "x")");
  EXPECT_TRUE(watch.AChildRan());
}

// A child the system will not make is said as such, with the system's
// reason, and never as a fault of the expression.
TEST(JQuery, AChildTheSystemRefusesIsSaidAsSuch) {
  const std::string got = test_env::InChild(
      [] {
        const auto r = ParseJQueryExpressionText(R"({"a":[1,2]})", ".a | length");
        return r ? "ok: " + *r : "error: " + r.error().Message();
      },
      {{__NR_clone, EAGAIN}, {__NR_clone3, EAGAIN}});
  EXPECT_EQ(got, "error: the jq filter cannot start its child: Resource temporarily unavailable");
}

// The child runs its expression on every processor its parent may run on,
// though it is first moved off the one its parent runs on.
TEST(JQuery, TheChildRunsOnEveryProcessorItsParentMay) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  // Cpus_allowed_list of the child, as it runs the expression (which ends
  // once the test has read it).
  const std::string doc = R"({"a":1})";
  jqengine::Engine& engine = *morvelin_jq_engine_v6();
  std::unique_ptr<jqengine::Session> session(engine.Start("last(range(1e7))", {}, {}));
  ASSERT_EQ(session->Compiled().status, Outcome::Status::Ok);
  const std::vector<std::string> children = RunningChildren(1);
  ASSERT_EQ(children.size(), 1u);
  std::thread run([&] {
    Kept kept;
    (void)session->Run(doc, kept.Sink());
  });
  cpu_set_t child;
  bool same = false;
  (void)test_env::Eventually(
      [&] {
        CPU_ZERO(&child);
        if (::sched_getaffinity(std::stoi(children[0]), sizeof child, &child) != 0) return true;  // it has ended
        return same = CPU_EQUAL(&child, &mine);
      },
      test_env::kPollBound, std::chrono::milliseconds(1));
  run.join();
  EXPECT_TRUE(same) << CPU_COUNT(&child) << " of " << CPU_COUNT(&mine);
}

// An expression that never ends is stopped at its processor-time bound
// (lowered here from the filter's 60 s), however it loops.
TEST(JQuery, AnEndlessExpressionEndsAtItsProcessorTimeBound) {
  jqengine::Engine& engine = *morvelin_jq_engine_v6();
  Limits oneSecond;
  oneSecond.cpuSeconds = 1;
  for (const char* expr : {"last(repeat(1))", "def f: f; f", "until(false; .)"}) {
    Kept kept;
    const Outcome out = engine.Run(R"({"a":1})", expr, kept.Sink(), oneSecond);
    EXPECT_EQ(out.status, Outcome::Status::CpuBound) << expr << ": " << out.message;
    EXPECT_EQ(out.bound, 1u) << expr;
  }
  Kept kept;
  EXPECT_EQ(engine.Run(R"({"a":1})", ".a", kept.Sink(), oneSecond).status, Outcome::Status::Ok);
  auto r = ParseJQueryExpressionTextWithin(R"({"a":1})", "def f: f; f", oneSecond);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            R"(the jq expression "def f: f; f" used up its processor-time bound of 1 s)");
}

// A child that takes no processor time and sends nothing is stopped at
// the stall bound of the wait for it (lowered here from the filter's
// 60 s), and killed and reaped there: one stopped by a signal sent to it alone, as its compile's
// verdict or its run is awaited, and one whose compile blocks on a FIFO
// that nobody writes, read through `include`.
TEST(JQuery, AChildThatTakesNoProcessorTimeEndsAtTheStallBound) {
  jqengine::Engine& engine = *morvelin_jq_engine_v6();
  Limits oneSecond;
  oneSecond.waitSeconds = 1;
  const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
  for (const bool stoppedBeforeTheVerdict : {true, false}) {
    SCOPED_TRACE(stoppedBeforeTheVerdict ? "stopped before its verdict" : "stopped before its run");
    std::unique_ptr<jqengine::Session> session(engine.Prepare(".a | tostring", oneSecond, {}));
    const std::vector<std::string> children = RunningChildren(1);
    ASSERT_EQ(children.size(), 1u);
    const pid_t child = std::stoi(children[0]);
    if (!stoppedBeforeTheVerdict) {
      ASSERT_TRUE(session->Keep(".a | tostring"));
      ASSERT_EQ(session->Compiled().status, Outcome::Status::Ok);
    }
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    Kept kept;
    const Outcome out = stoppedBeforeTheVerdict ? session->Compiled() : session->Run(R"({"a":1})", kept.Sink());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.status, Outcome::Status::WaitBound) << out.message;
    EXPECT_EQ(out.bound, 1u);
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(gone(child)) << "the child " << child << " is left behind";
    EXPECT_TRUE(kept.results.empty());
  }

  // One that works for longer than the stall bound is never ended by it:
  // here for three times the bound, by the clock (jq's `now`).
  const auto until = std::chrono::system_clock::now() + std::chrono::seconds(3);
  const auto worked = ParseJQueryExpressionTextWithin(
      R"({"a":1})",
      fmt::format("until(now >= {}; .) | .a",
                  std::chrono::duration_cast<std::chrono::seconds>(until.time_since_epoch()).count() + 1),
      oneSecond);
  EXPECT_EQ(worked.value_or(worked ? "" : worked.error().Message()), "1");
  EXPECT_GE(std::chrono::system_clock::now(), until);

  char dirTemplate[] = "/tmp/jq-wait-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::ofstream(dir + "/plain.jq") << "def twice: . * 2;";
  ASSERT_EQ(::mkfifo((dir + "/blocked.jq").c_str(), 0600), 0);
  const std::string doc = R"({"a":21})";
  // The same include of a module that is there reads right.
  EXPECT_EQ(ParseJQueryExpressionTextWithin(doc, "include \"plain\" {search: \"" + dir + "\"}; .a | twice", oneSecond)
                .value_or("failed"),
            "42");
  const std::string blocked = "include \"blocked\" {search: \"" + dir + "\"}; .a";
  const auto start = std::chrono::steady_clock::now();
  const auto r = ParseJQueryExpressionTextWithin(doc, blocked, oneSecond);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "the jq expression \"include \\\"blocked\\\" {search: \\\"" + dir +
                                     "\\\"}; .a\" stalled: its child used no processor time and sent nothing for 1 s");
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(RunningChildren(0).size(), 0u);
  ::unlink((dir + "/blocked.jq").c_str());
  ::unlink((dir + "/plain.jq").c_str());
  ::rmdir(dir.c_str());
}

// Results past their bound (lowered here from 256 MiB) end the run, as one
// large result or as many small ones, the bound charging what the caller
// holds; the results within it are all there.
TEST(JQuery, ResultsPastTheirBoundAreAFailure) {
  jqengine::Engine& engine = *morvelin_jq_engine_v6();
  Limits oneMebibyte;
  oneMebibyte.resultBytes = 1 << 20;
  for (const char* expr : {"range(200000)", "[range(200000)]", R"("x" * 2000000)"}) {
    Kept kept;
    const Outcome out = engine.Run(R"({"a":1})", expr, kept.Sink(), oneMebibyte);
    EXPECT_EQ(out.status, Outcome::Status::ResultBound) << expr;
    EXPECT_EQ(out.bound, uint64_t{1} << 20) << expr;
    EXPECT_LE(kept.held, uint64_t{1} << 20) << expr;
  }
  Kept kept;
  const Outcome within = engine.Run(R"({"a":1})", "range(100000)", kept.Sink(), oneMebibyte);
  ASSERT_EQ(within.status, Outcome::Status::Ok);
  ASSERT_EQ(kept.results.size(), 100000u);
  EXPECT_EQ(Kept::NumberOf(kept.results.back()), 99999);
  // The filter holds the text it prints: the bound charges each result's
  // text and its line end. range(150000) prints 938890 bytes, within it
  // (though the numbers take 1350000 bytes on their way); range(200000)
  // prints 1288890, past it; empty texts without end are held as their
  // line ends.
  const auto r = ParseJQueryExpressionTextWithin(R"({"a":1})", "range(150000)", oneMebibyte);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->size() + 1, 938890u);
  EXPECT_TRUE(r->ends_with("\n149998\n149999"));
  for (const char* expr : {"range(200000)", R"(repeat(""))"}) {
    const auto over = ParseJQueryExpressionTextWithin(R"({"a":1})", expr, oneMebibyte);
    ASSERT_FALSE(over) << expr;
    EXPECT_EQ(over.error().Message(),
              fmt::format("the jq expression \"{}\" gave results past their bound of 1048576 bytes",
                          std::string(expr) == "range(200000)" ? "range(200000)" : R"(repeat(\"\"))"));
  }
  // The filter's own bound, through its message: a text of 256 MiB and
  // what says what it is.
  EXPECT_EQ(
      Over(R"(reduce range(28) as $i ("x"; . + .))"),
      R"x(the jq expression "reduce range(28) as $i (\"x\"; . + .)" gave results past their bound of 268435456 bytes)x");
}

// What the expression writes on standard error comes back line by line as
// the jq command line writes it: `debug` as ["DEBUG:",<value>], `stderr` as
// its input's JSON without a line end; a long line as its head and length.
TEST(JQuery, DebugAndStderrLinesComeBackAsJqWritesThem) {
  jqengine::Engine& engine = *morvelin_jq_engine_v6();
  std::vector<std::pair<std::string, uint64_t>> lines;
  const jqengine::LineSink sink = [&](std::string_view head, uint64_t length) {
    lines.emplace_back(std::string(head), length);
  };
  Kept kept;
  Outcome out =
      engine.Run(R"({"a":1})", R"(.a | debug | stderr | {b: .} | debug | "c" | stderr)", kept.Sink(), {}, sink);
  ASSERT_EQ(out.status, Outcome::Status::Ok) << out.message;
  ASSERT_EQ(kept.results.size(), 1u);
  EXPECT_EQ(Kept::TextOf(kept.results[0]), "c");
  std::vector<std::pair<std::string, uint64_t>> want;
  for (std::string line : {R"(["DEBUG:",1])", R"(1["DEBUG:",{"b":1}])", R"("c")"})
    want.emplace_back(line, line.size());
  EXPECT_EQ(lines, want);

  lines.clear();
  out = engine.Run(R"({"a":1})", R"("x" * 5000 | debug | length)", kept.Sink(), {}, sink);
  ASSERT_EQ(out.status, Outcome::Status::Ok) << out.message;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, R"(["DEBUG:",")" + std::string(jqengine::kLineHeadBytes - 11, 'x'));
  EXPECT_EQ(lines[0].second, 5013u);
}

// An allocation past the expression's memory bound (lowered here from
// 1 GiB and 16 times the input) fails the expression with that bound, in
// place of the program's out-of-memory failure. Not in the sanitizers'
// trees, whose allocators reserve what no such bound leaves room for.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(JQuery, AnExpressionThatGrowsEndsAtItsMemoryBound) {
  jqengine::Engine& engine = *morvelin_jq_engine_v6();
  Limits small;
  small.memoryBytes = uint64_t{64} << 20;
  const std::string doc = R"({"a":1})";
  for (const char* expr : {R"("a" | gsub(""; "x"))", "[repeat(.)]", "def f: 1 + f; f", "[range(1e9)]"}) {
    Kept kept;
    const Outcome out = engine.Run(doc, expr, kept.Sink(), small);
    EXPECT_EQ(out.status, Outcome::Status::MemoryBound) << expr << ": " << out.message;
    EXPECT_EQ(out.bound, (uint64_t{64} << 20) + 16 * doc.size()) << expr;
  }
  auto r = ParseJQueryExpressionTextWithin(doc, R"("a" | gsub(""; "x"))", small);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().Message(),
      R"x(the jq expression "\"a\" | gsub(\"\"; \"x\")" went past its memory bound of 67108976 bytes)x");
  // A long expression is quoted by its first 64 bytes and its length.
  const std::string longer = "[repeat(.)] | length" + std::string(100, ' ');
  r = ParseJQueryExpressionTextWithin(doc, longer, small);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), R"(the jq expression "[repeat(.)] | length)" + std::string(44, ' ') +
                                     R"("... (120 bytes) went past its memory bound of 67108976 bytes)");
}
#endif

}  // namespace
}  // namespace morvelin::utils
