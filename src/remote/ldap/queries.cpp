// Read-only directory queries: users, computers and attribute schema facts.
#include <algorithm>
#include <set>

#include "remote/ldap/client.h"
#include "remote/ldap/dn.h"
#include "remote/ldap/queries.h"

namespace morvelin::remote::ldap {
namespace {

engine::SearchRequest Paged(const std::string& base, int scope, const std::string& filter,
                            std::vector<std::string> attrs) {
  engine::SearchRequest req;
  req.base = base;
  req.scope = scope;
  req.filter = filter;
  req.attributes = std::move(attrs);
  req.pageSize = 1000;
  return req;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string First(const Entry& e, std::string_view name) {
  const auto& v = ValuesOf(e, name);
  return v.empty() ? std::string() : v.front();
}

// The users of a listing's entries, each entry's memory freed once its user
// is made: a listing of a whole directory holds one copy, not two.
std::vector<User> ToUsers(std::vector<Entry>& entries) {
  std::vector<User> out;
  out.reserve(entries.size());
  for (auto& e : entries) {
    out.push_back(ToUser(e));
    e = Entry{};
  }
  return out;
}

}  // namespace

const std::vector<std::string>& defaultUserAttributes() {
  static const std::vector<std::string> k = {"dn", "mail", "sn", "givenName", "userPrincipalName", "sAMAccountName",
                                             "name", "uid"};
  return k;
}

const std::vector<std::string>& binaryAttributeSyntaxes() {
  static const std::vector<std::string> k = {"2.5.5.10", "2.5.5.15", "2.5.5.17"};
  return k;
}

User ToUser(const Entry& entry) {
  User u;
  u.DN = entry.dn;
  const auto& defaults = defaultUserAttributes();
  for (const auto& a : entry.attributes) {
    if (a.values.empty()) continue;
    bool isDefault = std::find(defaults.begin(), defaults.end(), a.name) != defaults.end();
    u.Attributes[a.name] = isDefault ? a.values.front() : getCN(a.values.front());
  }
  for (const auto& name : defaults) u.Attributes.try_emplace(name, "");
  return u;
}

std::vector<std::string> mergeWithDefaultUserAttributes(const std::vector<std::string>& names) {
  std::set<std::string> all(defaultUserAttributes().begin(), defaultUserAttributes().end());
  all.insert(names.begin(), names.end());
  return {all.begin(), all.end()};
}

Result<User> Client::getUser(Conn& conn, const std::string& userDn) {
  auto r = conn.Search(Paged(userDn, engine::kScopeBase, fmt::format("(sAMAccountType={})", kNormalAccount),
                             mergeWithDefaultUserAttributes({"msDS-PrincipalName"})));
  if (!r) return Fail("failed to search for the user, Error: {}", r.error().Message());
  if (r->empty()) return Fail("user not found, user_dn: {}", userDn);
  return ToUser(r->front());
}

Result<User> Client::getUserByUsername(Conn& conn, const std::string& baseDn, const std::string& username) {
  std::string n = EscapeFilter(username);
  auto r = conn.Search(
      Paged(baseDn, engine::kScopeSubtree, fmt::format("(|(uid={})(sAMAccountName={}))", n, n), {"dn", "mail"}));
  if (!r) return Fail("failed to search for the user, Error: {}", r.error().Message());
  if (r->empty()) return Fail("user not found, username: {}", username);
  return ToUser(r->front());
}

Result<std::vector<User>> Client::listUsers(Conn& conn, const std::string& baseDn, const std::string& filter) {
  std::string f = filter.empty() ? "(&(|(objectClass=inetOrgPerson)(objectClass=user))(CN=*))" : filter;
  auto r = conn.Search(Paged(baseDn, engine::kScopeSubtree, f, defaultUserAttributes()));
  if (!r) return Fail(Wrapf(r.error(), "Failed to search users: {}"));
  return ToUsers(*r);
}

Result<std::vector<User>> Client::listUsersAD(Conn& conn, const std::string& baseDn, const std::string& filter,
                                              const std::vector<std::string>& extra) {
  std::string f = filter.empty() ? fmt::format("(&(sAMAccountType={})(CN=*))", kNormalAccount) : filter;
  auto r = conn.Search(Paged(baseDn, engine::kScopeSubtree, f, mergeWithDefaultUserAttributes(extra)));
  if (!r) return Fail(Wrapf(r.error(), "Failed to search users: {}"));
  return ToUsers(*r);
}

Result<std::vector<Computer>> Client::listComputers(Conn& conn, const std::string& baseDn, const std::string& filter) {
  std::string f = filter.empty() ? fmt::format("(&(sAMAccountType={})(CN=*))", kComputerAccount) : filter;
  static const std::vector<std::string> kAttrs = {"dn", "givenName", "dNSHostName", "operatingSystem"};
  auto r = conn.Search(Paged(baseDn, engine::kScopeSubtree, f, kAttrs));
  if (!r) return Fail("failed to search computer accounts. {}", r.error().Message());
  std::vector<Computer> out;
  out.reserve(r->size());
  for (auto& e : *r) {
    Computer c;
    c.DN = std::move(e.dn);
    for (const auto& name : kAttrs) c.Attributes[name] = First(e, name);
    out.push_back(std::move(c));
    e = Entry{};  // the entry's memory goes as its computer takes its place
  }
  return out;
}

Result<std::map<std::string, AttributeSchema>> Client::getAttributesSchema(Conn& conn,
                                                                           const std::vector<std::string>& names) {
  engine::SearchRequest root;
  root.base = "";
  root.scope = engine::kScopeBase;
  root.filter = "(objectClass=*)";
  root.attributes = {"schemaNamingContext"};
  auto dse = conn.Search(root);
  if (!dse) return Fail(Wrapf(dse.error(), "failed to read the RootDSE: {}"));
  std::string schemaDn = dse->empty() ? "" : First(dse->front(), "schemaNamingContext");
  if (schemaDn.empty()) return Fail("the RootDSE has no schemaNamingContext");

  std::string filter = "(&(objectClass=attributeSchema)(|";
  for (const auto& n : names) filter += "(lDAPDisplayName=" + EscapeFilter(n) + ")";
  filter += "))";
  engine::SearchRequest req;
  req.base = schemaDn;
  req.scope = engine::kScopeOneLevel;
  req.filter = filter;
  req.attributes = {"lDAPDisplayName", "isSingleValued", "attributeSyntax"};
  auto r = conn.Search(req);
  if (!r) return Fail(Wrapf(r.error(), "failed to search the schema: {}"));
  std::map<std::string, AttributeSchema> out;
  const auto& binary = binaryAttributeSyntaxes();
  for (const auto& e : *r) {
    AttributeSchema s;
    s.IsSingleValued = Lower(First(e, "isSingleValued")) == "true";
    s.IsBinary = std::find(binary.begin(), binary.end(), First(e, "attributeSyntax")) != binary.end();
    out[Lower(First(e, "lDAPDisplayName"))] = s;
  }
  return out;
}

}  // namespace morvelin::remote::ldap
