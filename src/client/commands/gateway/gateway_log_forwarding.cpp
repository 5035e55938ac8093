#include "client/commands/gateway/gateway_log_forwarding.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "cli/context.h"
#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/util.h"
#include "client/commands/gateway/gateway_remote_access.h"
#include "core/strconv.h"
#include "core/urlx.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kUseExisting = "use-existing";
constexpr const char* kFilesInCurl = "files are not availiable in curl context";

Error messageWith(std::string_view format, std::string_view value) {
  return Error(fmt::format(fmt::runtime(format), value));
}

// The tag of a destination flag, made once and kept for the process.
std::string_view flagTag(const LogFlag& row) {
  static std::mutex mu;
  static std::map<const LogFlag*, std::string> tags;
  std::lock_guard lock(mu);
  auto it = tags.find(&row);
  if (it != tags.end()) return it->second;
  std::string tag = fmt::format(R"(cli:"{}")", row.flag);
  if (!row.dft.empty()) tag += fmt::format(R"( dft:"{}")", row.dft);
  // A switch that is written only when given must not carry its default
  // into the run (nor into a relayed body).
  if (row.merge == LogMerge::Batch) tag += R"( ignoreDft:"true")";
  // A switch written only when given travels as "true" or "false" then, and
  // not at all when not given, so that a gateway keeps what is stored.
  if (row.merge == LogMerge::Switch) tag += R"( relay:"optional")";
  tag += fmt::format(R"( usage:"{}")", row.help);
  tag += row.merge == LogMerge::CertificateFile ? std::string(R"( json:"-")") : fmt::format(R"( json:"{}")", row.flag);
  return tags.emplace(&row, std::move(tag)).first->second;
}

// ---- where the parts live ----------------------------------------------------------

voduv::UpdateGatewayLogForwardingConfigRequestParams wrapLogForwarding(const LogPart& p) {
  return voduv::UpdateGatewayLogForwardingConfigRequestParams{p};
}

constexpr ConfigPartRow<LogPart, voduv::UpdateGatewayLogForwardingConfigRequestParams> kLogForwardingGetPart{
    "/config/logand",
    "get log forwarding config",
    "failed to get log forwarding config: {}",
    "failed to unmarshal log forwarding config response: {}",
    "update log forwarding config",
    "failed to update log forwarding config: {}",
    wrapLogForwarding};

// The read of an update carries the update's description.
constexpr ConfigPartRow<LogPart, voduv::UpdateGatewayLogForwardingConfigRequestParams> kLogForwardingUpdatePart{
    "/config/logand",
    "update log forwarding config",
    "failed to get log forwarding config: {}",
    "failed to unmarshal log forwarding config response: {}",
    "update log forwarding config",
    "failed to update log forwarding config: {}",
    wrapLogForwarding};

Result<LogPart> readGatewayPart(const std::string& url, const ReqHeaders& headers) {
  return kLogForwardingUpdatePart.Read(url, headers);
}
Result<void> writeGatewayPart(const std::string& url, const ReqHeaders& headers, const LogPart& part) {
  return kLogForwardingUpdatePart.Write(url, headers, part);
}

Result<LogPart> readSessionPart(const std::string& url, const ReqHeaders& headers) {
  MORVELIN_TRY(settings, getRemoteAccessConfig(url, headers));
  return std::move(settings.Config.SshBastion.LogForwarding);
}
// The session-log settings alone, their keys at the top level.
Result<void> writeSessionPart(const std::string& url, const ReqHeaders& headers, const LogPart& part) {
  const voduv::BastionConfigSessionLogsRequestBody body{part};
  auto reply = doMorvelinReq("PUT", url, "/config/tvx/session_logs", "update remote access session log config",
                             nullptr, ReqBody::Of(body), &headers, {202});
  if (reply.Err) return Fail(wrapWith("failed to update remote access session log config: {}", *reply.Err));
  return {};
}

}  // namespace

const LogForwardingPlace kGatewayLogForwardingPlace{readGatewayPart, writeGatewayPart};
const LogForwardingPlace kSessionLogForwardingPlace{readSessionPart, writeSessionPart};

// ---- the common flags --------------------------------------------------------------

void UpdateLogForwardingCommonParams::Reflect(reflect::Fields& f) {
  f("Enable", Enable,
    R"(cli:"enable" dft:"true" ignoreDft:"true" usage:"Enable Log Forwarding [true/false]" json:"enable")");
  f("OutputFormat", OutputFormat,
    R"(cli:"output-format" dft:"text" ignoreDft:"true" usage:"Logs format [text/json]" json:"output-format")");
  f("PullIntervalSec", PullIntervalSec,
    R"(cli:"pull-interval" dft:"10" ignoreDft:"true" usage:"Pull interval in seconds" json:"pull-interval")");
}

Result<void> UpdateLogForwardingCommonParams::validateCommonParams() const {
  if (!Enable.empty() && !strconv::ParseBool(Enable)) return Fail("failed to parse boolean param enable: {}", Enable);
  if (!OutputFormat.empty() && OutputFormat != "text" && OutputFormat != "json") {
    return Fail("invalid output format {}", OutputFormat);
  }
  if (!PullIntervalSec.empty() && !strconv::ParseInt(PullIntervalSec, 10, 64)) {
    return Fail("failed to parse numeric param pull-interval: {}", PullIntervalSec);
  }
  return {};
}

void UpdateLogForwardingCommonParams::LogForwardingCommonArgsToInput(LogPart& part) const {
  if (!Enable.empty()) part.RidirEnable = strconv::ParseBool(Enable).value_or(false);
  if (!OutputFormat.empty()) part.JsonOutput = OutputFormat == "json";
  if (!PullIntervalSec.empty()) part.PullIntervalSec = PullIntervalSec;
}

// ---- the destination flags -----------------------------------------------------------

LogDestinationArgs::LogDestinationArgs(const LogDestination& d) : dest(&d) {}

void LogDestinationArgs::Reflect(reflect::Fields& f) {
  if (dest->gcpKey) f.Embed("GcpServiceAccountKey", gcp);
  for (size_t i = 0; i < dest->flags.size(); ++i) {
    const LogFlag& row = dest->flags[i];
    if (row.merge == LogMerge::GcpKey) continue;  // a flag of the embedded key record
    if (row.merge == LogMerge::Switch) {
      f(row.field, ons[i], flagTag(row));
    } else {
      f(row.field, texts[i], flagTag(row));
    }
  }
}

void LogDestinationArgs::noteGiven(const cli::Context& fctx) {
  for (size_t i = 0; i < dest->flags.size(); ++i) given[i] = fctx.IsSet("--" + std::string(dest->flags[i].flag));
}

const std::string& LogDestinationArgs::value(size_t row) const {
  static const std::string kNone;
  if (row >= dest->flags.size()) return kNone;
  return dest->flags[row].merge == LogMerge::GcpKey ? gcp.ServiceAccountKey : texts[row];
}

namespace {

// The row of a merge rule or of a flag name; npos when the destination has none.
size_t rowOf(const LogDestination& d, LogMerge merge) {
  for (size_t i = 0; i < d.flags.size(); ++i)
    if (d.flags[i].merge == merge) return i;
  return std::string::npos;
}
size_t rowOf(const LogDestination& d, std::string_view flag) {
  for (size_t i = 0; i < d.flags.size(); ++i)
    if (d.flags[i].flag == flag) return i;
  return std::string::npos;
}

bool typedCertificate(const std::string& v) { return !v.empty() && v != kUseExisting; }

std::string_view storedValue(const LogFlag& row, std::string_view word) {
  for (const LogValueMap& m : row.mapping)
    if (m.word == word) return m.stored;
  return word;
}

}  // namespace

Result<bool> LogDestinationArgs::readCertificate(bool curl) {
  const size_t cert = rowOf(*dest, LogMerge::Certificate), file = rowOf(*dest, LogMerge::CertificateFile);
  if (cert == std::string::npos) return false;
  if (typedCertificate(texts[cert])) return true;
  if (file == std::string::npos || texts[file].empty()) return false;
  if (curl) return Fail(kFilesInCurl);
  MORVELIN_TRY(pem, readSecretValueFromFile(texts[file], "certificate"));
  texts[cert] = urlx::Base64StdEncode(pem);
  return false;
}

Result<void> LogDestinationArgs::validateParams() {
  const auto& flags = dest->flags;
  for (size_t i = 0; i < flags.size(); ++i) {
    const LogFlag& row = flags[i];
    const std::string& v = value(i);
    if (v.empty() || (row.allowed.empty() && row.accepts == nullptr)) continue;
    bool ok = row.accepts != nullptr && row.accepts(v);
    for (std::string_view a : row.allowed) ok = ok || a == v;
    if (!ok) return Fail(messageWith(row.invalid, v));
  }
  const size_t tls = rowOf(*dest, LogMerge::Switch), cert = rowOf(*dest, LogMerge::Certificate);
  if (!dest->udpFlag.empty() && value(rowOf(*dest, dest->udpFlag)) == "udp") {
    if (tls != std::string::npos && ons[tls]) return Fail("enable-tls should not be used with udp network");
    if (cert != std::string::npos && typedCertificate(texts[cert])) {
      return Fail("tls-certificate should not be used with udp network");
    }
  }
  for (size_t i = 0; i < flags.size(); ++i) {
    if (value(i).empty()) continue;
    for (const LogOnlyWith& o : flags[i].onlyWith) {
      const std::string& other = value(rowOf(*dest, o.flag));
      if (!other.empty() && other != o.value) return Fail(Error(std::string(o.message)));
    }
  }
  if (cert != std::string::npos && typedCertificate(texts[cert]) && (tls == std::string::npos || !ons[tls])) {
    return Fail("tls-certificate should be used only when tls enabled");
  }
  if (const size_t batch = rowOf(*dest, LogMerge::Batch); batch != std::string::npos) {
    std::string& v = texts[batch];
    if (v.empty()) v = "true";
    if (auto b = strconv::ParseBool(v); !b) {
      return Fail(Error(fmt::format("invalid enable_batch value '{}': {}", v, b.error().Message()), b.error()));
    }
  }
  for (size_t i = 0; i < flags.size(); ++i) {
    if (flags[i].notBase64.empty() || value(i).empty()) continue;
    if (!urlx::Base64StdDecode(value(i))) return Fail(Error(std::string(flags[i].notBase64)));
  }
  return {};
}

Result<void> LogDestinationArgs::LogForwardingArgsToInput(LogPart& part, bool* showWarning, bool curl) const {
  part.TargetLogType = std::string(dest->targetLogType);
  for (size_t i = 0; i < dest->flags.size(); ++i) {
    const LogFlag& row = dest->flags[i];
    const std::string& v = value(i);
    switch (row.merge) {
      case LogMerge::Given:
      case LogMerge::GcpKey:
        if (!v.empty()) *row.text(part) = std::string(storedValue(row, v));
        break;
      case LogMerge::UseExisting:
        if (v != kUseExisting) *row.text(part) = v;
        break;
      case LogMerge::Switch:
        if (given[i]) *row.on(part) = ons[i];
        break;
      case LogMerge::Batch:
        if (given[i]) *row.text(part) = v;
        break;
      case LogMerge::Certificate:
        if (v.empty()) {
          row.text(part)->clear();
        } else if (v != kUseExisting) {
          auto pem = urlx::Base64StdDecode(v);
          if (!pem) return Fail(wrapWith("failed to decode certificate: {}", pem.error()));
          *row.text(part) = *pem;
        }
        break;
      case LogMerge::CertificateFile:
        break;
    }
    if (row.warns && !v.empty()) *showWarning = true;
  }
  for (const LogPrompt& p : dest->prompts) {
    if (p.when != nullptr && *p.when(part) != p.whenValue) continue;
    std::string& secret = *p.field(part);
    if (secret.empty()) MORVELIN_TRY_VOID(tryGetRequiredSecretInput(secret, p.prompt, p.flag, curl));
  }
  for (const LogRequired& r : dest->required) {
    if (r.when != nullptr && *r.when(part) != r.whenValue) continue;
    if (r.field(part)->empty()) return Fail(Error(std::string(r.missing)));
  }
  return {};
}

// ---- the update commands ---------------------------------------------------------------

LogForwardingUpdate::LogForwardingUpdate(const LogDestination& dest, const LogForwardingPlace& place, bool session)
    : args(dest), place(&place), session(session) {}

void LogForwardingUpdate::Reflect(reflect::Fields& f) {
  f.Embed("UpdateLogForwardingCommonParams", common);
  f.Embed("GatewayURL", gateway);
  args.Reflect(f);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

std::string LogForwardingUpdate::Desc() const {
  return std::string(session ? args.dest->sessionDesc : args.dest->desc);
}

Result<void> LogForwardingUpdate::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  args.noteGiven(fctx);
  MORVELIN_TRY(typed, args.readCertificate(curl));
  showWarning = typed;
  if (args.dest->gcpKey) MORVELIN_TRY_VOID(args.gcp.ExtractNonRotatorGcpServiceAccountKey(curl));
  MORVELIN_TRY_VOID(common.validateCommonParams());
  return args.validateParams();
}

client::RunResult LogForwardingUpdate::run(sdk::Client* client, bool curl) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, place->read(gateway.GatewayUrl, auth));
  common.LogForwardingCommonArgsToInput(part);
  MORVELIN_TRY_VOID(args.LogForwardingArgsToInput(part, &showWarning, curl));
  MORVELIN_TRY_VOID(place->write(gateway.GatewayUrl, auth, part));
  out = gatewayUpdateOutput{true};
  return client::RunResult::Of(*out);
}

Result<void> LogForwardingUpdate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (showWarning) {
    fctx.String(fctx.Color().Yellow("[Warning] Using credentials on the command line interface can be insecure"));
    fctx.String("\n");
  }
  fctx.String("Gateway log forwarding configuration successfully updated.\n");
  return {};
}

// ---- get -------------------------------------------------------------------------------

void gatewayGetLogForwarding::Reflect(reflect::Fields& f) {
  f.Embed("GatewayURL", gateway);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult gatewayGetLogForwarding::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, kLogForwardingGetPart.Read(gateway.GatewayUrl, auth));
  // No output, --json or jq shows a secret of a destination.
  maskLogForwardingSecrets(part);
  out = part;
  return client::RunResult::Of(std::move(part));
}

Result<void> gatewayGetLogForwarding::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.JSONIndentln(*out, "", "\t");
  return {};
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetLogForwarding)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateLogForwarding)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gwUpdateRemoteAccessSessionLogs)
#define MORVELIN_LOG_FORWARDING_FACTORIES(Suffix)                                      \
  MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateLogForwarding##Suffix) \
  MORVELIN_COMMAND_FACTORY(morvelin::commands::gwUpdateRemoteAccessSessionLogs##Suffix)
MORVELIN_LOG_DESTINATION_SUFFIXES(MORVELIN_LOG_FORWARDING_FACTORIES)
#undef MORVELIN_LOG_FORWARDING_FACTORIES
