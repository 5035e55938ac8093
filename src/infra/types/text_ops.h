// Small text helpers of the data model's checks, with Go's meanings: white
// space is Unicode white space, letter case folds ASCII letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvelin::types::textops {

// strings.TrimSpace: Unicode white space at both ends.
std::string_view TrimSpace(std::string_view s);
// strings.Trim(s, "/").
std::string_view TrimSlashes(std::string_view s);
// ASCII letters lower-cased, everything else unchanged.
std::string ToLower(std::string_view s);
// strings.EqualFold for ASCII texts.
bool EqualFold(std::string_view a, std::string_view b);
// strings.Split(s, sep) (sep not empty).
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

}  // namespace morvelin::types::textops
