// list-tvx-bastions: the remote-access bastions of the account.
#pragma once

#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::commands {

struct listTVXBastions : client::Command<listTVXBastions>, client::RunnerCommand, client::Profile, client::Cmd {
  // Handed to ListBastions as it stands; nothing is filtered on this side.
  bool BastionsAllowedURLsOnly = false;

  // The casts embed the base parts of this same object, so values set for the profile or the
  // common options land where Run and the base classes read them.
  void Reflect(reflect::DeferredFields auto& f) {
    f("BastionsAllowedURLsOnly", BastionsAllowedURLsOnly,
      R"x(cli:"allowed-urls-only" usage:"Filter the response to show only bastions allowed URLs" dft:"false" json:"allowed-urls-only")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "list-tvx-bastions"; }
  std::string Desc() const override { return "List of all TVX Bastions in the account"; }
  std::string Text() const override { return ""; }
  // Returns an error instead of calling through a null client.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
