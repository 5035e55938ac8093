#include "client/registry.h"

#include <iterator>
#include <map>
#include <mutex>

#include "client/commands/common/families.h"
#include "client/commands/items/get_secret_value.h"

namespace morvelin::client {

void registerSquad(const std::vector<std::string>& path, CmdFactoryMap& m, RunnerFactory factory,
                   std::vector<std::string> aliases) {
  if (path.empty()) return;
  if (path.size() == 1) {
    CmdFactory e;
    e.CmdRunner = std::move(factory);
    e.AliasNames = std::move(aliases);
    m[path[0]] = std::move(e);
    return;
  }
  auto it = m.find(path[0]);
  if (it == m.end()) return;  // a parent registered after its members: a defect of the tables
  auto& entry = it->second;
  if (!entry.SubCmd) entry.SubCmd = std::make_shared<CmdFactoryMap>();
  registerSquad(std::vector<std::string>(path.begin() + 1, path.end()), *entry.SubCmd, std::move(factory),
                std::move(aliases));
}

namespace {
bool hasAlias(const CmdFactory& e, const std::string& word) {
  for (const auto& a : e.AliasNames) {
    if (a == word) return true;
  }
  return false;
}
std::unique_ptr<Runner> make(const CmdFactory& e) { return e.CmdRunner ? e.CmdRunner() : nullptr; }
}  // namespace

std::unique_ptr<Runner> getSubCmdRunner(const CmdFactory& entry, const std::string& word) {
  if (!entry.SubCmd) return nullptr;
  if (auto it = entry.SubCmd->find(word); it != entry.SubCmd->end()) return make(it->second);
  for (const auto& [_, member] : *entry.SubCmd) {
    if (hasAlias(member, word)) return make(member);
    if (auto r = getSubCmdRunner(member, word)) return r;
  }
  return nullptr;
}

void Registry::Register(const std::string& word, RunnerFactory factory, std::vector<std::string> aliases) {
  registerSquad({word}, entries_, std::move(factory), std::move(aliases));
}

void Registry::RegisterMember(const std::vector<std::string>& path, RunnerFactory factory,
                              std::vector<std::string> flatAliases) {
  registerSquad(path, entries_, std::move(factory), std::move(flatAliases));
}

std::unique_ptr<Runner> Registry::Get(const std::string& word,
                                      const std::vector<std::string>& members) const {
  if (auto it = entries_.find(word); it != entries_.end()) {
    const CmdFactory* e = &it->second;
    for (const auto& m : members) {
      if (!e->SubCmd) break;
      auto sub = e->SubCmd->find(m);
      if (sub == e->SubCmd->end()) break;
      e = &sub->second;
    }
    return make(*e);
  }
  for (const auto& [_, e] : entries_) {
    if (hasAlias(e, word)) return make(e);
    if (auto r = getSubCmdRunner(e, word)) return r;
  }
  return nullptr;
}

namespace {

// Each command family's registration step, in the fixed order (groups
// before their members; file, then file download, then file upload).
constexpr FamilyStep kFamilySteps[] = {
    commands::RegisterGetSecretValue,
    commands::RegisterItemReadCommands,
    commands::RegisterItemWriteCommands,
    commands::RegisterFileCommands,
    commands::RegisterEncryptionCommands,
    commands::RegisterItemLifecycleCommands,
    commands::RegisterKeyCryptoCommands,
    commands::RegisterCertificateCommands,
    commands::RegisterKeyCommands,
    commands::RegisterAuthMethodCommands,
    commands::RegisterAuthCommands,
    commands::RegisterAccessCommands,
    commands::RegisterGatewayCommands,
    commands::RegisterDynamicSecretCommands,
    commands::RegisterTargetCommands,
    commands::RegisterRotatedSecretCommands,
    commands::RegisterConnectCommands,
    commands::RegisterEventForwarderCommands,
    commands::RegisterFolderCommands,
    commands::RegisterAccountCommands,
    commands::RegisterKmipCommands,
    commands::RegisterQjnCommands,
    commands::RegisterLookupCommands,
    commands::RegisterCloudIdentityCommands,
    commands::RegisterSelfUpdateCommands,
    commands::RegisterCustomerFragmentCommands,
    commands::RegisterMcpCommands,
    commands::RegisterCredentialCommands,
    commands::RegisterUIDTokenCommands,
    commands::RegisterAgentCommands,
};
static_assert(std::size(kFamilySteps) <= 64, "a FamilySet holds at most 64 families");

void registerFamilies(Registry& r, FamilySet families) {
  for (size_t i = 0; i < std::size(kFamilySteps); ++i)
    if ((families >> i) & 1U) kFamilySteps[i](r);
}

}  // namespace

std::span<const FamilyStep> FamilySteps() { return kFamilySteps; }

FamilySet AllFamilies() {
  constexpr size_t n = std::size(kFamilySteps);
  return n == 64 ? ~FamilySet{0} : (FamilySet{1} << n) - 1;
}

const Registry& GlobalRegistry() {
  static const Registry r = [] {
    Registry reg;
    RegisterAllCommands(reg);
    return reg;
  }();
  return r;
}

const Registry& RegistryOf(FamilySet families) {
  if ((families & AllFamilies()) == AllFamilies()) return GlobalRegistry();
  static std::mutex mu;
  static std::map<FamilySet, std::unique_ptr<Registry>> made;
  std::lock_guard lock(mu);
  auto& slot = made[families];
  if (!slot) {
    slot = std::make_unique<Registry>();
    registerFamilies(*slot, families);
  }
  return *slot;
}

void RegisterAllCommands(Registry& r) { registerFamilies(r, AllFamilies()); }

}  // namespace morvelin::client
