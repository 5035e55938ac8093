// libldap behind the engine boundary (see ldap_engine.h). Uses only libldap,
// liblber, the standard library and core's std-only page_token_set.h.
#include "remote/ldap/ldap_engine.h"

#include <fcntl.h>
#include <ldap.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/page_token_set.h"

namespace morvelin::remote::ldap::engine {
namespace {

constexpr int kNetworkError = 200;
constexpr int kUnexpectedResponse = 205;

std::string Diagnostic(LDAP* ld) {
  char* msg = nullptr;
  ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &msg);
  std::string out = msg != nullptr ? msg : "";
  if (msg != nullptr) ldap_memfree(msg);
  return out;
}

// libldap's own failures (negative codes) are connection failures.
Status FromCode(LDAP* ld, int rc, const std::string& diagnostic) {
  if (rc == LDAP_SUCCESS) return {};
  if (rc < 0) {
    std::string why = ldap_err2string(rc);
    std::string diag = ld != nullptr ? Diagnostic(ld) : "";
    if (!diag.empty() && diag != why) why += ": " + diag;
    return {kNetworkError, why};
  }
  return {rc, diagnostic};
}

// Reads one result message's code and diagnostic; frees nothing.
Status ParseResult(LDAP* ld, LDAPMessage* res, LDAPControl*** ctrls) {
  int code = 0;
  char* errmsg = nullptr;
  int rc = ldap_parse_result(ld, res, &code, nullptr, &errmsg, nullptr, ctrls, 0);
  std::string diag = errmsg != nullptr ? errmsg : "";
  if (errmsg != nullptr) ldap_memfree(errmsg);
  if (rc != LDAP_SUCCESS) return FromCode(ld, rc, "");
  return FromCode(ld, code, diag);
}

void CollectEntries(LDAP* ld, LDAPMessage* res, std::vector<Entry>* out) {
  for (LDAPMessage* e = ldap_first_entry(ld, res); e != nullptr; e = ldap_next_entry(ld, e)) {
    Entry entry;
    if (char* dn = ldap_get_dn(ld, e)) {
      entry.dn = dn;
      ldap_memfree(dn);
    }
    BerElement* ber = nullptr;
    for (char* a = ldap_first_attribute(ld, e, &ber); a != nullptr; a = ldap_next_attribute(ld, e, ber)) {
      Attribute attr{a, {}};
      if (berval** vals = ldap_get_values_len(ld, e, a)) {
        // Each list is held at its own length: a listing of a whole
        // directory keeps every entry until the last page.
        attr.values.reserve(static_cast<size_t>(ldap_count_values_len(vals)));
        for (int i = 0; vals[i] != nullptr; i++) attr.values.emplace_back(vals[i]->bv_val, vals[i]->bv_len);
        ldap_value_free_len(vals);
      }
      entry.attributes.push_back(std::move(attr));
      ldap_memfree(a);
    }
    if (ber != nullptr) ber_free(ber, 0);
    entry.attributes.shrink_to_fit();
    out->push_back(std::move(entry));
  }
}

struct CharList {
  std::vector<char*> ptrs;
  explicit CharList(const std::vector<std::string>& v) {
    for (const auto& s : v) ptrs.push_back(const_cast<char*>(s.c_str()));
    ptrs.push_back(nullptr);
  }
  char** get() { return ptrs.size() > 1 ? ptrs.data() : nullptr; }
};

// Go's duration text of a whole number of milliseconds ("500ms", "1m0s").
std::string DurationText(int ms) {
  if (ms < 1000) return std::to_string(ms) + "ms";
  int s = ms / 1000, rest = ms % 1000;
  std::string sec = std::to_string(s % 60);
  if (rest != 0) {
    char frac[8];
    snprintf(frac, sizeof frac, ".%03d", rest);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    sec += f;
  }
  sec += "s";
  if (s < 60) return sec;
  int m = s / 60;
  if (m < 60) return std::to_string(m) + "m" + sec;
  return std::to_string(m / 60) + "h" + std::to_string(m % 60) + "m" + sec;
}

// The bytes a text holds beyond its record (none while it fits in it).
size_t heapOf(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }

// What the entries from `from` on hold in memory: their records and the
// bytes of their names and values.
size_t bytesOf(const std::vector<Entry>& entries, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    n += sizeof(Entry) + heapOf(e.dn) + e.attributes.capacity() * sizeof(Attribute);
    for (const auto& a : e.attributes) {
      n += heapOf(a.name) + a.values.capacity() * sizeof(std::string);
      for (const auto& v : a.values) n += heapOf(v);
    }
  }
  return n;
}

class LdapConn : public Conn {
 public:
  LdapConn(LDAP* ld, int timeoutMs) : ld_(ld), timeoutMs_(timeoutMs) {}
  ~LdapConn() override { ldap_unbind_ext_s(ld_, nullptr, nullptr); }

  Status SimpleBind(const std::string& dn, const std::string& password) override {
    berval cred{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    int msgid = 0;
    int rc = ldap_sasl_bind(ld_, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, &msgid);
    if (rc != LDAP_SUCCESS) return FromCode(ld_, rc, "");
    return Wait(msgid, nullptr, "bind");
  }

  Status Start(const SearchRequest& req, int* msgid) override {
    CharList attrs(req.attributes);
    int rc = ldap_search_ext(ld_, req.base.c_str(), req.scope, req.filter.c_str(), attrs.get(), 0, nullptr,
                             nullptr, nullptr, req.sizeLimit, msgid);
    return FromCode(ld_, rc, "");
  }

  Status Take(int msgid, std::vector<Entry>* out) override { return Wait(msgid, out, "search"); }

  Status Search(const SearchRequest& req, std::vector<Entry>* out) override {
    if (req.pageSize <= 0) {
      int msgid = 0;
      Status s = Start(req, &msgid);
      if (!s.ok()) return s;
      return Wait(msgid, out, "search");
    }
    berval cookie{0, nullptr};
    berval* ownedCookie = nullptr;
    // The search gathers every page, however many entries they hold; only
    // what they hold in memory is bounded.
    PageTokenSet cookies;
    cookies.HoldAtMost(SIZE_MAX, kMaxSearchBytes);
    Status status;
    for (;;) {
      LDAPControl* page = nullptr;
      int rc = ldap_create_page_control(ld_, req.pageSize, ownedCookie != nullptr ? ownedCookie : &cookie, 0, &page);
      if (rc != LDAP_SUCCESS) {
        status = FromCode(ld_, rc, "");
        break;
      }
      LDAPControl* ctrls[] = {page, nullptr};
      CharList attrs(req.attributes);
      int msgid = 0;
      rc = ldap_search_ext(ld_, req.base.c_str(), req.scope, req.filter.c_str(), attrs.get(), 0, ctrls, nullptr,
                           nullptr, req.sizeLimit, &msgid);
      ldap_control_free(page);
      if (rc != LDAP_SUCCESS) {
        status = FromCode(ld_, rc, "");
        break;
      }
      LDAPControl** resCtrls = nullptr;
      const size_t before = out != nullptr ? out->size() : 0;
      status = Wait(msgid, out, "search", &resCtrls);
      if (ownedCookie != nullptr) {
        ber_bvfree(ownedCookie);
        ownedCookie = nullptr;
      }
      bool more = false;
      if (status.ok() && resCtrls != nullptr) {
        if (LDAPControl* c = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, resCtrls, nullptr)) {
          ber_int_t count = 0;
          berval next{0, nullptr};
          if (ldap_parse_pageresponse_control(ld_, c, &count, &next) == LDAP_SUCCESS && next.bv_len > 0) {
            // The cookie is the server's to give: the one just sent may come
            // back and the search pages on. One seen before that (a cycle)
            // would have the search read the same pages for ever; cookies
            // that never end it are stopped by the bounds of pages and of
            // the bytes the search holds.
            auto v = cookies.TakeRepeatable(std::string_view(next.bv_val, next.bv_len));
            if (v == PageTokenSet::Verdict::Go && out != nullptr)
              v = cookies.Hold(out->size() - before, bytesOf(*out, before));
            if (v != PageTokenSet::Verdict::Go) {
              status = {kUnexpectedResponse, PageTokenSet::Message(v, "paged search", SIZE_MAX, kMaxSearchBytes)};
            } else {
              ownedCookie = ber_bvdup(&next);
              more = true;
            }
          }
          if (next.bv_val != nullptr) ber_memfree(next.bv_val);
        }
      }
      if (resCtrls != nullptr) ldap_controls_free(resCtrls);
      if (!status.ok() || !more) break;
    }
    if (ownedCookie != nullptr) ber_bvfree(ownedCookie);
    return status;
  }

  Status Add(const std::string& dn, const std::vector<Attribute>& attrs) override {
    std::vector<LDAPMod> mods(attrs.size());
    std::vector<std::vector<berval>> vals(attrs.size());
    std::vector<std::vector<berval*>> ptrs(attrs.size());
    std::vector<LDAPMod*> list;
    for (size_t i = 0; i < attrs.size(); i++) {
      Fill(mods[i], LDAP_MOD_ADD, attrs[i].name, attrs[i].values, vals[i], ptrs[i]);
      list.push_back(&mods[i]);
    }
    list.push_back(nullptr);
    int msgid = 0;
    int rc = ldap_add_ext(ld_, dn.c_str(), list.data(), nullptr, nullptr, &msgid);
    if (rc != LDAP_SUCCESS) return FromCode(ld_, rc, "");
    return Wait(msgid, nullptr, "add");
  }

  Status Modify(const std::string& dn, const std::vector<Modification>& changes) override {
    std::vector<LDAPMod> mods(changes.size());
    std::vector<std::vector<berval>> vals(changes.size());
    std::vector<std::vector<berval*>> ptrs(changes.size());
    std::vector<LDAPMod*> list;
    for (size_t i = 0; i < changes.size(); i++) {
      int op = changes[i].op == kModAdd ? LDAP_MOD_ADD : changes[i].op == kModDelete ? LDAP_MOD_DELETE : LDAP_MOD_REPLACE;
      Fill(mods[i], op, changes[i].attribute, changes[i].values, vals[i], ptrs[i]);
      list.push_back(&mods[i]);
    }
    list.push_back(nullptr);
    int msgid = 0;
    int rc = ldap_modify_ext(ld_, dn.c_str(), list.data(), nullptr, nullptr, &msgid);
    if (rc != LDAP_SUCCESS) return FromCode(ld_, rc, "");
    return Wait(msgid, nullptr, "modify");
  }

  Status Delete(const std::string& dn) override {
    int msgid = 0;
    int rc = ldap_delete_ext(ld_, dn.c_str(), nullptr, nullptr, &msgid);
    if (rc != LDAP_SUCCESS) return FromCode(ld_, rc, "");
    return Wait(msgid, nullptr, "delete");
  }

  Status PasswordModify(const std::string& identity, const std::string& oldPassword, const std::string& newPassword,
                        std::string* generated) override {
    berval user{static_cast<ber_len_t>(identity.size()), const_cast<char*>(identity.data())};
    berval oldpw{static_cast<ber_len_t>(oldPassword.size()), const_cast<char*>(oldPassword.data())};
    berval newpw{static_cast<ber_len_t>(newPassword.size()), const_cast<char*>(newPassword.data())};
    int msgid = 0;
    int rc = ldap_passwd(ld_, identity.empty() ? nullptr : &user, oldPassword.empty() ? nullptr : &oldpw,
                         newPassword.empty() ? nullptr : &newpw, nullptr, nullptr, &msgid);
    if (rc != LDAP_SUCCESS) return FromCode(ld_, rc, "");
    LDAPMessage* res = nullptr;
    if (Status s = Result(msgid, "password modify", &res); !s.ok()) return s;
    Status s = ParseResult(ld_, res, nullptr);
    if (s.ok()) {
      berval gen{0, nullptr};
      if (ldap_parse_passwd(ld_, res, &gen) == LDAP_SUCCESS && gen.bv_val != nullptr) {
        generated->assign(gen.bv_val, gen.bv_len);
        ber_memfree(gen.bv_val);
      }
    }
    ldap_msgfree(res);
    return s;
  }

 private:
  static void Fill(LDAPMod& m, int op, const std::string& name, const std::vector<std::string>& values,
                   std::vector<berval>& vals, std::vector<berval*>& ptrs) {
    for (const auto& v : values) vals.push_back({static_cast<ber_len_t>(v.size()), const_cast<char*>(v.data())});
    for (auto& v : vals) ptrs.push_back(&v);
    ptrs.push_back(nullptr);
    m.mod_op = op | LDAP_MOD_BVALUES;
    m.mod_type = const_cast<char*>(name.c_str());
    m.mod_bvalues = ptrs.data();
  }

  // Takes the whole outcome of one request, waiting at most the
  // connection's operation time-out: a server that accepts a request and
  // never answers it must not hold the caller (and the worker it runs on)
  // for good. A request given up on is abandoned, so that a late answer is
  // dropped by the library rather than taken for the next request's.
  Status Result(int msgid, const char* what, LDAPMessage** res) {
    timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
    int rc = ldap_result(ld_, msgid, LDAP_MSG_ALL, &tv, res);
    if (rc == 0) {
      ldap_abandon_ext(ld_, msgid, nullptr, nullptr);
      return {kNetworkError, std::string("ldap: ") + what + " timed out after " + DurationText(timeoutMs_)};
    }
    if (rc < 0) return FromCode(ld_, rc, "");
    return {};
  }

  // Waits for the whole outcome of one request.
  Status Wait(int msgid, std::vector<Entry>* out, const char* what, LDAPControl*** ctrls = nullptr) {
    LDAPMessage* res = nullptr;
    if (Status s = Result(msgid, what, &res); !s.ok()) return s;
    if (out != nullptr) CollectEntries(ld_, res, out);
    Status s;
    for (LDAPMessage* m = ldap_first_message(ld_, res); m != nullptr; m = ldap_next_message(ld_, m)) {
      int t = ldap_msgtype(m);
      if (t == LDAP_RES_SEARCH_RESULT || t == LDAP_RES_BIND || t == LDAP_RES_ADD || t == LDAP_RES_MODIFY ||
          t == LDAP_RES_DELETE || t == LDAP_RES_EXTENDED) {
        s = ParseResult(ld_, m, ctrls);
        break;
      }
    }
    ldap_msgfree(res);
    return s;
  }

  LDAP* ld_;
  const int timeoutMs_;
};

// The CA certificates reach libldap through a private file that is removed
// once the TLS context holds them.
class CaFile {
 public:
  explicit CaFile(const std::string& pem) {
    const char* dir = getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/mv-ldap-ca-XXXXXX";
    int fd = mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
      return;
    }
    size_t off = 0;
    while (off < pem.size()) {
      ssize_t n = write(fd, pem.data() + off, pem.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(fd);
  }
  ~CaFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The system's roots, as the program's other TLS clients take them: the
// file SSL_CERT_FILE names, else the first of the systems' usual bundles
// there is; only a regular file (a FIFO there would hold the handshake up).
// libldap reads no configuration of the system, which would name them
// (LDAPNOINIT, engine.cpp). The file is opened once here, without waiting,
// and libldap reads it through that descriptor ("/proc/self/fd/<n>") while
// the TLS context is made: the file looked at, never its name again. None
// (an empty path) where there is none: no server is trusted.
class SystemRoots {
 public:
  SystemRoots() {
    if (const char* env = getenv("SSL_CERT_FILE"); env != nullptr && *env != '\0') {
      take(env);
      return;
    }
    for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                               "/etc/ssl/ca-bundle.pem", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                               "/etc/ssl/cert.pem"}) {
      if (take(bundle)) return;
    }
  }
  ~SystemRoots() {
    if (fd_ >= 0) close(fd_);
  }
  SystemRoots(const SystemRoots&) = delete;
  SystemRoots& operator=(const SystemRoots&) = delete;
  const std::string& path() const { return path_; }

 private:
  bool take(const char* file) {
    struct stat st {};
    // The kind first: what is no regular file is never opened.
    if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return false;
    }
    fd_ = fd;
    path_ = "/proc/self/fd/" + std::to_string(fd);
    return true;
  }
  int fd_ = -1;
  std::string path_;
};

Status Dial(const std::string& host, const std::string& port, const TlsSettings* tls, int timeoutSec, Conn** out) {
  std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::string uri = std::string(tls != nullptr ? "ldaps://" : "ldap://") + hostPart + ":" + port;
  // The library sets up its process-wide options on first use without a
  // lock of its own, so two first dials on two threads race over them:
  // they are set up once here, before any handle exists. It reads no file
  // then (LDAPNOINIT, set as the program starts: engine.cpp), neither the
  // system's configuration nor the rc files of the home and the working
  // folder, which would set a handle's defaults (aliases dereferenced, TLS
  // checks); a handle has only the options set here.
  static std::once_flag globalOptions;
  std::call_once(globalOptions, [] {
    int v = 0;
    ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &v);
  });
  LDAP* ld = nullptr;
  int rc = ldap_initialize(&ld, uri.c_str());
  if (rc != LDAP_SUCCESS) return {kNetworkError, ldap_err2string(rc)};
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval tv{timeoutSec, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
  std::unique_ptr<CaFile> ca;
  std::unique_ptr<SystemRoots> roots;
  if (tls != nullptr) {
    int demand = LDAP_OPT_X_TLS_DEMAND;
    ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    int min = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
    ldap_set_option(ld, LDAP_OPT_X_TLS_PROTOCOL_MIN, &min);
    if (!tls->caPem.empty()) {
      ca = std::make_unique<CaFile>(tls->caPem);
      ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca->path().c_str());
    } else if (roots = std::make_unique<SystemRoots>(); !roots->path().empty()) {
      ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, roots->path().c_str());
    }
    if (!tls->ciphers.empty()) ldap_set_option(ld, LDAP_OPT_X_TLS_CIPHER_SUITE, tls->ciphers.c_str());
    int isServer = 0;
    rc = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &isServer);
    if (rc != LDAP_SUCCESS) {
      Status s = FromCode(ld, rc < 0 ? rc : LDAP_CONNECT_ERROR, "");
      ldap_unbind_ext_s(ld, nullptr, nullptr);
      return s;
    }
  }
  rc = ldap_connect(ld);
  if (rc != LDAP_SUCCESS) {
    Status s = FromCode(ld, rc < 0 ? rc : LDAP_CONNECT_ERROR, "");
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return s;
  }
  *out = new LdapConn(ld, timeoutSec > 0 ? timeoutSec * 1000 : 1000);
  return {};
}

Status ParseDN(const std::string& text, std::vector<Rdn>* out) {
  LDAPDN dn = nullptr;
  int rc = ldap_str2dn(text.c_str(), &dn, LDAP_DN_FORMAT_LDAPV3);
  if (rc != LDAP_SUCCESS) return {rc, ldap_err2string(rc)};
  for (int i = 0; dn != nullptr && dn[i] != nullptr; i++) {
    Rdn rdn;
    for (int j = 0; dn[i][j] != nullptr; j++) {
      LDAPAVA* ava = dn[i][j];
      rdn.push_back({std::string(ava->la_attr.bv_val, ava->la_attr.bv_len),
                     std::string(ava->la_value.bv_val, ava->la_value.bv_len)});
    }
    out->push_back(std::move(rdn));
  }
  ldap_dnfree(dn);
  return {};
}

const Api kApi{&Dial, &ParseDN};

}  // namespace
}  // namespace morvelin::remote::ldap::engine

extern "C" __attribute__((visibility("default"))) const morvelin::remote::ldap::engine::Api* morvelin_ldap_engine_v1() {
  return &morvelin::remote::ldap::engine::kApi;
}
