// Test support of the ACME challenge tests: error text of a result, the
// DNS-01 record value computed on its own, the process environment, an
// injected clock, and a Google service-account key. Tests only.
#pragma once

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "certificate/acme/challenge.h"
#include "core/json.h"
#include "core/urlx.h"

extern char** environ;

namespace morvelin::certificate::acme::challenge_testing {

// The key authorization of the DNS provider tests and its record name.
inline constexpr const char* kKeyAuth = "token-1.thumbprint";
inline const std::string kName = "_acme-challenge.www.example.com.";

template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? "" : r.error().Message();
}

// The record value of RFC 8555 section 8.4, computed here on its own.
inline std::string txtValue(const std::string& keyAuth) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(keyAuth.data(), keyAuth.size(), md, &n, EVP_sha256(), nullptr);
  return urlx::Base64RawURLEncode(std::string(reinterpret_cast<char*>(md), n));
}

inline std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  std::sort(out.begin(), out.end());
  return out;
}

// An injected clock: sleeping moves it on and is recorded.
struct FakeClock {
  std::mutex mu;
  Duration now;
  std::vector<Duration> sleeps;
  FakeClock() {
    platform::dns01::SetClock(platform::dns01::Clock{[this] {
                                                       std::lock_guard l(mu);
                                                       return now;
                                                     },
                                                     [this](Duration d) {
                                                       std::lock_guard l(mu);
                                                       sleeps.push_back(d);
                                                       now = now + d;
                                                     }});
  }
  ~FakeClock() { platform::dns01::SetClock(std::nullopt); }
};

// ---- solver choice through NewClient -----------------------------------------

// An ACME directory (a stored account: nothing is registered) and the

inline std::string gcpKeyJSON(const std::string& privatePem, const std::string& tokenURI, const std::string& project) {
  nlohmann::json j{{"type", "service_account"},
                   {"client_email", "dns@proj.iam.gserviceaccount.com"},
                   {"private_key", privatePem},
                   {"token_uri", tokenURI}};
  if (!project.empty()) j["project_id"] = project;
  return j.dump();
}

}  // namespace morvelin::certificate::acme::challenge_testing
