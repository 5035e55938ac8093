/*
 * Finds the hosts under a domain and turns them into work for the scanner. discoverSubdomains
 * calls lookupSubdomains, which hands AskInOrder two direct sources and then the platform's remote
 * one, all under the time limit from DiscoveryBudget. The names found are normalised, reduced to
 * unique hosts under the domain and sent out as scan targets, while certificates found with a host
 * go out directly as results. A failed lookup is logged and does not fail the call; the returned
 * coverage describes the answer.
 */
#include "certificate/certificate_discovery/subdomains.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/page_tokens.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/duz/api.h"
#include "sdk/client.h"

namespace morvelin::certificate::discovery {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isSameHost(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// The context decides the reason: once it has ended, by deadline or by cancellation, the failure
// is a "timeout" whatever the cause says.
Error remoteError(const http_ex::CancelContext& ctx, const Error& cause) {
  return NewSourceError(ErrSourceUnavailable(), ctx.Done() ? "timeout" : "transport", 0, cause);
}

Result<Answer<subdomainsFound>> askDirectSource(const http_ex::CancelContext& ctx, const std::string& type,
                                                const std::string& domain) {
  auto source = NewDiscoveryService(type);
  if (!source) return Fail(source.error());
  auto list = (*source)->DiscoverSubDomainsCtx(ctx, domain);
  if (!list) return Fail(list.error());
  Answer<subdomainsFound> answer;
  answer.Value.names = list->SubDomains;
  // discoverSubdomains compares with exactly these words, "partial" and "truncated", to warn about
  // the row limit. Empty is set below for any empty list, even a complete one, whereas the remote
  // source sets it only for an incomplete answer.
  answer.Completeness = list->Truncated ? "partial" : "complete";
  if (list->Truncated) answer.Reason = "truncated";
  answer.Empty = answer.Value.names.empty();
  return answer;
}

Step<subdomainsFound> directStep(const std::string& type, Duration timeout, const std::string& domain) {
  // The lambda copies both strings: `type` is a temporary made from a literal in lookupSubdomains
  // and is gone by the time AskInOrder runs the step.
  return Step<subdomainsFound>{resolveType(type), timeout, [type, domain](const http_ex::CancelContext& ctx) {
                                 return askDirectSource(ctx, type, domain);
                               }};
}

// Gathers pages until a reply has HasMore unset. A failure on a later page returns the error
// alone, and the names gathered before it are dropped.
Result<Answer<subdomainsFound>> fetchSubdomainsRemotely(const http_ex::CancelContext& ctx, const std::string& domain,
                                                        sdk::AdminClient* client) {
  if (client == nullptr) return Fail(remoteError(ctx, Error("no platform client")));
  auto creds = client->GetDUZCreds();
  if (!creds) {
    log::Debugf("[certificate scanner subdomain] failed to get DUZ credentials: {}", creds.error().Message());
    return Fail(remoteError(ctx, creds.error()));
  }
  auto api = client->GetDuzApi();
  if (!api) return Fail(remoteError(ctx, Error("no account-service client")));
  Answer<subdomainsFound> answer;
  std::string cursor;
  PageTokens seen;
  for (int page = 0;;) {
    if (auto ended = ctx.Err()) return Fail(remoteError(ctx, *ended));
    ++page;
    log::Debugf("[certificate scanner subdomain] fetching page {} for {} (cursor: {})", page, domain, cursor);
    types::DomainDiscoveryRequest req;
    req.Domain = domain;
    req.DiscoveryService = "lustrelRest";
    req.PaginationOptions.PageSize = 0;
    req.PaginationOptions.Cursor = cursor;
    auto reply = api->DiscoverCertificateDomainsWithContext(ctx, *creds, req);
    if (!reply) {
      log::Debugf("[certificate scanner subdomain] remote discovery API call failed for {}: {}", domain,
                  reply.error().Message());
      return Fail(remoteError(ctx, reply.error()));
    }
    if (!reply->DomainList) {
      log::Debugf("[certificate scanner subdomain] remote discovery returned no domain list for {}", domain);
      return Fail(NewSourceError(ErrSourceUnavailable(), "empty_reply"));
    }
    // An incomplete page marks the whole answer: "partial" on page 1 and "complete" on page 2 stay
    // "partial", with the reason from page 1. If several pages are incomplete, the last one's
    // words are kept. A reply that leaves the field empty counts as complete.
    if (answer.Completeness.empty() || answer.Completeness == "complete") {
      answer.Completeness = "complete";
      answer.Reason.clear();
    }
    if (!reply->Completeness.empty() && reply->Completeness != "complete") {
      answer.Completeness = reply->Completeness;
      answer.Reason = reply->CompletenessReason;
    }
    const types::DomainList& list = *reply->DomainList;
    answer.Value.names.insert(answer.Value.names.end(), list.SubDomains.begin(), list.SubDomains.end());
    for (const auto& result : list.PaginatedCertResults.Results) {
      if (!result) continue;
      auto cert = types::X509Cert::ParseDER(
          std::string_view(reinterpret_cast<const char*>(result->RawCert.data()), result->RawCert.size()));
      // A certificate with three names gives three entries, each with its own host. If it does not
      // parse, its names join the plain ones and are later sent as scan targets instead of
      // results.
      for (const auto& d : result->Domains) {
        if (cert) {
          answer.Value.certificates.push_back(certificateForHost{d, *cert});
        } else {
          answer.Value.names.push_back(d);
        }
      }
    }
    if (!list.PaginatedCertResults.HasMore) {
      answer.Empty = answer.Value.names.empty() && answer.Value.certificates.empty() &&
                     answer.Completeness != "complete";
      log::Debugf("[certificate scanner subdomain] remote discovery completed for {}: {} names, {} certificates",
                  domain, answer.Value.names.size(), answer.Value.certificates.size());
      return answer;
    }
    cursor = list.PaginatedCertResults.NextCursor;
    if (auto again = seen.Next(cursor, "remote discovery of " + domain); !again) {
      return Fail(remoteError(ctx, again.error()));
    }
  }
}

}  // namespace

// Returns a reference, so assigning to the result changes the budget for later lookups. No lock
// guards it: set it while no discovery is running.
Duration& DiscoveryBudget() {
  static Duration budget = Seconds(60);
  return budget;
}

std::pair<std::string, bool> hostName(std::string_view name, std::string_view domain) {
  size_t b = name.find_first_not_of(" \t\r\n\v\f");
  size_t e = name.find_last_not_of(" \t\r\n\v\f");
  std::string host = b == std::string_view::npos ? "" : Lower(name.substr(b, e - b + 1));
  if (host.ends_with('.')) host.pop_back();
  if (host.empty() || host.find('*') != std::string::npos || isSameHost(host, domain)) return {host, false};
  // Only names under the domain are scanned: a source's list may hold names
  // of other domains on the same certificates.
  if (!host.ends_with("." + Lower(domain))) {
    log::Debugf("[certificate scanner subdomain] dropping {}: not under {}", host, domain);
    return {host, false};
  }
  return {host, true};
}

std::vector<std::string> filterSubdomains(const std::vector<std::string>& names, std::string_view domain) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& n : names) {
    auto [host, keep] = hostName(n, domain);
    if (keep && seen.insert(host).second) out.push_back(host);
  }
  return out;
}

std::vector<certificateForHost> filterCertificateHosts(const std::vector<certificateForHost>& certs,
                                                       std::string_view domain) {
  std::vector<certificateForHost> out;
  std::set<std::string> seen;
  for (const auto& c : certs) {
    auto [host, keep] = hostName(c.host, domain);
    // The first certificate listed for a host wins, and later ones for the same host are dropped.
    if (keep && seen.insert(host).second) out.push_back(certificateForHost{host, c.cert});
  }
  return out;
}

Answer<subdomainsFound> lookupSubdomains(const http_ex::CancelContext& ctx, const std::string& domain,
                                         sdk::AdminClient* client) {
  // With the initial 60 s the first source gets 60 x 5 / 12 = 25 s and the second 60 / 6 = 10 s,
  // which leaves at least 25 s of the caller's budget for the remote step. Changing one share
  // changes what remains for it.
  Duration budget = DiscoveryBudget();
  std::vector<Step<subdomainsFound>> steps = {
      directStep("lustrelRest", Duration(budget.ns * 5 / 12), domain),
      directStep("lustrel", Duration(budget.ns / 6), domain),
      Step<subdomainsFound>{"morvelin_saas", Duration{},
                            [domain, client](const http_ex::CancelContext& c) {
                              return fetchSubdomainsRemotely(c, domain, client);
                            }},
  };
  auto asked = AskInOrder<subdomainsFound>(ctx, steps, [](const Error&) { return true; });
  if (asked.err) {
    log::Debugf("[certificate scanner subdomain] no source could answer for {}: {}", domain, asked.err->Message());
  }
  return asked.answer;
}

Result<DomainCoverage> discoverSubdomains(const http_ex::CancelContext& ctx, sdk::AdminClient* client,
                                          const ExcludeFilter* filter, ResultChannel& results, TargetChannel& targets,
                                          const ScanTarget& domain) {
  auto start = std::chrono::steady_clock::now();
  // The budget limits the lookup only. The sends below use `ctx`, so a slow reader of the channels
  // does not use up discovery time or lose targets to its deadline.
  auto budgetCtx = ctx.WithTimeout(DiscoveryBudget());
  Answer<subdomainsFound> answer = lookupSubdomains(budgetCtx, domain.Host, client);
  DomainCoverage coverage{
      .Domain = domain.Host,
      .Source = answer.Source,
      .Completeness = answer.Completeness,
      .Reason = answer.Reason,
      .DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count()};
  if (coverage.Completeness == "partial" && coverage.Reason == "truncated") {
    log::Warnf("[certificate scanner subdomain] source {} hit its row limit, the subdomain list is partial",
               coverage.Source);
  }
  log::Debugf(
      "[certificate scanner subdomain] discovery for {}: source={} completeness={} reason={} duration_ms={} names={}",
      domain.Host, coverage.Source, coverage.Completeness, coverage.Reason, coverage.DurationMs,
      answer.Value.names.size());
  for (const auto& name : filterSubdomains(answer.Value.names, domain.Host)) {
    if (Excluded(filter, name)) {
      log::Debugf("[certificate scanner subdomain] skipping excluded subdomain {}", name);
      continue;
    }
    // Dereferencing ctx.Err() relies on sendTarget returning false only once the context has
    // ended; the same holds for sendResult below.
    if (!sendTarget(ctx, targets, ScanTarget{.Host = name, .ports = domain.ports, .TargetType = domain.TargetType})) {
      return Fail(*ctx.Err());
    }
  }
  // These results rest on the source's certificate, not on a connection to the host, hence port 0
  // and a chain of that one certificate. Names and certificates are deduplicated separately, so a
  // host can be sent both as a target and as a result.
  for (const auto& c : filterCertificateHosts(answer.Value.certificates, domain.Host)) {
    if (Excluded(filter, c.host)) continue;
    if (!sendResult(ctx, results, ScanResult{.Host = c.host, .Port = 0, .Certificate = c.cert, .Chain = {c.cert}})) {
      return Fail(*ctx.Err());
    }
  }
  return coverage;
}

}  // namespace morvelin::certificate::discovery
