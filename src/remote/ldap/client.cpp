/*
 * Turns a directory Config into an open LDAP connection and uses it to find one user's DN, mail
 * addresses and groups and to check a password. DialURL parses the URL and picks the plain or TLS
 * dial; the resulting Conn converts engine statuses into LDAP errors. getUserBindDN and
 * getUserMail first bind the search account, then send their searches with startSearch and collect
 * them with takeSearch. getUserGroups does no bind and runs under whatever identity the connection
 * has at that moment. Authentication rebinds the same connection, which keeps the user's identity
 * until the next bind.
 */
#include "remote/ldap/client.h"

#include <algorithm>
#include <set>

#include "core/duration.h"
#include "core/strconv.h"
#include "infra/log/structured_log_ex.h"
#include "infra/utils/utils.h"
#include "remote/common/errors.h"
#include "remote/ldap/dn.h"
#include "remote/ldap/engine.h"
#include "remote/ldap/errors.h"
#include "remote/ssh/keys.h"

namespace morvelin::remote::ldap {
namespace {

// Passed to the engine by both the plain and the TLS dial. The value also bounds later operations
// on that connection, as the time-out test shows with a limit of 1.
constexpr int kDialTimeoutSec = 60;

// Meant for a status already found not ok. Code 49 with an empty cause, for example, reads `LDAP
// Result Code 49 "Invalid Credentials": `.
Error FromStatus(const engine::Status& s) { return NewLdapError(s.code, s.cause); }

// The tick count is passed on without a cast, so the clock's tick and Duration's unit have to
// match.
std::string Since(std::chrono::steady_clock::time_point start) {
  return Duration((std::chrono::steady_clock::now() - start).count()).String();
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7f.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// hostPort keeps the brackets of an IPv6 address, since SplitHostPort needs them to tell the
// address from the port. It stays empty for a URL without "://".
struct ParsedUrl {
  std::string scheme, hostPort;
};

// The scheme and host part of an LDAP URL.
Result<ParsedUrl> ParseUrl(const std::string& url) {
  ParsedUrl u;
  auto sep = url.find("://");
  // Without "://" the text before the first colon is taken as the scheme: "dc.corp.com:389" gives
  // scheme "dc.corp.com" and no host, which DialURL then refuses as an unknown scheme. With no
  // colon at all both fields stay empty.
  if (sep == std::string::npos) {
    auto colon = url.find(':');
    if (colon == 0) return Fail("parse {}: missing protocol scheme", strconv::Quote(url));
    if (colon != std::string::npos) u.scheme = url.substr(0, colon);
    return u;
  }
  if (sep == 0) return Fail("parse {}: missing protocol scheme", strconv::Quote(url));
  u.scheme = url.substr(0, sep);
  std::string rest = url.substr(sep + 3);
  // Path, query and fragment are cut first, so an '@' or ':' inside them cannot disturb the steps
  // below. When none is present find_first_of gives npos and the whole text is kept.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User information is dropped up to the last '@', so an '@' inside it does not cut the host
  // short.
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  // SplitHostPort searches for the closing bracket without checking the result, so a host that
  // opens one must be refused here.
  if (rest.starts_with("[") && rest.find(']') == std::string::npos) {
    return Fail("parse {}: missing ']' in host", strconv::Quote(url));
  }
  auto close = rest.rfind(']');
  auto colon = rest.rfind(':');
  // A colon starts a port only when it follows the last ']'. In "[::1]" the last colon is at 2 and
  // the bracket at 4, so there is no port to check; in "[::1]:3389" the colon is at 5.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    std::string port = rest.substr(colon + 1);
    // all_of holds for an empty range, so "host:" passes and DialURL later fills in the scheme's
    // default port.
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return Fail("parse {}: invalid port {} after host", strconv::Quote(url), strconv::Quote(":" + port));
    }
  }
  u.hostPort = rest;
  return u;
}

// Host and port of the URL's host part; "" when there is no port.
std::pair<std::string, std::string> SplitHostPort(const std::string& hostPort) {
  // For "[::1]:3389" close is 4, so the host is "::1" and the port starts at index 6. The brackets
  // are removed here and DialURL puts them back.
  if (hostPort.starts_with("[")) {
    auto close = hostPort.find(']');
    std::string host = hostPort.substr(1, close - 1);
    std::string port = close + 1 < hostPort.size() && hostPort[close + 1] == ':' ? hostPort.substr(close + 2) : "";
    return {host, port};
  }
  auto colon = hostPort.rfind(':');
  // Two or more colons without brackets mean a bare IPv6 address, which is returned whole with no
  // port.
  if (colon == std::string::npos || hostPort.find(':') != colon) return {hostPort, ""};
  return {hostPort.substr(0, colon), hostPort.substr(colon + 1)};
}

// Expects the "host:port" form that DialURL builds. The last colon separates the port, so
// "[::1]:389" gives "::1" and "389"; without a colon both halves would be the whole text.
std::pair<std::string, std::string> SplitAddress(const std::string& address) {
  auto colon = address.rfind(':');
  std::string host = address.substr(0, colon);
  if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
  return {host, address.substr(colon + 1)};
}

// Common end of both dials: a null tls asks for a plain connection. On success the returned Conn
// takes ownership of the raw engine pointer.
Result<std::unique_ptr<Conn>> EngineDial(const std::string& address, const engine::TlsSettings* tls) {
  MORVELIN_TRY(api, Engine());
  auto [host, port] = SplitAddress(address);
  engine::Conn* raw = nullptr;
  engine::Status s = api->Dial(host, port, tls, kDialTimeoutSec, &raw);
  if (!s.ok()) {
    // 0 is LDAP's success code, so a failure without a code of its own is reported as a network
    // error.
    return Fail(NewLdapError(s.code == 0 ? kErrorNetwork : s.code, Error(fmt::format("dial tcp {}: {}", address, s.cause))));
  }
  return std::make_unique<Conn>(std::unique_ptr<engine::Conn>(raw));
}

// Fills the two fields of the group-filter template.
Result<std::string> FillTemplate(const std::string& tmpl, const std::string& username, const std::string& userDn) {
  std::string out;
  size_t pos = 0;
  // The position moves over the template and not over the output, so a username that contains "{{"
  // is copied as plain text and never expanded. The values are inserted as they come;
  // prepareGroupFilter has escaped them beforehand.
  for (;;) {
    size_t open = tmpl.find("{{", pos);
    if (open == std::string::npos) {
      out += tmpl.substr(pos);
      return out;
    }
    out += tmpl.substr(pos, open - pos);
    size_t close = tmpl.find("}}", open + 2);
    if (close == std::string::npos) return Fail("template: groupFilterTemplate:1: unclosed action");
    std::string action = tmpl.substr(open + 2, close - open - 2);
    // A dash at either end is dropped before the name is compared, so "{{- .Username -}}" works
    // like "{{.Username}}". The text around the action keeps its spaces.
    if (action.starts_with("-")) action.erase(0, 1);
    if (action.ends_with("-")) action.pop_back();
    // An action of spaces alone becomes empty here, because erase with npos removes everything. In
    // the next step npos + 1 wraps to 0, which is harmless on the empty string, and the action
    // ends in the "not defined" error.
    action.erase(0, action.find_first_not_of(' '));
    action.erase(action.find_last_not_of(' ') + 1);
    if (action == ".Username") {
      out += username;
    } else if (action == ".UserDN") {
      out += userDn;
    } else if (action.starts_with(".") && action.find(' ') == std::string::npos) {
      // open is zero-based, so open + 3 is the one-based column of the first character inside the
      // braces: in "(member={{.Nope}})" open is 8 and the message says 11.
      return Fail("template: groupFilterTemplate:1:{}: executing \"groupFilterTemplate\" at <{}>: can't evaluate field "
                  "{} in type ldap.groupFilterData",
                  open + 3, action, action.substr(1));
    } else {
      return Fail("template: groupFilterTemplate:1: function {} not defined",
                  strconv::Quote(action.substr(0, action.find(' '))));
    }
    pos = close + 2;
  }
}

}  // namespace

void TraceLine(std::string_view text) { utils::PrintLineWithTimestamp("gateway-" + utils::GetUUID(), text); }

// Returns a reference into the entry, which must outlive its use; the static empty vector gives
// the same guarantee when nothing matches. The comparison is case-sensitive, so "CN" does not find
// "cn".
const std::vector<std::string>& ValuesOf(const Entry& entry, std::string_view name) {
  static const std::vector<std::string> kNone;
  for (const auto& a : entry.attributes) {
    if (a.name == name) return a.values;
  }
  return kNone;
}

// ---- connection ------------------------------------------------------------

Result<void> Conn::Bind(const std::string& dn, const std::string& password, bool allowEmptyPassword) {
  // LDAP servers may accept a DN with an empty password as an unauthenticated bind, which would
  // look like a successful login. It is therefore refused before anything is sent, unless the
  // caller asks for such a bind.
  if (!allowEmptyPassword && password.empty()) {
    return Fail(NewLdapError(kErrorEmptyPassword, "empty password not allowed by the client"));
  }
  engine::Status s = c_->SimpleBind(dn, password);
  if (!s.ok()) return Fail(FromStatus(s));
  return {};
}

Result<SearchResult> Conn::Search(const engine::SearchRequest& req) {
  SearchResult out;
  engine::Status s = c_->Search(req, &out);
  // Entries received before a failure are dropped with the local vector, although the engine can
  // deliver some pages and then an error.
  if (!s.ok()) return Fail(FromStatus(s));
  return out;
}

Result<int> Conn::Start(const engine::SearchRequest& req) {
  int msgid = 0;
  engine::Status s = c_->Start(req, &msgid);
  if (!s.ok()) return Fail(FromStatus(s));
  return msgid;
}

// Searches may be collected in another order than they were started; getUserBindDN relies on this
// when it starts the fallback first and takes it last.
Result<SearchResult> Conn::Take(int msgid) {
  SearchResult out;
  engine::Status s = c_->Take(msgid, &out);
  if (!s.ok()) return Fail(FromStatus(s));
  return out;
}

Result<void> Conn::Add(const std::string& dn, const std::vector<engine::Attribute>& attrs) {
  engine::Status s = c_->Add(dn, attrs);
  if (!s.ok()) return Fail(FromStatus(s));
  return {};
}

Result<void> Conn::Modify(const std::string& dn, const std::vector<engine::Modification>& mods) {
  engine::Status s = c_->Modify(dn, mods);
  if (!s.ok()) return Fail(FromStatus(s));
  return {};
}

Result<void> Conn::Delete(const std::string& dn) {
  engine::Status s = c_->Delete(dn);
  if (!s.ok()) return Fail(FromStatus(s));
  return {};
}

Result<std::string> Conn::PasswordModify(const std::string& identity, const std::string& oldPassword,
                                         const std::string& newPassword) {
  std::string generated;
  engine::Status s = c_->PasswordModify(identity, oldPassword, newPassword, &generated);
  if (!s.ok()) return Fail(FromStatus(s));
  return generated;
}

// Returns a reference to one process-wide function object, so an assignment changes the dial for
// every Client. Access is not locked: replace it while no other thread is dialling.
DialFunc& ldapDial() {
  static DialFunc f = [](const std::string& address) { return EngineDial(address, nullptr); };
  return f;
}

Result<std::unique_ptr<Conn>> defaultLDAPDialTLSWithConfig(const std::string& address,
                                                           const engine::TlsSettings& tls) {
  return EngineDial(address, &tls);
}

DialTLSFunc& ldapDialTLS() {
  static DialTLSFunc f = defaultLDAPDialTLSWithConfig;
  return f;
}

// The result carries text alone, without the code and cause of the original error. DialURL
// therefore applies it as the last step on its failure paths.
Error adjustLdapErrorMessage(const Error& err) {
  std::string text = err.Message();
  const std::string from = "Code 200 \"Network Error\"";
  for (size_t p = 0; (p = text.find(from, p)) != std::string::npos;) {
    text.replace(p, from.size(), "Code 200 (ErrorNetwork)");
    // 23 is the length of the replacement text, so the scan resumes right behind it. A message
    // that holds both the strict and the fallback error gets both occurrences changed.
    p += 23;
  }
  return Error(text);
}

Result<std::string> getTlsConfig(const Config& config) {
  if (config.Certificate.empty()) return std::string();
  ssh::CertPool pool;
  if (!pool.AppendCertsFromPEM(config.Certificate)) return Fail("Error while parsing certificate");
  // Checked before the dial, so an expired certificate is reported as such and not as a failed
  // connection. The pool serves this check; the PEM text itself is what goes on to the engine.
  if (auto ok = ssh::CertificateExpirationValidation(&pool, config.Certificate); !ok) {
    return Fail(Wrapf(ok.error(), "Invalid LDAP certificate: {}"));
  }
  return config.Certificate;
}

// ---- client ----------------------------------------------------------------

Client::Client(std::shared_ptr<log::LoggerI> logger)
    : Logger(logger ? std::move(logger) : std::make_shared<log::NoOpLog>()) {}

// The returned connection is not bound yet; the caller has to bind it or use a look-up that does.
Result<std::unique_ptr<Conn>> Client::DialURL(const Config& config) {
  auto url = ParseUrl(config.Url);
  if (!url) return Fail(adjustLdapErrorMessage(NewLdapError(kErrorNetwork, url.error())));
  auto [host, port] = SplitHostPort(url->hostPort);
  std::string scheme = Lower(url->scheme);
  // Each scheme's own port when the URL names none.
  if (port.empty()) port = scheme == "ldaps" ? "636" : "389";
  // A colon in the host means IPv6, whose brackets SplitHostPort removed: "::1" with port 389
  // becomes "[::1]:389".
  std::string address = host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
  auto start = std::chrono::steady_clock::now();
  // A placeholder that both known schemes overwrite; the unknown scheme returns before it could be
  // used.
  Result<std::unique_ptr<Conn>> conn = Fail("");
  if (scheme == "ldap") {
    conn = ldapDial()(address);
    if (!conn) return Fail(adjustLdapErrorMessage(conn.error()));
  } else if (scheme == "ldaps") {
    auto ca = getTlsConfig(config);
    if (!ca) return Fail(adjustLdapErrorMessage(ca.error()));
    // The server name is the bare host, without port or brackets. An empty CA text leaves trust to
    // the system roots.
    engine::TlsSettings tls{host, *ca, kStrictCipherSuites};
    conn = ldapDialTLS()(address, tls);
    if (!conn) {
      Error strictErr = conn.error();
      Logger->Warnf(fmt::format(
          "LDAPS strict TLS profile failed for {}, retrying with default cipher negotiation. err={}", address,
          strictErr.Message()));
      // Clears the cipher list and nothing else, so the second attempt still verifies the server
      // against the same CA and host name. An untrusted server fails both attempts.
      tls.ciphers.clear();
      conn = ldapDialTLS()(address, tls);
      if (!conn) {
        Error both(fmt::format("LDAPS strict TLS profile failed for {} (strict_err={}), and fallback with default "
                               "cipher negotiation failed (fallback_err={})",
                               address, strictErr.Message(), conn.error().Message()),
                   conn.error());
        Logger->Warnf(both.Message());
        return Fail(adjustLdapErrorMessage(both));
      }
    }
  } else {
    return Fail(adjustLdapErrorMessage(
        NewLdapError(kErrorNetwork, Error(fmt::format("Unknown scheme '{}'", url->scheme)))));
  }
  // Covers both TLS attempts when the first one failed. A failed dial returns earlier and logs no
  // duration.
  std::string took = Since(start);
  PrintWithTimestamp("LDAP dial duration:", took);
  Logger->Warnf("LDAP dial duration: " + took);
  return conn;
}

Result<void> Client::bindDN(Conn& conn, const Config& config) {
  auto start = std::chrono::steady_clock::now();
  // An empty BindPass selects the anonymous bind, since a bind with BindDn and no password would
  // be refused with code 206.
  Result<void> r = config.AnonymousSearch || config.BindPass.empty() ? conn.Bind("", "", true)
                                                                     : conn.Bind(config.BindDn, config.BindPass, false);
  // Written for failed binds too, whose error the caller handles. The line names BindDn even when
  // the bind was anonymous.
  std::string line = fmt::format("Bind duration: {}, for user: {}", Since(start), config.BindDn);
  TraceLine(line);
  Logger->Warnf(line);
  return r;
}

Result<void> Client::authenticateUser(Conn& conn, const std::string& userDn, const std::string& password) {
  if (auto r = conn.Bind(userDn, password, false); !r) {
    // fmt halves the doubled braces, which leaves {{err}} in the text. ErrorWrap replaces that
    // with the cause in the returned error, while the logged line keeps the literal {{err}}.
    std::string tmpl = fmt::format("Error while trying to authenticate LDAP user: {}. {{{{err}}}}", userDn);
    Logger->Errorf(tmpl);
    return Fail(ErrorWrap(tmpl, r.error()));
  }
  Logger->Infof(fmt::format("user {} was successfully authenticated", userDn));
  return {};
}

Result<void> Client::AuthenticateUser(Conn& conn, const Config& config, const std::string& username,
                                      const std::string& password) {
  // The look-up binds the search account and the next step binds the user on the same connection,
  // so on success later requests run with the user's rights.
  MORVELIN_TRY(dn, getUserBindDN(conn, config, username));
  return authenticateUser(conn, dn, password);
}

Result<void> Client::AuthenticateUserAnonymously(Conn& conn, const Config& config, const std::string& username) {
  MORVELIN_TRY(dn, getUserBindDN(conn, config, username));
  // No password is checked: success means that the user was found and that the server accepted
  // this DN with an empty password.
  if (auto r = conn.Bind(dn, "", true); !r) {
    std::string tmpl = fmt::format("Error while trying to bind anonymously LDAP user: {}. {{{{err}}}}", dn);
    Logger->Errorf(tmpl);
    return Fail(ErrorWrap(tmpl, r.error()));
  }
  Logger->Infof(fmt::format("user {} was successfully authenticated", dn));
  return {};
}

Client::Pending Client::startSearch(Conn& conn, const Config& config, const std::string& filter, bool mail) {
  PrintWithTimestamp("Starting search with filter:", filter);
  Pending p{filter, std::nullopt, std::chrono::steady_clock::now()};
  engine::SearchRequest req;
  req.base = config.UserDn;
  req.scope = engine::kScopeSubtree;
  req.filter = filter;
  req.attributes = {mail ? std::string("mail") : config.UserAttr};
  // Callers accept exactly one entry, and two are enough to tell a single match from several. 0
  // sets no limit in the request.
  req.sizeLimit = mail ? 0 : 2;
  auto id = conn.Start(req);
  if (!id) {
    Error e = ErrorWrap("Error while trying to perform LDAP search. {{err}}", id.error());
    Logger->Errorf(e.Message());
    TraceLine(e.Message());
    // A search that could not be sent yields a Pending without an id. takeSearch turns it into "no
    // result", so the look-up can go on with its other searches.
    return p;
  }
  p.msgid = *id;
  return p;
}

std::optional<SearchResult> Client::takeSearch(Conn& conn, Pending& p) {
  if (!p.msgid) return std::nullopt;
  auto r = conn.Take(*p.msgid);
  // Cleared before the outcome is examined, so a second call on the same Pending returns nothing
  // and does not collect the id twice.
  p.msgid.reset();
  if (!r) {
    Error e = ErrorWrap("Error while trying to perform LDAP search. {{err}}", r.error());
    Logger->Errorf(e.Message());
    TraceLine(e.Message());
    return std::nullopt;
  }
  // Finding no users is a result with size 0, unlike the nullopt of a failed search. The look-ups
  // treat both as no match because they test for a size of 1.
  std::string line =
      fmt::format("Search duration: {}, searched with filter: {}, users found: {}", Since(p.start), p.filter, r->size());
  Logger->Warnf(line);
  TraceLine(line);
  return std::move(*r);
}

Result<void> Client::lookupBind(Conn& conn, const Config& config) {
  if (auto b = bindDN(conn, config); !b) {
    std::string tmpl = fmt::format("Error binding LDAP with bindDn: {}. {{{{err}}}}", config.BindDn);
    Logger->Errorf(tmpl);
    return Fail(ErrorWrap(tmpl, b.error()));
  }
  return {};
}

Result<std::string> Client::getUserBindDN(Conn& conn, const Config& config, const std::string& username) {
  // Repeated for each look-up because an earlier authentication may have left the connection bound
  // as a user.
  MORVELIN_TRY_VOID(lookupBind(conn, config));
  // Escaped once, before the wildcards are added: an asterisk typed in the name stays literal,
  // while those of the partial filter keep their meaning.
  std::string n = EscapeFilter(username);
  std::string partial = fmt::format("({}=*{}*)", config.UserAttr, n);
  std::string exact = fmt::format("({}={})", config.UserAttr, n);
  std::optional<Pending> fallback;
  const char* upn = getenv("LDAP_UPN_DOMAIN");
  if (upn != nullptr && *upn != '\0') {
    exact = fmt::format("(userPrincipalName={}@{})", n, upn);
    partial = fmt::format("(userPrincipalName=*{}*@{})", n, upn);
    fallback = startSearch(conn, config, fmt::format("({}={})", config.UserAttr, n), false);
  }
  // The searches are all sent before the first one is collected, so their waiting times overlap.
  Pending exactSearch = startSearch(conn, config, exact, false);
  std::optional<Pending> partialSearch;
  const char* partialOn = getenv("LDAP_PARTIAL_SEARCH");
  if (partialOn != nullptr && *partialOn != '\0') partialSearch = startSearch(conn, config, partial, false);

  // The order of collection is the order of preference: partial, exact, then fallback. An
  // ambiguous partial match is passed over, so an exact match can still decide.
  if (partialSearch) {
    if (auto r = takeSearch(conn, *partialSearch); r && r->size() == 1) {
      PrintWithTimestamp("SR - partial search with filter", partial, "found:", (*r)[0].dn);
      return (*r)[0].dn;
    }
  }
  if (auto r = takeSearch(conn, exactSearch); r && r->size() == 1) {
    PrintWithTimestamp("SR2 - search with filter:", exact, "found:", (*r)[0].dn);
    return (*r)[0].dn;
  }
  if (fallback) {
    if (auto r = takeSearch(conn, *fallback); r && r->size() == 1) {
      PrintWithTimestamp("SR3 - user attribute exact:", (*r)[0].dn);
      return (*r)[0].dn;
    }
  }
  // No match, several matches and failed searches all end in this one message; the log tells them
  // apart.
  return Fail("User '{}' does not exist for userDN: {}", username, config.UserDn);
}

Result<std::vector<std::string>> Client::getUserMail(Conn& conn, const Config& config, const std::string& username) {
  MORVELIN_TRY_VOID(lookupBind(conn, config));
  std::string n = EscapeFilter(username);
  std::string partial = fmt::format("({}=*{}*)", config.UserAttr, n);
  std::string exact = fmt::format("({}={})", config.UserAttr, n);
  Pending exactSearch = startSearch(conn, config, exact, true);
  std::optional<Pending> partialSearch;
  const char* partialOn = getenv("LDAP_PARTIAL_SEARCH");
  if (partialOn != nullptr && *partialOn != '\0') partialSearch = startSearch(conn, config, partial, true);

  // The request names a single attribute, so the first one returned is taken without comparing its
  // name. A user without mail gives an empty list as a success, whereas a user who was not found
  // gives an error.
  auto valuesOf = [](const Entry& e) {
    return e.attributes.empty() ? std::vector<std::string>{} : e.attributes.front().values;
  };
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); i++) out += (i ? "," : "") + v[i];
    return out;
  };
  if (partialSearch) {
    if (auto r = takeSearch(conn, *partialSearch); r && r->size() == 1) {
      auto mails = valuesOf((*r)[0]);
      PrintWithTimestamp("SR - mail partial search with filter", partial, "found:", join(mails));
      return mails;
    }
  }
  if (auto r = takeSearch(conn, exactSearch); r && r->size() == 1) {
    auto mails = valuesOf((*r)[0]);
    PrintWithTimestamp("SR2 - mail search with filter:", exact, "found:", join(mails));
    return mails;
  }
  return Fail("mail attribute for user '{}' does not exist for userDN: {}", username, config.UserDn);
}

Result<std::string> prepareGroupFilter(const std::string& username, const std::string& userDn,
                                       const std::string& tmpl) {
  // Both values are escaped before they enter the filter, so parentheses or asterisks in a name or
  // DN cannot change its structure.
  return FillTemplate(tmpl, EscapeFilter(username), EscapeFilter(userDn));
}

Result<std::vector<std::string>> Client::getUserGroups(Conn& conn, const std::string& username,
                                                       const std::string& userDn, const Config& config) {
  if (config.GroupFilter.empty()) {
    Logger->Info("group filtering is empty, skipping group search");
    return std::vector<std::string>{};
  }
  if (config.GroupDn.empty()) {
    Logger->Info("group DN is empty, skipping group search");
    return std::vector<std::string>{};
  }
  auto filter = prepareGroupFilter(username, userDn, config.GroupFilter);
  if (!filter) {
    std::string tmpl = fmt::format("Error while trying to compile groupFilter: {}. {{{{err}}}}", config.GroupFilter);
    Logger->Errorf(tmpl);
    return Fail(ErrorWrap(tmpl, filter.error()));
  }
  Logger->Debugf("group filtering: " + *filter);
  engine::SearchRequest req;
  req.base = config.GroupDn;
  req.scope = engine::kScopeSubtree;
  req.filter = *filter;
  req.attributes = {config.GroupAttr};
  // Asks for the result in pages of 1000 entries; Search still returns them as one list.
  req.pageSize = 1000;
  auto r = conn.Search(req);
  if (!r) return Fail(ErrorWrap("Error while trying to perform LDAP search. {{err}}", r.error()));
  // The set removes duplicate names and sorts by byte value, so "Administrators" comes before
  // "devs".
  std::set<std::string> names;
  for (const auto& e : *r) {
    const auto& vals = ValuesOf(e, config.GroupAttr);
    // A group entry without the configured attribute is named from its own DN; one with several
    // values contributes a name for each.
    if (vals.empty()) names.insert(getCN(e.dn));
    for (const auto& v : vals) names.insert(getCN(v));
  }
  std::vector<std::string> out(names.begin(), names.end());
  Logger->Infof(fmt::format("found groups {}, for user {}", V(out), username));
  return out;
}

}  // namespace morvelin::remote::ldap
