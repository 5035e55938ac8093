// The definition of newCommand<T>, for the units that compile commands: each
// names the command types whose factories it defines, after including their
// headers, at namespace scope:
//
//   MORVELIN_COMMAND_FACTORY(morvelin::commands::lockTarget)
//
// A command registered without one fails to link.
#pragma once

#include <memory>

#include "client/commands/common/command_factory.h"

namespace morvelin::commands {

template <class T>
std::unique_ptr<client::Runner> newCommand() {
  return std::make_unique<T>();
}

}  // namespace morvelin::commands

#define MORVELIN_COMMAND_FACTORY(...) \
  template std::unique_ptr<::morvelin::client::Runner> morvelin::commands::newCommand<__VA_ARGS__>();
