// The directory client's lowest layer: the connection described by a
// Config, the binds, and one user's DN, mail addresses and groups. Later
// layers: queries.cpp (users, computers, schema facts), manager.h (one
// connection per operation), token.h (the LDAP login token).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/jwt/jwt.h"
#include "infra/log/log.h"
#include "remote/ldap/ldap_engine.h"

namespace morvelin::remote::ldap {

// Login-token settings (token.h).
struct Token {
  int64_t TokenExpirationInSec = 0;
  jwt::Key SigningKey;  // an RSA private key; Kind::None when absent
  std::string AccessId;
  std::string Audience;
};

// One directory's settings; the client only reads them.
struct Config {
  bool Enable = false;
  std::string Url;  // ldap:// or ldaps://, host, optional port
  std::string BindDn;
  std::string BindPass;
  std::string UserDn;
  std::string GroupFilter;  // template with {{.Username}} and {{.UserDN}}
  std::string GroupDn;
  std::string GroupAttr;
  std::string UserAttr;
  bool AnonymousSearch = false;
  Token TokenToSign;
  std::string Certificate;  // PEM the ldaps server must chain to; "" = system roots
};

using Entry = engine::Entry;
using SearchResult = std::vector<Entry>;
// The values of the first attribute named exactly `name` (empty when none).
const std::vector<std::string>& ValuesOf(const Entry& entry, std::string_view name);

// An open connection. Failures are LDAP errors (errors.h).
class Conn {
 public:
  explicit Conn(std::unique_ptr<engine::Conn> c) : c_(std::move(c)) {}
  // An empty password is refused with code 206 unless allowed.
  Result<void> Bind(const std::string& dn, const std::string& password, bool allowEmptyPassword);
  Result<SearchResult> Search(const engine::SearchRequest& req);
  // A search sent now and collected later; several may be outstanding.
  Result<int> Start(const engine::SearchRequest& req);
  Result<SearchResult> Take(int msgid);
  Result<void> Add(const std::string& dn, const std::vector<engine::Attribute>& attrs);
  Result<void> Modify(const std::string& dn, const std::vector<engine::Modification>& mods);
  Result<void> Delete(const std::string& dn);
  // The server's generated password, or "".
  Result<std::string> PasswordModify(const std::string& identity, const std::string& oldPassword,
                                     const std::string& newPassword);

 private:
  std::unique_ptr<engine::Conn> c_;
};

// The dials, replaceable (tests): an address "host:port".
using DialFunc = std::function<Result<std::unique_ptr<Conn>>(const std::string& address)>;
using DialTLSFunc =
    std::function<Result<std::unique_ptr<Conn>>(const std::string& address, const engine::TlsSettings& tls)>;
DialFunc& ldapDial();
DialTLSFunc& ldapDialTLS();
Result<std::unique_ptr<Conn>> defaultLDAPDialTLSWithConfig(const std::string& address, const engine::TlsSettings& tls);

// The strict profile of ldaps in the priority syntax of libldap's TLS stack
// (GnuTLS on Debian): TLS 1.2 limited to the six suites RSA, ECDHE-RSA and
// ECDHE-ECDSA with AES-256-GCM or AES-128-GCM; TLS 1.3 keeps its own suites,
// which a TLS 1.2 cipher list never governs.
inline constexpr const char* kStrictCipherSuites =
    "NONE:+VERS-TLS1.3:+VERS-TLS1.2:+AES-256-GCM:+AES-128-GCM:+AEAD:+RSA:+ECDHE-RSA:+ECDHE-ECDSA:"
    "+SIGN-ALL:+GROUP-ALL:+COMP-NULL";

// "Code 200 \"Network Error\"" -> "Code 200 (ErrorNetwork)", as a plain error.
Error adjustLdapErrorMessage(const Error& err);

// The certificates of the config ("" when none); "Error while parsing
// certificate", "Invalid LDAP certificate: %w".
Result<std::string> getTlsConfig(const Config& config);

class Client {
 public:
  std::shared_ptr<log::LoggerI> Logger;

  explicit Client(std::shared_ptr<log::LoggerI> logger);

  Result<std::unique_ptr<Conn>> DialURL(const Config& config);
  Result<void> bindDN(Conn& conn, const Config& config);
  Result<void> authenticateUser(Conn& conn, const std::string& userDn, const std::string& password);
  Result<void> AuthenticateUser(Conn& conn, const Config& config, const std::string& username,
                                const std::string& password);
  Result<void> AuthenticateUserAnonymously(Conn& conn, const Config& config, const std::string& username);
  Result<std::string> getUserBindDN(Conn& conn, const Config& config, const std::string& username);
  Result<std::vector<std::string>> getUserMail(Conn& conn, const Config& config, const std::string& username);
  Result<std::vector<std::string>> getUserGroups(Conn& conn, const std::string& username, const std::string& userDn,
                                                 const Config& config);

  // Directory queries (queries.cpp).
  struct User {
    std::string DN;
    std::map<std::string, std::string> Attributes;
  };
  struct Computer {
    std::string DN;
    std::map<std::string, std::string> Attributes;
  };
  struct AttributeSchema {
    bool IsSingleValued = false;
    bool IsBinary = false;
  };
  Result<User> getUser(Conn& conn, const std::string& userDn);
  Result<User> getUserByUsername(Conn& conn, const std::string& baseDn, const std::string& username);
  Result<std::vector<User>> listUsers(Conn& conn, const std::string& baseDn, const std::string& filter);
  Result<std::vector<User>> listUsersAD(Conn& conn, const std::string& baseDn, const std::string& filter,
                                        const std::vector<std::string>& extra);
  Result<std::vector<Computer>> listComputers(Conn& conn, const std::string& baseDn, const std::string& filter);
  Result<std::map<std::string, AttributeSchema>> getAttributesSchema(Conn& conn, const std::vector<std::string>& names);

 private:
  // A search started now; its outcome, or nothing when it failed or was
  // never started.
  struct Pending {
    std::string filter;
    std::optional<int> msgid;
    std::chrono::steady_clock::time_point start;
  };
  Pending startSearch(Conn& conn, const Config& config, const std::string& filter, bool mail);
  std::optional<SearchResult> takeSearch(Conn& conn, Pending& p);
  // The search bind of a look-up, its failure logged and wrapped.
  Result<void> lookupBind(Conn& conn, const Config& config);
};

using User = Client::User;
using Computer = Client::Computer;
using AttributeSchema = Client::AttributeSchema;

// The group-filter template filled with the escaped name and DN; "template:
// ..." errors for other actions.
Result<std::string> prepareGroupFilter(const std::string& username, const std::string& userDn,
                                       const std::string& tmpl);

// The directory client's trace lines: "gateway-<run id>" tagged lines on
// standard output.
template <class... A>
void PrintWithTimestamp(const A&... values);
void TraceLine(std::string_view text);
template <class... A>
void PrintWithTimestamp(const A&... values) {
  TraceLine(log::Sprint(values...));
}

}  // namespace morvelin::remote::ldap
