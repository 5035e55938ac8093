// The minifier of the e-mail pages: the HTML of a page with the style
// sheets, style attributes, scripts, JSON, SVG and XML it embeds. Comments
// and the white space that no reader sees go; text keeps its words and one
// blank wherever it had white space between two of them, also across
// inline tags ("<b>a</b> <i>b</i>"); <pre> and <textarea> keep everything.
// Values are not rewritten (colours, numbers and entities stay as written),
// so a page reads as before. Deterministic; the minifiers never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvelin::noti_forwarder::email {

// The minified content of a media type (parameters after ";" ignored, case
// ignored): "text/html", "text/css", "image/svg+xml", the script types
// matching ^(application|text)/(x-)?(java|ecma)script$, JSON ([/+]json$) and
// XML ([/+]xml$). nullopt for any other type, whose content stays as it is.
std::optional<std::string> Minify(std::string_view mediaType, std::string_view content);

std::string MinifyHTML(std::string_view page);
// A style sheet, and the declarations of a style attribute.
std::string MinifyCSS(std::string_view sheet);
std::string MinifyCSSDeclarations(std::string_view declarations);
// Comments go; white space stays where a token needs it, a line break
// where one may end a statement.
std::string MinifyJS(std::string_view script);
// White space outside strings goes.
std::string MinifyJSON(std::string_view text);
// Comments and white space between elements go; text stays as written.
std::string MinifyXML(std::string_view document);
// As XML, and text, geometry and style attributes as a picture reads them.
std::string MinifySVG(std::string_view document);

}  // namespace morvelin::noti_forwarder::email
