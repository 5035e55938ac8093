// The global command registry: command words to factories of new command
// objects, with command groups as nested maps and flat aliases for lookups
// by name. Filled once at start-up by each command family's registration
// step (RegisterAllCommands), read-only afterwards.
//
//   void RegisterTargets(Registry& r) {
//     r.Register("target", [] { return std::make_unique<targetCommand>(); });
//     r.RegisterMember({"target", "create"}, [] { return std::make_unique<targetCreateCommand>(); },
//                      {"target-create"});
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/interfaces.h"

namespace morvelin::client {

// Creates a new command object with every field at its zero value.
using RunnerFactory = std::function<std::unique_ptr<Runner>()>;

struct CmdFactory;
using CmdFactoryMap = std::unordered_map<std::string, CmdFactory>;

struct CmdFactory {
  std::vector<std::string> AliasNames;
  RunnerFactory CmdRunner;
  // Members of a command group; null until the first member registers.
  std::shared_ptr<CmdFactoryMap> SubCmd;
};

// Stores factory under path in m (creating SubCmd maps on the way); a
// one-word path replaces the entry stored under that word, members included.
// The parent of a longer path must already be registered.
void registerSquad(const std::vector<std::string>& path, CmdFactoryMap& m, RunnerFactory factory,
                   std::vector<std::string> aliases);

// The member search of Get: by word, else by alias, depth first.
std::unique_ptr<Runner> getSubCmdRunner(const CmdFactory& entry, const std::string& word);

class Registry {
 public:
  // A top-level registration (replaces any entry under the word).
  void Register(const std::string& word, RunnerFactory factory, std::vector<std::string> aliases = {});
  // A member registration under a group path of two or three words.
  void RegisterMember(const std::vector<std::string>& path, RunnerFactory factory,
                      std::vector<std::string> flatAliases);

  // A new object for a top-level word and member words, or for an alias or
  // member word anywhere; null when nothing matches.
  std::unique_ptr<Runner> Get(const std::string& word, const std::vector<std::string>& members = {}) const;

  const CmdFactoryMap& Entries() const { return entries_; }
  // The entry registered under `word`, else the one whose command is named
  // `word` (a top-level command registered under another word, as
  // uid-auto-rotate-rotate is for its "rotate"); null when none.
  const CmdFactory* Entry(const std::string& word) const;
  CmdFactoryMap& MutableEntries() { return entries_; }

 private:
  CmdFactoryMap entries_;
};

// The process-wide registry, filled by RegisterAllCommands on first use.
const Registry& GlobalRegistry();

// Runs every command family's registration step, in the fixed order.
void RegisterAllCommands(Registry& r);

// One family's registration step, and the steps in their fixed order.
using FamilyStep = void (*)(Registry&);
std::span<const FamilyStep> FamilySteps();
// A set of families: bit i stands for FamilySteps()[i].
using FamilySet = uint64_t;
FamilySet AllFamilies();
// A registry filled by the steps of `families` alone, in the fixed order;
// made on first use and kept (every family: GlobalRegistry()). A run of one
// command fills only the families its word needs, which the build's table
// of top-level names records.
const Registry& RegistryOf(FamilySet families);

}  // namespace morvelin::client
