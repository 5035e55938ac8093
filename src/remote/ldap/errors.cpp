#include "remote/ldap/errors.h"

#include <string_view>
#include <utility>

#include "core/strconv.h"

namespace morvelin::remote::ldap {

std::string_view ResultCodeName(int code) {
  // A constant table: pool workers still finishing an LDAP call while the
  // process ends read it after static destructors have run.
  static constexpr std::pair<int, std::string_view> kNames[] = {
      {0, "Success"},
      {1, "Operations Error"},
      {2, "Protocol Error"},
      {3, "Time Limit Exceeded"},
      {4, "Size Limit Exceeded"},
      {5, "Compare False"},
      {6, "Compare True"},
      {7, "Auth Method Not Supported"},
      {8, "Strong Auth Required"},
      {10, "Referral"},
      {11, "Admin Limit Exceeded"},
      {12, "Unavailable Critical Extension"},
      {13, "Confidentiality Required"},
      {14, "SASL Bind In Progress"},
      {16, "No Such Attribute"},
      {17, "Undefined Attribute Type"},
      {18, "Inappropriate Matching"},
      {19, "Constraint Violation"},
      {20, "Attribute Or Value Exists"},
      {21, "Invalid Attribute Syntax"},
      {32, "No Such Object"},
      {33, "Alias Problem"},
      {34, "Invalid DN Syntax"},
      {36, "Alias Dereferencing Problem"},
      {48, "Inappropriate Authentication"},
      {49, "Invalid Credentials"},
      {50, "Insufficient Access Rights"},
      {51, "Busy"},
      {52, "Unavailable"},
      {53, "Unwilling To Perform"},
      {54, "Loop Detect"},
      {64, "Naming Violation"},
      {65, "Object Class Violation"},
      {66, "Not Allowed On Non Leaf"},
      {67, "Not Allowed On RDN"},
      {68, "Entry Already Exists"},
      {69, "Object Class Modifications Prohibited"},
      {71, "Affects Multiple DSAs"},
      {80, "Other"},
      {200, "Network Error"},
      {201, "Failed to Send Message"},
      {202, "Failed to Parse Message"},
      {204, "Unexpected Message"},
      {205, "Unexpected Response"},
      {206, "Empty password not allowed by the client"},
  };
  for (const auto& [c, name] : kNames)
    if (c == code) return name;
  return "Unknown";
}

Error NewLdapError(int code, std::string_view cause) {
  return Error::WithPayload(
      fmt::format("LDAP Result Code {} {}: {}", code, strconv::Quote(ResultCodeName(code)), cause),
      LdapError{code});
}

Error NewLdapError(int code, const Error& cause) {
  return Error::WithPayload(
      fmt::format("LDAP Result Code {} {}: {}", code, strconv::Quote(ResultCodeName(code)), cause.Message()),
      LdapError{code}, cause);
}

int ResultCodeOf(const Error& err) {
  const LdapError* e = err.Payload<LdapError>();
  return e != nullptr ? e->ResultCode : -1;
}

}  // namespace morvelin::remote::ldap
