// Item sharing: share-item starts, stops or describes a time-limited share
// of a static or rotated secret (by e-mail or by a shareable token),
// list-shared-items lists what is shared with the caller, and unwrap-token
// logs in as a token share's own identity and prints the one value it may
// read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/duz/records.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct shareItemOutput {
  std::string SharingUrl;
  std::map<std::string, std::string> EmailError;
  std::string SToken;
  std::string SharedTokenID;
  std::vector<duz::ResponseStopShareItem> ItemsError;
  std::vector<std::string> SharedUsersBCOnly;
  std::vector<duz::SharingItemFullInfo> SharedUsersFullInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SharingUrl", SharingUrl, R"(json:"sharing_url,omitempty")");
    f("EmailError", EmailError, R"(json:"email_error,omitempty")");
    f("SToken", SToken, R"(json:"s_token,omitempty")");
    f("SharedTokenID", SharedTokenID, R"(json:"shared_token_id,omitempty")");
    f("ItemsError", ItemsError, R"(json:"items_error,omitempty")");
    f("SharedUsersBCOnly", SharedUsersBCOnly, R"(json:"shared_users,omitempty")");
    f("SharedUsersFullInfo", SharedUsersFullInfo, R"(json:"shared_users_full_info,omitempty")");
  }
};

// A share by token hands over the share's token once.
struct shareItem : client::Command<shareItem>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::ItemAccessibility,
                   client::HandsOverSecret,
                   client::WarnsOfPartialOutcome,
                   client::Profile,
                   client::Cmd {
  std::string ItemName;
  std::string Action;
  std::string ShareType = "email";
  std::vector<std::string> Emails;
  std::vector<std::string> SharedTokenIds;
  int32_t TTL = 0;
  std::string TTLSrc;
  bool ViewOnlyOnce = false;
  std::optional<shareItemOutput> out;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  bool HandsOverOptionalFields() const override { return Action == "start" && ShareType == "token"; }
  // What the reply says the platform could not do, as one line ("could not
  // share the item /x with 1 of the addresses: "a@b.example": "why""), or
  // empty.
  std::string partialFailure(const shareItemOutput& o) const;
  std::string PartialOutcomeOf(std::string_view record) const override;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName,
      R"x(cli:"*n,item-name" nonBlank:"true" blankSays:"item_name should be specified" prefixed:"true" usage:"The secret name (supported types: static secret, rotated secret)" json:"item-name")x");
    f("Action", Action, R"(cli:"*a,action" usage:"The action to perform [start/stop/describe]" json:"action")");
    f("ShareType", ShareType, R"(cli:"share-type" dft:"email" usage:"Share type [email/token]" json:"share-type")");
    f("Emails", Emails,
      R"(cli:"e,email" usage:"List of emails to start/stop sharing the secret with, To specify multiple emails use argument multiple times: -e email1 -e email2" json:"emails")");
    f("SharedTokenIds", SharedTokenIds,
      R"(cli:"s,shared-token-id" nonBlank:"true" usage:"Shared token ids in order to stop sharing a secret, To specify multiple token ids use argument multiple times: --shared-token-id token1 --shared-token-id token2" json:"shared-token-id")");
    f("TTL", TTL, R"(cli:"-" json:"ttl")");
    f("TTLSrc", TTLSrc,
      R"x(cli:"t,ttl" usage:"Sharing TTL; default unit is seconds. Supported formats: <number>[s|m|h|d] (e.g., 60m, 2h)" json:"-")x");
    f("ViewOnlyOnce", ViewOnlyOnce,
      R"x(cli:"v,view-once" dft:"false" usage:"Shared secrets can only be viewed once [true/false]" json:"view-once")x");
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "share-item"; }
  std::string Endpoint() const { return "share-item"; }
  std::string Desc() const override {
    return "Sharing item operation [start sharing / stop sharing / sharing describe]";
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;

 private:
  Result<shareItemOutput> startSharing(sdk::Client* client);
  Result<shareItemOutput> StopSharing(sdk::Client* client);
  Result<shareItemOutput> getDescribeSharing(sdk::Client* client);
};

struct listSharedItems : client::Command<listSharedItems>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::ItemAccessibility,
                         client::Profile,
                         client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "list-shared-items"; }
  std::string Endpoint() const { return "list-shared-items"; }
  std::string Desc() const override { return "List shared items"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return {}; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct UnwrapTokenOutput {
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) { f("Value", Value, R"(json:"value,omitempty")"); }
};

// What reading a shared value needs of a client.
class unwrapClient {
 public:
  virtual ~unwrapClient() = default;
  virtual Result<types::GetRotatedSecretValueOutput> GetRotatedSecretValue(
      const types::GetRotatedSecretValueInput& in) = 0;
  virtual Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) = 0;
  virtual Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) = 0;
};

// The one static or rotated secret the client can list: its value, a
// rotated secret as compact JSON.
Result<std::string> fetchSharedItemValue(unwrapClient& c);

struct unwrapToken : client::Command<unwrapToken>, client::RunnerCommand, client::Outputter, client::Cmd {
  std::string Token;
  std::optional<UnwrapTokenOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(cli:"*s,shared-token" usage:"The shared token" json:"shared-token")");
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "unwrap-token"; }
  std::string Endpoint() const { return "unwrap-token"; }
  std::string Desc() const override { return "Unwrap token"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

void RegisterItemSharing(client::Registry& r);

}  // namespace morvelin::commands
