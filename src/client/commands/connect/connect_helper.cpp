#include "client/commands/connect/connect_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/context.h"
#include "client/commands/common/gateway_relay_requests.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/get_ssh_certificate.h"
#include "client/commands/common/util.h"
#include "client/handed_over.h"
#include "client/relay.h"
#include "core/child_environment.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/reflect.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/morvelin_api/auth/creds_manager.h"
#include "infra/morvelin_api/common/api_error.h"
#include "remote/op/process.h"

namespace morvelin::commands {

std::string ExternalCmd::String() const {
  std::string out = program;
  for (const auto& a : args) out += " " + a;
  return out;
}

Result<pid_t> spawnExternal(const ExternalCmd& cmd, bool quietErr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  child_env::Environment env = cmd.env ? child_env::Environment(*cmd.env) : child_env::Environment();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cmd.quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quietErr) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  std::cout.flush();
  const int rc = posix_spawnp(&pid, cmd.program.c_str(), &actions, nullptr, argv.data(), env.Envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail("exec: {}: {}", strconv::Quote(cmd.program), std::strerror(rc));
  return pid;
}

namespace {

// Started with the console's streams (standard output to /dev/null when
// quiet); waits for the end.
Result<void> spawnAndWait(const ExternalCmd& cmd) {
  MORVELIN_TRY(pid, spawnExternal(cmd, false));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail("wait: {}", std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return Fail("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return Fail("signal: {}", strsignal(WTERMSIG(status)));
  return {};
}

std::string tokenKey(const std::string& token) {
  if (token.starts_with("t-")) return "token";
  if (token.starts_with("u-")) return "uid-token";
  return "";
}

Result<auth::SystemAccessCredentialsReplyObj> getCreds(sdk::Client* client) {
  if (client == nullptr) return Fail("no platform client");
  auto api = client->GetAuthApi();
  auto manager = api ? api->GetCredsManager() : nullptr;
  if (!manager) manager = client->GetCredsManager();
  auto* getter = dynamic_cast<auth::SystemAccessCredsGetter*>(manager.get());
  if (getter == nullptr) {
    return Fail("CredsManager type is not supported. Got type: {} ",
                manager ? reflect::GoTypeName(typeid(*manager)) : std::string("<nil>"));
  }
  return getter->GetCreds();
}

Result<std::string> gatewayPost(const std::string& gatewayURL, const std::string& path, const std::string& action,
                                const AnyMap& body, const std::vector<int>& accepted, int* status = nullptr) {
  auto reply = doMorvelinReq("POST", gatewayURL, path, action, nullptr, ReqBody::Of(body), nullptr, accepted);
  if (status) *status = reply.StatusCode;
  if (reply.Err) return Fail(*reply.Err);
  return reply.Body;
}

AnyMap baseBody(const std::string& token) {
  return AnyMap{{"token", Any::Of(token)}, {"uid-token", Any::Of(std::string())}, {"json", Any::Of(false)}};
}

}  // namespace

Result<std::string> defaultConnectHelper::CmdOutput(const ExternalCmd& cmd) {
  op::Command c;
  c.argv.push_back(cmd.program);
  c.argv.insert(c.argv.end(), cmd.args.begin(), cmd.args.end());
  auto out = op::RunCommand(c);
  if (out.runError) return Fail(*out.runError);
  return out.out + out.err;
}

Result<duz::CreateEventOutput> defaultConnectHelper::CreateUserEventViaGateway(
    const std::string& gatewayURL, const std::string& token, const types::CreateUserEventInput& in) {
  if (in.EventItemNames.size() != 1) {
    return Fail("a user event raised through the gateway names exactly one item, got {}", in.EventItemNames.size());
  }
  AnyMap body = baseBody(token);
  body["item-name"] = Any::Of(in.EventItemNames[0]);
  body["item-type"] = Any::Of(in.ItemType);
  body["event-type"] = Any::Of(std::string(in.EventType));
  body["event-source"] = Any::Of(std::string(in.Source));
  body["capabilities"] = Any::Of(in.Capabilities);
  body["request-access-ttl"] = Any::Of(in.RequestedAccessTtlMin);
  body["description"] = Any::Of(in.Comment);
  body["comment"] = Any::Of(std::string());
  MORVELIN_TRY_VOID(gatewayPost(gatewayURL, "/v2/create-user-event", "create user event", body, {200}));
  return duz::CreateEventOutput{};
}

Result<types::Item> defaultConnectHelper::GetItemFromGateway(const std::string& gatewayURL, const std::string& name,
                                                             const std::string& token) {
  AnyMap body = baseBody(token);
  body["name"] = Any::Of(name);
  body["gateway-details"] = Any::Of(true);
  body["bastion-details"] = Any::Of(true);
  body["display-id"] = Any::Of(std::string());
  body["item-id"] = Any::Of(int64_t{0});
  body["show-versions"] = Any::Of(false);
  body["services-details"] = Any::Of(false);
  body["der-certificate-format"] = Any::Of(false);
  body["item-custom-fields-details"] = Any::Of(false);
  body["accessibility"] = Any::Of(std::string());
  MORVELIN_TRY(raw, gatewayPost(gatewayURL, "/v2/describe-item", "describe item", body, {200}));
  types::Item item;
  if (auto r = json::Unmarshal(raw, item); !r) return Fail(Wrapf(r.error(), "failed to decode item details: {}"));
  return item;
}

Result<std::string> defaultConnectHelper::GetJWT(sdk::Client* client) {
  auto creds = getCreds(client);
  if (!creds) return Fail(Wrapf(creds.error(), "Unauthorized {}"));
  return json::Marshal(*creds);
}

Result<std::string> defaultConnectHelper::GetJWTViaGateway(const std::string& gatewayURL, const std::string& profile) {
  return getJWTViaGateway(gatewayURL, profile);
}

Result<types::GetUserEventStatusOutput> defaultConnectHelper::GetLastUserEventStatusViaGateway(
    const std::string& gatewayURL, const std::string& token, const std::string& itemName, const std::string& itemType,
    const std::string& eventType, const std::string& eventSource, const std::string&) {
  AnyMap body = baseBody(token);
  body["item-name"] = Any::Of(itemName);
  body["item-type"] = Any::Of(itemType);
  body["event-type"] = Any::Of(eventType);
  body["event-source"] = Any::Of(eventSource);
  body["time-back"] = Any::Of(std::string());
  int status = 0;
  auto raw = gatewayPost(gatewayURL, "/v2/get-user-event-last-status", "get last user event status", body,
                         {200, 404}, &status);
  if (!raw) return Fail(raw.error());
  if (status == 404) return Fail(common::NewError(common::ErrCodeNotFound, "no user event found"));
  types::GetUserEventStatusOutput out;
  if (auto r = json::Unmarshal(*raw, out); !r) {
    return Fail(Wrapf(r.error(), "failed to decode the user event status: {}"));
  }
  return out;
}

Result<std::string> defaultConnectHelper::GetPublicKeyData(const std::string& path, bool found) {
  return found ? loadFoundFile(path) : loadFile(path);
}

Result<void> defaultConnectHelper::GetSSHCertificate(const client::RunContext& ctx, sdk::Client* client,
                                                     const std::string& users, const std::string& issuer,
                                                     const std::string& publicKeyPath, const std::string& profile,
                                                     const std::string& uidToken, std::optional<bool> legacy,
                                                     bool curl, bool publicKeyFound) {
  getSSHCertificate cmd;
  cmd.publicKeyFileFound = publicKeyFound;
  cmd.Username = users;
  cmd.CertIssuerName = issuer;
  cmd.PublicKeyFilePath = publicKeyPath;
  cmd.LegacySigningAlgName = legacy;
  cmd.ProfileName = profile;
  cmd.UIDToken = uidToken;
  cli::Context fctx("", {}, {}, {}, nullptr, nullptr);
  MORVELIN_TRY_VOID(cmd.PreRun(ctx, fctx, curl));
  auto run = cmd.Run(ctx, client, curl);
  if (run.error) return Fail(*run.error);
  auto post = cmd.PostRun(nullptr);
  if (post.error) return Fail(*post.error);
  return {};
}

Result<std::string> defaultConnectHelper::GetSshCertificateFromGateway(const std::string& gatewayURL,
                                                                       const std::string& issuer,
                                                                       const std::string& users,
                                                                       const std::string& publicKey,
                                                                       std::optional<bool> legacy,
                                                                       const std::string& token) {
  AnyMap body = baseBody("");
  if (auto key = tokenKey(token); !key.empty()) body[key] = Any::Of(token);
  body["cert-username"] = Any::Of(users);
  body["cert-issuer-name"] = Any::Of(issuer);
  body["public-key-data"] = Any::Of(publicKey);
  body["legacy-signing-alg-name"] = Any::Of(legacy.value_or(false));
  body["ttl"] = Any::Of(int64_t{0});
  MORVELIN_TRY(raw, gatewayPost(gatewayURL, "/v2/get-ssh-certificate", "get-ssh-certificate", body, {200}));
  struct certReply {
    std::string Data, Path;
    void Reflect(reflect::Fields& f) {
      f("Data", Data, R"(json:"data")");
      f("Path", Path, R"(json:"path")");
    }
  } reply;
  if (auto r = json::Unmarshal(raw, reply); !r) {
    return Fail(Wrapf(r.error(), "failed to decode ssh certificate output: {}"));
  }
  // What get-ssh-certificate hands over: a reply without a certificate
  // line is no certificate to write beside the key.
  MORVELIN_TRY_VOID(
      client::CheckDecodedHandOver("get-ssh-certificate", Any::Of(AnyMap{{"data", Any::Of(reply.Data)}})));
  return reply.Data;
}

Result<std::string> defaultConnectHelper::GetToken(sdk::Client* client) {
  auto creds = getCreds(client);
  if (!creds) return Fail(Wrapf(creds.error(), "Unauthorized {}"));
  return creds->Token;
}

Result<std::string> defaultConnectHelper::GetTokenViaGateway(const std::string& gatewayURL,
                                                             const std::string& profile) {
  auto tc = client::GetCachedRelayCreds(gatewayURL, profile);
  if (!tc) return Fail(Wrapf(tc.error(), "Unauthorized via gateway: {}"));
  return tc->token.empty() ? tc->creds.Token : tc->token;
}

Result<std::pair<CachedSession, std::string>> defaultConnectHelper::LoadSession(const std::string& path) {
  MORVELIN_TRY(raw, loadFoundFile(path));
  CachedSession s;
  MORVELIN_TRY_VOID(json::Unmarshal(raw, s));
  return std::make_pair(std::move(s), path);
}

Result<void> defaultConnectHelper::RunCmd(const ExternalCmd& cmd) { return spawnAndWait(cmd); }

Result<std::string> defaultConnectHelper::SendGetRequest(const std::string& url, const urlx::Values& params) {
  return sendRequest(url, "GET", params);
}

Result<std::string> defaultConnectHelper::SendPostRequest(const std::string& url, const urlx::Values& params) {
  return sendRequest(url, "POST", params);
}

void defaultConnectHelper::StoreSession(const std::string& path, const std::string& identity, const std::string& user,
                                        const std::string& server, const std::string& port, bool debug) {
  CachedSession s{identity, user, server, port};
  if (debug) {
    std::cout << "cachedSession: {Identity:" << s.Identity << " Username:" << s.Username << " JBServer:" << s.JBServer
              << " JBPort:" << s.JBPort << "}\n";
  }
  auto raw = json::Marshal(s);
  if (!raw) return;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!std::filesystem::is_directory(folder)) return;
  // The folder's writes take no lock: each first removes what a write cut
  // short left there.
  (void)fsutil::RemoveStaleTemporaries(folder);
  (void)fsutil::WriteRegularFile(path, *raw, 0600);
}

std::shared_ptr<ConnectHepler> defaultConnectHelperInstance() {
  static auto helper = std::make_shared<defaultConnectHelper>();
  return helper;
}

}  // namespace morvelin::commands
