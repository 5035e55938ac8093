#include "client/commands/access/account_access.h"

#include <algorithm>
#include <cctype>

#include "client/commands/common/output_context.h"
#include "core/gofmt.h"
#include "core/strconv.h"

namespace morvelin::commands {

namespace {

const std::vector<std::string> kEventTypes = {"request-access", "apply-justification"};
const std::vector<std::string> kEventSources = {"tvx"};
const std::vector<std::string> kCapabilities = {"read", "update", "delete", "tvx_transparently_connect"};

bool in(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The item and event checks both event commands make, in order.
Result<void> checkEventRequest(const std::string& itemName, const std::string& itemType, const std::string& eventType,
                               const std::string& eventSource, std::string_view validWord) {
  if (itemName.empty()) return Fail("item-name is required");
  if (itemType.empty()) return Fail("item-type is required");
  if (!in(kEventTypes, eventType)) {
    return Fail("event type {} is invalid, {} values: {}", Q(eventType), validWord, V(kEventTypes));
  }
  if (!in(kEventSources, eventSource)) {
    return Fail("event source {} is invalid, valid values: {}", Q(eventSource), V(kEventSources));
  }
  return {};
}

}  // namespace

// ---- change-admin-account-password ---------------------------------------------------

void changeAdminAccountPassword::Reflect(reflect::Fields& f) {
  f("NewPassword", NewPassword, R"(cli:"*n,new-password" nonBlank:"true" usage:"New password" json:"new-password")");
  f("CurrentPassword", CurrentPassword,
    R"(cli:"*p,current-password" usage:"Current password" json:"current-password")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> changeAdminAccountPassword::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (NewPassword == CurrentPassword) return Fail("new password can't be the same as current password");
  return {};
}

client::RunResult changeAdminAccountPassword::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::ChangeAdminAccountPasswordInput in;
  in.NewPass = NewPassword;
  in.CurrentPass = CurrentPassword;
  if (auto r = client->ChangeAdminAccountPassword(in); !r) {
    return Wrapf(r.error(), "Password Change Failed. error: {}");
  }
  return client::RunResult::Of(std::string("Your password was successfully changed"));
}

// ---- reset-access-key ----------------------------------------------------------------

void resetAccessKey::Reflect(reflect::Fields& f) {
  f("AuthMethodName", AuthMethodName, R"(cli:"*n,name" nonBlank:"true" usage:"Auth Method name" json:"name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult resetAccessKey::Run(const client::RunContext&, sdk::Client*, bool curl) {
  // The reset is an administrative operation: it needs the administrative
  // client of the command's own profile.
  auto profile = ClientProfile(curl);
  if (!profile) return Wrapf(profile.error(), "failed to get client profile: {}");
  std::vector<sdk::ClientOption> opts;
  if (curl) opts.push_back(sdk::WithRestrictClientAccount());
  auto create = client::GetProfileServices().createClientFromProfile;
  Result<std::shared_ptr<sdk::AdminClient>> admin =
      create ? create(*profile, opts) : Result<std::shared_ptr<sdk::AdminClient>>(Fail("no client factory"));
  if (!admin) return Wrapf(admin.error(), "failed to create client from profile: {}");
  types::ResetAuthMethodAccessKeyInput in;
  in.Name = AuthMethodName;
  auto reset = (*admin)->ResetAuthMethodAccessKey(in);
  if (!reset) return Wrapf(reset.error(), "failed to reset access key: {}");
  out = *reset;
  return client::RunResult::Of(*out);
}

Result<void> resetAccessKey::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.String("The access key has successfully been reset!\n");
  fctx.Printf("- {} {}\n", fctx.Color().Bold("Access Key:"), strconv::EscapeUnprintable(out->NewAPIKey));
  return {};
}

// ---- create-user-event ---------------------------------------------------------------

void createUserEvent::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName,
    R"(cli:"item-name" prefixed:"true" usage:"Name of the item to which event is related" json:"item-name")");
  f("ItemType", ItemType,
    R"x(cli:"item-type" usage:"Type of the item. Can be either \"target\" or type of the secret eg \"static_secret\"/\"dynamic_secret\"" json:"item-type")x");
  f("EventType", EventType,
    R"(cli:"event-type" usage:"Event type. Possible values: request-access/apply-justification etc" json:"event-type")");
  f("EventSource", EventSource, R"(cli:"event-source" usage:"Event source" json:"event-source")");
  f("Capabilities", Capabilities,
    R"x(cli:"capabilities" usage:"List of the required capabilities, options: [read, update, delete,tvx_transparently_connect]. Relevant only for request-access event types" json:"capabilities")x");
  f("RequestAccessTTL", RequestAccessTTL,
    R"x(cli:"request-access-ttl" usage:"For how long to grant the requested access, in minutes" json:"request-access-ttl")x");
  f("Description", Description, R"(cli:"description" usage:"Description of the object" json:"description")");
  f("Comment", Comment, R"(cli:"comment" usage:"[Deprecated: Use description instead]" json:"comment")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> createUserEvent::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(checkEventRequest(ItemName, ItemType, EventType.str(), EventSource.str(), "valid"));
  if (EventType.str() == "request-access") {
    if (Capabilities.empty()) return Fail("no capabilities provided");
    for (const std::string& c : Capabilities) {
      if (!in(kCapabilities, c)) return Fail("capability {} is invalid", Q(c));
    }
  }
  return {};
}

client::RunResult createUserEvent::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto r = client->CreateUserEvent({}, {ItemName}, ItemType, EventType.str(), Description.empty() ? Comment : Description,
                                   Capabilities, EventSource.str(), RequestAccessTTL, std::nullopt);
  if (!r) return r.error();
  return client::RunResult::Of(createUserEventOutput{"Request has been sent"});
}

// ---- get-user-event-last-status ------------------------------------------------------

void getLastUserEventStatus::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName, R"(cli:"item-name" usage:"Event item name" json:"item-name")");
  f("ItemType", ItemType,
    R"x(cli:"item-type" usage:"Event item type. Can be either \"target\" or type of the secret eg \"static_secret\"/\"dynamic_secret\". To get type of some item run 'morvelin describe-item -n {ITEM_NAME} --jq-expression .item_type'" json:"item-type")x");
  f("EventType", EventType,
    R"(cli:"event-type" usage:"The event type to search, can be request-access/apply-justification" json:"event-type")");
  f("EventSource", EventSource, R"(cli:"event-source" usage:"The event source to search" json:"event-source")");
  f("TimeBack", TimeBack,
    R"x(cli:"time-back" usage:"The time back to search the event, for example if the value is \"5m\" we will return the last user event issued in the last 5 minutes. By default, we will search without any time boundary." json:"time-back")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> getLastUserEventStatus::PreRun(const client::RunContext&, cli::Context&, bool) {
  return checkEventRequest(ItemName, ItemType, EventType.str(), EventSource.str(), "valie");
}

client::RunResult getLastUserEventStatus::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  std::string type = ItemType;
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (type == "TARGET") type = "Target";
  auto got = client->GetLastUserEventStatus(ItemName, type, EventType, EventSource, TimeBack);
  if (!got) return Wrapf(got.error(), "failed to get last user-event status: {}");
  return client::RunResult::Of(std::move(*got));
}

}  // namespace morvelin::commands
