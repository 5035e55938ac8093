#include "gateway/kvt/service_mcp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <yaml-cpp/yaml.h>

#include "cli/parsers.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/gcp_bigquery.h"
#include "gateway/kvt/mcp_multi.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"
#include "infra/routines/routines.h"
#include "llm/errors.h"
#include "gateway/requests/target_lookup.h"
#include "identity_checks/gcp_auth/gcp_auth.h"
#include "infra/utils/utils.h"
#include "platform/gcp.h"

namespace morvelin::kvt {

namespace {

namespace cu = gateway::requests::common_util;

constexpr const char* kCloudPlatformScope = "https://www.googleapis.com/auth/cloud-platform";

struct kubectlStatus {
  std::string Token;
  void Reflect(reflect::Fields& f) { f("Token", Token, R"(json:"token")"); }
};
// The keys of a Kubernetes dynamic secret's value that a server needs.
struct kubectlAccess {
  std::string ClusterEndpoint;
  std::string ClusterCACertificate;
  kubectlStatus Status;
  void Reflect(reflect::Fields& f) {
    f("ClusterEndpoint", ClusterEndpoint, R"(json:"clusterEndpoint")");
    f("ClusterCACertificate", ClusterCACertificate, R"(json:"clusterCACertificate")");
    f("Status", Status, R"(json:"status")");
  }
};

struct azureSecret {
  std::string AppID, TenantID, SecretText;
  void Reflect(reflect::Fields& f) {
    f("AppID", AppID, R"(json:"appId")");
    f("TenantID", TenantID, R"(json:"tenantId")");
    f("SecretText", SecretText, R"(json:"secretText")");
  }
};
struct azureDynamicSecretEnvelope {
  std::optional<azureSecret> Secret;
  void Reflect(reflect::Fields& f) { f("Secret", Secret, R"(json:"secret")"); }
};

const std::map<std::string, ServiceMCPServerConfig, std::less<>>& programs() {
  static const auto* t = new std::map<std::string, ServiceMCPServerConfig, std::less<>>{
      {"aws", {"awslabs.aws-api-mcp-server", {}}},
      {"k8s", {"kubernetes-mcp-server", {}}},
      {"eks", {"kubernetes-mcp-server", {}}},
      {"gke", {"kubernetes-mcp-server", {}}},
      {"azure", {"azmcp", {"server", "start"}}},
      {"gcp", {"gcloud-mcp", {}}},
  };
  return *t;
}

Result<serviceEnv> kubernetesEnv(std::string_view credentialsJSON) {
  kubectlAccess k;
  if (auto r = json::Unmarshal(credentialsJSON, k); !r) return Fail(Wrapf(r.error(), "failed to parse K8s credentials: {}"));
  if (k.ClusterEndpoint.empty()) return Fail("missing k8s credential: ClusterEndpoint");
  if (k.ClusterCACertificate.empty()) return Fail("missing k8s credential: ClusterCACertificate");
  if (k.Status.Token.empty()) return Fail("missing k8s credential: Status.Token");
  std::string server = k.ClusterEndpoint.find("://") == std::string::npos ? "https://" + k.ClusterEndpoint : k.ClusterEndpoint;
  auto u = cli::URL::Parse(server);
  if (!u) return Fail(Wrapf(u.error(), "invalid k8s credential: ClusterEndpoint: {}"));
  if (u->Host.empty()) return Fail("invalid k8s credential: ClusterEndpoint: missing host in {}", Q(k.ClusterEndpoint));
  auto path = WriteKubeconfig(server, k.ClusterCACertificate, k.Status.Token);
  if (!path) return Fail(Wrapf(path.error(), "failed to write kubeconfig: {}"));
  return serviceEnv{{"KUBECONFIG=" + *path}, {*path}};
}

Result<serviceEnv> azureEnv(const types::TargetTypeDetailsInput* details, std::string_view credentialsJSON) {
  std::string subscription;
  if (details != nullptr && details->AzureTargetDetails) subscription = details->AzureTargetDetails->AzureSubscriptionId;
  azureDynamicSecretEnvelope env;
  if (auto r = json::Unmarshal(credentialsJSON, env); !r) return Fail(Wrapf(r.error(), "failed to parse Azure credentials: {}"));
  if (!env.Secret) return Fail("missing Azure credential: secret envelope is nil");
  if (env.Secret->AppID.empty()) return Fail("missing Azure credential: AppId");
  if (env.Secret->TenantID.empty()) return Fail("missing Azure credential: TenantId");
  if (env.Secret->SecretText.empty()) return Fail("missing Azure credential: SecretText");
  serviceEnv out;
  out.env = {"AZURE_CLIENT_ID=" + env.Secret->AppID, "AZURE_CLIENT_SECRET=" + env.Secret->SecretText,
             "AZURE_TENANT_ID=" + env.Secret->TenantID};
  if (!subscription.empty()) out.env.push_back("AZURE_SUBSCRIPTION_ID=" + subscription);
  return out;
}

}  // namespace

const ServiceMCPServerConfig* serviceMCPProgram(std::string_view targetType) {
  auto it = programs().find(targetType);
  return it == programs().end() ? nullptr : &it->second;
}

Result<types::AWSTargetDetails> MergeAWSTargetDetailsFromDS(const types::TargetTypeDetailsInput* details,
                                                            std::string_view credentialsJSON) {
  if (details == nullptr || !details->AWSTargetDetails) return Fail("target does not contain AWS details");
  cu::AWSDynamicSecretCredentials c;
  if (auto r = json::Unmarshal(credentialsJSON, c); !r)
    return Fail(TargetQueryClientErr(Wrapf(r.error(), "failed to parse AWS dynamic secret credentials: {}")));
  types::AWSTargetDetails d = *details->AWSTargetDetails;
  d.AWSAccessKeyID = c.AccessKeyID;
  d.AWSSecretAccessKey = c.SecretAccessKey;
  d.AWSSessionToken = c.SecurityToken;
  return d;
}

Result<serviceEnv> BuildEnvVars(const http_ex::CancelContext& ctx, std::string_view targetType,
                                const types::TargetTypeDetailsInput* details, std::string_view credentialsJSON) {
  if (targetType == "aws") {
    MORVELIN_TRY(d, MergeAWSTargetDetailsFromDS(details, credentialsJSON));
    serviceEnv out;
    out.env = {"AWS_API_MCP_SUPPRESS_DEPRECATION_WARNING=1", "AWS_ACCESS_KEY_ID=" + d.AWSAccessKeyID,
               "AWS_SECRET_ACCESS_KEY=" + d.AWSSecretAccessKey, "AWS_SESSION_TOKEN=" + d.AWSSessionToken};
    if (std::string region = utils::TrimSpace(d.AWSRegion); !region.empty()) {
      out.env.push_back("AWS_REGION=" + region);
      out.env.push_back("AWS_DEFAULT_REGION=" + region);
    }
    if (const char* ep = std::getenv("AWS_CUSTOM_ENDPOINT"); ep != nullptr && *ep != '\0')
      out.env.push_back(std::string("AWS_ENDPOINT_URL=") + ep);
    return out;
  }
  if (targetType == "k8s" || targetType == "eks" || targetType == "gke") return kubernetesEnv(credentialsJSON);
  if (targetType == "azure") return azureEnv(details, credentialsJSON);
  if (targetType == "gcp") {
    MORVELIN_TRY(token, gcpAccessTokenFromDS(ctx, credentialsJSON));
    return serviceEnv{{"CLOUDSDK_AUTH_ACCESS_TOKEN=" + token}, {}};
  }
  return Fail("unsupported service target type: {}", targetType);
}

Result<std::string> WriteKubeconfig(const std::string& server, const std::string& caCertBase64, const std::string& token) {
  auto ca = urlx::Base64StdDecode(caCertBase64);
  if (!ca) return Fail(Wrapf(ca.error(), "failed to decode cluster CA certificate: {}"));
  std::string text;
  try {
    YAML::Emitter out;
    out << YAML::BeginMap;
    out << YAML::Key << "apiVersion" << YAML::Value << "v1";
    out << YAML::Key << "kind" << YAML::Value << "Config";
    out << YAML::Key << "clusters" << YAML::Value << YAML::BeginSeq << YAML::BeginMap;
    out << YAML::Key << "name" << YAML::Value << "target-cluster";
    out << YAML::Key << "cluster" << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "server" << YAML::Value << server;
    out << YAML::Key << "certificate-authority-data" << YAML::Value << urlx::Base64StdEncode(*ca);
    out << YAML::EndMap << YAML::EndMap << YAML::EndSeq;
    out << YAML::Key << "users" << YAML::Value << YAML::BeginSeq << YAML::BeginMap;
    out << YAML::Key << "name" << YAML::Value << "target-user";
    out << YAML::Key << "user" << YAML::Value << YAML::BeginMap << YAML::Key << "token" << YAML::Value << token
        << YAML::EndMap;
    out << YAML::EndMap << YAML::EndSeq;
    out << YAML::Key << "contexts" << YAML::Value << YAML::BeginSeq << YAML::BeginMap;
    out << YAML::Key << "name" << YAML::Value << "target-context";
    out << YAML::Key << "context" << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "cluster" << YAML::Value << "target-cluster";
    out << YAML::Key << "user" << YAML::Value << "target-user";
    out << YAML::EndMap << YAML::EndMap << YAML::EndSeq;
    out << YAML::Key << "current-context" << YAML::Value << "target-context";
    out << YAML::EndMap;
    if (!out.good()) return Fail("failed to marshal kubeconfig: {}", out.GetLastError());
    text = std::string(out.c_str()) + "\n";
  } catch (const std::exception& e) {
    return Fail("failed to marshal kubeconfig: {}", e.what());
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kubeconfig-XXXXXX.yaml";
  int fd = fsutil::CreateTempFile(path, 5);
  if (fd < 0) return Fail("open {}: {}", path, std::strerror(errno));
  if (fchmod(fd, 0600) != 0) {
    int e = errno;
    close(fd);
    (void)fsutil::RemoveTempFile(path);
    return Fail("failed to set kubeconfig permissions: chmod {}: {}", path, std::strerror(e));
  }
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      close(fd);
      (void)fsutil::RemoveTempFile(path);
      return Fail("write {}: {}", path, std::strerror(e));
    }
    off += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    const int e = errno;
    (void)fsutil::RemoveTempFile(path);
    return Fail("close {}: {}", path, std::strerror(e));
  }
  return path;
}

Result<std::string> parseGithubTokenFromDSValue(const http_ex::CancelContext&, std::string_view credentialsJSON) {
  cu::GithubTokenCredentials c;
  if (auto r = json::Unmarshal(credentialsJSON, c); !r) return Fail(Wrapf(r.error(), "failed to parse GitHub credentials: {}"));
  if (c.Token.empty()) return Fail("GitHub token is empty in dynamic secret value");
  return c.Token;
}

Result<std::string> gcpAccessTokenFromDS(const http_ex::CancelContext&, std::string_view credentialsJSON) {
  cu::GCPTokenCredentials tc;
  if (json::Unmarshal(credentialsJSON, tc) && !tc.Token.empty()) return tc.Token;
  cu::GCPEncodedServiceAccountKeyCredentials ec;
  if (auto r = json::Unmarshal(credentialsJSON, ec); !r) return Fail(Wrapf(r.error(), "failed to parse GCP credentials: {}"));
  if (ec.EncodedKey.empty()) return Fail("GCP encoded_key is empty in dynamic secret value");
  auto key = urlx::Base64StdDecode(ec.EncodedKey);
  if (!key) return Fail(Wrapf(key.error(), "failed to decode GCP service account key: {}"));
  if (auto v = authentication::gcp_auth::ValidateServiceAccountJSON(*key); !v)
    return Fail(Wrapf(v.error(), "invalid GCP service account key: {}"));
  auto creds = platform::gcp::CredentialsFromJSON(*key);
  if (!creds) return Fail(Wrapf(creds.error(), "failed to load GCP credentials: {}"));
  auto tok = platform::gcp::FetchAccessToken(*creds, kCloudPlatformScope, Time::Now().UnixSeconds());
  if (!tok) return Fail(Wrapf(tok.error(), "failed to obtain GCP access token: {}"));
  if (tok->token.empty()) return Fail("GCP access token is empty");
  return tok->token;
}

ServiceMCPEndpoints& serviceMCPEndpoints() {
  static ServiceMCPEndpoints* e = new ServiceMCPEndpoints();
  return *e;
}

namespace {

Result<std::unique_ptr<MCPServerConn>> connectServiceHTTPServer(const http_ex::CancelContext& ctx, const std::string& url,
                                                                const std::string& token) {
  if (url.empty()) return Fail("HTTP MCP DefaultBaseURL is empty on descriptor");
  auto conn = ConnectHTTPMCP(ctx, {.url = url, .bearerToken = token});
  if (!conn) return Fail(Wrapf(conn.error(), "failed to connect HTTP MCP server: {}"));
  return conn;
}

const Error& errExtraNotPermitted() {
  static const Error e("extra MCP server not permitted for this secret");
  return e;
}

// "https://host" of an address, for log lines.
std::string serverLabel(const std::string& url) {
  auto u = cli::URL::Parse(url);
  if (!u) return "";
  return u->Scheme + "://" + u->Host;
}

// The BigQuery endpoint for a GCP secret: offered only when the secret's
// service account may use it, with its write tool hidden when it may not
// write, and the secret's project as the default "projectId".
Result<std::shared_ptr<MCPServerConn>> bigQueryAttempt(const http_ex::CancelContext& ctx,
                                                       const types::TargetTypeDetailsInput* details,
                                                       const std::string& credentialsJSON) {
  MORVELIN_TRY(token, gcpAccessTokenFromDS(ctx, credentialsJSON));
  const types::GcpTargetDetails* gcp = details != nullptr && details->GcpTargetDetails ? &*details->GcpTargetDetails : nullptr;
  auto access = bigQueryToolAccess(ctx, token, credentialsJSON, gcp);
  if (!access.offer) return Fail(errExtraNotPermitted());
  MORVELIN_TRY(conn, connectServiceHTTPServer(ctx, serviceMCPEndpoints().bigquery, token));
  std::shared_ptr<MCPServerConn> server = std::move(conn);
  if (!access.hidden.empty())
    server = std::make_shared<filteredMCPServer>(server, std::set<std::string>(access.hidden.begin(), access.hidden.end()));
  if (auto defaults = bigQueryArgDefaults(credentialsJSON, gcp); defaults && !defaults->empty())
    server = std::make_shared<defaultArgsMCPServer>(server, *defaults, std::set<std::string>{"execute_sql"});
  return server;
}

// The connects of optional servers run on one bounded pool: a connect that
// outlives its limit holds a worker, never a thread of its own, and its
// context has ended, so its requests are aborted. The pool is never
// destroyed; ShutdownServiceMCPAttaches ends it.
constexpr size_t kAttachQueued = 32;

routines::TaskPool& attachPool() {
  static auto* pool = new routines::TaskPool("KVT: optional MCP server connects", kServiceMCPAttachThreads, kAttachQueued);
  return *pool;
}

// The attempt under its connect limit; a connection that comes too late is
// closed by the attempt itself.
Result<std::shared_ptr<MCPServerConn>> connectExtraHTTPServer(const http_ex::CancelContext& ctx, Duration limit,
                                                              const types::TargetTypeDetailsInput* details,
                                                              const std::string& credentialsJSON) {
  if (limit <= Duration{}) return bigQueryAttempt(ctx, details, credentialsJSON);
  const http_ex::CancelContext limited = ctx.WithTimeout(limit);
  std::optional<types::TargetTypeDetailsInput> detailsCopy;
  if (details != nullptr) detailsCopy = *details;
  struct attempt {
    std::mutex mu;
    bool abandoned = false;
    std::optional<Result<std::shared_ptr<MCPServerConn>>> result;
  };
  auto shared = std::make_shared<attempt>();
  auto task = attachPool().TrySubmit(
      limited, "BigQuery connect", [shared, detailsCopy, credentialsJSON](const http_ex::CancelContext& c) {
        // The token fetch takes no context: its exchanges end with this one.
        http_ex::ThreadCallScope scope(c);
        auto r = bigQueryAttempt(c, detailsCopy ? &*detailsCopy : nullptr, credentialsJSON);
        std::unique_lock lock(shared->mu);
        if (!shared->abandoned) {
          shared->result.emplace(std::move(r));
          return;
        }
        lock.unlock();
        if (r) (void)(*r)->Close();
      });
  if (!task) return Fail("too many optional MCP server connects in flight");
  auto deadline = limited.Deadline().value_or(http_ex::CancelContext::Clock::now() + std::chrono::nanoseconds(limit.ns));
  const bool ended = task->WaitUntil(deadline, ctx);
  {
    std::lock_guard lock(shared->mu);
    if (ended && shared->result) {
      // An attempt that ended because its limit passed (its request saw the
      // deadline first) is reported as the limit, like one still running.
      auto r = std::move(*shared->result);
      if (r || !limited.Err() || ctx.Err()) return r;
      return Fail("connect did not finish within {}", limit.String());
    }
    shared->abandoned = true;
  }
  task->Cancel();
  if (auto e = ctx.Err()) return Fail(*e);
  return Fail("connect did not finish within {}", limit.String());
}

}  // namespace

Result<ServiceMCPServer> SpawnServiceMCPServer(const http_ex::CancelContext& ctx, std::string_view targetType,
                                               const types::TargetTypeDetailsInput* details,
                                               std::string_view credentialsJSON) {
  const std::string type(targetType);
  ServiceMCPServer main;
  if (type == "github") {
    MORVELIN_TRY(token, parseGithubTokenFromDSValue(ctx, credentialsJSON));
    MORVELIN_TRY(conn, connectServiceHTTPServer(ctx, serviceMCPEndpoints().github, token));
    std::shared_ptr<MCPServerConn> server = std::move(conn);
    return ServiceMCPServer{server, [server] { (void)server->Close(); }};
  }
  const ServiceMCPServerConfig* program = serviceMCPProgram(type);
  if (program == nullptr) return Fail("no MCP server configured for target type: {}", type);
  MORVELIN_TRY(env, BuildEnvVars(ctx, type, details, credentialsJSON));
  auto conn = ConnectStdioMCP(ctx, {program->Command, program->Args, env.env});
  if (!conn) {
    removeTempFiles(env.tempFiles);
    return Fail(Wrapf(conn.error(), "failed to start service MCP server {}: {}", program->Command));
  }
  std::shared_ptr<MCPServerConn> server = std::move(*conn);
  auto files = env.tempFiles;
  main = {server, [server, files] {
            (void)server->Close();
            removeTempFiles(files);
          }};
  if (type != "gcp") return main;

  const std::string url = serviceMCPEndpoints().bigquery;
  const Duration limit = serviceMCPEndpoints().bigqueryConnectTimeout;
  auto extra = connectExtraHTTPServer(ctx, limit, details, std::string(credentialsJSON));
  if (!extra) {
    if (!extra.error().Is(errExtraNotPermitted()))
      log::Warnf("KVT: optional MCP server {} for target type {} is unavailable, continuing without it: {}",
                 serverLabel(url), type, llm::RedactErr(extra.error()));
    return main;
  }
  std::shared_ptr<MCPServerConn> extraServer = *extra;
  auto merged = std::make_shared<multiMCPServer>(server, std::vector<extraMCPServer>{{extraServer, limit}});
  auto mainCleanup = main.cleanup;
  return ServiceMCPServer{merged, [extraServer, mainCleanup] {
                            (void)extraServer->Close();
                            mainCleanup();
                          }};
}

std::vector<std::string> ShutdownServiceMCPAttaches(Duration bound) { return attachPool().Shutdown(bound); }

void removeTempFiles(const std::vector<std::string>& files) {
  for (const auto& f : files) (void)fsutil::RemoveTempFile(f);
}

}  // namespace morvelin::kvt
