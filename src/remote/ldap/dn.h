// Distinguished names taken apart (RFC 4514 parsing by libldap) and the
// escaping of filter values (RFC 4515) and RDN values (RFC 4514).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/ldap/ldap_engine.h"

namespace morvelin::remote::ldap {

// The DN's components, first (the entry's own) to last; values unescaped.
Result<std::vector<engine::Rdn>> ParseDN(std::string_view text);

std::string EscapeFilter(std::string_view value);
std::string EscapeRDNValue(std::string_view value);

// The value of the first CN in the DN; the text itself when it is no DN or
// holds no CN.
std::string getCN(std::string_view dn);
// The value of the first DC. Errors: "failed to parse DN: %w", "failed to
// find domain in DN: %v".
Result<std::string> getDC(std::string_view dn);

struct UserAndDomain {
  std::string User;
  std::string Domain;
  std::optional<Error> Err;  // the domain's failure; User is set regardless
};
UserAndDomain ExtractUserAndDomain(std::string_view dn);

// The OU names between the base and the entry, from the base down.
Result<std::vector<std::string>> GetOUNames(std::string_view dn, std::string_view baseDn);

// "CN=a,OU=b,DC=corp,DC=com" -> "corp.com"; a text without "DC=" unchanged.
std::string ExtractDomainNameFromActiveDirectoryUserDN(std::string_view dn);

// The DC components of a base DN, in the input's letter case.
Result<std::string> truncateBaseDnToDomainBaseDN(std::string_view baseDn);
extern const Error ErrEmptyBaseDN;
extern const Error ErrNoDomainComponent;
extern const Error ErrInvalidDomainBaseDN;

}  // namespace morvelin::remote::ldap
