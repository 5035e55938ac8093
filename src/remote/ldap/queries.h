// What the directory queries share with their callers: the user attributes
// every user query carries and the turning of entries into users.
#pragma once

#include <string>
#include <vector>

#include "remote/ldap/client.h"

namespace morvelin::remote::ldap {

// sAMAccountType of normal user accounts and of computer accounts.
inline constexpr long kNormalAccount = 805306368;
inline constexpr long kComputerAccount = 805306369;

// "dn", "mail", "sn", "givenName", "userPrincipalName", "sAMAccountName",
// "name", "uid".
const std::vector<std::string>& defaultUserAttributes();
// Active Directory syntaxes whose values are binary.
const std::vector<std::string>& binaryAttributeSyntaxes();

// The first value of each attribute (a non-default attribute reduced to its
// CN when it is a DN), with every default attribute present.
User ToUser(const Entry& entry);
// The defaults and the names, sorted, each once.
std::vector<std::string> mergeWithDefaultUserAttributes(const std::vector<std::string>& names);

}  // namespace morvelin::remote::ldap
