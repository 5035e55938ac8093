/*
 * Evaluates an arithmetic expression straight from its text, in doubles, without building a tree.
 * Each grammar level calls the next tighter one, and they share a cursor that only moves forward
 * and a depth counter that bounds the recursion. The first error ends the whole evaluation.
 */
#include "cli/expr.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace morvelin::cli {
namespace {

// Recursive descent over
//   expr   := term (('+' | '-') term)*
//   term   := unary (('*' | '/' | '%') unary)*
//   unary  := ('-' | '+') unary | primary
//   primary:= number | '(' expr ')'
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<double> Run() {
    MORVELIN_TRY(v, Expr());
    Skip();
    // Expr stops at the first character it cannot use, so leftovers such as the second ")" in
    // "(1))" are caught here.
    if (i_ != s_.size()) return Fail("unexpected '{}' at position {}", s_[i_], i_);
    return v;
  }

 private:
  // Expr and Unary both count, so a pair of parentheses costs two levels: 99 nested pairs reach 2
  // + 198 = 200, and one more fails.
  static constexpr int kMaxDepth = 200;

  void Skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool Eat(char c) {
    Skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  Result<double> Expr() {
    if (++depth_ > kMaxDepth) return Fail("expression too deep");
    MORVELIN_TRY(v, Term());
    double acc = v;
    // Folding as it reads makes operators group from the left: "7-2-1" is 5 - 1 = 4.
    for (;;) {
      if (Eat('+')) {
        MORVELIN_TRY(r, Term());
        acc += r;
      } else if (Eat('-')) {
        MORVELIN_TRY(r, Term());
        acc -= r;
      } else {
        break;
      }
    }
    --depth_;
    return acc;
  }

  Result<double> Term() {
    MORVELIN_TRY(v, Unary());
    double acc = v;
    for (;;) {
      if (Eat('*')) {
        MORVELIN_TRY(r, Unary());
        acc *= r;
      } else if (Eat('/')) {
        MORVELIN_TRY(r, Unary());
        // Dividing by zero is not an error here: it gives infinity or NaN, and
        // EvaluateNumericDefault then keeps the original text.
        acc /= r;
      } else if (Eat('%')) {
        MORVELIN_TRY(r, Unary());
        // The result takes the sign of the left side: "-7 % 3" is -1.
        acc = std::fmod(acc, r);
      } else {
        break;
      }
    }
    return acc;
  }

  Result<double> Unary() {
    if (++depth_ > kMaxDepth) return Fail("expression too deep");
    Result<double> out = 0.0;
    if (Eat('-')) {
      out = Unary();
      if (out) *out = -*out;
    } else if (Eat('+')) {
      out = Unary();
    } else {
      out = Primary();
    }
    --depth_;
    return out;
  }

  Result<double> Primary() {
    if (Eat('(')) {
      MORVELIN_TRY(v, Expr());
      if (!Eat(')')) return Fail("missing ')'");
      return v;
    }
    Skip();
    const size_t start = i_;
    bool digits = false;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
      ++i_;
      digits = true;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
        ++i_;
        digits = true;
      }
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." does not.
    // Exponents are not read, so "1e3" stops after the 1 and Run reports the 'e'.
    if (!digits) {
      if (start >= s_.size()) return Fail("unexpected end of expression");
      return Fail("unexpected '{}' at position {}", s_[start], start);
    }
    double v = 0;
    auto [p, ec] = std::from_chars(s_.data() + start, s_.data() + i_, v);
    if (ec != std::errc() || p != s_.data() + i_) return Fail("invalid number");
    return v;
  }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

Result<double> EvalArithmetic(std::string_view text) { return Parser(text).Run(); }

}  // namespace morvelin::cli
