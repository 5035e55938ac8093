/*
 * Implements the policy commands: creating and updating keys policies, and listing, fetching and
 * deleting policies. PreRun checks the flags and, where needed, rewrites them in place; Run then
 * turns them into a client call and relies on that cleaned state, so the order matters. Object
 * types are words in the flags and in the printed result but two enforce switches in the client's
 * types, and the code here converts both ways. Create, update and delete also remember that Run
 * succeeded, and their Output refuses to print a success message without it.
 */
#include "client/commands/access/policy_commands.h"

#include <algorithm>

#include "client/commands/common/output_context.h"
#include "core/gofmt.h"
#include "core/strconv.h"

namespace morvelin::commands {

namespace {

// These words are at once the accepted flag values, the keys for setting the enforce switches and
// the text that policyOutput::From prints. Changing one changes both input and output.
constexpr std::string_view kItems = "items";
constexpr std::string_view kTargets = "targets";

// An exact, case-sensitive search; an empty list gives false. The lists hold a few flag values, so
// a linear scan is enough.
bool has(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

Error invalidObjectType(const std::string& value) {
  return Errorf("invalid object-type {} (must be one of: {}, {})", Q(value), Q(kItems), Q(kTargets));
}

// Targets alone have no key rotation and no algorithms.
Result<void> checkObjectTypeRules(const std::vector<std::string>& types, int32_t rotation,
                                  const std::vector<std::string>& algorithms) {
  // The limits bind when the list is targets and nothing else. {targets} goes on to the checks,
  // while {items, targets} returns here, and so does the empty list that an update has when the
  // flag was not given.
  if (!has(types, kTargets) || has(types, kItems)) return {};
  // Zero stands for no interval given, so targets with a rotation of 0 pass and targets with 30
  // fail.
  if (rotation != 0) return Fail("max-rotation-interval-days is not allowed when selected object type is targets only");
  if (!algorithms.empty()) return Fail("allowed-algorithms is not allowed when selected object type is targets only");
  return {};
}

// Either list alone is accepted, and so is neither; just the pair is refused. Create and update
// share the check so that they cannot drift apart.
Result<void> checkKeyTypeRule(const std::vector<std::string>& keyTypes, const std::vector<std::string>& keyNames) {
  if (!keyTypes.empty() && !keyNames.empty()) return Fail("allowed-key-types and allowed-key-names are mutually exclusive");
  return {};
}

// Converts the flag texts one by one to the type the client takes. The texts are not compared with
// a list of known key types here or in PreRun.
std::vector<types::KeyType> keyTypes(const std::vector<std::string>& list) {
  return {list.begin(), list.end()};
}

// This tag and the three after it are shared by create and update, which keeps flag names and JSON
// keys the same in both. The x delimiter is needed because the usage text contains a closing
// parenthesis followed by a quote, which would end a plain raw string early.
constexpr const char* kAlgorithmsTag =
    R"x(cli:"allowed-algorithms" usage:"Specify allowed key algorithms (e.g., [RSA2048,AES128GCM])" json:"allowed-algorithms")x";
constexpr const char* kKeyTypesTag =
    R"x(cli:"allowed-key-types" usage:"Specify allowed key protection types (qmx, classic-key)" json:"allowed-key-types")x";
constexpr const char* kKeyNamesTag =
    R"x(cli:"allowed-key-names" usage:"Specify allowed protection key names. To enforce using the account's default protection key, use 'default-account-key'" json:"allowed-key-names")x";
constexpr const char* kRotationTag =
    R"(cli:"max-rotation-interval-days" usage:"Set the maximum rotation interval for automatic key rotation." json:"max-rotation-interval-days")";

}  // namespace

// Keeps the first occurrence of each value: {targets, items, targets} becomes {targets, items}. An
// empty input becomes {items, targets} with defaultAll and stays empty without it, which update
// reads as not given.
Result<std::vector<std::string>> normalizeObjectTypes(const std::vector<std::string>& values, bool defaultAll) {
  std::vector<std::string> out;
  for (const std::string& v : values) {
    // The match is exact, so "Items" and a blank value are refused. The first bad value ends the
    // call and no partial list is returned.
    if (v != kItems && v != kTargets) return Fail(invalidObjectType(v));
    if (!has(out, v)) out.push_back(v);
  }
  // The list can be empty here just when the input was, because an unknown value has already
  // returned an error.
  if (out.empty() && defaultAll) out = {std::string(kItems), std::string(kTargets)};
  return out;
}

void policyOutput::Reflect(reflect::Fields& f) {
  f("ID", ID, R"(json:"id")");
  f("AccountID", AccountID, R"(json:"account_id")");
  f("Type", Type, R"(json:"type")");
  f("Path", Path, R"(json:"path")");
  // No omitempty on this key, unlike the optional limits below: a policy that enforces on neither
  // type still shows its object_types.
  f("ObjectTypes", ObjectTypes, R"(json:"object_types")");
  f("MaxRotationIntervalDays", MaxRotationIntervalDays, R"(json:"max_rotation_interval_days,omitempty")");
  f("AllowedAlgorithms", AllowedAlgorithms, R"(json:"allowed_algorithms,omitempty")");
  f("AllowedKeyTypes", AllowedKeyTypes, R"(json:"allowed_key_types,omitempty")");
  f("AllowedKeyNames", AllowedKeyNames, R"(json:"allowed_key_names,omitempty")");
}

policyOutput policyOutput::From(const types::Policy& p) {
  // The values are matched to the members by position, so reordering the fields of policyOutput
  // means reordering this list. ObjectTypes starts as an empty vector rather than an unset
  // optional, which is what makes the dereferences below valid.
  policyOutput o{p.ID, p.AccountID, p.Type, p.Path, std::vector<std::string>{}, p.MaxRotationIntervalDays,
                 p.AllowedAlgorithms, p.AllowedKeyTypes, p.AllowedKeyNames};
  // Items come before targets whatever order the flags had at creation. A policy with just
  // EnforceOnTargets set prints ["targets"].
  if (p.EnforceOnItems) o.ObjectTypes->emplace_back(kItems);
  if (p.EnforceOnTargets) o.ObjectTypes->emplace_back(kTargets);
  return o;
}

// ---- policy create keys ----------------------------------------------------------

void policyCreateKeys::Reflect(reflect::Fields& f) {
  f("Path", Path, R"(cli:"*p,path" nonBlank:"true" prefixed:"true" usage:"The path the policy refers to" json:"path")");
  f("MaxRotationIntervalDays", MaxRotationIntervalDays, kRotationTag);
  f("AllowedAlgorithms", AllowedAlgorithms, kAlgorithmsTag);
  f("AllowedKeyTypes", AllowedKeyTypes, kKeyTypesTag);
  f("AllowedKeyNames", AllowedKeyNames, kKeyNamesTag);
  // The stated default is the one PreRun applies by calling normalizeObjectTypes with true. Update
  // has its own text without that sentence because it passes false.
  f("ObjectTypes", ObjectTypes,
    R"x(cli:"t,object-types" usage:"The object types this policy will apply to (items, targets). Defaults to [items, targets]." json:"object-types")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> policyCreateKeys::PreRun(const client::RunContext&, cli::Context&, bool) {
  // Path does not count as a config flag, so a path alone is refused. The test has to see the raw
  // ObjectTypes: once the default is filled in below, the list is no longer empty and the test
  // could not fail.
  if (MaxRotationIntervalDays == 0 && AllowedAlgorithms.empty() && AllowedKeyTypes.empty() &&
      AllowedKeyNames.empty() && ObjectTypes.empty()) {
    return Fail("at least one config flag must be provided");
  }
  // The default is applied before the rules are checked. With no object types and a rotation of 30
  // the list becomes both types and passes; with {targets} the same rotation is refused.
  MORVELIN_TRY(types, normalizeObjectTypes(ObjectTypes, true));
  MORVELIN_TRY_VOID(checkObjectTypeRules(types, MaxRotationIntervalDays, AllowedAlgorithms));
  // Stored back because Run reads the object types from the member, not from the flag text.
  ObjectTypes = std::move(types);
  return checkKeyTypeRule(AllowedKeyTypes, AllowedKeyNames);
}

client::RunResult policyCreateKeys::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  // Zero is the flag's not-given value and must not be sent as an interval: 90 is sent as 90,
  // while 0 leaves the optional empty.
  std::optional<int32_t> rotation;
  if (MaxRotationIntervalDays != 0) rotation = MaxRotationIntervalDays;
  // After PreRun the list holds at least one of the two words, so at least one of these switches
  // is true.
  auto created = client->CreatePolicy("keys", Path, has(ObjectTypes, kItems), has(ObjectTypes, kTargets), rotation,
                                      AllowedAlgorithms, keyTypes(AllowedKeyTypes), AllowedKeyNames);
  if (!created) return created.error();
  // Set after the call has succeeded, so a failed create leaves it empty and Output reports that
  // the command was not executed.
  out = policiesCreateOutput{created->ID};
  return client::RunResult::Of(*out);
}

Result<void> policyCreateKeys::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  // The ID comes from the reply and is going to be displayed, so it passes through the escaping of
  // unprintable characters first.
  fctx.Printf("Policy created successfully. ID: {}\n", strconv::EscapeUnprintable(out->ID));
  return {};
}

// ---- policy update keys ----------------------------------------------------------

void policyUpdateKeys::Reflect(reflect::Fields& f) {
  f("PolicyID", PolicyID,
    R"(cli:"*i,id" nonBlank:"true" blankSays:"policy ID is required" usage:"Policy id" json:"id")");
  // Unlike in create, the path may be left out; Run then leaves it out of the request.
  f("Path", Path, R"(cli:"p,path" prefixed:"true" usage:"New policy path" json:"path")");
  f("MaxRotationIntervalDays", MaxRotationIntervalDays, kRotationTag);
  f("AllowedAlgorithms", AllowedAlgorithms, kAlgorithmsTag);
  f("AllowedKeyTypes", AllowedKeyTypes, kKeyTypesTag);
  f("AllowedKeyNames", AllowedKeyNames, kKeyNamesTag);
  f("ObjectTypes", ObjectTypes,
    R"x(cli:"t,object-types" usage:"The object types this policy will apply to (items, targets)" json:"object-types")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> policyUpdateKeys::PreRun(const client::RunContext&, cli::Context&, bool) {
  // For the checks below, an unset interval and an explicit 0 are the same, so 0 as the sole flag
  // counts as no update. Run sends the optional itself, not this number.
  const int32_t rotation = MaxRotationIntervalDays.value_or(0);
  if (Path.empty() && rotation == 0 && AllowedAlgorithms.empty() && AllowedKeyTypes.empty() &&
      AllowedKeyNames.empty() && ObjectTypes.empty()) {
    return Fail("at least one update flag must be provided");
  }
  MORVELIN_TRY_VOID(checkKeyTypeRule(AllowedKeyTypes, AllowedKeyNames));
  // With false, an absent flag stays an empty list. Filling in both types here would make an
  // update of the path alone also rewrite the enforce switches.
  MORVELIN_TRY(types, normalizeObjectTypes(ObjectTypes, false));
  MORVELIN_TRY_VOID(checkObjectTypeRules(types, rotation, AllowedAlgorithms));
  ObjectTypes = std::move(types);
  return {};
}

client::RunResult policyUpdateKeys::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::UpdatePolicyRequestParams p;
  // Each setting is copied into the request just when it was given; an empty one leaves the
  // request field as constructed.
  if (!Path.empty()) p.Path = Path;
  if (!ObjectTypes.empty()) {
    // The switches are set as a pair: {items} sends items true and targets false, so naming one
    // type also turns the other off.
    p.EnforceOnItems = has(ObjectTypes, kItems);
    p.EnforceOnTargets = has(ObjectTypes, kTargets);
  }
  p.MaxRotationIntervalDays = MaxRotationIntervalDays;
  if (!AllowedAlgorithms.empty()) p.AllowedAlgorithms = AllowedAlgorithms;
  if (!AllowedKeyTypes.empty()) p.AllowedKeyTypes = keyTypes(AllowedKeyTypes);
  if (!AllowedKeyNames.empty()) p.AllowedKeyNames = AllowedKeyNames;
  if (auto r = client->UpdatePolicy(PolicyID, p); !r) return r.error();
  // The update reply has nothing worth keeping, so a flag rather than an output struct tells
  // Output that Run got this far.
  executed = true;
  return client::RunResult::Of(policiesUpdateOutput{});
}

Result<void> policyUpdateKeys::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.String("Policy updated successfully.\n");
  return {};
}

// ---- policy list -----------------------------------------------------------------

void policiesList::Reflect(reflect::Fields& f) {
  f("Paths", Paths, R"(cli:"paths" usage:"Filter by exact policy paths" json:"paths")");
  f("Types", Types, R"(cli:"types" usage:"Filter by policy types" json:"types")");
  f("ObjectTypes", ObjectTypes,
    R"x(cli:"object-type" usage:"Filter by object types (items or targets)" json:"object-type")x");
  f("Aggregate", Aggregate,
    R"x(cli:"aggregate" usage:"Aggregate missing configurations from parent policies (requires --paths)" json:"aggregate")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> policiesList::PreRun(const client::RunContext&, cli::Context&, bool) {
  // Aggregation fills gaps from the parents of a path, so without a path it has nothing to start
  // from.
  if (Aggregate && Paths.empty()) return Fail("aggregate flag is only allowed when paths filter has at least one value");
  for (const std::string& v : ObjectTypes) {
    // Blank values are let through here, whereas normalizeObjectTypes refuses them. The filter is
    // only checked: Run passes it on with blanks and duplicates as given.
    if (!v.empty() && v != kItems && v != kTargets) return Fail(invalidObjectType(v));
  }
  return {};
}

client::RunResult policiesList::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto listed = client->ListPolicies(Paths, Types, ObjectTypes, Aggregate);
  if (!listed) return listed.error();
  policiesListOutput out;
  // Uses the same conversion as policiesGet, so a policy looks alike in both outputs.
  for (const types::Policy& p : listed->Policies) out.Policies.push_back(policyOutput::From(p));
  return client::RunResult::Of(std::move(out));
}

// ---- policy get, policy delete -----------------------------------------------------

void policyByID::Reflect(reflect::Fields& f) {
  f("PolicyID", PolicyID,
    R"(cli:"*i,id" nonBlank:"true" blankSays:"policy ID is required" usage:"Policy id" json:"id")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> policyByID::PreRun(const client::RunContext&, cli::Context&, bool) {
  const auto b = PolicyID.find_first_not_of(" \t\n\r\v\f");
  // The blank case must be settled first; past this line a non-blank character exists, so
  // find_last_not_of below cannot return npos.
  if (b == std::string::npos) return Fail("policy ID is required");
  // Two spaces, "p-12" and a newline give b = 2 and a last index of 5, so 5 - 2 + 1 = 4 characters
  // are kept: "p-12". The member is overwritten, and get and delete both send the trimmed ID.
  PolicyID = PolicyID.substr(b, PolicyID.find_last_not_of(" \t\n\r\v\f") - b + 1);
  return {};
}

client::RunResult policiesGet::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto got = client->GetPolicy(PolicyID);
  if (!got) return got.error();
  return client::RunResult::Of(policiesGetOutput{policyOutput::From(got->Policy)});
}

client::RunResult policiesDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = client->DeletePolicy(PolicyID); !r) return r.error();
  // Reached after a successful delete; Output checks it before it claims that the policy is gone.
  executed = true;
  return client::RunResult::Of(policiesDeleteOutput{});
}

Result<void> policiesDelete::Output(const client::RunContext&, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.String("Policy deleted successfully.\n");
  return {};
}

}  // namespace morvelin::commands
