#include "client/commands/item_lifecycle/item_sharing.h"

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "cli/context.h"
#include "client/client_from_profile.h"
#include "client/commands/common/util.h"
#include "client/config/access_type.h"
#include "client/config/profile.h"
#include "client/config/settings.h"
#include "client/registry.h"
#include "core/json.h"
#include "core/received_text.h"
#include "infra/authentication/universal_identity/universal_identity.h"
#include "infra/utils/utils.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

// A share lives from one hour to 30 days.
constexpr int64_t kMinShareTTLSeconds = 3600;
constexpr int64_t kMaxShareTTLSeconds = 2592000;

}  // namespace

// ---- share-item ----

Result<void> shareItem::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (ShareType.empty()) ShareType = "email";
  if (ItemName.empty()) return Fail("item_name should be specified");
  if (Action != "describe" && Action != "start" && Action != "stop") return Fail("invalid action: {}", Action);
  if (ShareType != "email" && ShareType != "token") return Fail("invalid share type: {}", ShareType);

  std::vector<std::string> cleaned;
  for (const auto& e : Emails) {
    std::string n = utils::NormalizeEmailAddressToShare(e);
    if (n.empty() || std::find(cleaned.begin(), cleaned.end(), n) != cleaned.end()) continue;
    if (!utils::IsValidEmail(n)) return Fail("invalid email address: {}", n);
    cleaned.push_back(std::move(n));
  }
  Emails = std::move(cleaned);

  // The cleaned list decides: blank addresses do not make a share.
  if (Action == "start" && ShareType == "email" && Emails.empty()) {
    return Fail("must specify at least one email to share the item with");
  }
  if (Action == "stop") {
    if (ShareType == "email" && Emails.empty()) {
      return Fail("must specify at least one email to stop sharing the item with");
    }
    if (ShareType == "token" && SharedTokenIds.empty()) {
      return Fail("must specify at least one token to stop sharing the item with");
    }
  }
  if (Action == "start") {
    if (!TTLSrc.empty()) {
      MORVELIN_TRY(seconds, parseTtl(TTLSrc));
      TTL = static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
    }
    if (TTL == 0) return Fail("must specify ttl greater then 0 in order to share");
    if (TTL < kMinShareTTLSeconds || TTL > kMaxShareTTLSeconds) {
      return Fail(
          "sharing link ttl must be between 60 minutes and 30 days ({} minutes). Supported formats: "
          "<number>[s|m|h|d]",
          kMaxShareTTLSeconds / 60);
    }
  }
  return {};
}

Result<shareItemOutput> shareItem::startSharing(sdk::Client* client) {
  types::ItemToShare item;
  item.ItemName = ItemName;
  item.Emails = Emails;
  item.Permissions = {"read", "list"};
  item.Accessibility = GetItemAccessibility();
  item.TtlSeconds = TTL;
  item.NumberOfAllowedAccess = ViewOnlyOnce ? 1 : 0;
  types::CreateShareItemsInput in;
  in.Items = {item};
  in.ShareType = types::ShareType(ShareType);
  auto reply = client->CreateShareItems(in);
  if (!reply) return Fail(Wrapf(reply.error(), "failed to start share the item: {}"));
  shareItemOutput o;
  if (*reply) {
    o.SharingUrl = (*reply)->SharingUrl;
    o.EmailError = (*reply)->EmailError;
    o.SToken = (*reply)->SToken;
    o.SharedTokenID = (*reply)->SharedTokenID;
  }
  return o;
}

Result<shareItemOutput> shareItem::StopSharing(sdk::Client* client) {
  types::ItemToStopShare item;
  item.ItemName = ItemName;
  item.Emails = ShareType == "token" ? SharedTokenIds : Emails;
  item.Accessibility = GetItemAccessibility();
  types::ItemToStopShareInput in;
  in.Items = {item};
  in.ShareType = types::ShareType(ShareType);
  auto reply = client->StopShareItems(in);
  if (!reply) return Fail(Wrapf(reply.error(), "failed to stop share the item: {}"));
  shareItemOutput o;
  if (*reply) o.ItemsError = (*reply)->ItemsError;
  return o;
}

Result<shareItemOutput> shareItem::getDescribeSharing(sdk::Client* client) {
  auto reply = client->GetSharingItemInfo(ItemName, GetItemAccessibility());
  if (!reply) return Fail(Wrapf(reply.error(), "failed to describe share item: {}"));
  shareItemOutput o;
  if (*reply) {
    o.SharedUsersBCOnly = (*reply)->SharedUsersBCOnly;
    o.SharedUsersFullInfo = (*reply)->SharedUsersFullInfo;
  }
  return o;
}

client::RunResult shareItem::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  Result<shareItemOutput> r = Fail("unsupported action");
  if (Action == "start") {
    r = startSharing(client);
  } else if (Action == "stop") {
    r = StopSharing(client);
  } else if (Action == "describe") {
    r = getDescribeSharing(client);
  }
  if (!r) return r.error();
  out = std::move(*r);
  return client::RunResult::Of(*out);
}

// Addresses the platform could not share with, or stop sharing with, are no
// failure of the share: the reply shows them, and one line on standard error
// names them (the runner writes it, a relayed reply's too).
std::string shareItem::PartialOutcomeOf(std::string_view record) const {
  shareItemOutput o;
  if (!json::Unmarshal(record, o)) return "";
  return partialFailure(o);
}

std::string shareItem::partialFailure(const shareItemOutput& o) const {
  // The platform's texts, each quoted bounded on the one line; past the
  // first few, only their number.
  constexpr size_t kNamed = 10;
  std::vector<std::string> failed;
  for (const auto& [who, why] : o.EmailError) failed.push_back(QuoteReceived(who) + ": " + QuoteReceived(why));
  for (const auto& item : o.ItemsError) {
    for (const auto& e : item.Errors)
      failed.push_back(QuoteReceived(e.Email.empty() ? e.Token : e.Email) + ": " + QuoteReceived(e.Error));
  }
  if (failed.empty()) return "";
  std::string text = fmt::format("{} the item {} with {} of the {}: ",
                                 Action == "stop" ? "could not stop sharing" : "could not share", ItemName,
                                 failed.size(), ShareType == "token" ? "tokens" : "addresses");
  for (size_t i = 0; i < failed.size() && i < kNamed; ++i) text += (i == 0 ? "" : "; ") + failed[i];
  if (failed.size() > kNamed) text += fmt::format("; and {} more", failed.size() - kNamed);
  return text;
}

// ---- list-shared-items ----

client::RunResult listSharedItems::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto reply = client->ListSharedItems(GetItemAccessibility());
  if (!reply) return Wrapf(reply.error(), "failed to list shared items: {}");
  return client::RunResult::Of(reply->value_or(duz::ResponseListSharedItems{}));
}

// ---- unwrap-token ----

namespace {

// The SDK client seen through the three operations a shared value needs.
class sdkUnwrapClient : public unwrapClient {
 public:
  explicit sdkUnwrapClient(sdk::Client& c) : c_(c) {}
  Result<types::GetRotatedSecretValueOutput> GetRotatedSecretValue(
      const types::GetRotatedSecretValueInput& in) override {
    return c_.GetRotatedSecretValue(in);
  }
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    return c_.GetSecretValue(in);
  }
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override { return c_.ListItems(in); }

 private:
  sdk::Client& c_;
};

// A client that logs in as the share's own identity.
Result<std::shared_ptr<sdk::AdminClient>> authenticate(const std::string& token, const client::RunContext& ctx,
                                                       bool curl) {
  auto uid = utils::DecodeShareableToken(token);
  if (!uid) return Fail(Wrapf(uid.error(), "failed to decode token: {}"));
  auto accessId = universal_identity::ExtractAccessIdFromUid(*uid);
  if (!accessId) return Fail(Wrapf(accessId.error(), "failed to extract access id from token: {}"));
  config::ClientProfile profile;
  profile.AccessId = *accessId;
  profile.AccessType = config::kUniversalIdentity;
  profile.UniversalIdentityParams.UIDInitToken = *uid;
  // The command is no profile's and never relayed, but start-up leaves the
  // service addresses unread where a gateway is in effect: the share's
  // login reads them from the settings, as a login that finds them empty
  // does, and never falls back on the platform's default address.
  if (auto r = config::ResolveServiceAddresses(); !r)
    return Fail(Wrapf(r.error(), "morvelin client initialization failed: {}"));
  if (config::GetDuzUrl().empty() || config::GetAuthDns().empty()) {
    if (auto r = config::InitDuzDns(); !r) return Fail(Wrapf(r.error(), "morvelin client initialization failed: {}"));
  }
  auto cfg = client::GetClientConfByAccessType(profile, curl, client::SDKOptsFromContext(ctx));
  if (!cfg) return Fail(Wrapf(cfg.error(), "morvelin client initialization failed: {}"));
  return sdk::NewClient(*cfg);
}

}  // namespace

Result<std::string> fetchSharedItemValue(unwrapClient& c) {
  types::ListItemsInput in;
  in.ItemTypes = {types::ItemType("STATIC_SECRET"), types::ItemType("ROTATED_SECRET")};
  auto listed = c.ListItems(in);
  if (!listed) return Fail(Wrapf(listed.error(), "can't find secret: {}"));
  if (listed->Items.size() != 1) return Fail("token is not shared with a secret");
  const types::Item& item = listed->Items.front();
  if (item.ItemType == "STATIC_SECRET") {
    types::GetSecretValueInput g;
    g.Name = item.ItemName;
    g.ItemAccessibility = item.ItemAccessibility;
    g.RequestedHttpMethod = "POST";
    g.UnwrapToken = true;
    auto v = c.GetSecretValue(g);
    if (!v) return Fail(Wrapf(v.error(), "failed to get secret value: {}"));
    return v->Value;
  }
  if (item.ItemType == "ROTATED_SECRET") {
    types::GetRotatedSecretValueInput g;
    g.Name = item.ItemName;
    g.RequestedHttpMethod = "POST";
    auto v = c.GetRotatedSecretValue(g);
    if (!v) return Fail(Wrapf(v.error(), "failed to get rotated secret value: {}"));
    auto text = json::Marshal(v->Value);
    if (!text) return Fail(Wrapf(text.error(), "failed to marshal rotated secret value: {}"));
    return *text;
  }
  return Fail("token is not shared with a secret");
}

client::RunResult unwrapToken::Run(const client::RunContext& ctx, sdk::Client*, bool curl) {
  auto c = authenticate(Token, ctx, curl);
  if (!c) return Wrapf(c.error(), "failed to authenticate shared token: {}");
  sdkUnwrapClient uc(**c);
  auto value = fetchSharedItemValue(uc);
  if (!value) return Wrapf(value.error(), "failed to unwrap token: {}");
  out = UnwrapTokenOutput{*value};
  return client::RunResult::Of(*out);
}

Result<void> unwrapToken::Output(const client::RunContext&, cli::Context& fctx) {
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Value);
  return {};
}

void RegisterItemSharing(client::Registry& r) {
  r.Register("share-item", [] { return std::make_unique<shareItem>(); });
  r.Register("list-shared-items", [] { return std::make_unique<listSharedItems>(); });
  r.Register("unwrap-token", [] { return std::make_unique<unwrapToken>(); });
}

}  // namespace morvelin::commands
