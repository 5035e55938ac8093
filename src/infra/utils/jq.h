// The --jq-expression output filter: runs a jq expression (the real jq
// engine) over a command's result and renders every result in the default
// text form a user reads (texts unquoted, numbers as Go prints a float64,
// lists "[a b]", objects "map[k:v]" with sorted keys, null inside them
// "<nil>"), one result per line, no final line end.
//
// Numbers: libjq holds every number as a double and cannot tell one read
// from the data from one the expression made. A whole number of a result
// (at any depth) that equals no number of the data, and lies within the
// doubles' exact integers (+-2^53; not -0), is one the expression made and
// prints in decimal digits ("[range(1000000)] | length" prints 1000000);
// every other number prints in the data's form, the shortest that reads
// back ("." over {"a":1000000} prints map[a:1e+06], and so does
// ".a + 0" there, whose result equals a number of the data).
//
// Each result is rendered as it arrives and only the text is kept; the
// results' bound (256 MiB) charges that text and one byte for each result
// (its line end), and a result whose bytes would take it past the bound
// ends the run before it is read.
//
// Errors:
//   "failed to parse JQuery expression: %v, Error: %v"
//   "could not find expression %s or the value is empty"     (a null result)
//   "error parse data value for jq format, data: %v, JQuery expression: %v, Error: %v"
//     (the data named by its kind and size, FilterRules::secret, never
//     quoted; jq's words only in the forms libjq is known to write, each
//     value in them told by its kind and size, "a number of 6 bytes", "a
//     list of 6 members", but what the expression wrote itself; words of
//     no known form by their size alone: jq_words.h)
//   the JSON decoder's own error when the data is not a JSON object
//   "cannot load module libmorvelin_jq.so: <why>"  (libjq is loaded by the
//     first expression, from that module, unless linked in: mv_utils_linked)
//   "the jq expression %s used up its processor-time bound of 60 s"
//   "the jq expression %s stalled: its child used no processor time and sent nothing for 60 s"
//     (the stall bound of the wait for its compile and run: a child
//     stopped, or blocked on what it reads, is killed there; one that
//     works, however slowly a busy machine runs it, ends by its other
//     bounds)
//   "the jq expression %s went past its memory bound of %d bytes"
//     (1 GiB and 16 bytes for each byte of the data's JSON text)
//   "the jq expression %s gave results past their bound of 268435456 bytes"
//     (the expression quoted and cut as a received value is: QuoteReceived)
//   "the jq filter cannot start its child: <the system's reason>"
//
// An expression the program can tell compiles, without libjq, gives its
// verdict at once (KnownToCompile): a command's value read then goes out
// while libjq compiles it in the child, as it would beside jq in a pipe.
//
// A plain path ("." or names alone, ".a.b") is looked up without libjq
// where that gives jq's own answer (jq.cpp, PlainPathResult); any other
// expression is compiled and run once, in a child process of its own
// that ends with the program (also when a terminating signal ends it while
// the expression runs) and within those bounds. What the expression writes
// on standard error (`debug`, `stderr`) reaches the program's standard
// error line by line as the jq command line gives it, each line cut to its
// first 1 KiB and quoted where it is not printable text.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/reflect.h"

namespace morvelin::utils {

namespace jqengine {
struct Limits;
}

// Forks a child for the expression a command will give on this thread
// (StartedJQueryExpression, or the filter itself), to be called while the
// process has one thread, where a fork is cheapest (a fork beside other
// threads waits for their locks: some milliseconds while the HTTP engine
// loads). `likely` is the expression as the command line seems to give it
// before it is parsed: none is forked for a plain path (looked up without
// the engine). The child compiles it at once, beside the command's own
// start, and is kept for a filter of that same expression, however late
// that comes: it waits for as long as the program holds it, with no clock
// of its own. A filter of another expression ends it and starts its own;
// one found ended is replaced by a fresh child; one never kept ends when
// it is let go (LetGoPreparedJQueryExpressionChild) or with the program.
// Nothing is reported here: a failed compile is told only by the filter
// that keeps the child.
void PrepareJQueryExpressionChild(std::string_view likely);
// Ends the child prepared on this thread, if no filter kept it: for a
// command that filters nothing, so that a long-lived one holds no child.
void LetGoPreparedJQueryExpressionChild();

// The most "|" stages and bytes of an expression told to compile without
// libjq (KnownToCompile), and of a plain path looked up without it: the
// sizes up to which a test compares that verdict with libjq's own (libjq
// refuses some longer ones by their size alone: 5,000 stages, a path of
// 30,000 names). A longer expression waits for libjq's verdict.
inline constexpr size_t kKnownToCompileMostStages = 64;
inline constexpr size_t kKnownToCompileMostBytes = 4096;

// Whether the expression compiles, told without libjq: a plain path (as
// the filter looks one up) followed by one or more "|" and a builtin of no
// argument from KnownToCompileBuiltins, with blanks (space, tab, line
// feed) around each "|" and at either end, and no other form (no comment,
// no argument, no keyword as a name of the path); ".b | length",
// ". | keys | sort"; within kKnownToCompileMostStages stages and
// kKnownToCompileMostBytes bytes. False says only that the program cannot
// tell.
bool KnownToCompile(std::string_view expression);
// The builtins of no argument KnownToCompile takes after a "|", each one
// libjq defines with no argument.
std::span<const std::string_view> KnownToCompileBuiltins();

struct StartedBox;

// Starts the expression's child (and its compile) at once, while the data
// it will run over is being fetched: while it lives, the next
// ParseJQueryExpression of the same expression on the same thread takes
// that child; one not taken ends with it. Nothing is reported here. One
// made while another of the same expression, on the same thread, holds a
// child not taken yet shares that child (and its verdict). Starts on other
// threads never meet: each has its own child and its own verdict.
class StartedJQueryExpression {
 public:
  explicit StartedJQueryExpression(std::string_view expression);
  ~StartedJQueryExpression();
  StartedJQueryExpression(const StartedJQueryExpression&) = delete;
  StartedJQueryExpression& operator=(const StartedJQueryExpression&) = delete;

  // Waits for the compile's verdict: the error the filter would give for
  // an expression that does not compile (or an engine or child that cannot
  // start), before any data. A plain path always compiles, and so does an
  // expression KnownToCompile: no wait, once the engine loaded (the child
  // compiles it meanwhile; a child the system would not make, or one past
  // its bounds, fails the filter itself). The wait has
  // the bounds of the child's run (its processor time, its memory, its
  // stall), and holds no lock. Once its child was taken by the filter, the verdict the
  // filter met.
  Result<void> Compiled();

 private:
  std::string expression_;
  std::shared_ptr<StartedBox> box_;   // none for a plain path
  std::optional<Error> cannotStart_;  // the engine would not load
};
// Data given as JSON text (a text or byte buffer).
Result<std::string> ParseJQueryExpressionText(std::string_view jsonText, std::string_view expression);
// The same within other bounds than the filter's own (its tests).
Result<std::string> ParseJQueryExpressionTextWithin(std::string_view jsonText, std::string_view expression,
                                                    const jqengine::Limits& limits);
// Data given as a dynamic value: an object is used directly, a text is read
// as JSON, anything else goes through its JSON form.
Result<std::string> ParseJQueryExpression(const Any& data, std::string_view expression);

// What a filter holds to beyond the expression.
struct FilterRules {
  // What the data is ("the record handed over"): a failure of the
  // expression over it ("error parse data value for jq format, data: ...")
  // names that and the size of the data's text, "the record handed over
  // (245 bytes)", and never quotes the data. Empty: "the data read". jq's
  // own text of the failure, after "Error: ", tells each value in it by
  // its kind and size (jq_words.h).
  std::string_view secret;
  // The filter must give a text: one that gives no result, or only empty
  // texts, fails as a null result does ("could not find expression %s or
  // the value is empty"), where no result would leave the data shown
  // nowhere.
  bool textRequired = false;
};
Result<std::string> ParseJQueryExpression(const Any& data, std::string_view expression, const FilterRules& rules);
// Any reflected record or value, through its JSON form.
template <class T>
Result<std::string> ParseJQueryExpression(const T& data, std::string_view expression) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return ParseJQueryExpressionText(std::string_view(data), expression);
  } else {
    return ParseJQueryExpression(Any::Of(data), expression);
  }
}

}  // namespace morvelin::utils
