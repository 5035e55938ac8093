// update: replaces this program with the latest published build or a named
// one, or shows the change log since the installed version. Runs here
// always (no profile): the relay gateway, when in effect, only serves the
// download.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"

namespace morvelin::commands {

struct updateOutput {
  std::string Changelog;
  bool Updated = false;
  std::string Latest;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Changelog", Changelog, R"(json:"changelog,omitempty")");
    f("Updated", Updated, R"(json:"updated")");
    f("Latest", Latest, R"(json:"latest,omitempty")");
  }
};

struct update : client::Command<update>, client::RunnerCommand, client::Outputter, client::Cmd {
  std::string Version = "latest";
  bool ShowChangelog = false;
  std::string ArtifactRepository;
  std::optional<updateOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Update to the latest MORVELIN CLI version"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // The latest version when it is strictly above the installed one; where
  // it is not for want of a version read, `unchecked` says why.
  std::optional<std::string> newerVersion(std::string* unchecked) const;
  Result<void> install(const std::string& version) const;
};

}  // namespace morvelin::commands
