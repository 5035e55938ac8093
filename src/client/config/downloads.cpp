#include "client/config/downloads.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "client/config/env.h"
#include "client/config/fsutil.h"
#include "client/config/settings.h"
#include "client/config/weburl.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"

namespace morvelin::config {

namespace {

std::mutex g_gwMu;
std::shared_ptr<http_ex::HttpClient> g_gw;

std::shared_ptr<http_ex::HttpClient> NewGatewayClient() {
  http_ex::ClientOptions o;
  o.timeout = Seconds(120);
  o.followRedirects = true;
  o.tls = http_ex::GetHttpTransportTlsConf();
  return std::make_shared<http_ex::HttpClient>(o);
}

// One GET whose body must come with a 200 reply: an error page never
// becomes a version or a change log.
Result<std::string> Get200(http_ex::HttpClient& client, const http_ex::CancelContext& ctx,
                           const std::string& url, bool closeConnection, const std::string& sendError) {
  http_ex::HttpRequest req;
  req.url = url;
  if (closeConnection) req.headers.emplace_back("Connection", "close");
  auto resp = client.Do(ctx, req);
  if (!resp) return Fail(Error(sendError + resp.error().Message()));
  if (resp->bodyError) return Fail(Error(sendError + resp->bodyError->Message()));
  if (resp->status != 200) return Fail("unexpected reply {} from {}", resp->statusLine, url);
  return std::move(resp->body);
}

// What is left of a deadline (at least a millisecond: a client with no time
// left must still fail rather than wait without a limit).
Duration Remaining(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(Duration(left.count()), Milliseconds(1));
}

std::string StoreURL(const artifactLocation& loc, const std::string& key) {
  if (loc.bucketType == "gcs")
    return fmt::format("https://storage.googleapis.com/{}/{}", loc.bucketName, key);
  std::string region = loc.bucketRegion.empty() ? std::string(kDefaultArtifactRegion) : loc.bucketRegion;
  return fmt::format("https://{}.s3.{}.amazonaws.com/{}", loc.bucketName, region, key);
}

}  // namespace

std::shared_ptr<http_ex::HttpClient> gatewayDownloadClient() {
  std::lock_guard lock(g_gwMu);
  if (!g_gw) g_gw = NewGatewayClient();
  return g_gw;
}

void refreshGwClientTLS() {
  std::lock_guard lock(g_gwMu);
  if (g_gw) {
    g_gw->SetTls(http_ex::GetHttpTransportTlsConf());
  } else {
    g_gw = NewGatewayClient();
  }
}

Result<void> getFromGwToFile(const std::string& url, const std::string& destination, const QueryValues* query,
                             int timeoutSeconds) {
  auto ctx = http_ex::CancelContext::Background();
  if (timeoutSeconds > 0) ctx = ctx.WithTimeout(Seconds(timeoutSeconds));
  std::string full = url;
  if (query != nullptr && !query->empty()) full += "?" + urlx::Encode(*query);
  if (auto u = ParseWebURL(full); !u)
    return Fail("failed to create a request. error: {}", u.error().Message());
  MORVELIN_TRY(body, Get200(*gatewayDownloadClient(), ctx, full, true,
                            "failed to send a request to the gateway. error: "));
  bool openFailed = false;
  if (auto r = WriteRegularFile(destination, body, 0600, &openFailed); !r) {
    if (openFailed)
      return Fail("failed to create temp file for {}, {}", strconv::Quote(destination), r.error().Message());
    return Fail(r.error());
  }
  return {};
}

Result<void> downloadFromCustomDest(const std::string& repoURL, const std::string& key,
                                    const std::string& destination, int timeoutSeconds) {
  http_ex::ClientOptions o;
  o.timeout = Seconds(timeoutSeconds > 0 && timeoutSeconds < 30 ? timeoutSeconds : 30);
  o.connectTimeout = std::min(o.connectTimeout, o.timeout);
  http_ex::HttpClient client(o);
  std::string q = strconv::Quote(repoURL);
  auto body = Get200(client, http_ex::CancelContext::Background(), repoURL + "/" + key, false,
                     "unable to download from " + q + ", ");
  if (!body) return Fail(body.error());
  if (body->empty()) return Fail("failed to download from {}: no content", q);
  if (auto r = WriteRegularFile(destination, *body, 0600); !r) {
    return Fail(Wrapf(r.error(), "failed to write content to file, error: {}"));
  }
  return {};
}

Result<artifactLocation> getCliArtifactLocation(Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(limit.ns);
  if (auto r = InitDuzDns(limit); !r) return Fail(Wrapf(r.error(), "failed to get latest CLI, error: {}"));
  // The look-up above has just read the same status: one request serves both.
  std::optional<DuzStatus> st = RecentMorvelinStatus(GetDuzUrl());
  if (!st) {
    MORVELIN_TRY(fetched, GetMorvelinStatus(GetDuzUrl(), limit > Duration() ? Remaining(deadline) : limit));
    st = std::move(fetched);
  }
  auto [name, region] = getCliBucketNameAndRegion(st->CLIArtifactBucketName);
  return artifactLocation{st->ArtifactsBucketType, name, region};
}

Result<void> downloadObject(const std::string& key, const std::string& destination,
                            const std::string& repoURL, int timeoutSeconds) {
  if (!repoURL.empty()) return downloadFromCustomDest(repoURL, key, destination, timeoutSeconds);
  const Duration limit = timeoutSeconds > 0 ? Seconds(timeoutSeconds) : Duration();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(limit.ns);
  MORVELIN_TRY(loc, getCliArtifactLocation(limit));
  if (loc.bucketType != "s3" && loc.bucketType != "gcs") {
    loc = artifactLocation{"s3", std::string(kDefaultArtifactBucket), std::string(kDefaultArtifactRegion)};
  }
  http_ex::ClientOptions o;
  o.timeout = limit > Duration() ? Remaining(deadline) : Seconds(120);
  o.connectTimeout = std::min(o.connectTimeout, o.timeout);
  http_ex::HttpClient client(o);
  auto body = Get200(client, http_ex::CancelContext::Background(), StoreURL(loc, key), false,
                     "unable to download item " + strconv::Quote(key) + ", ");
  if (!body) return Fail(body.error());
  if (auto r = WriteRegularFile(destination, *body, 0600); !r) {
    return Fail("failed to create file {}, {}", strconv::Quote(destination), r.error().Message());
  }
  return {};
}

Result<std::string> FetchArtifact(const std::string& url, int timeoutSeconds) {
  http_ex::ClientOptions o;
  o.timeout = Seconds(timeoutSeconds > 0 ? timeoutSeconds : 120);
  o.followRedirects = true;
  http_ex::HttpClient client(o);
  MORVELIN_TRY(body, Get200(client, http_ex::CancelContext::Background(), url, false,
                            "unable to download from " + strconv::Quote(url) + ", "));
  if (body.empty()) return Fail("failed to download from {}: no content", strconv::Quote(url));
  return body;
}

Result<std::string> ArtifactURL(const std::string& key, const std::string& repoURL) {
  if (!repoURL.empty()) return repoURL + "/" + key;
  MORVELIN_TRY(loc, getCliArtifactLocation());
  if (loc.bucketType != "s3" && loc.bucketType != "gcs") {
    loc = artifactLocation{"s3", std::string(kDefaultArtifactBucket), std::string(kDefaultArtifactRegion)};
  }
  return StoreURL(loc, key);
}

Result<void> DefaultArtifactFetcher(const ArtifactRequest& req) {
  if (!req.relayURL.empty()) {
    return getFromGwToFile(req.relayURL + req.gatewayPath, req.destination, nullptr, req.timeoutSeconds);
  }
  // Without the account-service client the store cannot be located: there
  // is nothing to fetch from, which is not worth a warning on every run.
  if (req.repoURL.empty() && !HasStatusFetcher()) return {};
  return downloadObject(req.storeKey, req.destination, req.repoURL, req.timeoutSeconds);
}

}  // namespace morvelin::config
