// The template language of the agent's files: literal text with actions in
// double braces, a subset of the usual text-template language.
//
//   Funcs fns{{"secret", [](const std::vector<Any>& args) -> Result<Any> {...}}};
//   MORVELIN_TRY(t, Template::Parse("db.tmpl", text, fns));
//   t.SetMissingKeyError(true);
//   MORVELIN_TRY(out, t.Execute());
//
// Actions: literals (strings, raw strings, numbers, true, false, nil),
// function calls, parenthesised pipelines followed by field and key chains,
// `|` pipelines, variables (`$x :=`, `$x =`, `$`), if/else if/else, with,
// range over lists and maps (keys in sorted order), comments and the trim
// markers `{{-` and `-}}`. An action may span lines; quoted strings read as
// Go string literals (\n, \xNN, octal \NNN, \uNNNN, \UNNNNNNNN). Built-ins:
// index, printf, eq, ne, and, or, not, len. A call of a function the table
// lacks is a parse error naming it. Execution errors name the template, the
// line and byte column of the term being evaluated, and that term.
//
// Values are JSON values held in Any (nil, bool, double, int64, string,
// AnyList, AnyMap) plus any reflected record, whose fields are reached by
// name; they print as %v does.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/any.h"
#include "core/error.h"

namespace morvelin::agent::tmpl {

using FuncImpl = std::function<Result<Any>(const std::vector<Any>& args)>;

// A function of the table. Made with Texts, it takes `texts` text arguments
// (and any number more when `moreTexts`): a call with another count, or with
// an argument that is not a text, fails at that argument before the
// function runs, as a built-in's does. Otherwise it takes any values.
struct Func {
  FuncImpl impl;
  std::optional<size_t> texts;
  bool moreTexts = false;

  Func() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Func> && std::is_constructible_v<FuncImpl, F>)
  Func(F f) : impl(std::move(f)) {}  // NOLINT: a plain callable is a function of any values
  static Func Texts(size_t texts, bool moreTexts, FuncImpl impl) {
    Func f(std::move(impl));
    f.texts = texts;
    f.moreTexts = moreTexts;
    return f;
  }
  Result<Any> operator()(const std::vector<Any>& args) const { return impl(args); }
};
using Funcs = std::map<std::string, Func, std::less<>>;

struct Node;

class Template {
 public:
  // Parses `text`; `name` names the template in error messages. A stop
  // asked of `stop` ends the parse within a few actions: "template: <name>:
  // context canceled".
  static Result<Template> Parse(std::string name, std::string_view text, Funcs funcs, std::stop_token stop = {});

  // With true, a key a map lacks stops the execution; with false (the
  // default) it gives no value, which prints "<no value>" and whose own
  // fields are no value again. A field a record lacks, and a field of a nil
  // value that is there, are errors either way.
  void SetMissingKeyError(bool on) { missingKeyError_ = on; }

  // Runs the template with no data (the dot is nil). A stop asked of `stop`
  // ends the run within a few nodes, as it ends a parse.
  Result<std::string> Execute(std::stop_token stop = {}) const;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  Funcs funcs_;
  std::shared_ptr<const Node> root_;
  bool missingKeyError_ = false;
};

}  // namespace morvelin::agent::tmpl
