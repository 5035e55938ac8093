// The registration steps of the target group (target_registry.cpp).
#pragma once

#include <string>

#include "client/commands/common/command_factory.h"
#include "client/commands/targets/target_commands.h"
#include "client/registry.h"

namespace morvelin::commands::targetreg {

// The command's factory, compiled with the command (command_factory.h).
template <class T>
client::RunnerFactory make() {
  return commandFactory<T>();
}

template <class T>
void registerMember(client::Registry& r, const std::string& word) {
  r.RegisterMember({"target", word}, make<T>(), {"target-" + word});
}

template <class Create>
void registerCreate(client::Registry& r, targetKind kind) {
  const std::string word(targetKindOf(kind).word);
  r.RegisterMember({"target", "create", word}, make<Create>(), {"target-create-" + word});
}

template <class Update>
void registerUpdate(client::Registry& r, targetKind kind) {
  const std::string word(targetKindOf(kind).word);
  r.RegisterMember({"target", "update", word}, make<Update>(), {"target-update-" + word});
}

// create-<word>-target and update-<word>-target, named from the kind's row.
template <class Create, class Update>
void registerFlat(client::Registry& r) {
  static_assert(&Create::row() == &Update::row());
  r.Register(flatTargetCommandName("create", Create::row()), make<Create>());
  r.Register(flatTargetCommandName("update", Update::row()), make<Update>());
}

}  // namespace morvelin::commands::targetreg
