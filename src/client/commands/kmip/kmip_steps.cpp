#include "client/commands/kmip/kmip_steps.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::commands {
namespace {

// The nineteen KMIP commands, in the order their help lists them.
const kmipCommandRow kRows[] = {
    {"kmip-server-setup", "Create a new KMIP environment",
     {"POST", "/config/kmip/environment/create", 202, "create kmip environment",
      "failed to create kmip environment: {}"}},
    {"kmip-describe-server", "Show KMIP environment details",
     {"GET", "/config/kmip/environment", 200, "get kmip environment", "failed to get kmip environment: {}"}},
    {"kmip-server-update", "Update KMIP server configuration",
     {"PUT", "/config/kmip/environment", 202, "update kmip environment", "failed to update kmip environment: {}"}},
    {"kmip-server-move",
     "Move the root location of the kmip server and all associated items to a new root location",
     {"POST", "/config/kmip/environment/move", 202, "move kmip environment", "failed to move kmip environment: {}"}},
    {"kmip-set-server-state", "Set the server state to enabled/disabled",
     {"POST", "/config/kmip/environment/state", 202, "set kmip server state", "failed to set kmip server state: {}"}},
    {"kmip-renew-server-certificate", "Renew KMIP server certificate",
     {"POST", "/config/kmip/environment/renew", 202, "renew kmip environment", "failed to renew kmip environment: {}"}},
    {"kmip-server-delete", "Delete the kmip server (allowed only if it has no clients nor associated items)",
     {"DELETE", "/config/kmip/environment/delete", 202, "delete kmip environment",
      "failed to delete kmip environment: {}"}},
    {"kmip-create-client", "Create a new KMIP client",
     {"POST", "/config/kmip/client/create", 202, "create kmip client", "failed to create kmip client: {}"}},
    {"kmip-describe-client", "Show KMIP client details",
     {"GET", "/config/kmip/client/details", 202, "get kmip client", "failed to get kmip client: {}"}},
    {"kmip-list-clients", "Show existing KMIP clients",
     {"GET", "/config/kmip/client", 200, "list kmip clients", "failed to list kmip clients: {}"}},
    {"kmip-client-update", "Update KMIP client configuration",
     {"PUT", "/config/kmip/client/details", 202, "update kmip client", "failed to update kmip client: {}"}},
    {"kmip-delete-client", "Delete a KMIP client",
     {"POST", "/config/kmip/client/delete", 202, "delete kmip client", "failed to delete kmip client: {}"}},
    {"kmip-client-set-rule", "Add a new RBAC rule to a client.",
     {"PUT", "/config/kmip/client/details", 202, "set kmip client rule", "failed to update kmip client: {}"}},
    {"kmip-client-delete-rule", "Delete an RBAC rule from a client",
     {"PUT", "/config/kmip/client/details", 202, "delete kmip client rule", "failed to update kmip client: {}"}},
    {"kmip-renew-client-certificate", "Renew KMIP client certificate",
     {"POST", "/config/kmip/client/renew", 202, "renew kmip client", "failed to renew kmip client: {}"}},
    {"kmip-list-cas", "List KMIP CAs", {"GET", "/config/kmip/ca", 200, "list kmip cas", "failed to list kmip cas: {}"}},
    {"kmip-get-ca-bundle", "Get KMIP trusted CA bundle",
     {"GET", "/config/kmip/ca/bundle", 200, "get kmip ca bundle", "failed to get kmip ca bundle: {}"}},
    {"kmip-rotate-ca", "Rotate KMIP CA (keep old CA trusted; server cert unchanged until renew)",
     {"POST", "/config/kmip/ca/rotate", 202, "rotate kmip ca", "failed to rotate kmip ca: {}"}},
    {"kmip-sunset-ca", "Sunset a trusted KMIP CA",
     {"POST", "/config/kmip/ca/sunset", 202, "sunset kmip ca", "failed to sunset kmip ca: {}"}},
};

const kmipRequest kClientDetails{"GET", "/config/kmip/client/details", 202, "get kmip client",
                                 "failed to get kmip client: {}"};

// Whether the name, joined to a folder, stays inside it.
bool staysInside(std::string_view name) {
  if (name.starts_with('/')) return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t slash = name.find('/', start);
    const auto segment = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// The first "kc-" followed by 32 ASCII letters and digits; "" when none.
std::string firstClientID(std::string_view text) {
  constexpr size_t kIDChars = 32;
  for (size_t at = text.find("kc-"); at != std::string_view::npos; at = text.find("kc-", at + 1)) {
    const auto rest = text.substr(at + 3);
    if (rest.size() < kIDChars) break;
    bool ok = true;
    for (size_t i = 0; i < kIDChars && ok; ++i) ok = std::isalnum(static_cast<unsigned char>(rest[i])) != 0;
    if (ok) return std::string(text.substr(at, 3 + kIDChars));
  }
  return "";
}

}  // namespace

const kmipCommandRow& kmipRow(std::string_view name) {
  for (const auto& row : kRows)
    if (name == row.name) return row;
  std::fprintf(stderr, "no KMIP command row for %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

std::span<const kmipCommandRow> kmipRows() { return kRows; }

const kmipRequest& kmipClientDetailsRequest() { return kClientDetails; }

Result<std::string> kmipSend(const kmipRequest& rq, sdk::Client* client, const std::string& gatewayUrl,
                             const urlx::Values* query, ReqBody body) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  auto reply = doMorvelinReq(rq.method, gatewayUrl, rq.path, rq.action, query, body, &*auth, {rq.status});
  if (reply.Err) return Fail(Wrapf(*reply.Err, fmt::runtime(rq.failure)));
  return std::move(reply.Body);
}

Result<std::string> kmipGetTextWithCerts(const AnyList& lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto* s = lines[i].As<std::string>();
    if (s == nullptr) return Fail("unexpected gateway reply: line {} is not text", i + 1);
    if (i > 0) joined += '\n';
    joined += *s;
  }
  return FixDashesAfterNewline(joined);
}

Result<std::string> kmipLastCertificate(std::string_view text) {
  const size_t at = text.rfind("-----BEGIN");
  if (at == std::string_view::npos) return Fail("unexpected gateway reply: no certificate in it");
  return std::string(text.substr(at)) + "\n";
}

Result<kmipExtracted> kmipExtractData(const AnyList& lines) {
  MORVELIN_TRY(text, kmipGetTextWithCerts(lines));
  kmipExtracted out;
  out.id = firstClientID(text);
  const size_t keyAt = text.find("-----BEGIN");
  const size_t certLabel = text.find("Client Certificate:");
  if (keyAt == std::string::npos || certLabel == std::string::npos || certLabel < keyAt)
    return Fail("unexpected gateway reply: no client key before \"Client Certificate:\"");
  out.key = text.substr(keyAt, certLabel - keyAt);
  MORVELIN_TRY(cert, kmipLastCertificate(text));
  out.certificate = std::move(cert);
  return out;
}

std::string kmipFilePath(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

Result<void> kmipWriteFiles(const std::string& folder, const std::vector<kmipFile>& files) {
  for (const auto& f : files) {
    if (!staysInside(f.name))
      return Fail("refusing to write \"{}\": the file name leaves the output folder", f.name);
  }
  for (const auto& f : files) {
    if (auto w = fsutil::WriteNamedFile(kmipFilePath(folder, f.name), f.content, f.mode); !w)
      return Fail(Wrapf(w.error(), fmt::runtime(f.failure)));
  }
  return {};
}

std::string kmipTime(const Time& t) {
  const auto c = t.Date();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace morvelin::commands
