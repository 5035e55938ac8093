/*
 * Fetches target details through the gateway cache, follows a linked target to its parent, and
 * turns a host string into IP addresses. The parent look-up ends in the same cached fetch as a
 * direct one, so both share cache keys and error wording. Host look-ups try two numeric readings
 * on the calling thread, and only a real name goes to the shared pool, where the caller's context
 * bounds the wait. Two small text helpers fill placeholders and wrap errors.
 */
#include "gateway/requests/target_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>

#include "core/url.h"
#include "infra/dnsquery/lookup_pool.h"
#include "infra/routines/pooled_wait.h"

namespace morvelin::gateway::requests {

Result<types::GetTargetDetailsOutput> GetTargetWithCacheConsideration(sdk::Client& client, const std::string& name,
                                                                      bool considerCache) {
  // Spelled as a std::function because the template deduces its result type from this parameter,
  // which a bare lambda would not allow. The reference captures hold because fetch runs before
  // this call returns.
  std::function<Result<types::GetTargetDetailsOutput>()> fetch = [&client, &name] {
    types::GetTargetDetailsInput in;
    in.Name = name;
    return client.GetTargetDetails(in);
  };
  auto out = GetObjectWithCacheConsideration(fetch, kTargetCachePrefix + name, considerCache);
  // Only name is passed; the last placeholder takes the wrapped error's text.
  if (!out) return Fail(Wrapf(out.error(), "unable to find target={}, error={}", name));
  return out;
}

Result<types::GetTargetDetailsOutput> GetTargetDetailsFromLinkedTargetParent(sdk::Client& client,
                                                                             const types::GetTargetDetailsOutput& linked,
                                                                             bool considerCache) {
  std::string parent;
  std::string linkedName = linked.Target ? linked.Target->TargetName : "";
  if (linked.Target) {
    for (const auto& a : linked.Target->TargetItemsAssoc) {
      // Both fields must match: a parent association of type "item" is passed over, and the first
      // parent target wins.
      if (a.ItemRelationship == "parent" && a.ItemType == "target") {
        parent = a.ItemName;
        break;
      }
    }
  }
  if (parent.empty()) {
    return Fail("failed to get parent target, Linked Target: {} is not associate to a Parent Target", linkedName);
  }
  return GetTargetWithCacheConsideration(client, parent, considerCache);
}

std::string QueryHelper(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string placeholder = "{{" + name + "}}";
    // The search resumes behind the inserted value, so a value containing its own placeholder
    // cannot loop forever.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

Error AWSBuildError(const std::string& operation, const Error& err) {
  return Wrapf(err, "Failed to {}. Error: {}", operation);
}

namespace {

// The distinct addresses getaddrinfo gives for `name` with `flags`.
Result<std::vector<std::string>> resolve(const std::string& name, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Fixing one socket type keeps getaddrinfo from listing an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res); rc != 0) {
    return Fail("lookup {}: {}", name, gai_strerror(rc));
  }
  std::vector<std::string> out;
  for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* addr = p->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr)
                                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr);
    if (inet_ntop(p->ai_family, addr, buf, sizeof buf) != nullptr &&
        std::find(out.begin(), out.end(), buf) == out.end()) {
      out.emplace_back(buf);
    }
  }
  // The list belongs to this function once getaddrinfo succeeds, and the addresses are already
  // copied out as text.
  freeaddrinfo(res);
  return out;
}

}  // namespace

Result<std::vector<std::string>> LookupHostIPs(const http_ex::CancelContext& ctx, const std::string& host) {
  // Checked first, so an ended context fails even for a literal address.
  if (auto err = ctx.Err()) return Fail(*err);
  // An address is read as it is, without asking any resolver: the whole text
  // ("::1", "10.0.0.5"), else its host without the port and the brackets of
  // an IPv6 literal ("[::1]:5432", "db.local:5432").
  if (auto literal = resolve(host, AI_NUMERICHOST)) return literal;
  URL hostPort;
  hostPort.Host = host;
  std::string name = hostPort.Hostname();
  if (auto literal = resolve(name, AI_NUMERICHOST)) return literal;
  // The task owns its copy of the name, because it can outlive a caller whose context ends first.
  return routines::WaitOnPool<std::vector<std::string>>(
      dnsquery::LookupPool(), ctx, "host address look-up",
      [name = std::move(name)](const http_ex::CancelContext&) { return resolve(name, 0); });
}

std::vector<std::string> ShutdownHostLookups(Duration bound) { return dnsquery::ShutdownLookups(bound); }

}  // namespace morvelin::gateway::requests

MORVELIN_GATEWAY_REQUESTS_TARGET_LOOKUP_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
