// The built-in tokenizer templates: their patterns over the ten digits and the
// validator each runs on a value before it is tokenized.
#pragma once

#include <functional>
#include <string>

#include "tokenization/vaultless_tokenization.h"

namespace morvelin::tokenization {

// The settings of a built-in template type, or null for any other type.
const RegexpTokenizerInfo* BuiltinTemplate(std::string_view templateType);
// The validator of a built-in template type, or null.
using Validator = std::function<Result<void>(std::string_view value)>;
const Validator* BuiltinValidator(std::string_view templateType);

// "^" + pattern + "$", unless already anchored.
std::string AnchorPattern(std::string_view pattern);

}  // namespace morvelin::tokenization
