// The Kerberos auth-method commands. The whole definition (keytab, krb5.conf
// and the LDAP bind settings included) goes to a gateway's REST API, which
// creates or updates the auth method on the platform.
//
// Files named by flags are read on the caller's side and travel as content;
// a path is never relayed and is refused in relay context. An update reads
// the stored auth method and the gateway's Kerberos part first, so fields
// whose flags were not given keep their stored values (deletion protection
// and the bind settings included).
#pragma once

#include <optional>
#include <string>

#include "client/commands/auth_methods/auth_method_commands.h"
#include "client/commands/auth_methods/auth_method_federated.h"

namespace morvelin::commands {

template <bool Update>
struct AuthMethodKerberos {
  std::string Krb5ConfPath;
  std::string Krb5ConfData;
  std::string KeytabPath;
  std::string KeytabData;
  std::string LdapUrlAddress;
  std::string LdapCACert;
  std::string LdapCACertFile;
  bool LdapAnonymousSearch = false;
  std::string BindDn;
  std::string BindDnPassword;
  std::string UserDn;
  std::string UserAttribute = Update ? "" : "sAMAccountName";
  std::string GroupDn;
  std::string GroupFilter;
  std::string GroupAttr;
  client::GatewayURL gateway;
  client::UniqueIdentifierField uniqueIdentifier;
  std::string ldapCertificate;  // the CA certificate text sent
  givenFlags given;

  void Reflect(reflect::Fields& f);
  // Reads the files and checks the flags (on update only those given).
  Result<void> Validate(const cli::Context& fctx, bool curl);
  // The Kerberos and LDAP settings: the flags given over the stored ones.
  types::KerberosAuthMethodInfo info(const types::KerberosAuthMethodInfo& stored) const;
};

// The platform's new access id is the create's reply alone, as every
// auth-method create's is.
struct authMethodCreateKerberos : client::Command<authMethodCreateKerberos>,
                                  client::RunnerCommand,
                                  client::PreRunner,
                                  client::Outputter,
                                  client::HandsOverSecret,
                                  client::Profile,
                                  client::Cmd {
  client::AuthMethodParams Params;
  AuthMethodSubClaimsDelimiters Delimiters;
  AuthMethodKerberos<false> Kind;
  std::optional<authMethodCreateOutput> out;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  bool cliContext = true;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "kerberos"; }
  std::string Desc() const override { return std::string(kindRow(amKind::Kerberos).createDesc); }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return amCreateCommonOutput(out, cliContext, fctx);
  }
};

struct authMethodUpdateKerberos : client::Command<authMethodUpdateKerberos>,
                                  client::RunnerCommand,
                                  client::PreRunner,
                                  client::Outputter,
                                  client::Profile,
                                  client::Cmd {
  AuthMethodNewNameField NewName;
  client::AuthMethodParams Params;
  AuthMethodSubClaimsDelimiters Delimiters;
  AuthMethodKerberos<true> Kind;
  std::optional<authMethodUpdateOutput> out;
  bool cliContext = true;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "kerberos"; }
  std::string Desc() const override { return std::string(kindRow(amKind::Kerberos).updateDesc); }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    return amUpdateCommonOutput(out, cliContext, fctx);
  }
};

}  // namespace morvelin::commands
