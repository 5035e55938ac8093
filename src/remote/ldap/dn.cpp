#include "remote/ldap/dn.h"

#include <algorithm>

#include "core/strconv.h"
#include "remote/ldap/engine.h"

namespace morvelin::remote::ldap {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

}  // namespace

const Error ErrEmptyBaseDN("got empty BaseDN");
const Error ErrNoDomainComponent("base DN does not contain any domain component (DC)");
const Error ErrInvalidDomainBaseDN("invalid domain base DN");

Result<std::vector<engine::Rdn>> ParseDN(std::string_view text) {
  MORVELIN_TRY(api, Engine());
  std::vector<engine::Rdn> out;
  engine::Status s = api->ParseDN(std::string(text), &out);
  if (!s.ok()) return Fail("DN syntax error: {}", s.cause);
  return out;
}

std::string EscapeFilter(std::string_view value) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : value) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0 || c > 0x7f) {
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EscapeRDNValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '=';
    bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
    if (c == '\0') {
      out += "\\00";
      continue;
    }
    if (special || edge) out += '\\';
    out += c;
  }
  return out;
}

std::string getCN(std::string_view dn) {
  auto parsed = ParseDN(dn);
  if (!parsed || parsed->empty()) return std::string(dn);
  for (const auto& rdn : *parsed) {
    for (const auto& ava : rdn) {
      if (EqualFold(ava.type, "CN")) return ava.value;
    }
  }
  return std::string(dn);
}

Result<std::string> getDC(std::string_view dn) {
  auto parsed = ParseDN(dn);
  if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse DN: {}"));
  if (parsed->empty()) return Fail("failed to parse DN: <nil>");
  for (const auto& rdn : *parsed) {
    for (const auto& ava : rdn) {
      if (EqualFold(ava.type, "DC")) return ava.value;
    }
  }
  return Fail("failed to find domain in DN: {}", dn);
}

UserAndDomain ExtractUserAndDomain(std::string_view dn) {
  UserAndDomain out;
  out.User = getCN(dn);
  auto dc = getDC(dn);
  if (dc) out.Domain = *dc;
  else out.Err = dc.error();
  return out;
}

Result<std::vector<std::string>> GetOUNames(std::string_view dn, std::string_view baseDn) {
  auto entry = ParseDN(dn);
  if (!entry) return Fail(Wrapf(entry.error(), "failed to parse DN: {}"));
  auto base = ParseDN(baseDn);
  if (!base) return Fail(Wrapf(base.error(), "failed to parse base DN: {}"));
  const auto& e = *entry;
  const auto& b = *base;
  bool under = e.size() > b.size();
  for (size_t i = 0; under && i < b.size(); i++) {
    const auto& x = e[e.size() - b.size() + i];
    const auto& y = b[i];
    if (x.size() != y.size()) {
      under = false;
      break;
    }
    for (size_t j = 0; j < x.size(); j++) {
      if (!EqualFold(x[j].type, y[j].type) || !EqualFold(x[j].value, y[j].value)) under = false;
    }
  }
  if (!under) return Fail("DN is not under the base DN: {}", baseDn);
  std::vector<std::string> out;
  for (size_t i = e.size() - b.size(); i-- > 1;) {
    if (!e[i].empty() && EqualFold(e[i][0].type, "OU")) out.push_back(e[i][0].value);
  }
  return out;
}

std::string ExtractDomainNameFromActiveDirectoryUserDN(std::string_view dn) {
  std::string upper(dn);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto pos = upper.find("DC=");
  if (pos == std::string::npos) return std::string(dn);
  std::string rest(dn.substr(pos + 3));
  rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
  auto replaceAll = [](std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t p; (p = s.find(from, start)) != std::string::npos; start = p + from.size()) {
      out.append(s, start, p - start);
      out.append(to);
    }
    out.append(s, start);
    s = std::move(out);
  };
  replaceAll(rest, ",DC=", ".");
  replaceAll(rest, ",dc=", ".");
  return rest;
}

Result<std::string> truncateBaseDnToDomainBaseDN(std::string_view baseDn) {
  if (baseDn.empty()) return Fail(ErrEmptyBaseDN);
  std::string kept;
  size_t start = 0;
  for (;;) {
    size_t comma = baseDn.find(',', start);
    std::string_view piece = baseDn.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string low = Lower(piece);
    if (low.size() >= 3 && low.starts_with("dc=")) {
      kept += piece;
      kept += ',';
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  while (!kept.empty() && kept.back() == ',') kept.pop_back();
  if (kept.empty()) return Fail(ErrNoDomainComponent);
  if (Lower(kept) == "dc=") return Fail(ErrInvalidDomainBaseDN);
  return kept;
}

}  // namespace morvelin::remote::ldap
