// jq's words of a failed run, as they leave the expression's child: only
// in the forms libjq is known to write (a table of its message formats),
// with every value in them told by its kind and size ("a number of 6
// bytes", "a list of 6 members"), never shown, but where the expression
// itself wrote it. A message of no known form is told by its size alone.
// No search of the data decides what is shown. Built into the jq module
// (libmorvelin_jq.so) beside jq_engine.cpp; the test programs link it in.
#pragma once

extern "C" {
#include <jv.h>
}

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin::utils::jqwords {

// The formats of libjq's messages of a failed run, in the order they are
// tried. A hole stands for what libjq fills in:
//   %k  a name of a kind of value (null, boolean, number, string, array, object)
//   %v  a value as libjq writes it in JSON, maybe cut short ("..." at its end)
//   %t  a text as it is, unquoted (jq's quotes around it are the format's)
//   %d  a whole number in decimal (a line, a column)
//   %p  words of libjq's JSON reader (ParserWords)
//   %r  words of the regular expressions' library (RegexFormats)
// No two holes are next to each other.
std::span<const std::string_view> RunFormats();
// What the regular expressions' library says, after "Regex failure: ";
// %n is a name it quotes, maybe cut short ("..." at its end), shown where
// one of the expression's literals holds it so quoted (a regular
// expression the expression wrote whole).
std::span<const std::string_view> RegexFormats();
// The reasons libjq's JSON reader gives, before " at line ...".
std::span<const std::string_view> ParserWords();

// Whether the message is of the format, each hole filled by what it stands for.
bool OfFormat(std::string_view format, std::string_view message);
// The first of RunFormats the message is of; empty when none.
std::string_view FormatOf(std::string_view message);

// The words an expression writes itself: the texts of its string
// literals, each as jq reads it (its escapes decoded; none that holds an
// interpolation, whose text is made as it runs), its names (of fields,
// functions, variables, keys), and its numbers. Read from a text that
// compiled. Nothing of a comment.
class ExpressionWords {
 public:
  explicit ExpressionWords(std::string_view expression);
  bool HoldsLiteral(std::string_view text) const;
  bool HoldsName(std::string_view name) const;
  bool HoldsNumber(double d) const;
  // Whether one of its literals holds the piece.
  bool HoldsWithinALiteral(std::string_view piece) const;

 private:
  size_t Expression(size_t at, bool interpolated);
  size_t String(size_t at);
  std::string_view text_;
  std::vector<std::string> literals_;
  std::vector<std::string> names_;
  std::vector<double> numbers_;
};

// A value made of the expression's words alone (its texts literals of the
// expression, its keys literals or names of it, its numbers numbers of it,
// true, false and null where it names them): as jq writes it in JSON.
// Otherwise none. Borrows v.
std::optional<std::string> OwnValue(jv v, const ExpressionWords& words);
// A value by its kind and size: "a number of 6 bytes", "a text of 3
// bytes", "a list of 6 members", "a record of 1 member", "a boolean",
// "null". Borrows v.
std::string KindAndSize(jv v);

// The most bytes of words that leave the child for one failure.
inline constexpr size_t kMostWords = 1024;

// jq's words of a failed run of `expression`, as they may be shown.
std::string Told(std::string_view message, std::string_view expression);

}  // namespace morvelin::utils::jqwords
