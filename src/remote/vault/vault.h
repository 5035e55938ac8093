// Vault namespace helpers: an authenticated client, the token's own
// namespace, the user's namespace list, the walk of the namespace tree and
// the creation time of one key/value version-2 version.
//
// The client speaks only the calls the helpers and the importer need (token
// self-lookup, LIST and GET of a path), over the program's HTTP client. The
// server's CA may be given in VAULT_CACERT (a PEM file), as Vault's own tools
// read it; otherwise the system's roots are trusted.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/utils/vault_namespaces.h"

namespace morvelin::http_ex {
class HttpClient;
}

namespace morvelin::vault {

// The payload of the error of a request the server answered with a status
// other than success: that status.
struct ReplyStatus {
  int status = 0;
};

class Client {
 public:
  // `address`: "https://host:port" (a trailing "/" is ignored).
  static Result<std::shared_ptr<Client>> New(std::string address, Duration timeout, int maxRetries);

  void SetToken(std::string token);
  // Empty: the root namespace (no namespace header is sent).
  void SetNamespace(std::string ns);
  std::string Namespace() const;

  // The "data" of the token's self-lookup; nothing when the reply has none.
  Result<std::optional<AnyMap>> LookupSelf();
  // The "data" of a LIST of `path` (e.g. "/sys/namespaces"); nothing when the
  // reply has none or the path holds no entries (404 without errors).
  Result<std::optional<AnyMap>> List(std::string_view path);
  // The "data" of a GET of `path`, with the query text (e.g. "version=3")
  // when not empty; nothing when the reply has none.
  Result<std::optional<AnyMap>> Read(std::string_view path, std::string_view query = {});

  Client(std::string address, Duration timeout, int maxRetries, std::shared_ptr<http_ex::HttpClient> http);

 private:
  Result<std::optional<AnyMap>> get(std::string_view method, std::string_view path, bool list,
                                    std::string_view query = {});

  std::string address_;
  Duration timeout_;
  int maxRetries_;
  std::shared_ptr<http_ex::HttpClient> http_;
  mutable std::mutex mu_;
  std::string token_, namespace_;
};

// A client with a 20-second time-out and at most 5 retries without waits,
// the token set and the namespace set when not empty.
Result<std::shared_ptr<Client>> GetClient(std::string token, std::string address, std::string ns);

// The namespace the client's token lives in, without its trailing "/";
// empty on any failure.
std::string GetTokenNamespacePath(Client& client);

// The namespace list (Namespaces, NormalizeVaultNamespaces) is read by
// infra/utils/vault_namespaces.h.

// Every namespace at or below the starting ones (the root when none), in no
// particular order. Leaves the client's namespace at the last one listed.
Result<std::vector<std::string>> ListNamespaces(Client& client, const std::vector<std::string>& starting);

// The "created_time" of one version in the data of a key/value version-2
// metadata reply.
Result<Time> GetCreationDate(const AnyMap& metadata, int version);

}  // namespace morvelin::vault
