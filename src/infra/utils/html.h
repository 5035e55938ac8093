// Escaping text for HTML pages: element text, quoted attribute values and
// URLs in attributes.
#pragma once

#include <string>
#include <string_view>

namespace morvelin::utils {

// & < > ' " as entities (&amp; &lt; &gt; &#39; &#34;).
std::string EscapeHTML(std::string_view text);
// A quoted attribute value: EscapeHTML, and also + as &#43; and a NUL byte
// as U+FFFD.
std::string EscapeHTMLAttr(std::string_view text);
// A URL in a quoted attribute (href, action): a URL with a scheme other than
// http, https or mailto becomes "#ZgotmplZ"; bytes outside the URL
// characters are percent-encoded (existing escapes stay); the result is
// escaped as an attribute value.
std::string EscapeURLAttr(std::string_view url);

}  // namespace morvelin::utils
