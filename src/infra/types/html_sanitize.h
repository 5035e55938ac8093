// A small HTML allow-list sanitiser for the account's e-mail footer.
#pragma once

#include <string>
#include <string_view>

namespace morvelin::types {

// Keeps the elements div, p, span, br, strong, em and a; every other element
// is removed with its text kept, except scripts, styles and similar
// elements, which go with their content. The only attributes kept are href
// on a (http and https links only), target on a when it is "_blank" and rel
// on a when it is "noopener noreferrer" or "noreferrer noopener". Text and
// attribute values come out escaped.
std::string SanitizeFooterHTML(std::string_view html);

// The text of the HTML with no element kept (escaped as in the output
// above).
std::string StripHTML(std::string_view html);

}  // namespace morvelin::types
