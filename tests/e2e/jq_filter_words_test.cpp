// The words of a failing --jq-expression, through the real program: jq's
// own only in the forms libjq is known to write, each value in them told
// by its kind and size, never the secret read in any form of it; what the
// expression wrote itself as jq writes it. And a verdict at once only for
// an expression within the sizes proven: a longer one that libjq refuses
// sends no request.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "road.h"

namespace morvelin::e2e {
namespace {

using JqFilterWords = MainRoad;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string CodePoints(const std::string& s) {
  std::string out;
  for (const char c : s) out += (out.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
  return out;
}
std::string Hex(const std::string& s) {
  std::string out;
  for (const char c : s) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}
std::string Base64(const std::string& s) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << 16;
    if (i + 1 < s.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8;
    if (i + 2 < s.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + 2]));
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < s.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < s.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Every form of a marker that must reach no standard error: as it is, its
// case changed, its code points, base64 (of it and of its lower case,
// without the padding) and hex; of each, every piece of 6 bytes, so that a
// piece of a changed text is found too.
std::vector<std::string> PiecesOfForms(const std::vector<std::string>& markers) {
  std::vector<std::string> pieces;
  for (const std::string& m : markers) {
    for (std::string form : {m, Lower(m), Upper(m), CodePoints(m), Base64(m), Base64(Lower(m)), Hex(m)}) {
      while (form.ends_with('=')) form.pop_back();
      for (size_t at = 0; at + 6 <= form.size(); ++at) pieces.push_back(form.substr(at, 6));
    }
  }
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  return pieces;
}

// A secret holding four markers (a number, a text, a list, a nested
// record) × expressions that reach every kind of jq's words: no form of a
// marker is on standard error, nothing on standard output, exit 1..123.
TEST_F(JqFilterWords, NoFormOfWhatWasReadReachesStandardError) {
  Put("/road/kinds",
      R"({"items":[{"id":"/a","pin":739184,"pw":"Sq9-zKw7Rt","codes":[48173,92561,33917],)"
      R"("deep":{"vault":{"seal":"Hx5-Pq2LmV"}}}]})");
  const std::vector<std::string> pieces =
      PiecesOfForms({"739184", "Sq9-zKw7Rt", "48173", "92561", "33917", "48173,92561,33917", "Hx5-Pq2LmV"});
  const std::vector<std::string> markers{".items[0].pin", ".items[0].pw", ".items[0].codes", ".items[0].deep"};
  // $M stands for the marker's path.
  const std::vector<std::string> templates{
      // Updates, deletions and paths of computed values.
      "($M | tojson) |= 1",
      "path($M + 0)",
      "del($M * 1)",
      "path($M | tostring | ascii_downcase)",
      "path($M | tostring | ascii_downcase | .[0:3])",
      "($M | tostring | explode) |= 1",
      // Iteration and indexing.
      "$M | tostring | .[]",
      "$M | tostring as $k | [] | .[$k]",
      "$M | tostring | ascii_upcase as $k | [] | .[$k]",
      "{($M | tostring): 1} | keys[0] as $k | [] | .[$k]",
      // Values of a kind a builtin does not take.
      "\"a\" + ($M | tojson) | tonumber",
      "$M | tostring | explode | map(. + 0) | join(\",\") | tonumber",
      "$M | tostring | explode | implode | .[]",
      "$M | tostring | explode | . + \"x\"",
      "{($M | tostring | explode): 1}",
      "$M | tostring | explode | . / {}",
      "$M | tostring | contains({})",
      "$M | tostring | min",
      "$M | tostring | -(.)",
      "$M | tostring | floor",
      "$M | tostring | keys",
      "$M | tostring | explode | utf8bytelength",
      "$M | tostring | explode | tonumber",
      "$M | tostring | explode | fromjson",
      "$M | tostring | explode | test(\"a\")",
      "$M | tostring | @csv",
      "$M | tostring | @tsv",
      "[$M | tostring | explode] | @csv",
      "[$M | tostring | explode] | @sh",
      "$M | tostring | sort",
      "$M | halt_error(\"x\")",
      "path($M | tostring | explode | .[1])",
      "\"]\" + ($M | tostring) | fromjson",
      "$M | tostring | . + \" 1\" | fromjson",
      "$M | tostring | @base64 | \"!\" + . | @base64d",
      "$M | tostring | @base64 | . - 1",
      "$M | tostring | @text | ltrimstr(\"S\") | . - 1",
      "$M | ltrimstr(\"x\") | . - \"y\"",
      "$M | tostring | split(\"\") | . - 1",
      "$M | tostring | ascii_downcase | . * {}",
      "$M | tostring | [.] | @csv | . - 1",
      "$M | tostring | fromjson | . - \"x\"",
      "$M | tostring | \"[\" + . | fromjson",
      "$M | tostring | format(.)",
      "$M | tostring | strptime(\"%H\")",
      "$M | tostring | modulemeta",
      // Regular expressions whose names and flags are built from the data.
      "$M | tostring as $n | \"a\" | test(\"(?<a>x)\\\\k<b\\($n)>\")",
      "$M | tostring | ascii_downcase as $n | \"a\" | test(\"\\\\k<\\($n)>\")",
      "$M | tostring | ascii_downcase as $f | \"a\" | test(\"a\"; $f)",
      "$M | tostring as $f | \"a\" | match(\"a\"; \"g\" + $f)",
      "$M | tostring as $f | \"a\" | sub(\"\\\\k<\\($f)>\"; \"x\")",
      "$M | tostring | sub(\"(?<x>.)\"; \"\\(.x | ascii_upcase)\") | . - 1",
      // What `error` and `halt_error` are given, of each kind.
      "$M | error",
      "$M | tostring | error",
      "$M | tojson | error",
      "{v: $M} | error",
      "[$M] | error",
      "error(\"at \\($M)\")",
      "$M | halt_error(3)",
  };
  size_t runs = 0;
  for (const std::string& marker : markers) {
    for (const std::string& t : templates) {
      std::string expr = t;
      for (size_t at = expr.find("$M"); at != std::string::npos; at = expr.find("$M", at + marker.size()))
        expr.replace(at, 2, marker);
      auto r = Run({"get-secret-value", "--name", "/road/kinds", "--jq-expression", expr});
      ++runs;
      EXPECT_GE(r.exitCode, 1) << expr << ": " << r.out;
      EXPECT_LE(r.exitCode, 123) << expr;
      EXPECT_EQ(r.out, "") << expr;
      EXPECT_TRUE(r.err.starts_with("error parse data value for jq format, data: a secret's value (")) << expr << ": " << r.err;
      const std::string words = r.err.substr(std::min(r.err.size(), r.err.find(", Error: ")));
      for (const std::string& piece : pieces) EXPECT_EQ(words.find(piece), std::string::npos) << expr << ": " << r.err;
    }
  }
  EXPECT_EQ(runs, markers.size() * templates.size());
}

// The rows a user meets: the words jq writes, with each value told by its
// kind and size; what the expression wrote itself, as jq writes it.
TEST_F(JqFilterWords, EachValueIsToldByItsKindAndSize) {
  Put("/road/api", R"({"items":[{"id":"/a","pin":739184,"pw":"Sq9-zK"}]})");
  Put("/road/named", R"({"name":"/a","items":[{"name":"x"}]})");
  const std::string lead = "error parse data value for jq format, data: a secret's value (";
  struct Case {
    std::string secret, expr, words;
  };
  const std::vector<Case> cases{
      {"/road/api", "(.items[0].pin + 0) |= 1", "Invalid path expression with result a number of 6 bytes"},
      {"/road/api", "del(.items[0].pin * 1)", "Invalid path expression with result a number of 6 bytes"},
      {"/road/api", "path(.items[0].pin + 0)", "Invalid path expression with result a number of 6 bytes"},
      {"/road/api", "path(.items[0].pw | ascii_downcase)",
       "Invalid path expression near attempt to iterate through a list of 6 members"},
      {"/road/api", ".items[0].pin as $p | \"a\" | test(\"(?<a>x)\\\\k<b\\($p)>\")",
       "Regex failure: undefined name <a name of 7 bytes> reference"},
      {"/road/api", ".items[0].pw | ascii_downcase as $n | \"a\" | test(\"\\\\k<\\($n)>\")",
       // the library quotes the name with the ">" that closes it: 7 bytes
       "Regex failure: invalid group name <a name of 7 bytes>"},
      {"/road/api", ".items[0].pw + .items[0].pin",
       "string (a text of 6 bytes) and number (a number of 6 bytes) cannot be added"},
      {"/road/api", ".items[0].pw | tonumber",
       "Invalid numeric literal at EOF at line 1, column 6 (while parsing a text of 6 bytes)"},
      {"/road/api", ".items[0].pw as $k | .items | .[$k]", "Cannot index array with string a text of 6 bytes"},
      // The expression's own words, as jq writes them.
      {"/road/api", "error(\"no such field\")", "no such field"},
      {"/road/api", ".items[0].pw | .foo", "Cannot index string with string \"foo\""},
      {"/road/api", "error({\"code\": 1})", "{\"code\":1}"},
      {"/road/api", ".items[0].pw | \"a\" * {}", "string (\"a\") and object ({}) cannot be multiplied"},
      // A key of the data that is also a word of jq's message hides nothing.
      {"/road/named", "\"a\" | test(\"(?<a>x)\\\\k<b>\")", "Regex failure: undefined name <b> reference"},
      {"/road/named", ".items[0].name | .name", "Cannot index string with string \"name\""},
  };
  for (const Case& c : cases) {
    auto r = Run({"get-secret-value", "--name", c.secret, "--jq-expression", c.expr});
    EXPECT_EQ(r.exitCode, 1) << c.expr;
    EXPECT_EQ(r.out, "") << c.expr;
    EXPECT_TRUE(r.err.starts_with(lead)) << r.err;
    EXPECT_TRUE(r.err.ends_with(", JQuery expression: " + c.expr + ", Error: " + c.words + "\n")) << r.err;
    for (const std::string form : {"739184", "Sq9-zK", "sq9-zk", "83,113,57"})
      EXPECT_EQ(r.err.find(form), std::string::npos) << c.expr << ": " << r.err;
  }
}

// An expression longer than the sizes within which the program tells,
// without libjq, that it compiles waits for libjq's verdict: a pipe of
// 5,000 stages, which libjq refuses, fails with libjq's parse error and
// sends no request; one of 10 stages answers at once.
TEST_F(JqFilterWords, ALongPipeLibjqRefusesSendsNoRequest) {
  Put("/road/api", R"({"user":"u"})");
  // Every request but the probes of the services' status and clock, which
  // the program sends as it starts, whatever it then does.
  const auto sent = [&] {
    size_t n = 0;
    for (const auto* server : {&platform_->Account().Server(), &platform_->Auth().Server()}) {
      for (const auto& r : server->Requests()) n += !(r.method == "GET" && (r.path == "/status" || r.path == "/time"));
    }
    for (size_t i = 0; i < 3; ++i) n += platform_->Kfm(i).Server().Requests().size();
    return n;
  };
  std::string expr = ".user";
  for (int i = 0; i < 5000; ++i) expr += " | length";
  const size_t before = sent();
  auto r = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", expr});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("failed to parse JQuery expression: .user | length | length")) << r.err.substr(0, 200);
  EXPECT_EQ(sent(), before);

  std::string ten = ".user";
  for (int i = 0; i < 10; ++i) ten += " | length";
  auto answered = Run({"get-secret-value", "--name", "/road/api", "--jq-expression", ten});
  EXPECT_EQ(answered.exitCode, 0) << answered.err;
  EXPECT_EQ(answered.out, "1\n");
  EXPECT_GT(sent(), before);
}

}  // namespace
}  // namespace morvelin::e2e
