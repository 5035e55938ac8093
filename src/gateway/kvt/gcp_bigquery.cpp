/*
 * Finds a GCP project id in a secret and asks Cloud Resource Manager which BigQuery permissions
 * the account holds on it. gcpProjectID feeds the argument defaults, the prompt sentence and the
 * permission check, so all three agree on the project. bigQueryToolAccess turns the result of
 * checkBigQueryAccess into a decision, and a failed check leaves the tools on offer. The HTTP
 * client and the base URL are shared by the whole process; a mutex guards the URL.
 */
#include "gateway/kvt/gcp_bigquery.h"

#include <algorithm>
#include <mutex>

#include "core/json.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "gateway/requests/target_lookup.h"
#include "infra/log/log.h"
#include "llm/errors.h"
#include "targets/gcp.h"

namespace morvelin::kvt {

namespace {

// Permissions the request asks about. Two of them are looked up again by literal text in
// checkBigQueryAccess, so a renamed entry must be changed there too; the others matter only
// through `any`.
constexpr const char* kBigQueryPermissions[] = {"mcp.tools.call", "bigquery.tables.updateData", "bigquery.jobs.create",
                                                "bigquery.tables.getData", "bigquery.datasets.get"};
// Wording of kCheckLimit for the timeout message; the two must change together.
constexpr const char* kCheckLimitText = "2s";
const Duration kCheckLimit = Seconds(2);

std::mutex baseMu;
std::string crmBase = "https://cloudresourcemanager.googleapis.com";

// Returns a copy made under the lock, so a request keeps its URL even if a test swaps the base
// meanwhile.
std::string crmURL() {
  std::lock_guard lock(baseMu);
  return crmBase;
}

struct projectIDOnly {
  std::string ProjectID;
  void Reflect(reflect::Fields& f) { f("ProjectID", ProjectID, R"(json:"project_id")"); }
};

struct testPermissionsReply {
  std::vector<std::string> Permissions;
  void Reflect(reflect::Fields& f) { f("Permissions", Permissions, R"(json:"permissions")"); }
};

struct googleErrorItem {
  std::string Reason;
  void Reflect(reflect::Fields& f) { f("Reason", Reason, R"(json:"reason")"); }
};
struct googleErrorBody {
  int64_t Code = 0;
  std::vector<googleErrorItem> Errors;
  void Reflect(reflect::Fields& f) {
    f("Code", Code, R"(json:"code")");
    f("Errors", Errors, R"(json:"errors")");
  }
};
struct googleErrorReply {
  googleErrorBody Error;
  void Reflect(reflect::Fields& f) { f("Error", Error, R"(json:"error")"); }
};

// Recognises a 403 in two forms: SERVICE_DISABLED anywhere in the body, or an error item whose
// reason is accessNotConfigured. A 403 with another reason, or with a body that does not parse,
// stays an ordinary failure.
bool serviceDisabled(const http_ex::HttpResponse& resp) {
  if (resp.status != 403) return false;
  if (resp.body.find("SERVICE_DISABLED") != std::string::npos) return true;
  googleErrorReply r;
  if (!json::Unmarshal(resp.body, r)) return false;
  return std::any_of(r.Error.Errors.begin(), r.Error.Errors.end(),
                     [](const googleErrorItem& e) { return e.Reason == "accessNotConfigured"; });
}

}  // namespace

const Error& ErrCloudResourceManagerDisabled() {
  static const Error e("Cloud Resource Manager API is not enabled on the project");
  return e;
}

bool isGCPProjectID(std::string_view id) {
  // The length test comes first because front, back and the inner range below need a non-empty
  // text.
  if (id.size() < 6 || id.size() > 30) return false;
  auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (id.front() < 'a' || id.front() > 'z') return false;
  if (!lowerOrDigit(id.back())) return false;
  return std::all_of(id.begin() + 1, id.end() - 1, [&](char c) { return lowerOrDigit(c) || c == '-'; });
}

std::string projectIDFromKeyJSON(std::string_view key) {
  projectIDOnly p;
  if (!json::Unmarshal(key, p)) return "";
  return p.ProjectID;
}

std::string gcpProjectID(std::string_view credentialsJSON, const types::GcpTargetDetails* details) {
  // Collected in order of preference. Sources that yield nothing may add "", which the check below
  // rejects, so a malformed key only passes the turn to the next source.
  std::vector<std::string> candidates;
  gateway::requests::common_util::GCPEncodedServiceAccountKeyCredentials enc;
  if (json::Unmarshal(credentialsJSON, enc) && !enc.EncodedKey.empty()) {
    if (auto key = urlx::Base64StdDecode(enc.EncodedKey)) candidates.push_back(projectIDFromKeyJSON(*key));
  }
  if (details != nullptr) {
    if (!details->GCPServiceAccountKey.empty())
      candidates.push_back(projectIDFromKeyJSON(targets::gcp::getKey(details->GCPServiceAccountKey)));
    if (!details->GCPServiceAccountKeyBase64.empty())
      candidates.push_back(projectIDFromKeyJSON(targets::gcp::getKey(details->GCPServiceAccountKeyBase64)));
    candidates.push_back(targets::gcp::projectIdFromServiceAccountEmail(details->GCPServiceAccountEmail));
  }
  for (const auto& c : candidates) {
    if (isGCPProjectID(c)) return c;
  }
  return "";
}

std::optional<std::map<std::string, std::string>> bigQueryArgDefaults(std::string_view credentialsJSON,
                                                                     const types::GcpTargetDetails* details) {
  std::string p = gcpProjectID(credentialsJSON, details);
  if (p.empty()) return std::nullopt;
  return std::map<std::string, std::string>{{"projectId", p}};
}

std::string ServicePromptContext(std::string_view targetType, const types::GcpTargetDetails* details,
                                 std::string_view credentialsJSON) {
  if (targetType != "gcp") return "";
  std::string p = gcpProjectID(credentialsJSON, details);
  if (p.empty()) return "";
  return fmt::format("Default GCP project: {}. A request that names no project acts on {}.", p, p);
}

http_ex::HttpClient& gcpCRMHTTPClient() {
  // Built once and never deleted, so it stays usable while other statics are destroyed at exit.
  static http_ex::HttpClient* c = [] {
    http_ex::ClientOptions o;
    o.maxBodyBytes = size_t{1} << 20;
    return new http_ex::HttpClient(o);
  }();
  return *c;
}

void SetCloudResourceManagerURLForTesting(std::string base) {
  std::lock_guard lock(baseMu);
  crmBase = base.empty() ? "https://cloudresourcemanager.googleapis.com" : std::move(base);
}

Result<bigQueryPermissions> checkBigQueryAccess(const http_ex::CancelContext& ctx, const std::string& accessToken,
                                                const std::string& projectID) {
  // A child context: it ends after two seconds or with the caller's own, whichever is first.
  const http_ex::CancelContext limited = ctx.WithTimeout(kCheckLimit);
  std::string body = R"({"permissions":[)";
  // Names are put in quotes without JSON escaping, which suits these plain constants; each one
  // after the first brings its own comma.
  for (size_t i = 0; i < std::size(kBigQueryPermissions); ++i)
    body += (i ? ",\"" : "\"") + std::string(kBigQueryPermissions[i]) + "\"";
  body += "]}";
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = crmURL() + "/v1/projects/" + urlx::PathEscape(projectID) + ":testIamPermissions";
  req.headers = {{"Authorization", "Bearer " + accessToken}, {"Content-Type", "application/json"}};
  req.body = body;
  auto resp = gcpCRMHTTPClient().Do(limited, req);
  std::optional<Error> failure;
  if (!resp) failure = resp.error();
  else if (resp->bodyError) failure = *resp->bodyError;
  if (failure) {
    // Only the two-second limit has run out here; when the caller's context has ended, its own
    // error is returned instead, unwrapped, so callers can tell the two apart.
    if (limited.Done() && !ctx.Done())
      return Fail("IAM permission check did not finish within {}", kCheckLimitText);
    if (auto e = ctx.Err()) return Fail(*e);
    return Fail(Wrapf(*failure, "IAM permission check failed: {}"));
  }
  if (resp->status < 200 || resp->status > 299) {
    if (serviceDisabled(*resp)) return Fail(ErrCloudResourceManagerDisabled());
    return Fail("IAM permission check returned HTTP {}", resp->status);
  }
  testPermissionsReply r;
  if (auto d = json::Unmarshal(resp->body, r); !d) return Fail(Wrapf(d.error(), "IAM permission check failed: {}"));
  bigQueryPermissions out;
  const auto& got = r.Permissions;
  out.toolUse = std::find(got.begin(), got.end(), "mcp.tools.call") != got.end();
  out.tableWrites = std::find(got.begin(), got.end(), "bigquery.tables.updateData") != got.end();
  out.any = !got.empty();
  return out;
}

bigQueryToolDecision bigQueryToolAccess(const http_ex::CancelContext& ctx, const std::string& accessToken,
                                        std::string_view credentialsJSON, const types::GcpTargetDetails* details) {
  std::string project = gcpProjectID(credentialsJSON, details);
  // An empty decision offers everything, and no request is sent without a project.
  if (project.empty()) return {};
  auto perms = checkBigQueryAccess(ctx, accessToken, project);
  if (!perms) {
    // An API that is switched off is logged at debug level only, while other failures warn.
    if (perms.error().Is(ErrCloudResourceManagerDisabled())) {
      log::Debugf("KVT: BigQuery permission check skipped for project {} (Cloud Resource Manager API not enabled), "
                  "offering all BigQuery tools",
                  project);
    } else {
      log::Warnf("KVT: BigQuery permission check for project {} failed, offering all BigQuery tools: {}", project,
                 llm::RedactErr(perms.error()));
    }
    return {};
  }
  // Has to come before the toolUse test: a reply of {} leaves both false, and would otherwise
  // withhold the tools.
  if (!perms->any) {
    log::Debugf("KVT: BigQuery permission check for project {} found no permissions (new account or wrong project?), "
                "offering all BigQuery tools",
                project);
    return {};
  }
  if (!perms->toolUse) {
    log::Debugf("KVT: BigQuery tools not offered: service account lacks {} on project {}", "mcp.tools.call", project);
    return {false, {}};
  }
  // A grant of mcp.tools.call and bigquery.tables.getData alone ends here: the server stays on
  // offer and only execute_sql is hidden.
  if (!perms->tableWrites) {
    log::Debugf("KVT: BigQuery {} not offered: service account lacks {} on project {}", "execute_sql",
                "bigquery.tables.updateData", project);
    return {true, {"execute_sql"}};
  }
  return {};
}

}  // namespace morvelin::kvt
