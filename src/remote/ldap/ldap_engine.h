// The boundary between the directory client and libldap. libldap lives in
// the module libmorvelin_ldap.so (ldap_engine.cpp), opened on first use, so
// the program loads it only when a directory is reached. Only standard types
// cross this boundary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvelin::remote::ldap::engine {

// A result code (RFC 4511; 200 for a connection failure) and the server's
// diagnostic or the local reason. Code 0 is success.
struct Status {
  int code = 0;
  std::string cause;
  bool ok() const { return code == 0; }
};

struct Attribute {
  std::string name;
  std::vector<std::string> values;
};

struct Entry {
  std::string dn;
  std::vector<Attribute> attributes;
};

// What a paged search holds in memory before it gives up ("paged search:
// the listing did not end after 2147483648 bytes"): its entries' records,
// names and values. It has no bound in entries; a directory's user or
// computer listing stays far below this one (a user of the eight
// attributes a listing asks for takes under 1 KiB, so more than two million
// users fit; a computer takes some 300 bytes).
inline constexpr size_t kMaxSearchBytes = size_t{2} << 30;

inline constexpr int kScopeBase = 0;
inline constexpr int kScopeOneLevel = 1;
inline constexpr int kScopeSubtree = 2;

struct SearchRequest {
  std::string base;
  int scope = kScopeSubtree;
  std::string filter;
  std::vector<std::string> attributes;
  int sizeLimit = 0;  // 0: none
  int pageSize = 0;   // 0: one plain search; else RFC 2696 pages, all gathered
};

inline constexpr int kModAdd = 0;
inline constexpr int kModDelete = 1;
inline constexpr int kModReplace = 2;

struct Modification {
  int op = kModReplace;
  std::string attribute;
  std::vector<std::string> values;
};

struct TlsSettings {
  std::string serverName;
  std::string caPem;    // empty: the system's roots
  std::string ciphers;  // a TLS priority/cipher string for libldap; empty: the default
};

struct AttributeValue {
  std::string type, value;
};
using Rdn = std::vector<AttributeValue>;

class Conn {
 public:
  virtual ~Conn() = default;
  virtual Status SimpleBind(const std::string& dn, const std::string& password) = 0;
  // Sends a search and returns at once; Take collects its outcome. Several
  // searches may be outstanding on one connection.
  virtual Status Start(const SearchRequest& req, int* msgid) = 0;
  virtual Status Take(int msgid, std::vector<Entry>* out) = 0;
  virtual Status Search(const SearchRequest& req, std::vector<Entry>* out) = 0;
  virtual Status Add(const std::string& dn, const std::vector<Attribute>& attrs) = 0;
  virtual Status Modify(const std::string& dn, const std::vector<Modification>& mods) = 0;
  virtual Status Delete(const std::string& dn) = 0;
  // RFC 3062; `generated` receives the server's password when it made one.
  virtual Status PasswordModify(const std::string& identity, const std::string& oldPassword,
                                const std::string& newPassword, std::string* generated) = 0;
};

struct Api {
  // Connects (TLS from the first byte when tls is given) within timeoutSec;
  // each request's answer is then waited for at most as long.
  Status (*Dial)(const std::string& host, const std::string& port, const TlsSettings* tls, int timeoutSec,
                 Conn** out);
  // RFC 4514; values unescaped.
  Status (*ParseDN)(const std::string& text, std::vector<Rdn>* out);
};

}  // namespace morvelin::remote::ldap::engine

// The module's factory: extern "C" const Api* morvelin_ldap_engine_v1();
