// The kinds of rotated secret that live on hosts and in directories: a
// user's password or SSH key pair on SSH hosts, a user's password on Windows
// hosts (both with the same-password switch of linked targets) and a
// directory user's password in LDAP. Each has its remote-access set; the
// commands are the templates of rotated_secret_commands.h.
#pragma once

#include "client/commands/rotated_secrets/host_rotator_params.h"
#include "client/commands/rotated_secrets/rotated_secret_commands.h"

namespace morvelin::commands {

struct sshRsKind {
  static constexpr rsKind kKind = rsKind::Ssh;
  using CreateRotator = SshRotatorCreateParams;
  using UpdateRotator = SshRotatorUpdateParams;
  using Tvx = RsSshTvxParams;
  // On update the flags after the rotated account follow the shared rotator
  // flags, as on create.
  static constexpr auto kUpdateOrder = std::array{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::RotatorTail, rsBlock::Tvx, rsBlock::Tags};
};

struct windowsRsKind {
  static constexpr rsKind kKind = rsKind::Windows;
  using CreateRotator = WindowsRotatorCreateParams;
  using UpdateRotator = WindowsRotatorUpdateParams;
  using Tvx = RsWindowsTvxParams;
  // On update the flags after the rotated account follow the shared rotator
  // flags, as on create.
  static constexpr auto kUpdateOrder = std::array{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::RotatorTail, rsBlock::Tvx, rsBlock::Tags};
};

struct ldapRsKind {
  static constexpr rsKind kKind = rsKind::Ldap;
  using CreateRotator = LdapRotatorCreateParams;
  using UpdateRotator = LdapRotatorParams;
  using Tvx = RsLdapTvxParams;
};

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateSsh : rsCreateCmd<sshRsKind> {};
struct rotatedSecretUpdateSsh : rsUpdateCmd<sshRsKind> {};
struct rotatedSecretCreateWindows : rsCreateCmd<windowsRsKind> {};
struct rotatedSecretUpdateWindows : rsUpdateCmd<windowsRsKind> {};
struct rotatedSecretCreateLdap : rsCreateCmd<ldapRsKind> {};
struct rotatedSecretUpdateLdap : rsUpdateCmd<ldapRsKind> {};

}  // namespace morvelin::commands
