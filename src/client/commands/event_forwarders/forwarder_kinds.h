// The five forwarder kinds, declared once in one table (kind word and type,
// texts, flag order of the create and update commands, the check order),
// and each kind's flag set with its check and the builders of its public
// and secret settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/event_types.h"

namespace morvelin::commands {

enum class forwarderKind { Webhook, Slack, Email, ServiceNow, Teams };

// Flag blocks of the command records: N name, W new name, C common flags,
// R runner flags, K the kind's flags, E --enable, G gateway URL,
// V keep-previous-version, D description.
struct forwarderKindRow {
  forwarderKind kind;
  std::string_view word;  // the command word, the type sent and the word of the success line
  std::string_view createDesc;
  std::string_view updateDesc;
  std::string_view createOrder;
  std::string_view updateOrder;
  bool runnerBeforeKind;  // the order of the create's checks
};

const forwarderKindRow& forwarderKindOf(forwarderKind k);

// The credentials warning the ServiceNow check may ask for.
inline constexpr std::string_view kCredentialsWarning =
    "[Warning] Using credentials on the command line interface can be insecure\n";

// The lenient parse of a URL (no scheme or host required).
Result<void> parseLenientURL(const std::string& raw);

struct WebhookEventForwarderArgs {
  static constexpr forwarderKind kKind = forwarderKind::Webhook;
  std::string EndpointURL;
  std::string ServerCertificatesFileName;
  std::string ServerCertificateBase64;
  std::string serverCertificatesData;
  std::string AuthType;
  std::string Username;
  std::string Password;
  std::string AuthToken;
  std::string authToken;
  std::string ClientCertFileName;
  std::string ClientCertDataBase64;
  std::string clientCertData;
  std::string PrivateKeyFileName;
  std::string PrivateKeyBase64;
  std::string privateKeyData;
  void Reflect(reflect::Fields& f);
  Result<void> ValidateEventForwarderArgs(bool* showWarning, bool curl);
  Result<void> publicMember(types::NotiForwarderPublicDetailsInput& out) const;
  std::optional<types::NotiForwarderDetailsInput> secretMember() const;
};

struct SlackEventForwarderArgs {
  static constexpr forwarderKind kKind = forwarderKind::Slack;
  std::string EndpointURL;
  void Reflect(reflect::Fields& f);
  Result<void> ValidateEventForwarderArgs(bool* showWarning, bool curl);
  Result<void> publicMember(types::NotiForwarderPublicDetailsInput& out) const;
  std::optional<types::NotiForwarderDetailsInput> secretMember() const;
};

struct TeamsEventForwarderArgs {
  static constexpr forwarderKind kKind = forwarderKind::Teams;
  std::string WebhookURL;
  void Reflect(reflect::Fields& f);
  Result<void> ValidateEventForwarderArgs(bool* showWarning, bool curl);
  Result<void> publicMember(types::NotiForwarderPublicDetailsInput& out) const;
  std::optional<types::NotiForwarderDetailsInput> secretMember() const;
};

struct EmailEventForwarderArgs {
  static constexpr forwarderKind kKind = forwarderKind::Email;
  std::string EmailTo;
  std::string OverrideURL;
  std::string IncludeError;
  void Reflect(reflect::Fields& f);
  Result<void> ValidateEventForwarderArgs(bool* showWarning, bool curl);
  Result<types::NotiForwarderPublicDetailsInput> extractForwarderPublicDetails() const;
  Result<void> publicMember(types::NotiForwarderPublicDetailsInput& out) const;
  std::optional<types::NotiForwarderDetailsInput> secretMember() const { return std::nullopt; }
};

struct ServiceNowEventForwarderArgs {
  static constexpr forwarderKind kKind = forwarderKind::ServiceNow;
  std::string Host;
  std::string AuthType;
  std::string AdminName;
  std::string AdminPwd;
  std::string UserEmail;
  std::string ClientID;
  std::string ClientSecret;
  std::string AppPrivateKeyPath;
  std::string AppPrivateKeyBase64;
  void Reflect(reflect::Fields& f);
  Result<void> ValidateEventForwarderArgs(bool* showWarning, bool curl);
  Result<void> publicMember(types::NotiForwarderPublicDetailsInput& out) const;
  std::optional<types::NotiForwarderDetailsInput> secretMember() const;
};

// E-mail recipients split at every "," (untrimmed), each with an empty name.
std::vector<types::EmailEntry> splitEmailRecipients(const std::string& emailTo);

// The ServiceNow check on its fields, shared with create-event-forwarder.
struct serviceNowFields {
  std::string& host;
  std::string& authType;
  std::string& adminName;
  std::string& adminPwd;
  std::string& clientID;
  std::string& userEmail;
  std::string& clientSecret;
  std::string& keyPath;
  std::string& keyBase64;
};
Result<void> validateServiceNowFields(serviceNowFields f, bool* showWarning, bool curl);

}  // namespace morvelin::commands
