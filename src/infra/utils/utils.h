// Small text and value helpers shared by commands, the SDK and the gateway.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"
#include "infra/log/log.h"

namespace morvelin::utils {

// A static secret's declared format: "" (not declared), "json", "text" or
// "key-value"; anything else is "format %s is not valid".
Result<void> ValidateFormat(std::string_view format, std::string_view value);

// Trims white space around the whole name and around every "/" piece;
// empty pieces stay ("a//b" stays "a//b").
void TrimSpacesInObjectName(std::string& name);

// The gateway instance's run id, kept in /var/morvelin/conf/api-proxy/uuid.txt
// (eight random letters and digits when the file does not exist yet). ""
// after a logged failure; the first success is kept for the process.
std::string GetUUID();
// The same with another file (tests).
std::string GetUUIDAt(const std::string& path);
void ResetUUIDForTests();
inline constexpr std::string_view kUUIDFile = "/var/morvelin/conf/api-proxy/uuid.txt";

// One line on standard output: "<time> <tag>[<pid>]:  <message>" (two blanks),
// written as log::WriteStandardOutputLine writes it.
void PrintLineWithTimestamp(std::string_view tag, std::string_view message);
template <class... A>
void PrintWithTimestamp(std::string_view tag, const A&... values) {
  PrintLineWithTimestamp(tag, log::Sprint(values...));
}
// Without values the text is printed as it is.
inline void PrintfWithTimestamp(std::string_view tag, std::string_view text) {
  PrintLineWithTimestamp(tag, text);
}
template <class A0, class... A>
void PrintfWithTimestamp(std::string_view tag, fmt::format_string<A0, A...> f, A0&& a0, A&&... args) {
  PrintLineWithTimestamp(tag, fmt::format(f, std::forward<A0>(a0), std::forward<A>(args)...));
}

// "der" for an empty name; else "der" or "pem" (any case), or
// "invalid certificate format: %v".
Result<std::string> GetCertificateFormat(std::string_view name);

// The text member "password" of a JSON object.
std::optional<std::string> ExtractPasswordFieldFromJson(std::string_view json);

// An absolute URL or an absolute path, as a request target is read;
// "invalid url format. %v".
Result<void> ValidateUrlFormat(std::string_view url);

// 1st, 2nd, 3rd, 4th, 11th, 111th, -1st.
std::string Ordinal(int64_t n);

// Nothing for empty text; else the pieces, trimmed, empty ones dropped.
std::optional<std::vector<std::string>> SplitAndFilter(std::string_view text, std::string_view sep);
std::vector<std::string> FilterNonEmptyStrings(const std::vector<std::string>& list);

// Trimmed and lower-cased (Unicode letters too).
std::string NormalizeEmailAddressToShare(std::string_view email);
std::string EnsureLeadingSlash(std::string_view text);

// The hosted service's public address.
inline constexpr std::string_view kDefaultMorvelinUrl = "https://api.morvelin.io";
bool IsDefaultMorvelinUrl(std::string_view address);
// MORVELIN_URL set, not empty and not the default address.
bool IsGwEnvExistAndNotDefault();

// Whether any password field of a static secret is given.
bool IsPasswordSubType(std::string_view username, std::string_view password,
                       const std::vector<std::string>& websites, bool hasCustomFields);

// Nothing for empty text, else a list of that one text.
std::vector<std::string> StringSliceOrNil(std::string_view text);

bool IsFileExist(const std::string& path);

// Go's strings.TrimSpace (Unicode white space).
std::string TrimSpace(std::string_view s);

// infra/collections
std::vector<std::string> ToLowerSlice(const std::vector<std::string>& list);
// Distinct non-empty elements (lists of fewer than two returned unchanged).
std::vector<std::string> RemoveDuplicates(const std::vector<std::string>& list);
std::vector<std::string> SetIntersect(const std::vector<std::string>& first,
                                      const std::vector<std::string>& second);
bool SliceContainAll(const std::vector<std::string>& list, const std::vector<std::string>& wanted);
bool SliceContains(const std::vector<std::string>& list, std::string_view value);

}  // namespace morvelin::utils
