#include "client/commands/certificates/ssh_cert_issuer.h"

#include "cli/context.h"
#include "client/commands/certificates/pki_cert_issuer.h"
#include "client/commands/common/util.h"
#include "client/registry.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

void SSHCertIssuerParams::Reflect(reflect::Fields& f) {
  f("SignerKeyName", SignerKeyName,
    R"x(cli:"*s,signer-key-name" nonBlank:"true" usage:"A key to sign the certificate with" json:"signer-key-name")x");
  f("AllowedUsers", AllowedUsers,
    R"x(cli:"*a,allowed-users" ignoreRequired:"true" usage:"Users allowed to fetch the certificate, e.g root,ubuntu" json:"allowed-users")x");
  f("FixedUserOnly", FixedUserOnly,
    R"x(cli:"external-username" dft:"false" usage:"Externally provided username" json:"external-username")x");
  f("FixedUserClaimKeyname", FixedUserClaimKeyname,
    R"x(cli:"fixed-user-claim-keyname" dft:"ext_username" usage:"For externally provided users, denotes the key-name of IdP claim to extract the username from (relevant only for external-username=true)" json:"fixed-user-claim-keyname")x");
  f("TTL", TTL,
    R"x(cli:"*t,ttl" usage:"The requested Time To Live for the certificate, in seconds" json:"ttl")x");
  f("Principals", Principals,
    R"x(cli:"p,principals" usage:"Signed certificates with principal, e.g example_role1,example_role2" json:"principals")x");
  f("Extensions", Extensions,
    R"x(cli:"x,extensions" usage:"Signed certificates with extensions, e.g permit-port-forwarding=" json:"extensions")x");
  f.Embed("TvxHostProvider", HostProvider);
  f.Embed("TvxEnabled", Enabled);
  f.Embed("TvxBastionAPI", BastionAPI);
  f.Embed("TvxBastionSSH", BastionSSH);
  f.Embed("TvxSSHTargetUser", SSHTargetUser);
  f.Embed("TvxHost", Host);
  f.Embed("TvxUseInternalBastion", UseInternalBastion);
  f.Embed("TvxEnforceHostsRestriction", EnforceHostsRestriction);
  f.Embed("TvxGwUrl", GwUrl);
  f.Embed("Description", Description);
  f.Embed("ItemCustomFieldsParams", CustomFields);
  f.Embed("ObjectProtected", Protection);
}

Result<void> SSHCertIssuerParams::validateSshIssuerAllowedUsers() {
  if (FixedUserOnly.empty()) FixedUserOnly = "false";
  auto fixed = strconv::ParseBool(FixedUserOnly);
  if (!fixed) return Fail("failed to parse --external-username");
  fixedUserOnly = *fixed;
  if (!fixedUserOnly) {
    FixedUserClaimKeyname.clear();
    if (AllowedUsers.empty()) return Fail("required parameter --allowed-users missing");
    return {};
  }
  if (!AllowedUsers.empty()) return Fail("cannot provide allowed-users with external-username");
  if (FixedUserClaimKeyname.empty()) return Fail("must provide fixed-user-claim-keyname with external-username");
  return {};
}

Result<void> SSHCertIssuerParams::preRun(bool create, const std::vector<std::string>& targets) {
  GwUrl.ApplyGatewayURL();
  if (AllowedUsers == "-") AllowedUsers.clear();
  MORVELIN_TRY_VOID(validateSshIssuerAllowedUsers());
  if (Enabled.SecureAccessEnabled != "true") return {};
  MORVELIN_TRY(provider, types::ConvertHostProviderStringToType(HostProvider.HostProviderType));
  HostProvider.ProviderType = provider;
  const bool hosts = !Host.SecureAccessHost.empty();
  if (create) {
    if (!targets.empty() && hosts)
      return Fail("cannot create with both explicit hosts and a target specified. Only one of them needs to be provided");
    if (!targets.empty() && provider.str() == "explicit")
      return Fail("cannot create with host provider that is explicit with empty host names");
  } else if (hosts && provider.str() != "explicit") {
    return Fail("for changing the hosts explicit the host-provider must be explicit");
  }
  return {};
}

types::CertificateIssueInfo SSHCertIssuerParams::issueInfo() const {
  types::CertificateIssueInfo info;
  info.MaxTTL = TTL;
  info.CertIssuerType = types::kSSHCertIssuer;
  types::SSHCertificateIssueDetails d;
  d.CertificateType = types::kSSHUserCert;
  d.AllowedUsers = splitAll(AllowedUsers);
  d.Principals = splitAll(Principals);
  d.Extensions = Extensions;
  d.IsExternallyProvidedUser = fixedUserOnly;
  d.ExternallyProvidedUserSubClaimKey = FixedUserClaimKeyname;
  info.SSHCertIssueDetails = std::move(d);
  return info;
}

Result<std::optional<types::SetItemRequestBodyParams>> SSHCertIssuerParams::remoteAccessBody(sdk::Client* client,
                                                                                             bool create) const {
  using Out = std::optional<types::SetItemRequestBodyParams>;
  if (Enabled.SecureAccessEnabled.empty()) return Out{};
  types::Trellant t;
  if (!GwUrl.SecureAccessGwURL.empty()) {
    MORVELIN_TRY(gw, getGatewayByURL(client, GwUrl.SecureAccessGwURL));
    t.GWClusterID = gw.clusterId;
  }
  t.BastionAPI = BastionAPI.GetTvxAPIEndpoint();
  t.BastionSSH = BastionSSH.GetTvxSSHAddress();
  t.UseInternalBastion = UseInternalBastion.GetSecureAccessUseInternalSSHAccess();
  t.SSHUser = SSHTargetUser.SecureAccessSSHUser;
  t.Host = Host.SecureAccessHost;
  t.EnforceHostsRestriction = EnforceHostsRestriction.EnforceHostsRestriction;
  if (Enabled.SecureAccessEnabled == "true") {
    t.Enable = true;
    t.AccessCliCategory = true;
    t.HostProviderType = HostProvider.ProviderType;
    if (!t.UseInternalBastion && !t.BastionAPI.empty() && !utils::ValidateUrlFormat(t.BastionAPI)) {
      if (create) return Fail("Invalid URL for zudazo rivadi api endpoint {}", t.BastionAPI);
      return Fail("Invalid URL for zudazo rivadi api {}", t.BastionAPI);
    }
  }
  types::SetItemRequestBodyParams body;
  body.TrellantInfo = std::move(t);
  return Out{std::move(body)};
}

Result<void> CreateTargetsAssociations(sdk::Client* client, const std::string& itemName,
                                       const std::vector<std::string>& targetNames) {
  for (const auto& target : targetNames) {
    types::CreateTargetItemAssocInput in;
    in.TargetName = target;
    in.ItemName = itemName;
    MORVELIN_TRY_VOID(client->CreateTargetItemAssoc(in));
  }
  return {};
}

// ---- create-ssh-cert-issuer ----

Result<void> createSSHCertIssuer::PreRun(const client::RunContext&, cli::Context&, bool) {
  return Params.preRun(true, Targets.TargetNames);
}

client::RunResult createSSHCertIssuer::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto fields = ValidateAndCollectItemCustomFieldsInput(client, "SSH_CERT_ISSUER", Params.CustomFields.ItemCustomFields,
                                                        {});
  if (!fields) return fields.error();
  auto body = Params.remoteAccessBody(client, true);
  if (!body) return body.error();

  types::CreateCertIssuerInput in;
  in.Name = IssuerName;
  in.SignerKeyName = Params.SignerKeyName;
  in.Metadata = Params.Description.GetDescription();
  in.IssueInfo = Params.issueInfo();
  in.Tags = Tags;
  in.Body = std::move(*body);
  in.ItemProtected = Params.Protection.GetObjectProtectedPtr();
  in.ItemCustomFieldsDetails = std::move(*fields);
  if (auto r = client->CreateCertIssuer(in); !r)
    return Wrapf(r.error(), "failed to create ssh certificate issuer: {}");

  if (auto assoc = CreateTargetsAssociations(client, IssuerName, Targets.TargetNames); !assoc) {
    // No issuer is left behind without its targets.
    types::DeleteItemInput del;
    del.Name = IssuerName;
    del.Version = -1;
    del.DeleteInDays = -1;
    del.DeleteImmediately = true;
    if (auto d = client->DeleteItem(del); !d) {
      return Error(fmt::format("couldn't create association: {}, and then also faild to delete the item: {}",
                               assoc.error().Message(), d.error().Message()));
    }
    return Error(fmt::format("couldn't create association: {}", assoc.error().Message()));
  }
  out = createSSHCertIssuerOutput{IssuerName};
  return client::RunResult::Of(*out);
}

Result<void> createSSHCertIssuer::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("SSH Certificate Issuer named: {} SSH Cert Issuer was created successfully\n",
              fctx.Color().Bold(out->Name));
  return {};
}

// ---- update-ssh-cert-issuer ----

Result<void> updateSSHCertIssuer::PreRun(const client::RunContext&, cli::Context&, bool) {
  return Params.preRun(false, {});
}

client::RunResult updateSSHCertIssuer::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto body = Params.remoteAccessBody(client, false);
  if (!body) return body.error();
  types::UpdateCertIssuerInput in;
  in.Name = IssuerName;
  in.NewName = NewName;
  in.SignerKeyName = Params.SignerKeyName;
  in.Metadata = Params.Description.GetDescription();
  in.IssueInfo = Params.issueInfo();
  in.AddTags = AddTags;
  in.RemoveTags = RemoveTags;
  in.ItemProtected = Params.Protection.GetObjectProtectedPtr();
  in.Body = std::move(*body);
  if (auto r = client->UpdateCertIssuer(in); !r)
    return Wrapf(r.error(), "failed to update ssh certificate issuer: {}");
  out = updateSSHCertIssuerOutput{IssuerName};
  return client::RunResult::Of(*out);
}

Result<void> updateSSHCertIssuer::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("SSH Certificate Issuer named: {} SSH Cert Issuer was updated successfully\n",
              fctx.Color().Bold(out->Name));
  return {};
}

void RegisterSSHCertIssuerCommands(client::Registry& r) {
  r.Register("create-ssh-cert-issuer", [] { return std::make_unique<createSSHCertIssuer>(); });
  r.Register("update-ssh-cert-issuer", [] { return std::make_unique<updateSSHCertIssuer>(); });
}

}  // namespace morvelin::commands
