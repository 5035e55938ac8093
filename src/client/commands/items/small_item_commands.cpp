/*
 * Runs three commands that each make one call and return its reply or a wrapped error. Moving
 * objects and assessing a password go through the platform client, while the alias lookup builds
 * its own API from the configured auth address and ignores the client. Only the move has steps
 * around its call: PreRun fills in the object type, Run checks it and records success, and Output
 * prints only after that success.
 */
#include "client/commands/items/small_item_commands.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "cli/context.h"
#include "client/config/settings.h"
#include "client/registry.h"
#include "infra/morvelin_api/auth/api.h"

namespace morvelin::commands {

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char above 127
           // can give; hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

Result<void> moveObjects::PreRun(const client::RunContext&, cli::Context&, bool) {
  // An explicitly empty type counts as "item"; Run would otherwise reject it as unknown.
  if (ObjectsType.empty()) ObjectsType = "item";
  return {};
}

client::RunResult moveObjects::Run(const client::RunContext&, sdk::Client* client, bool) {
  static constexpr std::array<std::string_view, 4> kKinds{"item", "auth_method", "role", "target"};
  // Only the check ignores case: "Role" passes and is sent on as typed, while "folder" fails
  // before the client is touched.
  if (std::none_of(kKinds.begin(), kKinds.end(), [&](std::string_view k) { return equalFold(k, ObjectsType); }))
    return Errorf("unknown object type {}", ObjectsType);
  if (client == nullptr) return Error("no platform client");
  types::MoveObjectsInput in;
  in.ObjectsType = types::ObjectType(ObjectsType);
  in.SourcePath = SourcePath;
  in.TargetPath = TargetPath;
  auto res = client->MoveObjects(in);
  if (!res) return Wrapf(res.error(), "failed to rename objects: {}");
  // Objects the platform could not move fail the run, its reply shown.
  if (res->FailedCount > 0 || !res->Error.empty()) {
    // With 2 failures and the error "denied" the message reads "failed to move 2 of the objects
    // from /a to /b: denied". With a count of 0 and only an error text it says "some of the
    // objects".
    const std::string what =
        res->FailedCount > 0 ? std::to_string(res->FailedCount) + " of the objects" : std::string("some of the objects");
    return client::RunResult(Any::Of(*res), Errorf("failed to move {} from {} to {}{}", what, SourcePath, TargetPath,
                                                   res->Error.empty() ? "" : ": " + res->Error));
  }
  // Reached only when nothing failed, so Output never reports a partial move as done.
  ran = true;
  return Any::Of(moveObjectsOutput{});
}

Result<void> moveObjects::Output(const client::RunContext&, cli::Context& fctx) {
  if (!ran) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Object(s) moved successfully from {} to {}\n", fctx.Color().Bold(SourcePath),
              fctx.Color().Bold(TargetPath));
  return {};
}

client::RunResult aliasDetails::Run(const client::RunContext&, sdk::Client*, bool) {
  // The question carries no credentials: any caller may ask it.
  auto api = auth::NewAPI(config::GetAuthDns());
  // The address is read from the settings on each run, so a change there applies to the next
  // lookup.
  auto reply = api->GetAliasDetails(AccountAlias, AuthMethodName);
  if (!reply) return Wrapf(reply.error(), "failed to obtain alias: {}");
  return Any::Of(*reply);
}

client::RunResult calcPasswordSecurityInfo::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto res = client->CalculatePasswordSecurityInfo(Password, MinLength);
  if (!res) return Wrapf(res.error(), "failed to calculate security information: {}");
  return Any::Of(*res);
}

void RegisterSmallItemCommands(client::Registry& r) {
  r.Register("move-objects", [] { return std::make_unique<moveObjects>(); });
  r.Register("alias-details", [] { return std::make_unique<aliasDetails>(); });
  r.Register("calc-password-security-info", [] { return std::make_unique<calcPasswordSecurityInfo>(); });
}

}  // namespace morvelin::commands
