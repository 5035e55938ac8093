// How the key-store managers reach their services: one HTTP client per
// operation (the system's trust, plus extra roots when tests set them), the
// real host names of the services (tests send them to fakes on 127.0.0.1),
// and every wait (replica imports, key recovery, import jobs, retries)
// through one sleeper, so tests take no real time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::kms {

struct Transport {
  // PEM certificates trusted in addition to the system's roots.
  std::string rootsPem;
  // Host (as in a URL, with a port when it has one) to "host:port" to use
  // instead; the scheme stays https.
  std::map<std::string, std::string> hosts;
  // Called for every wait instead of sleeping.
  std::function<void(Duration)> sleep;
  // The time of request signatures and tokens, UNIX seconds.
  std::function<int64_t()> now;
  // How long one request may take; 0: kRequestLimit.
  Duration requestLimit;
};

// Each request to a key store's service ends after this: the services'
// own clients set no overall time-out.
inline constexpr Duration kRequestLimit = Seconds(60);

// Replaces the transport (tests); std::nullopt restores the defaults.
void SetTransport(std::optional<Transport> t);

// A fresh client that trusts the system's roots and the extra ones.
std::shared_ptr<http_ex::HttpClient> NewHttpClient();
// The URL with its host replaced as the transport says.
std::string ServiceURL(std::string_view url);
// The host replaced as the transport says.
std::string ServiceHost(std::string_view host);
void Sleep(Duration d);
int64_t NowUnix();
// A request's bound: the caller's context (and this thread's call scope)
// and the transport's request limit, under the name `what`.
http_ex::CallLimit RequestLimit(std::string what);

// One request through a fresh client, ending at the request limit ("request
// to <host> timed out after 1m0s"); transport failures are the Result's
// error, every reply (whatever its status) is returned.
Result<http_ex::HttpResponse> Send(http_ex::HttpRequest req);

}  // namespace morvelin::kms
