// Sharing items by e-mail and the access summary: the operations that do
// more than obtain the caller's credentials and make one call.
#include <algorithm>
#include <set>
#include <utility>

#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {
namespace {

// Opening words shared by the operations below that wrap a credentials failure, so callers see the
// same text whichever of them they used.
constexpr std::string_view kNoDUZCreds = "failed to obtain access credentials to the DUZ service";

// The lifetime of the recipients' credentials: one request serves every
// item, so it lives no longer than the shortest lifetime asked for (0 when
// no item asks for one).
int32_t shareLifetime(const std::vector<types::ItemToShare>& items) {
  int32_t ttl = 0;
  for (const auto& item : items) {
    // A ttl of 0 means that none was found yet, so the first positive lifetime is always taken.
    // Zero and negative lifetimes are skipped: 120, 0 and 60 give 60, while 0 and 300 give 300.
    if (item.TtlSeconds > 0 && (ttl == 0 || item.TtlSeconds < ttl)) ttl = item.TtlSeconds;
  }
  return ttl;
}

}  // namespace

// Works in three steps, each with its own error text: credentials for the recipients, the caller's
// own credentials, then the link. A failed step ends the call, so no link is requested without
// both sets of credentials.
Result<std::optional<duz::ResponseShareItems>> ClientImpl::CreateShareItems(
    const types::CreateShareItemsInput& in) {
  // The set drops addresses that occur in several items and sorts the rest, so the request does
  // not depend on the order of the items.
  std::set<std::string> unique;
  for (const auto& item : in.Items) unique.insert(item.Emails.begin(), item.Emails.end());
  auth::SetShareableAccessCredsParams params;
  params.Emails.assign(unique.begin(), unique.end());
  params.TTL = shareLifetime(in.Items);
  params.ShareType = std::string(in.ShareType);
  auto shareCreds = authApi_->GetSetDuzShareableAccessCredentials(params);
  if (!shareCreds) return Fail(newApiErr(shareCreds.error(), "failed to obtain set DUZ access credentials"));

  auto creds = GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), kNoDUZCreds));
  // The caller's credentials authorise the request; those of the recipients travel with it as a
  // separate argument. The items go out as given, each with its own addresses and lifetime.
  auto reply = duzApi_->CreateShareItemLink(*creds, shareCreds->Credentials,
                                            duz::RequestShareItems{in.Items, in.ShareType});
  if (!reply) return Fail(newApiErr(reply.error(), "failed to create shareable link"));
  return reply;
}

Result<std::optional<duz::ResponseStopShareItems>> ClientImpl::StopShareItems(
    const types::ItemToStopShareInput& in) {
  auto creds = GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), kNoDUZCreds));
  // An error of the service itself is returned unchanged; only a credentials failure gets the
  // shared words.
  return duzApi_->StopShareItems(*creds, duz::RequestStopShareItems{in.Items, in.ShareType});
}

Result<std::optional<duz::ResponseListSharedItems>> ClientImpl::ListSharedItems(
    types::ItemAccessibility accessibility) {
  auto creds = GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), kNoDUZCreds));
  return duzApi_->ListSharedItems(*creds, accessibility);
}

Result<std::optional<duz::ResponseGetSharingItemInfo>> ClientImpl::GetSharingItemInfo(
    const std::string& itemName, types::ItemAccessibility accessibility) {
  auto creds = GetDUZCreds();
  if (!creds) return Fail(newApiErr(creds.error(), kNoDUZCreds));
  return duzApi_->GetSharingItemInfo(*creds, itemName, accessibility);
}

// The authentication client authenticates this request itself: no
// account-service credentials are asked for.
Result<void> ClientImpl::AuthenticateShareEmail(const types::AuthenticateShareEmailInput& in) {
  return authApi_->AuthenticateShareEmail(
      {.ClientEmail = in.ClientEmail, .EncryptedAccount = in.EncryptedAccount});
}

Result<std::optional<types::AccessSummaryOutput>> ClientImpl::AccessSummary() {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->AccessSummary(creds, duz::AccessSummaryReqParams{.ExpiryRequested = 60}));
  // A successful call without a reply body gives an empty optional, not an error, so callers have
  // to check both levels.
  if (!reply) return std::optional<types::AccessSummaryOutput>{};
  types::AccessSummaryOutput out;
  out.AuditCreds = reply->RidirCreds;
  out.Expiry = reply->Expiry;
  out.BisCreds = reply->BisCreds;
// The flag list calls this macro once per flag, so a flag added to the list is copied without a
// change here. The key argument is not needed for copying.
#define MORVELIN_COPY_FLAG(Name, key) out.Name = reply->Name;
  MORVELIN_ACCESS_SUMMARY_FLAGS(MORVELIN_COPY_FLAG)
#undef MORVELIN_COPY_FLAG
  out.VqxCreds = reply->VqxCreds;
  return std::optional<types::AccessSummaryOutput>(std::move(out));
}

}  // namespace morvelin::sdk::internal
