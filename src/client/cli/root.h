// The root command: the node the framework runs when the command line names
// no command, and the tree of every registered command below it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cli/command.h"
#include "client/cmd.h"

namespace morvelin::clientcli {

// The root's own flags.
struct rootCmd {
  bool Version = false;
  client::Cmd cmd;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Version", Version, R"(cli:"!v,version" usage:"Display the version of Morvelin CLI")");
    f.Embed("Cmd", cmd);
  }
};

// The program's version: the build version, then "." and the short commit id
// when the build carries one.
std::string ProgramVersion();

// Whether a newer version exists, and its text.
using VersionChecker = std::function<std::pair<bool, std::string>()>;

std::shared_ptr<cli::Command> Root(VersionChecker checkVersion);

// "A new version ..." notice, only when a newer version exists.
void ShowUpdateMsg(cli::Context& ctx, bool newer, const std::string& version);

}  // namespace morvelin::clientcli
