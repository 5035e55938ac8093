// Sub-claims conditions of role associations: " OR " and " AND " operators,
// "*" and "?" wildcards, case rules, extra value delimiters, and the list
// test of the bound checks.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin::authentication {

using SubClaims = std::map<std::string, std::vector<std::string>>;

// Some value equals some element of the list, both lower-cased.
bool StrListContains(const std::vector<std::string>& list, const std::vector<std::string>& values);

// Whether the client's sub-claims meet every condition; `accessId` only
// names the client in log lines.
bool IsClientSubClaimsMatchRoleAssoc(const SubClaims& conditions, const SubClaims& client, bool caseSensitive,
                                     std::string_view accessId);

// Splits every value at any of the delimiters (taken literally; the first
// listed wins where two match at one place), dropping empty pieces.
std::function<std::vector<std::string>(const std::vector<std::string>&)> GetSplitSubClaimsByDelimitersFunc(
    const std::vector<std::string>& delimiters);

// Internals, for the tests.
SubClaims splitSubClaimsMapByOROperator(const SubClaims& conditions);
bool splitAndMatchSubClaims(const std::vector<std::string>& conditions, const std::vector<std::string>& values,
                            bool caseSensitive, std::string_view accessId);
bool matchSubClaimsValues(const std::vector<std::string>& patterns, const std::vector<std::string>& values,
                          bool caseSensitive, std::string_view accessId);

}  // namespace morvelin::authentication
