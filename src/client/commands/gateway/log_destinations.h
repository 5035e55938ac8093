// The eleven log forwarding destinations, declared once: each one's command
// word, its target type, its flags with their merge rules and checks, the
// secrets it asks for when they are missing and the settings its merged
// record must hold. The gateway's own log forwarding and the remote-access
// session forwarding both build their commands from this table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "infra/morvelin_api/voduv/gwconf/log_forwarding.h"

namespace morvelin::commands {

using LogPart = voduv::LogForwardingConfigPart;

// How a flag's value goes into the destination record.
enum class LogMerge {
  Given,            // set when the value is not empty
  UseExisting,      // "use-existing" keeps the stored value, anything else replaces it
  Switch,           // a boolean flag, written only when it was given
  Batch,            // a text switch, written only when it was given ("" counts as "true")
  Certificate,      // the TLS certificate: "" clears, "use-existing" keeps, else base64 of the PEM text
  CertificateFile,  // a PEM file read into the certificate before the run (never relayed)
  GcpKey,           // the base64 service-account key of the embedded key flags (given)
};

// A flag word and the value the destination stores for it.
struct LogValueMap {
  std::string_view word, stored;
};

// A check before the run: when `flag` is not empty, the row's flag must
// have been given only with `flag` set to `value`.
struct LogOnlyWith {
  std::string_view flag, value, message;
};

using LogText = std::string* (*)(LogPart&);
using LogSwitch = bool* (*)(LogPart&);

struct LogFlag {
  std::string_view field;  // the name in the command record
  std::string_view flag;
  std::string_view dft;   // shown in help; "" for none
  std::string_view help;  // as it stands in a tag (quotes escaped)
  LogMerge merge;
  LogText text = nullptr;   // the record's text field
  LogSwitch on = nullptr;   // the record's boolean field (Switch)
  bool warns = false;       // a value given on the command line warns
  bool secret = false;      // masked when the part is shown
  std::span<const LogValueMap> mapping = {};
  // Checked before the run when not empty: one of `allowed` (or what
  // `accepts` takes), else `invalid` with the value.
  std::span<const std::string_view> allowed = {};
  bool (*accepts)(std::string_view) = nullptr;
  std::string_view invalid = {};
  std::span<const LogOnlyWith> onlyWith = {};
  std::string_view notBase64 = {};  // when not empty, the value must be standard base64
};

// A secret asked for when the merged record lacks it, optionally only when
// another field holds a value.
struct LogPrompt {
  LogText field;
  std::string_view prompt, flag;
  LogText when = nullptr;
  std::string_view whenValue = {};
};

// A setting the merged record must hold (stored values count), optionally
// only when another field holds a value.
struct LogRequired {
  LogText field;
  std::string_view missing;
  LogText when = nullptr;
  std::string_view whenValue = {};
};

// The most flags one destination has room for.
inline constexpr size_t kMaxLogFlags = 12;

struct LogDestination {
  std::string_view word;  // the command word: "syslog", "logz-io" ...
  std::string_view targetLogType;
  std::string_view desc;         // gateway log forwarding
  std::string_view sessionDesc;  // remote-access session forwarding
  std::span<const LogFlag> flags;
  std::span<const LogPrompt> prompts;
  std::span<const LogRequired> required;
  std::string_view udpFlag = {};  // the network flag whose "udp" rules TLS out
  bool gcpKey = false;            // embeds the service-account key flags first
};

extern const LogDestination kLogDestinationSyslog;
extern const LogDestination kLogDestinationSplunk;
extern const LogDestination kLogDestinationLogstash;
extern const LogDestination kLogDestinationElasticsearch;
extern const LogDestination kLogDestinationLogzIo;
extern const LogDestination kLogDestinationAwsS3;
extern const LogDestination kLogDestinationAzureAnalytics;
extern const LogDestination kLogDestinationDatadog;
extern const LogDestination kLogDestinationSumologic;
extern const LogDestination kLogDestinationGoogleChronicle;
extern const LogDestination kLogDestinationStdout;

// All eleven, in the order of the commands.
std::span<const LogDestination* const> LogDestinations();

// Every secret of every destination record replaced by "*** MASKED ***"
// where it is set; certificates stay.
void maskLogForwardingSecrets(LogPart& part);

}  // namespace morvelin::commands
