// The factories of the command types. A registration unit names the type of
// each command it registers and takes its factory from here; the factory is
// compiled with the command (MORVELIN_COMMAND_FACTORY in a unit of the
// command's folder, see command_factory_def.h), so that the members of the
// command - constructors, vtable, flags, runs - are compiled once there and
// not again in the unit that registers it.
//
//   r.Register("lock-target", commandFactory<lockTarget>());
#pragma once

#include <memory>

#include "client/registry.h"

namespace morvelin::commands {

// A new object of command type T with every field at its zero value.
// Declared only: MORVELIN_COMMAND_FACTORY(T) defines it.
template <class T>
std::unique_ptr<client::Runner> newCommand();

template <class T>
client::RunnerFactory commandFactory() {
  return &newCommand<T>;
}

}  // namespace morvelin::commands
