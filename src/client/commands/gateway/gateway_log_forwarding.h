// Log forwarding of a gateway cluster: `gateway get log-forwarding`, and the
// updates of the gateway's own log forwarding (/config/logand) and of the
// remote-access session logs (/config/tvx/session_logs), one command per
// destination of log_destinations.h for each of the two places.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/gateway/config_part.h"
#include "client/commands/gateway/gateway_tree.h"
#include "client/commands/gateway/log_destinations.h"
#include "client/profile.h"

namespace morvelin::commands {

// Where a log forwarding part lives: how it is read and written back.
struct LogForwardingPlace {
  Result<LogPart> (*read)(const std::string& url, const ReqHeaders& headers);
  Result<void> (*write)(const std::string& url, const ReqHeaders& headers, const LogPart& part);
};
extern const LogForwardingPlace kGatewayLogForwardingPlace;  // /config/logand
extern const LogForwardingPlace kSessionLogForwardingPlace;  // /config/tvx ssh_bastion, written to session_logs

// --enable, --output-format and --pull-interval: each changes the part only
// when it was given a value.
struct UpdateLogForwardingCommonParams {
  std::string Enable, OutputFormat, PullIntervalSec;
  void Reflect(reflect::Fields& f);
  Result<void> validateCommonParams() const;
  void LogForwardingCommonArgsToInput(LogPart& part) const;
};

// The flag values of one destination, by the row of its table.
struct LogDestinationArgs {
  static constexpr size_t kMaxFlags = kMaxLogFlags;
  const LogDestination* dest = nullptr;
  std::array<std::string, kMaxFlags> texts;
  std::array<bool, kMaxFlags> ons{};
  std::array<bool, kMaxFlags> given{};
  GcpServiceAccountKey gcp;
  explicit LogDestinationArgs(const LogDestination& d);
  void Reflect(reflect::Fields& f);
  void noteGiven(const cli::Context& fctx);
  // The certificate file read into the certificate; true when a
  // certificate was typed on the command line.
  Result<bool> readCertificate(bool curl);
  // The checks before the run; an empty --enable-batch becomes "true".
  Result<void> validateParams();
  Result<void> LogForwardingArgsToInput(LogPart& part, bool* showWarning, bool curl) const;
  // A row's value (empty for a row the destination has not).
  const std::string& value(size_t row) const;
};

// What every update command of both places is.
class LogForwardingUpdate : public gwConfigImpl,
                            public client::PreRunner,
                            public client::Outputter,
                            public client::Profile,
                            public client::Cmd {
 public:
  LogForwardingUpdate(const LogDestination& dest, const LogForwardingPlace& place, bool session);
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return std::string(args.dest->word); }
  std::string Desc() const override;
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;

 protected:
  client::RunResult run(sdk::Client* client, bool curl);

 private:
  UpdateLogForwardingCommonParams common;
  client::GatewayURL gateway;
  LogDestinationArgs args;
  const LogForwardingPlace* place;
  bool session;
  bool showWarning = false;
  std::optional<gatewayUpdateOutput> out;
};

template <class Self>
struct logForwardingUpdateCommand : client::Command<Self>, LogForwardingUpdate {
  using LogForwardingUpdate::LogForwardingUpdate;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override {
    return run(client, curl);
  }
};

struct gatewayUpdateLogForwarding : gatewayGroupNode<gatewayUpdateLogForwarding> {
  std::string Name() const override { return "log-forwarding"; }
  std::string Desc() const override { return "Command to update log forwarding configuration"; }
};
struct gwUpdateRemoteAccessSessionLogs : gatewayGroupNode<gwUpdateRemoteAccessSessionLogs> {
  std::string Name() const override { return "remote-access-session-forwarding"; }
  std::string Desc() const override {
    return "Command to update remote access session logs forwarding configuration";
  }
};

// The two commands of each destination, by the suffix of their type names.
#define MORVELIN_LOG_DESTINATION_SUFFIXES(X) \
  X(Syslog)                                  \
  X(Splunk)                                  \
  X(Logstash)                                \
  X(Elasticsearch)                           \
  X(LogzIo)                                  \
  X(AwsS3)                                   \
  X(AzureAnalytics)                          \
  X(Datadog)                                 \
  X(Sumologic)                               \
  X(GoogleChronicle)                         \
  X(Stdout)

#define MORVELIN_LOG_FORWARDING_COMMANDS(Suffix)                                                           \
  struct gatewayUpdateLogForwarding##Suffix final                                                          \
      : logForwardingUpdateCommand<gatewayUpdateLogForwarding##Suffix> {                                   \
    gatewayUpdateLogForwarding##Suffix()                                                                   \
        : logForwardingUpdateCommand(kLogDestination##Suffix, kGatewayLogForwardingPlace, false) {}        \
  };                                                                                                       \
  struct gwUpdateRemoteAccessSessionLogs##Suffix final                                                     \
      : logForwardingUpdateCommand<gwUpdateRemoteAccessSessionLogs##Suffix> {                              \
    gwUpdateRemoteAccessSessionLogs##Suffix()                                                              \
        : logForwardingUpdateCommand(kLogDestination##Suffix, kSessionLogForwardingPlace, true) {}         \
  };
MORVELIN_LOG_DESTINATION_SUFFIXES(MORVELIN_LOG_FORWARDING_COMMANDS)
#undef MORVELIN_LOG_FORWARDING_COMMANDS

struct gatewayGetLogForwarding : client::Command<gatewayGetLogForwarding>,
                                 gwConfigImpl,
                                 client::Outputter,
                                 client::Profile,
                                 client::Cmd {
  client::GatewayURL gateway;
  std::optional<LogPart> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "log-forwarding"; }
  std::string Desc() const override { return "Command to get log forwarding configuration"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// The rows of these commands in the gateway tree (gateway_tree.cpp): the
// get, the two groups and the eleven members of each.
#define MORVELIN_LOG_FORWARDING_ROW(Suffix)                                          \
  {{"gateway", "update", "log-forwarding", std::string(kLogDestination##Suffix.word)}, \
   "gateway-update-log-forwarding-" + std::string(kLogDestination##Suffix.word),       \
   leaf<gatewayUpdateLogForwarding##Suffix>()},
#define MORVELIN_SESSION_FORWARDING_ROW(Suffix)                                                        \
  {{"gateway", "update", "remote-access-session-forwarding", std::string(kLogDestination##Suffix.word)}, \
   "gateway-update-remote-access-session-forwarding-" + std::string(kLogDestination##Suffix.word),       \
   leaf<gwUpdateRemoteAccessSessionLogs##Suffix>()},
#define MORVELIN_LOG_FORWARDING_TREE_ROWS                                                                     \
  {{"gateway", "get", "log-forwarding"}, "gateway-get-log-forwarding", leaf<gatewayGetLogForwarding>()},       \
      {{"gateway", "update", "log-forwarding"}, "gateway-update-log-forwarding",                              \
       leaf<gatewayUpdateLogForwarding>()},                                                                    \
      MORVELIN_LOG_DESTINATION_SUFFIXES(MORVELIN_LOG_FORWARDING_ROW){                                         \
          {"gateway", "update", "remote-access-session-forwarding"},                                          \
          "gateway-update-remote-access-session-forwarding", leaf<gwUpdateRemoteAccessSessionLogs>()},        \
      MORVELIN_LOG_DESTINATION_SUFFIXES(MORVELIN_SESSION_FORWARDING_ROW)

}  // namespace morvelin::commands
