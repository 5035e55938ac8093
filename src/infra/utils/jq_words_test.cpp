// The table of libjq's message formats held to the libjq the program is
// built with: an expression for each format makes that libjq write a
// message of it (and of no format tried before it), and the filter then
// tells every value in it by its kind and size.
#include "infra/utils/jq_words.h"

#include <gtest/gtest.h>

extern "C" {
#include <jq.h>
}

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "infra/utils/jq.h"

namespace morvelin::utils {
namespace {

// The data every row runs over, and what of it (and of forms of it) must
// reach no message: the texts, their cases changed, the number, the code
// points, base64 and hex of the text.
const std::string kDoc =
    R"({"s":"Sq9-zK7v","n":739184,"a":[83,113,57],"o":{"k":"Wm4qXz"},"w":"Kd8Vr2Pq"})";
// The words are searched for these as plain substrings, so each spelling the data could take needs
// an entry of its own: looking for "83,113,57" misses the same list printed with a space after
// each comma, and looking for "Sq9-zK7v" misses it after ascii_downcase. A change to kDoc needs
// this list changed with it, or the search looks for text that can no longer occur.
const std::vector<std::string> kForms{"Sq9-zK7v", "sq9-zk7v", "SQ9-ZK7V", "739184", "83,113,57", "83, 113",
                                      "U3E5LXpLN3", "5371392d", "Wm4qXz", "wm4qxz", "Kd8Vr2Pq", "kd8vr2pq"};

// An invalid value that carries a message is an error to the input builtin, so the row for "No
// more inputs" gets exactly this text. The one document goes in through jq_start and not through
// this callback, so even the first call has nothing to give.
jv NoMoreInputs(jq_state*, void*) { return jv_invalid_with_msg(jv_string("No more inputs")); }

// What libjq writes when the expression fails over kDoc (compiled and run
// as the filter's child does, with its one input); "(no failure)" else.
std::string LibjqWords(const std::string& expression) {
  // Each call builds a state of its own, so no error, attribute or half-run program of one
  // expression can reach the words of the next. Both ways out of the function must tear it down.
  jq_state* jq = jq_init();
  std::vector<std::string> errors;
  // libjq wants a C function pointer, so the lambda captures nothing and gets the vector through
  // the data argument. The vector must stay alive while the state can still report.
  jq_set_error_cb(
      jq, [](void* data, jv msg) {
        // jv_string_value only lends a pointer into msg, so the text is copied into the vector
        // before msg, which the callback owns, is released.
        static_cast<std::vector<std::string>*>(data)->push_back(jv_string_value(msg));
        jv_free(msg);
      },
      &errors);
  jq_set_input_cb(jq, &NoMoreInputs, nullptr);
  // With an empty list of module directories, what modulemeta finds does not depend on the modules
  // installed on the machine. The attributes go in before the compile, which may look for modules
  // too.
  jq_set_attr(jq, jv_string("JQ_LIBRARY_PATH"), jv_array());
  jq_set_attr(jq, jv_string("JQ_ORIGIN"), jv_string("/dev/null"));
  std::string words = "(no failure)";
  // jq_compile returns 0 on failure and gives the reason through the callback above. The bracketed
  // note in front makes a mistyped row show libjq's own complaint in the test output, apart from a
  // failure at run time.
  if (!jq_compile(jq, expression.c_str())) {
    words = "(does not compile) " + (errors.empty() ? std::string() : errors.front());
    jq_teardown(&jq);
    return words;
  }
  // jq_start takes the parsed value over, so nothing here frees it.
  jq_start(jq, jv_parse(kDoc.c_str()), 0);
  // An expression can give values before it fails, or give values only, so results are drawn until
  // the first invalid one. Invalid without a message is the normal end and leaves "(no failure)"
  // in place; invalid with a message is the error looked for.
  for (;;) {
    jv r = jq_next(jq);
    if (jv_is_valid(r)) {
      jv_free(r);
      continue;
    }
    // jv_invalid_has_msg uses up the reference it is given, hence the copy. jv_invalid_get_msg
    // then uses up r itself, so this branch frees msg alone and the other one frees r.
    if (jv_invalid_has_msg(jv_copy(r))) {
      jv msg = jv_invalid_get_msg(r);
      if (jv_get_kind(msg) == JV_KIND_STRING) {
        // The explicit length keeps a zero byte inside the message from cutting it short. The
        // length call uses up its argument while jv_string_value borrows, so only the former gets
        // a copy.
        words = std::string(jv_string_value(msg), static_cast<size_t>(jv_string_length_bytes(jv_copy(msg))));
      } else {
        // jq's error builtin can raise a value of another kind, such as an object, which has no
        // words to hold against a format.
        words = "(not a text)";
      }
      jv_free(msg);
    } else {
      jv_free(r);
    }
    break;
  }
  jq_teardown(&jq);
  return words;
}

// The format is spelled as the table spells it, since the two are compared for equality. It is a
// view, so it must point at text that lives as long as the rows, as the literals below do.
struct Row {
  std::string_view format;
  std::string expression;
};

// An expression for each format, most over kDoc's values.
const std::vector<Row>& Rows() {
  // "Regex failure: %r" and the %p formats have many rows because the first test also wants each
  // entry of the inner word lists reached. Many expressions build the faulty input from the data,
  // which gives the data a way into the message. Thus .a[2] - 55 is 57 - 55 and asks for group 2
  // in a pattern without groups, .s[0:1] + "tru" | .[1:] cuts "Stru" to "tru", which ends inside a
  // literal, and the reduce wraps .w in 300 arrays.
  static const std::vector<Row> rows{
      {"Cannot index %k with string \"%t\"", ".s as $k | .a | .[$k]"},
      {"Cannot index %k with string \"%t\"", ".a | .x"},
      {"Cannot index %k with %k", ".s | .[0]"},
      {"Cannot iterate over %k (%v)", ".s | .[]"},
      {"Cannot use %k (%v) as object key", "{(.a): 1}"},
      {"Cannot check whether %k has a %k key", ".a | has(\"x\")"},
      {"Cannot delete %k field of %k", ".o | delpaths([[0]])"},
      {"Cannot delete %k element of %k", ".a | delpaths([[\"x\"]])"},
      {"Cannot delete fields from %k", ".s | delpaths([[0]])"},
      {"Cannot update field at object index of %k", ".s | .[0:1] = 1"},
      {"Invalid path expression with result %v", "path(.n + 0)"},
      {"Invalid path expression with result %v", "(.o | tojson) |= 1"},
      {"Invalid path expression near attempt to iterate through %v", "path(.s | ascii_downcase)"},
      {"Invalid path expression near attempt to access element %v of %v", "path(.a | reverse | .[0])"},
      {"Out of bounds negative array index", ".a | .[-5] = 1"},
      {"Start and end indices of an %k slice must be numbers", ".a | .[\"x\":]"},
      {"A slice of an array can only be assigned another array", ".a | .[0:1] = 1"},
      {"Path must be specified as an array", "getpath(1)"},
      {"Paths must be specified as an array", "delpaths(1)"},
      {"Path must be specified as array, not %k", "delpaths([1])"},
      {"%k (%v) and %k (%v) cannot be added", ".s + .n"},
      {"%k (%v) and %k (%v) cannot be subtracted", ".s - .n"},
      {"%k (%v) and %k (%v) cannot be multiplied", ".o * .a"},
      {"%k (%v) and %k (%v) cannot be divided because the divisor is zero", ".n / (.n - .n)"},
      {"%k (%v) and %k (%v) cannot be divided (remainder) because the divisor is zero", ".n % (.n - .n)"},
      {"%k (%v) and %k (%v) cannot be divided", ".a / .n"},
      {"%k (%v) and %k (%v) cannot have their containment checked", ".n as $x | .s | contains($x)"},
      {"%k (%v) and %k (%v) cannot be iterated over", ".s | min"},
      {"%k (%v) cannot be negated", ".s | -(.)"},
      {"%k (%v) number required", ".s | floor"},
      {"%k (%v) has no keys", ".s | keys"},
      {"%k (%v) has no length", ".s == .w | length"},
      {"%k (%v) only strings have UTF-8 byte length", ".n | utf8bytelength"},
      {"%k (%v) cannot be parsed as a number", ".a | tonumber"},
      {"%k (%v) only strings can be parsed", ".a | fromjson"},
      {"%k (%v) cannot be matched, as it is not a string", ".n | test(\"a\")"},
      {"%k (%v) is not a string", ".n as $r | .s | splits($r)"},
      {"%k (%v) is not valid base64 data", ".s | @base64d"},
      {"%k (%v) cannot be csv-formatted, only array", ".s | @csv"},
      {"%k (%v) cannot be tsv-formatted, only array", ".s | @tsv"},
      {"%k (%v) is not valid in a csv row", "[.o] | @csv"},
      {"%k (%v) can not be escaped for shell", ".o | @sh"},
      {"%k (%v) cannot be sorted, as it is not an array", ".o | sort"},
      {"%k (%v) halt_error/1: number required", ".n | halt_error(\"x\")"},
      {"%k not a string or array", ".s | test({})"},
      {"implode input must be an array", ".s | implode"},
      {"explode input must be a string", ".n | explode"},
      {"split input and separator must be strings", ".n | split(\"a\")"},
      {"startswith() requires string inputs", ".n | startswith(\"a\")"},
      {"endswith() requires string inputs", ".n | endswith(\"a\")"},
      {"Range bounds must be numeric", "range(.s)"},
      {"flatten depth must not be negative", ".a | flatten(-1)"},
      {"nth doesn't support negative indices", "nth(-1; .a[])"},
      {"%t is not a valid format", ".s | format(.)"},
      {"%t is not a valid modifier string", ".s as $f | \"a\" | test(\"a\"; $f)"},
      {"module not found: %t", ".s | modulemeta"},
      {"Regex failure: %r", R"j(. as $d | "a" | test("(?<a>x)\\k<b\($d.n)>"))j"},
      {"Regex failure: %r", R"j(. as $d | "a" | test("\\g<\($d.a[2] - 55)>"))j"},
      {"Regex failure: %r", R"j(. as $d | "a" | test("\\k<\($d.s | ascii_downcase)>"))j"},
      {"Regex failure: %r", R"j(.w as $w | "a" | test("(?<\($w)>x)(?<\($w)>y)\\g<\($w)>"))j"},
      {"Regex failure: %r", R"j(.w as $w | "a" | test("\\p{\($w)}"))j"},
      {"Regex failure: %r", R"j(. as $d | "a" | test("\\k<b\($d.a)>"))j"},
      {"Regex failure: %r", R"j(. as $d | "a" | test("\\k<\($d.n)>"))j"},
      {"Regex failure: %r", "\"a\" | test(\"(\")"},
      {"Regex failure: %r", "\"a\" | test(\"\\\\\")"},
      {"Regex failure: %r", "\"a\" | test(\"[\")"},
      {"Regex failure: %r", "\"a\" | test(\"x{2,1}\")"},
      {"Regex failure: %r", "\"a\" | test(\"a{99999999}\")"},
      {"Regex failure: %r", "\"a\" | test(\"*\")"},
      {"Regex failure: %r", "\"a\" | test(\"(?z)\")"},
      {"Regex failure: %r", "\"a\" | test(\"[b-a]\")"},
      {"Regex failure: %r", "\"a\" | test(\")\")"},
      {"Regex failure: %r", "\"a\" | test(\"[[:foo:]]\")"},
      {"%p at EOF at line %d, column %d (while parsing '%t')", ".s | fromjson"},
      {"%p at EOF at line %d, column %d (while parsing '%t')", ".s[0:1] + \"tru\" | .[1:] | fromjson"},
      {"%p at EOF at line %d, column %d (while parsing '%t')", "\"[\" + (.n | tostring) + \",\" | fromjson"},
      {"%p at EOF at line %d, column %d (while parsing '%t')", "\"\\\"\" + .w | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"]\" + .w | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"{\\\"\" + .w + \"\\\":}\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"{\" + (.n | tostring) + \"}\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"{\\\"\" + .w + \"\\\" 1}\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"{\\\"\" + .w + \"\\\":1,}\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"[\" + (.n | tostring) + \",]\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"[,\" + (.n | tostring) + \"]\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"{:\" + (.n | tostring) + \"}\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"[1:\" + (.n | tostring) + \"]\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"\\\"\" + .w + \"\\\\q\\\"\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"\\\"\" + .w + \"\\\\u12\\\"\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"\\\"\" + .w + \"\\\\ud800x\\\"\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')", "\"\\\"\" + .w + \"\\u0001\\\"\" | fromjson"},
      {"%p at line %d, column %d (while parsing '%t')",
       "reduce range(300) as $i (.w | tojson; \"[\" + . + \"]\") | fromjson"},
      {"%p (while parsing '%t')", ".n | tostring | . + \" \" + . | fromjson"},
      {"date \"%t\" does not match format \"%t\"", ".s | strptime(\"%H\")"},
      {"strptime/1 requires string inputs and arguments", ".n | strptime(\"%H\")"},
      {"strftime/1 requires parsed datetime inputs", ".s | strftime(\"%Y\")"},
      {"strflocaltime/1 requires parsed datetime inputs", ".s | strflocaltime(\"%Y\")"},
      {"mktime requires array inputs", ".s | mktime"},
      {"mktime requires parsed datetime inputs", ".a | mktime"},
      {"gmtime() requires numeric inputs", ".s | gmtime"},
      {"localtime() requires numeric inputs", ".s | localtime"},
      {"No more inputs", "input"},
      {"Unknown input line number", "input_line_number"},
  };
  return rows;
}

// The check runs both ways: each row must give its own format, and each entry of the three lists
// must then have been reached by some row. A format added to the table without a row therefore
// fails here.
TEST(JqWords, EachFormatIsOneTheLinkedLibjqWrites) {
  // The sets compare characters and not addresses, so a row's literal counts for the table's entry
  // of the same spelling.
  std::set<std::string_view> reached, regexReached, parserReached;
  for (const Row& row : Rows()) {
    const std::string words = LibjqWords(row.expression);
    // The first format the message is of is the row's: it is told by that one.
    EXPECT_EQ(jqwords::FormatOf(words), row.format) << row.expression << ": " << words;
    // The mismatch is already recorded; going on to the next row keeps a wrong message from
    // counting as proof that a format can be reached.
    if (jqwords::FormatOf(words) != row.format) continue;
    reached.insert(row.format);
    if (constexpr std::string_view lead = "Regex failure: "; words.starts_with(lead)) {
      // Only the first inner format that fits the rest of the message gets the credit. One that is
      // hidden behind a wider, earlier entry stays out of the set and is reported below.
      for (const std::string_view f : jqwords::RegexFormats()) {
        if (jqwords::OfFormat(f, std::string_view(words).substr(lead.size()))) {
          regexReached.insert(f);
          break;
        }
      }
    }
    // Asking for " at " or " (while" right after the words keeps an entry that merely begins a
    // longer one from being counted for it. "at EOF" and "at line" share the first tail.
    for (const std::string_view w : jqwords::ParserWords()) {
      if (words.starts_with(std::string(w) + " at ") || words.starts_with(std::string(w) + " (while"))
        parserReached.insert(w);
    }
  }
  // These are EXPECT and not ASSERT, so one run names all the entries that lack a row.
  for (const std::string_view f : jqwords::RunFormats()) EXPECT_TRUE(reached.contains(f)) << "no row makes libjq write: " << f;
  for (const std::string_view f : jqwords::RegexFormats())
    EXPECT_TRUE(regexReached.contains(f)) << "no row makes the regular expressions' library write: " << f;
  for (const std::string_view w : jqwords::ParserWords())
    EXPECT_TRUE(parserReached.contains(w)) << "no row makes libjq's reader write: " << w;
}

// Through the filter, each row fails with the table's words for what
// libjq wrote, and none of them holds the data or a form of it.
TEST(JqWords, TheFilterTellsEachValueOfEachFormatByKindAndSize) {
  // kDoc is 77 bytes long, so the lead says "77 bytes"; taking the size from kDoc keeps the two in
  // step.
  const std::string lead = "error parse data value for jq format, data: the data read (" +
                           std::to_string(kDoc.size()) + " bytes), JQuery expression: ";
  for (const Row& row : Rows()) {
    auto r = ParseJQueryExpressionText(kDoc, row.expression);
    // Reading error() needs a failed result, so a row that succeeds ends the whole test here and
    // not just its own turn.
    ASSERT_FALSE(r) << row.expression;
    const std::string got = r.error().Message();
    // The expected words come from a second, direct run of the same expression and then through
    // Told, so the filter's whole path is compared with the table. This needs libjq to write the
    // same message in both runs.
    EXPECT_EQ(got, lead + row.expression + ", Error: " + jqwords::Told(LibjqWords(row.expression), row.expression))
        << row.expression;
    // The lead and the expression are cut off, so only the error's words are searched for data.
    // The min matters when the message is shorter than expected: the EXPECT_EQ above does not stop
    // the row, and substr throws for a start past the end.
    const std::string words = got.substr(std::min(got.size(), lead.size() + row.expression.size()));
    for (const std::string& form : kForms) EXPECT_EQ(words.find(form), std::string::npos) << row.expression << ": " << got;
  }
}

// What each hole becomes, and words of no known format.
TEST(JqWords, ValuesAreToldByKindAndSizeButWhatTheExpressionWrote) {
  // These messages are written by hand and go straight to Told without a libjq run, so they can
  // hold cut values and words of no known format. The expression counts as much as the message,
  // since it decides which values may be shown.
  struct Case {
    std::string message, expression, told;
  };
  // A value the expression spells out is shown, else it is told by kind and size: true stays for
  // true | length but becomes "a boolean" for .a == .b | length. Lists and records count members,
  // numbers and texts count bytes, so 739184 gives 6. A value cut by "..." gives a lower bound
  // from what is left, opening quote included: 1 + 10 makes "more than 11 bytes". A message that
  // fits no format, or names a kind such as strange, is told by its full length, as in 15 + 29 =
  // 44.
  const std::vector<Case> cases{
      {"Invalid path expression with result 739184", "path(.p + 0)",
       "Invalid path expression with result a number of 6 bytes"},
      {"Invalid path expression near attempt to iterate through [83,113,57,45,122,75]", "path(.pw | ascii_downcase)",
       "Invalid path expression near attempt to iterate through a list of 6 members"},
      {"Invalid path expression with result {\"k\":\"v\"}", "path(.o | .[])",
       "Invalid path expression with result a record of 1 member"},
      {"Invalid path expression with result [{\"key\":\"k\",\"value\":\"v\"},{...", "path(to_entries)",
       "Invalid path expression with result a list of more than 26 bytes of JSON"},
      {"Cannot index string with string \"foo\"", ".s | .foo", "Cannot index string with string \"foo\""},
      {"Cannot index string with string \"a b\"", ".s | .[\"a b\"]", "Cannot index string with string \"a b\""},
      {"Cannot index array with string \"Sq9\"", ".a | .[.k]", "Cannot index array with string a text of 3 bytes"},
      {"string (\"a\") and object ({}) cannot be multiplied", "\"a\" * {}",
       "string (\"a\") and object ({}) cannot be multiplied"},
      {"number (1) and string (\"Sq9-zKabcd...) cannot be added", "1 + .s",
       "number (1) and string (a text of more than 11 bytes of JSON) cannot be added"},
      {"boolean (true) has no length", ".a == .b | length", "boolean (a boolean) has no length"},
      {"boolean (true) has no length", "true | length", "boolean (true) has no length"},
      {"Regex failure: undefined name <b739184> reference", "test(\"(?<a>x)\\\\k<b\\(.p)>\")",
       "Regex failure: undefined name <a name of 7 bytes> reference"},
      {"Regex failure: invalid group name <sq9-zkabcdefghijklmnopqrst...>", "test(.x)",
       "Regex failure: invalid group name <a name of more than 26 bytes>"},
      {"Regex failure: undefined name <b> reference", "test(\"(?<a>x)\\\\k<b>\")",
       "Regex failure: undefined name <b> reference"},
      {"Regex failure: undefined name <b> reference", "test(\"(?<a>x)\\\\k<\" + .k + \">\")",
       "Regex failure: undefined name <a name of 1 byte> reference"},
      {"Regex failure: some words of a later library", "test(.x)",
       "the expression failed: 44 bytes of words left out"},
      {"Invalid numeric literal at EOF at line 1, column 6 (while parsing 'Sq9-zK')", ".s | tonumber",
       "Invalid numeric literal at EOF at line 1, column 6 (while parsing a text of 6 bytes)"},
      {"date \"Sq9\" does not match format \"%H\"", ".s | strptime(\"%H\")",
       "date a text of 3 bytes does not match format \"%H\""},
      {"Cannot index number with \"a\"", ".n.a", "the expression failed: 28 bytes of words left out"},
      {"Cannot index strange with number", ".s[0]", "the expression failed: 32 bytes of words left out"},
  };
  for (const Case& c : cases) EXPECT_EQ(jqwords::Told(c.message, c.expression), c.told) << c.message;
  // A long text full of quotes is told as any other, at once; a value
  // that is no JSON libjq writes (its quotes not escaped) fills no hole.
  const std::string quotes(1 << 20, '"');
  // The text in this hole is taken raw, so the quotes inside it need no escape and the size is the
  // plain 1 << 20 = 1048576.
  EXPECT_EQ(jqwords::Told("Cannot index array with string \"" + quotes + "\"", ".a | .[.k]"),
            "Cannot index array with string a text of 1048576 bytes");
  // Here the hole wants JSON, which the bare quotes are not, so the whole message is counted: 9
  // bytes before the quotes, 1048576 of them and 33 after.
  EXPECT_EQ(jqwords::Told("string (\"" + quotes + "\") and number (1) cannot be added", ".s + 1"),
            "the expression failed: 1048618 bytes of words left out");
}

}  // namespace
}  // namespace morvelin::utils
