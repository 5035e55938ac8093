// A small arithmetic evaluator for numeric flag defaults: + - * / %,
// parentheses, unary minus and plus, integers and decimals.
#pragma once

#include <string_view>

#include "core/error.h"

namespace morvelin::cli {

Result<double> EvalArithmetic(std::string_view text);

}  // namespace morvelin::cli
