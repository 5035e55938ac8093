#include "remote/op/onepass.h"

#include <cstdio>
#include <mutex>

#include "core/gofmt.h"
#include "core/json.h"
#include "infra/fsutil/fsutil.h"
#include "infra/log/log.h"
#include "infra/types/items.h"
#include "infra/utils/random.h"

namespace morvelin::op {
namespace {

constexpr std::string_view kSignInHint = "run 'eval $(op signin)' to sign in";
constexpr size_t kMaxMetadataBytes = 1024;
constexpr int kMaxLabels = 100;

// The one account signed in to the tool in this process, and how many
// clients use it.
struct SignInState {
  std::mutex mu;
  std::string address;
  int count = 0;
};

SignInState& signIn() {
  static SignInState s;
  return s;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The tool's configuration file, rewritten with a fresh device id on every
// sign-in.
Result<void> WriteCliConfig() {
  MORVELIN_TRY(home, fsutil::CurrentUserHome());
  const std::string dir = home + "/.config/op";
  MORVELIN_TRY_VOID(fsutil::MkdirAll(dir));
  MORVELIN_TRY(device, utils::RandomAlphaNumeric(26));
  const std::string text = "{\n\t\"latest_signin\": \"\",\n\t\"device\": \"" + Lower(device) +
                           "\",\n\t\"accounts\": []\n}";
  return fsutil::WriteRegularFile(dir + "/config", text, 0600);
}

Result<void> RegisterAccount(std::string_view address, std::string_view email, std::string_view secretKey,
                             std::string_view password) {
  auto config = WriteCliConfig();
  if (!config) return Fail(Wrapf(config.error(), "unable to create cli config file, error={}"));
  Command cmd = BuildCommand("op", {"account", "add", "--address", std::string(address), "--email", std::string(email)});
  cmd.env.emplace_back(kSecretKeyEnv, secretKey);
  cmd.stdinText = std::string(password) + "\n";
  auto added = runCommandHelper(cmd);
  // An account the tool already knows answers with the sign-in hint.
  if (!added && added.error().Message().find(kSignInHint) == std::string::npos) return Fail(added.error());
  return {};
}

// "op signout --all" then "op account forget --all", each printed on
// standard error; the first failure ends it.
Result<void> SignOutAll() {
  for (const auto& args : {std::vector<std::string>{"op", "signout", "--all"},
                           std::vector<std::string>{"op", "account", "forget", "--all"}}) {
    Command cmd;
    cmd.argv = args;
    auto out = runCommandHelper(cmd);
    if (!out) return Fail(out.error());
    std::fputs(out->c_str(), stderr);
  }
  return {};
}


}  // namespace

int64_t MockItemCount = 10000;

Command BuildCommand(std::string_view name, const std::vector<std::string>& args) {
  Command cmd;
  cmd.argv = {"timeout", "--signal", "SIGKILL", "30", std::string(name)};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  // "timeout" kills the tool itself at 30 s, but not what the tool left
  // running with its output open; the run as a whole ends a little later
  // in any case, or earlier with the calling thread's scope.
  cmd.ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(kToolRunLimitSeconds));
  return cmd;
}

Result<std::string> runCommandHelper(const Command& cmd) {
  CommandOutput out = RunCommand(cmd);
  if (out.runError) return Fail(Wrapf(*out.runError, "command run failed, stdErr={}, error={}", out.err));
  if (!out.err.empty()) return Fail(Errorf(out.err));
  return std::move(out.out);
}

Result<void> parseResponseValue(std::string_view output, void* target, const reflect::TypeInfo* type) {
  auto decoded = json::UnmarshalValue(output, target, type);
  if (!decoded) return Fail(Wrapf(decoded.error(), "decoding response: {}"));
  return {};
}

// ---- the tool client ----

Result<std::string> OnePassCliClient::Login(std::string_view address, std::string_view email,
                                            std::string_view secretKey, std::string_view password) {
  auto& state = signIn();
  std::lock_guard lock(state.mu);
  if (state.address.empty()) {
    state.address = std::string(address);
  } else if (state.address != address) {
    return Fail("not allow for different account to run on the same time");
  }
  auto registered = RegisterAccount(address, email, secretKey, password);
  if (!registered) return Fail(Wrapf(registered.error(), "unable to register account, error={}"));
  Command cmd = BuildCommand("op", {"signin", "--account", std::string(address), "--raw"});
  cmd.stdinText = std::string(password) + "\n";
  auto token = runCommandHelper(cmd);
  if (!token) return Fail(Wrapf(token.error(), "unable to login to account, error={}"));
  CliToken = *token;
  ++state.count;
  return CliToken;
}

Result<void> OnePassCliClient::LogOut() {
  auto& state = signIn();
  std::lock_guard lock(state.mu);
  --state.count;
  if (state.count > 0) return {};  // another client still uses the account
  state.count = 0;
  state.address.clear();
  if (SignOutAll()) return {};
  return SignOutAll();
}

Result<std::string> OnePassCliClient::runWithSession(std::vector<std::string> args) const {
  Command cmd = BuildCommand("op", args);
  cmd.env.emplace_back(kSessionEnv, CliToken);
  return runCommandHelper(cmd);
}

Result<std::vector<Vault>> OnePassCliClient::ListVaults() {
  MORVELIN_TRY(out, runWithSession({"vault", "list", "--format=json"}));
  std::vector<Vault> vaults;
  MORVELIN_TRY_VOID(parseResponse(out, vaults));
  return vaults;
}

Result<Vault> OnePassCliClient::GetVault(std::string_view name) {
  MORVELIN_TRY(out, runWithSession({"vault", "get", std::string(name), "--format=json"}));
  Vault vault;
  MORVELIN_TRY_VOID(parseResponse(out, vault));
  return vault;
}

Result<std::vector<OnePassItemSummary>> OnePassCliClient::ListItems(std::string_view vaultId) {
  MORVELIN_TRY(out, runWithSession({"item", "list", "--vault", std::string(vaultId), "--format=json"}));
  std::vector<OnePassItemSummary> items;
  MORVELIN_TRY_VOID(parseResponse(out, items));
  return items;
}

Result<OnePassItem> OnePassCliClient::GetItem(std::string_view itemId, std::string_view vaultId) {
  MORVELIN_TRY(out, runWithSession({"item", "get", std::string(itemId), "--vault", std::string(vaultId),
                                    "--format=json"}));
  OnePassItem item;
  MORVELIN_TRY_VOID(parseResponse(out, item));
  return item;
}

Result<std::vector<std::string>> OnePassCliClient::GetListVaults(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (!n.empty()) return names;
  }
  auto vaults = ListVaults();
  if (!vaults) return Fail(Wrapf(vaults.error(), "unable to list vaults, Error: {}"));
  if (vaults->empty()) return Fail("no vaults were found");
  std::vector<std::string> out;
  for (const auto& v : *vaults) out.push_back(v.Name);
  return out;
}

Result<std::unique_ptr<OnePassCliClient>> GetClient(std::string_view address, std::string_view email,
                                                   std::string_view secretKey, std::string_view password) {
  auto client = std::make_unique<OnePassCliClient>();
  MORVELIN_TRY(token, client->Login(address, email, secretKey, password));
  if (token.empty()) {
    // The sign-in counted this client: release it, or the account would stay
    // held and a later client's log-out would never sign out.
    (void)client->LogOut();
    return Fail("unable to get 1Password token");
  }
  return client;
}

// ---- items ----

std::string OnePassItem::SectionLabelForID(std::string_view id) const {
  for (const auto& s : Sections) {
    if (s.ID == id) return s.Label;
  }
  return "";
}

Any OnePassItem::GetValue(std::string_view key) const {
  if (Fields.empty()) return {};
  std::string sectionLabel;
  std::string fieldLabel(key);
  bool withSection = false;
  if (auto dot = key.find('.'); dot != std::string_view::npos && key.find('.', dot + 1) == std::string_view::npos) {
    withSection = true;
    sectionLabel = std::string(key.substr(0, dot));
    fieldLabel = std::string(key.substr(dot + 1));
  }
  for (const auto& f : Fields) {
    if (withSection && f.Section && SectionLabelForID(f.Section->ID) != sectionLabel) continue;
    if (f.Label == fieldLabel) return f.Value;
  }
  return {};
}

Result<std::string> saveCustomLabel(AnyMap& values, const std::string& label, Any value) {
  if (!values.contains(label)) {
    values[label] = std::move(value);
    return label;
  }
  for (int i = 1; i < kMaxLabels; ++i) {
    std::string candidate = fmt::format("{} ({})", label, i);
    if (!values.contains(candidate)) {
      values[candidate] = std::move(value);
      return candidate;
    }
  }
  return Fail("reach max allowed labels of {}, unable to find free labels", kMaxLabels);
}

Result<std::string> handleSecureNoteJsonDisplay(std::vector<OnePassItemField>& fields) {
  for (auto& f : fields) {
    const auto* text = f.Value.As<std::string>();
    if (text == nullptr || text->empty()) continue;
    std::optional<AnyMap> object;
    if (json::Unmarshal(*text, object)) f.Value = object ? Any::Of(std::move(*object)) : Any::Of(std::optional<AnyMap>{});
  }
  return json::MarshalIndent(fields, "", "    ");
}

Result<types::Secret> OnePassItem::ToImporterSecret(types::ItemAccessibility accessibility) {
  types::Secret secret;
  secret.ItemAccessibility = accessibility;
  secret.Tags = Tags;
  secret.LastUpdated = UpdatedAt;
  types::ItemGeneralInfo info;
  info.ImporterInfo = types::ImporterInfo{ID, 2, 0};

  if (Category == "LOGIN" || Category == "PASSWORD") {
    secret.SubType = types::ItemSubType("password");
    for (const auto& u : URLs) info.StaticSecretInfo->Websites.push_back(u.Href);
    AnyMap values;
    std::vector<std::string> displayLabels;
    std::vector<std::string> history;
    for (auto& f : Fields) {
      if (f.ID == "password") {
        values["password"] = f.Value;
        history = f.PasswordDetails.History;
      } else if (f.ID == "username") {
        if (f.Value.IsNil()) continue;
        const auto* s = f.Value.As<std::string>();
        if (s == nullptr) return Fail("username hold unexpected value={}", ReceivedV(f.Value));
        if (!s->empty()) info.StaticSecretInfo->Username = *s;
      } else if (f.ID == "notesPlain") {
        if (f.Value.IsNil()) continue;
        const auto* s = f.Value.As<std::string>();
        if (s == nullptr) return Fail("notesPlain hold unexpected value={}", ReceivedV(f.Value));
        if (!s->empty()) secret.Metadata = s->substr(0, kMaxMetadataBytes);
      } else if (!f.ID.empty() || !f.Label.empty()) {
        if (f.Type == "OTP" && f.Section && SectionLabelForID(f.Section->ID) == "Security" &&
            f.Label == "one-time password") {
          f.Label = "otpauth";
        }
        if (f.Label.empty()) f.Label = f.ID;
        auto used = saveCustomLabel(values, f.Label, f.Value);
        if (!used) {
          log::Info("[onepassword-migration] error on save custom label: ", used.error().Message());
          continue;
        }
        displayLabels.push_back(*used);
      }
    }
    types::ItemDisplayMetadata display;
    for (const auto& l : displayLabels) display.Fields.push_back(types::CustomField{l});
    auto displayJson = json::Marshal(display);
    if (!displayJson) return Fail("failed to migrate display metadata error={}", displayJson.error().Message());
    info.DisplayMetadata = *displayJson;
    auto payload = json::MarshalIndent(values, "", "    ");
    if (!payload) return Fail(Wrapf(payload.error(), "failed to create secret payload: {}"));
    int k = 0;
    for (const auto& old : history) {
      ++k;
      values["password"] = Any::Of(old);
      auto version = json::MarshalIndent(values, "", "    ");
      if (!version) continue;
      secret.Versions.push_back(types::SecretVersion{*version, std::to_string(k)});
    }
    secret.Versions.push_back(types::SecretVersion{*payload, std::to_string(secret.Versions.size() + 1)});
  } else if (Category == "SECURE_NOTE") {
    secret.SubType = types::ItemSubType("generic");
    MORVELIN_TRY(note, handleSecureNoteJsonDisplay(Fields));
    secret.Versions.push_back(types::SecretVersion{note, "1"});
  } else {
    return Fail("category of type={}, is not supported", Category);
  }
  secret.ItemAttributes = std::move(info);
  return secret;
}

// ---- the mock ----

namespace {
std::mutex& mockMutex() {
  static std::mutex mu;
  return mu;
}

std::vector<OnePassItemSummary> generateItems(std::string_view vaultId) {
  std::lock_guard lock(mockMutex());
  std::vector<OnePassItemSummary> items;
  items.reserve(static_cast<size_t>(std::max<int64_t>(MockItemCount, 0)));
  for (int64_t i = 0; i < MockItemCount; ++i) {
    OnePassItemSummary item;
    item.ID = "id" + std::to_string(i);
    item.Title = "title" + std::to_string(i);
    item.Vault.ID = std::string(vaultId);
    item.Category = "LOGIN";
    ItemSummaryField field;
    field.ID = "id" + std::to_string(i);
    field.Type = "LOGIN";
    field.Value = "value" + std::to_string(i);
    item.Fields.push_back(std::move(field));
    items.push_back(std::move(item));
  }
  return items;
}
}  // namespace

Result<OnePassItem> OnePassCliClientMock::GetItem(std::string_view itemId, std::string_view vaultId) {
  OnePassItem item;
  item.ID = std::string(itemId);
  item.Title = std::string(itemId);
  item.Vault.ID = std::string(vaultId);
  item.Category = "LOGIN";
  return item;
}

Result<std::vector<std::string>> OnePassCliClientMock::GetListVaults(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (!n.empty()) return names;
  }
  return std::vector<std::string>{"v_mock"};
}

Result<Vault> OnePassCliClientMock::GetVault(std::string_view name) {
  Vault v;
  v.ID = std::string(name);
  v.Name = std::string(name);
  v.Type = "LOGIN";
  v.Items = MockItemCount;
  v.CreatedAt = Time::Now();
  v.UpdatedAt = v.CreatedAt;
  return v;
}

Result<std::vector<OnePassItemSummary>> OnePassCliClientMock::ListItems(std::string_view vaultId) {
  return generateItems(vaultId);
}

Result<std::vector<Vault>> OnePassCliClientMock::ListVaults() { return std::vector<Vault>{}; }

Result<void> OnePassCliClientMock::LogOut() { return {}; }

Result<std::string> OnePassCliClientMock::Login(std::string_view, std::string_view, std::string_view,
                                                std::string_view) {
  return std::string("fake_stamp");
}

}  // namespace morvelin::op

MORVELIN_REMOTE_OP_ONEPASS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
