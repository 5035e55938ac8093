// Username templates of dynamic secrets: the check the producer commands
// run before a definition is sent (a parse in the template grammar, with
// the names a template may call), and the functions a gateway-side producer
// offers to the templates it runs. The check never executes a template.
//
//   MORVELIN_TRY_VOID(ValidateUsernameTemplate(args.CustomUsernameTemplate));
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::gateway::requests {

inline constexpr size_t kMaxUsernameTemplateLength = 10000;

// "" is valid. Longer than 10,000 bytes: "template length exceeds maximum
// allowed length of 10000 characters"; a syntax error or a call of a name
// that is neither a template function nor one of the grammar's own:
// "unable to parse template: template: template:LINE: ...".
Result<void> ValidateUsernameTemplate(std::string_view tmpl);

// Parses a template named `name`; callable lists the names a template may
// call besides the grammar's own (and, call, eq, index, len, print, ...).
Result<void> ParseTemplate(std::string_view name, std::string_view text,
                           const std::vector<std::string_view>& callable);

// The names of the template functions, in table order.
const std::vector<std::string_view>& UsernameTemplateFunctionNames();

// The template functions; lengths and positions count bytes. The argument a
// pipeline supplies comes last.
namespace tmplfuncs {
std::string unix_time();
std::string unix_time_millis();
std::string timestamp(std::string_view layout);
Result<std::string> truncate(int64_t maxLength, std::string_view text);
Result<std::string> truncate_sha256(int64_t maxLength, std::string_view text);
std::string sha256(std::string_view text);
std::string base64(std::string_view text);
std::string uppercase(std::string_view text);
std::string lowercase(std::string_view text);
std::string replace(std::string_view oldText, std::string_view newText, std::string_view text);
Result<std::string> uuid();
Result<std::string> random(int64_t length);
Result<std::string> restricted_chars(std::string_view pattern, std::string_view text);
// value is a text when isText; anything else gives the fallback.
std::string default_(std::string_view fallback, bool isText, std::string_view value);
}  // namespace tmplfuncs

// The "identifier" text of a request's preparation data; "" otherwise.
std::string GetUserIdentifierFromPrepData(std::string_view prepData);

// Every key, lower-cased, names a GitHub App installation permission;
// "no such permission name %v" with the key as typed otherwise.
Result<void> VerifyAllowedTokenPermissions(const std::map<std::string, std::string>& permissions);

}  // namespace morvelin::gateway::requests
