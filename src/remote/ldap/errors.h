// LDAP failures as error values: a result code (RFC 4511, plus 200 and up for
// the client's own failures) and a cause, with the text
// "LDAP Result Code <code> "<name>": <cause>".
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::remote::ldap {

inline constexpr int kResultSuccess = 0;
inline constexpr int kResultConstraintViolation = 19;
inline constexpr int kResultUndefinedAttributeType = 17;
inline constexpr int kResultInsufficientAccessRights = 50;
inline constexpr int kResultObjectClassViolation = 65;
inline constexpr int kErrorNetwork = 200;
inline constexpr int kErrorEmptyPassword = 206;

// The payload of an LDAP error.
struct LdapError {
  int ResultCode = 0;
};

// The code's name ("Network Error" for 200, "Unknown" for codes without one).
std::string_view ResultCodeName(int code);
Error NewLdapError(int code, const Error& cause);
Error NewLdapError(int code, std::string_view cause);
// The code of this very error (not of its causes), or -1.
int ResultCodeOf(const Error& err);

}  // namespace morvelin::remote::ldap
