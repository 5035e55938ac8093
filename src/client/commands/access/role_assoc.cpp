/*
 * Implements the commands that tie a role to an auth method: create, update, describe and delete
 * an association. Each Run copies the flags into an input struct, makes the client call and wraps
 * a failure with context. Those that change something then record success in out or executed,
 * which Output requires before it prints. Update needs one step more: PreRun notes which flags
 * were really given, and Run fetches the stored association to fill in the rest.
 */
#include "client/commands/access/role_assoc.h"

#include "client/commands/common/output_context.h"
#include "client/commands/common/util.h"

namespace morvelin::commands {

namespace {

// Only the exact text "false" turns case sensitivity off.
bool caseSensitive(const std::string& text) { return text != "false"; }

// Shared by create and update, so sub claims are written the same way in both: a key, an equals
// sign and comma-separated values.
constexpr const char* kSubClaimsTag =
    R"x(cli:"s,sub-claims" usage:"key/val of sub claims, e.g group=admins,developers" json:"sub-claims")x";

}  // namespace

void assocRoleAuthMethod::Reflect(reflect::Fields& f) {
  f("RoleName", RoleName, R"(cli:"*r,role-name" nonBlank:"true" usage:"The role to associate" json:"role-name")");
  f("AuthMethodName", AuthMethodName, R"(cli:"*a,am-name" nonBlank:"true" usage:"The auth method to associate" json:"am-name")");
  f("SubClaims", SubClaims, kSubClaimsTag);
  // Held as text, not as a bool, and read by caseSensitive. "False", "0" and "no" all leave
  // matching case-sensitive, so a mistyped value falls on the stricter side.
  f("CaseSensitive", CaseSensitive,
    R"(cli:"c,case-sensitive" dft:"true" usage:"Treat sub claims as case-sensitive" json:"case-sensitive")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult assocRoleAuthMethod::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::CreateRoleAuthMethodAssocInput in;
  in.RoleName = RoleName;
  in.AuthMethodName = AuthMethodName;
  in.SubClaims = GetSubClaims(SubClaims);
  in.IsSubClaimsCaseSensitive = caseSensitive(CaseSensitive);
  auto created = client->CreateRoleAuthMethodAssoc(in);
  if (!created) {
    // The format has three placeholders but two arguments follow; the last one is for the text of
    // the wrapped error. Keep it at the end when changing the message.
    return Wrapf(created.error(), "failed to create an association between role '{}' and auth method '{}': {}",
                 RoleName, AuthMethodName);
  }
  // Keeps the reply, because Output needs the new association ID, which is not among the flags.
  out = *created;
  return client::RunResult::Of(*out);
}

Result<void> assocRoleAuthMethod::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.Printf("Association {} was successfully created\n", fctx.Color().Bold(out->AssociationID));
  return {};
}

void updateAssoc::Reflect(reflect::Fields& f) {
  f("AssocID", AssocID, R"(cli:"*a,assoc-id" nonBlank:"true" usage:"The association id to be updated" json:"assoc-id")");
  f("SubClaims", SubClaims, kSubClaimsTag);
  f("CaseSensitive", CaseSensitive,
    R"x(cli:"c,case-sensitive" dft:"true" usage:"Treat sub claims as case-sensitive [true/false]" json:"case-sensitive")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> updateAssoc::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  // A relayed command carries every field, given or not.
  if (!curl) {
    // The values alone cannot show this: case-sensitive defaults to "true", so a flag left out
    // looks the same as one given as true. Both the long and the short form have to be named.
    subClaimsGiven = fctx.IsSet("--sub-claims", "-s");
    caseGiven = fctx.IsSet("--case-sensitive", "-c");
  }
  return {};
}

client::RunResult updateAssoc::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::UpdateRoleAuthMethodAssocInput in;
  in.AssociationID = AssocID;
  // Filled from the flags first; the block below then overwrites whichever setting was not given.
  in.SubClaims = GetSubClaims(SubClaims);
  in.IsSubClaimsCaseSensitive = caseSensitive(CaseSensitive);
  // The update replaces both settings: an absent flag keeps the stored value
  // rather than widening the role to every identity of the auth method.
  if (!subClaimsGiven || !caseGiven) {
    // Skipped when both flags were given, since nothing stored is needed then and one call is
    // enough.
    types::DescribeRoleAssociationInput d;
    d.AssociationID = AssocID;
    auto stored = client->DescribeRoleAuthMethodAssoc(d);
    // A failed read ends the command before anything is written. Going on would send flag defaults
    // in place of the stored settings.
    if (!stored) return Wrapf(stored.error(), "failed to update association '{}': {}", AssocID);
    const types::RoleAssociationDetails held = stored->AssocDetails.value_or(types::RoleAssociationDetails{});
    // With stored claims group=admins and just case-sensitive given as false, the request keeps
    // group=admins and changes the case setting alone.
    if (!subClaimsGiven) in.SubClaims = held.AuthMethodSubClaims;
    if (!caseGiven) in.IsSubClaimsCaseSensitive = held.IsSubClaimsCaseSensitive;
  }
  if (auto r = client->UpdateRoleAuthMethodAssoc(in); !r) {
    return Wrapf(r.error(), "failed to update association '{}': {}", AssocID);
  }
  // Set after the update call, so a failure in either the read or the write leaves Output refusing
  // to report success.
  executed = true;
  return client::RunResult::Of(updateAssocOutput{});
}

Result<void> updateAssoc::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  // Prints the ID from the flag, as the update result carries no fields.
  fctx.Printf("Association {} was successfully updated\n", fctx.Color().Bold(AssocID));
  return {};
}

void describeAssoc::Reflect(reflect::Fields& f) {
  f("AssocID", AssocID, R"(cli:"*a,assoc-id" nonBlank:"true" usage:"The association id" json:"assoc-id")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult describeAssoc::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DescribeRoleAssociationInput in;
  in.AssociationID = AssocID;
  auto got = client->DescribeRoleAuthMethodAssoc(in);
  // The single placeholder takes the wrapped error, as in the other messages here.
  if (!got) return Wrapf(got.error(), "failed to obtain role association: {}");
  // A reply without details gives a default-constructed record, not an error, so a caller cannot
  // tell the two apart by the result's type.
  return client::RunResult::Of(got->AssocDetails.value_or(types::RoleAssociationDetails{}));
}

void deleteRoleAssociation::Reflect(reflect::Fields& f) {
  f("AssocID", AssocID, R"(cli:"*a,assoc-id" nonBlank:"true" usage:"The association id to be deleted" json:"assoc-id")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult deleteRoleAssociation::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::DeleteRoleAuthMethodAssocInput in;
  in.AssociationID = AssocID;
  if (auto r = client->DeleteRoleAuthMethodAssoc(in); !r) {
    return Wrapf(r.error(), "failed to delete association '{}': {}", AssocID);
  }
  // Marks that the client accepted the delete; Output depends on it because the returned struct
  // says nothing about the association.
  executed = true;
  return client::RunResult::Of(deleteRoleAssociationOutput{});
}

Result<void> deleteRoleAssociation::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.Printf("Association {} was successfully deleted\n", fctx.Color().Bold(AssocID));
  return {};
}

}  // namespace morvelin::commands
