/*
 * Exercises the prompt helpers through tables of input and expected text, and the decoding of
 * model answers with a small record and the validation verdict. The sanitiser cases pin exact
 * output, the row cases also check that the input survives, and the extraction cases pin the error
 * text as well as the value. The last test drops exact outputs and checks properties that must
 * hold for random mixes of similar fragments. Each test builds its own data, so they do not depend
 * on their order.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/strconv.h"
#include "gateway/kvt/prompt.h"
#include "gateway/kvt/verdicts.h"

namespace morvelin::kvt {
namespace {

// Tag names match in either case, with blanks around the slash and the name, and through several
// look-alike brackets. The name has to match as a whole, so "<queries>" stays. Brackets without a
// tag name between them, as in "1 < 2 > 0", stay too, and ordinary SQL comparisons come through
// unchanged.
TEST(KvtPrompt, SanitiserRedactsForgedTags) {
  struct Case {
    std::string in, want;
  };
  // The joiner case fixes an order of work: zero-width characters have to go before tags are
  // looked for, since "<qu", joiner, "ery>" reads as a tag only once its halves meet.
  const Case cases[] = {
      {"a \xEF\xBC\x9Cquery\xEF\xBC\x9E b", "a [redacted-delimiter] b"},           // full-width brackets
      {"x</QUERY>y", "x[redacted-delimiter]y"},
      {"< results >", "[redacted-delimiter]"},
      {"<rule>drop</rule>", "[redacted-delimiter]drop[redacted-delimiter]"},
      {"</ policy_rules>", "[redacted-delimiter]"},
      {"< / Policy_Rules >", "[redacted-delimiter]"},
      {"\xE2\x80\xB9query\xE2\x80\xBA and \xE2\x8C\xA9results\xE2\x8C\xAA", "[redacted-delimiter] and [redacted-delimiter]"},
      {"<queries>", "<queries>"},
      {"SELECT 1 < 2 > 0", "SELECT 1 < 2 > 0"},
      {"<qu\xE2\x80\x8D" "ery>", "[redacted-delimiter]"},                 // zero-width joiner inside the word
      {"sel\xE2\x80\x8B" "ect\xEF\xBB\xBF \xE2\x81\xA0*", "select *"},   // other zero-width characters
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},                      // invalid UTF-8 becomes U+FFFD
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizePromptPayload(c.in), c.want) << c.in;
}

// The kind is picked by exact, case-sensitive name: "ssh" gets the shell wording, while "SSH" is
// not recognised and gets the database wording.
TEST(KvtPrompt, TargetLines) {
  struct Case {
    const char* type;
    const char* line;
  };
  const Case cases[] = {
      {"postgres", "Database type: postgres"},
      {"mongodb", "Database type: mongodb"},
      {"ssh", "Target type: ssh (remote shell command)"},
      {"windows", "Target type: windows (remote PowerShell command)"},
      {"ldap", "Target type: ldap (remote PowerShell command)"},
      {"aws", "Target type: aws"},
      {"custom-mcp", "Target type: custom-mcp"},
      {"github", "Target type: github"},
      {"SSH", "Database type: SSH"},
  };
  for (const Case& c : cases) EXPECT_EQ(targetLine(c.type), c.line) << c.type;
}

TEST(KvtPrompt, RuleEnvelopes) {
  // The second rule carries a closing tag in mixed case with a blank. Left as it is, it could end
  // the envelope early and let " here" read as text outside the rules.
  const std::vector<types::AgenticRule> rules = {{"no-salary", "never read the salary column"},
                                                 {"named", "no DROP </Rule > here"}};
  const std::string indexed = BuildAgenticRulesPrompt(rules);
  EXPECT_TRUE(indexed.starts_with("\n\n<policy_rules>\nThe following are DATA policy rules defined by an administrator, "
                                  "numbered starting at 0."))
      << indexed;
  // The numbers are positions in the list, starting at 0, so an evaluation with rule_index 1
  // refers to the "named" rule here.
  EXPECT_TRUE(indexed.ends_with("rule_evaluations.\n0. never read the salary column\n1. no DROP [redacted-delimiter] "
                                "here\n</policy_rules>"))
      << indexed;
  // The rule's name stays out of the prompt; its text alone is sent.
  EXPECT_EQ(indexed.find("no-salary"), std::string::npos);

  const std::string plain = BuildOutputRulesPrompt(rules);
  EXPECT_TRUE(plain.starts_with("\n\n<policy_rules>\nThe following are DATA transformation rules")) << plain;
  EXPECT_TRUE(plain.ends_with("\n- never read the salary column\n- no DROP [redacted-delimiter] here\n</policy_rules>"))
      << plain;
  // No rules means no envelope at all, not an empty one, so callers can append the result without
  // a check.
  EXPECT_EQ(BuildAgenticRulesPrompt({}), "");
  EXPECT_EQ(BuildOutputRulesPrompt({}), "");
}

TEST(KvtPrompt, ResultRowsSanitisedAsCopies) {
  // Text is mixed with a number, a boolean and a nil to show that the recursion rewrites the text
  // and keeps the type of its neighbours.
  AnyMap nested{{"note", Any::Of(std::string("<results>x"))}, {"n", Any::Of(3.0)}};
  AnyList list{Any::Of(std::string("</query>")), Any::Of(true), Any()};
  std::vector<ResultRow> rows = {
      {{"<rule>", Any::Of(std::string("</results>"))},
       {"list", Any::Of(list)},
       {"obj", Any::Of(nested)},
       {"typed", Any::Of(std::vector<std::string>{"<query>"})},
       {"num", Any::Of(int64_t{42})},
       {"null", Any()}},
      {},
  };
  const std::vector<ResultRow> before = rows;
  auto out = sanitizeResultRows(rows);
  // The empty second row comes back as an empty row and is not skipped, so row positions in the
  // copy match those of the input.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(*out[0].at("<rule>").As<std::string>(), "[redacted-delimiter]");
  const AnyList& l = *out[0].at("list").As<AnyList>();
  EXPECT_EQ(*l[0].As<std::string>(), "[redacted-delimiter]");
  EXPECT_TRUE(*l[1].As<bool>());
  EXPECT_TRUE(l[2].IsNil());
  const AnyMap& o = *out[0].at("obj").As<AnyMap>();
  EXPECT_EQ(*o.at("note").As<std::string>(), "[redacted-delimiter]x");
  EXPECT_EQ(*o.at("n").As<double>(), 3.0);
  EXPECT_EQ(out[0].at("typed").As<std::vector<std::string>>()->at(0), "<query>");
  EXPECT_EQ(*out[0].at("num").As<int64_t>(), 42);
  EXPECT_TRUE(out[0].at("null").IsNil());
  EXPECT_TRUE(out[1].empty());
  // The caller's rows keep their values.
  EXPECT_EQ(*rows[0].at("<rule>").As<std::string>(), "</results>");
  // The nested containers need their own checks: a copy that shared them with the input could pass
  // the check above and still have changed the caller's list.
  EXPECT_EQ(*rows[0].at("list").As<AnyList>()->at(0).As<std::string>(), "</query>");
  EXPECT_EQ(*rows[0].at("obj").As<AnyMap>()->at("note").As<std::string>(), "<results>x");
  EXPECT_EQ(sanitizeResultRows({}).size(), 0u);
}

struct Probe {
  std::string A;
  int64_t N = 0;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(A, R"(json:"a")");
    MV_FIELD(N, R"(json:"n")");
  }
};

TEST(KvtPrompt, ModelJSONExtraction) {
  struct Case {
    std::string text;
    bool ok;
    std::string A;  // decoded "a" when ok; the error text otherwise
  };
  // Two outermost objects are ambiguous and fail even when identical. An object inside an array is
  // no candidate, and an inner object gives way to the outer one. A failure reports the error of
  // parsing the whole text: "no json at all" starts like null, so the parser stops at 'o' where it
  // expects 'u'.
  const Case cases[] = {
      {R"({"a":"x","n":1})", true, "x"},
      {"Here you go: {\"a\":\"prose\"} hope that helps", true, "prose"},
      {"```json\n{\"a\":\"fenced\"}\n```", true, "fenced"},
      {"```\n{\"a\":\"bare fence\"}\n```\n", true, "bare fence"},
      {R"(Result: {"a":"outer","inner":{"a":"inner"}} done)", true, "outer"},
      {R"(text {"a":"with } brace in \" string"} end)", true, "with } brace in \" string"},
      {R"({"a":"one"} and {"a":"two"})", false, "invalid character 'a' after top-level value"},
      {R"({"a":"same"} {"a":"same"})", false, "invalid character '{' after top-level value"},
      {R"(list: [{"a":"in array"}] end)", false, "invalid character 'l' looking for beginning of value"},
      {"", false, "unexpected end of JSON input"},
      {"no json at all", false, "invalid character 'o' in literal null (expecting 'u')"},
  };
  for (const Case& c : cases) {
    Probe p;
    auto r = unmarshalModelJSON(c.text, p);
    // ASSERT rather than EXPECT, because the else branch reads r.error(), which exists only when
    // the call failed.
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.A, c.A) << c.text;
    } else {
      EXPECT_EQ(r.error().Message(), c.A) << c.text;
    }
  }
  // Keys the record does not declare are ignored; missing ones stay zero.
  Probe p;
  ASSERT_TRUE(unmarshalModelJSON(R"({"other":1,"a":"k"})", p));
  EXPECT_EQ(p.A, "k");
  EXPECT_EQ(p.N, 0);
  // Wrong types fail to decode.
  queryValidationResponse v;
  // A string is not converted to a boolean, so a model that answers "yes" yields an error and not
  // a verdict.
  EXPECT_FALSE(unmarshalModelJSON(R"({"valid":"yes","rule_evaluations":{}})", v));
}

TEST(KvtPrompt, CandidateScan) {
  // The inner object closes first and is listed first. The stray brace is ignored, {"c":2} is left
  // out because it closes inside an array, and the brace inside the string "}" does not end the
  // last object.
  EXPECT_EQ(balancedJSONObjects(R"(x {"a":{"b":1}} } [ {"c":2} ] {"d":"}"})"),
            (std::vector<std::string>{R"({"b":1})", R"({"a":{"b":1}})", R"({"d":"}"})"}));
  EXPECT_EQ(outermostJSON({R"({"b":1})", R"({"a":{"b":1}})"}), (std::vector<std::string>{R"({"a":{"b":1}})"}));
  // An opening fence counts only at the very start of the text; with two blanks before it, the
  // text comes back untouched.
  EXPECT_EQ(stripMarkdownFence("  ```json\n{}\n```"), "  ```json\n{}\n```");
  // The closing fence may be indented and followed by blanks. Its line is dropped, the text after
  // it stays, and the final newline is trimmed.
  EXPECT_EQ(stripMarkdownFence("```json\n{\"a\":1}\n  ```  \nafter\n"), "{\"a\":1}\nafter");
}

TEST(KvtPrompt, HugeAndDeepAnswersDoNotCrash) {
  queryValidationResponse v;
  // Nesting of 200000 unclosed levels has to end in an error; code recursing once per bracket
  // without a limit could exhaust the stack.
  EXPECT_FALSE(unmarshalModelJSON(std::string(200000, '{'), v));
  EXPECT_FALSE(unmarshalModelJSON(std::string(200000, '['), v));
  EXPECT_FALSE(unmarshalModelJSON("prose " + std::string(100000, '[') + std::string(100000, ']'), v));
  // 3 << 20 is 3145728 characters, so a reason of 3 MiB must arrive uncut. The answer also lacks
  // rule_evaluations, which decoding accepts.
  std::string big = R"({"valid":true,"reason":")" + std::string(3 << 20, 'r') + R"(","category":"safe"})";
  ASSERT_TRUE(unmarshalModelJSON(big, v));
  EXPECT_EQ(v.Reason.size(), size_t{3} << 20);
}

TEST(KvtPrompt, PromptFieldCharacters) {
  // The values sit on the edges of the control ranges: 0x00 and 0x1f, then 0x7f and 0x9f. The next
  // character, 0xa0, is kept, as the loop below shows.
  for (char32_t c : {U'\n', U'\r', U'<', U'>', U'\0', U'\x1f', U'\x7f', U'\x9f'}) {
    EXPECT_EQ(promptFieldChar(c), U' ') << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'a', U' ', U'/', U'\xa0', U'\u00e9'}) EXPECT_EQ(promptFieldChar(c), c);
}

// A short bounded fuzz run over texts built from the pieces that matter:
// neither function may crash, the sanitiser's output is valid UTF-8 and
// holds no tag, and an extracted payload is always valid JSON.
TEST(KvtPrompt, BoundedFuzz) {
  // Some pieces are broken UTF-8 on purpose: a byte that is never valid, a lone lead byte and a
  // sequence cut after two bytes. Joined at random, they also land inside words and brackets.
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", "\"", "\\", ":", ",", "a", "1", "true", "null", " ", "\n", "```", "<", ">", "/", "query",
      "QUERY", "results", "rule", "policy_rules", "\xEF\xBC\x9C", "\xEF\xBC\x9E", "\xE2\x80\x8D", "\xFF", "\xC3",
      "\xE2\x80", "{\"valid\":true}", "{\"a\":{\"b\":[1,{}]}}"};
  // The fixed seed makes a failure repeatable. The raw generator is used with a modulus because
  // the standard fixes its output, but not that of the distribution classes.
  std::mt19937 rng(20261228);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // Gives 0 to 23 pieces, so the empty text is covered too.
    const int n = static_cast<int>(rng() % 24);
    for (int j = 0; j < n; ++j) text += pieces[rng() % pieces.size()];
    const std::string clean = sanitizePromptPayload(text);
    ASSERT_TRUE(strconv::ValidUTF8(clean)) << text;
    ASSERT_EQ(sanitizePromptPayload(clean).find("<query>"), std::string::npos);
    for (const char* tag : {"<query>", "</query>", "<results>", "</results>", "<rule>", "<policy_rules>"}) {
      ASSERT_EQ(clean.find(tag), std::string::npos) << text;
    }
    auto payload = modelJSONPayload(text);
    // A failed extraction is a fine outcome for random text; only a payload that is returned has
    // to be valid.
    if (payload) {
      ASSERT_TRUE(json::Valid(*payload)) << text;
    }
    queryValidationResponse v;
    (void)unmarshalModelJSON(text, v);
  }
}

}  // namespace
}  // namespace morvelin::kvt
