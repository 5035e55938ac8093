// configure: creates or replaces one named profile in the per-user folder,
// so that later commands can log in by naming it with --profile, and sets
// the gateway-routing values of the settings file. Run by a gateway for a
// relayed caller, it logs in there and hands back a token instead.
#pragma once

#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/azure_cloud.h"
#include "client/config/profile_config.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "sdk/client.h"

namespace morvelin::client {
// A declaration is enough here, because RegisterConfigure takes the Registry by reference; a unit
// that includes this header does not need its definition.
class Registry;
}

namespace morvelin::commands {

// The defaults of `connect` that a profile can carry. Never serialised: the
// values only matter on the machine that runs `connect`.
struct ConnectProfileFlags : config::ConnectProfileConfig {
  // The members are declared in the base struct, and this method adds their flag names and help.
  // Each call passes the member itself, not a copy, so a visitor can fill it from the command line
  // as well as read it.
  void Reflect(reflect::DeferredFields auto& f) {
    f("TvxCtrlSubdomain", TvxCtrlSubdomain,
      R"x(cli:"tvx-ctrl-subdomain" usage:"Default TVX control API URL prefix for 'morvelin connect' (e.g. bastion-api for bastion-api.example.com)" json:"-")x");
    f("TvxCtrlPath", TvxCtrlPath,
      R"x(cli:"tvx-ctrl-path" usage:"Default TVX control API path for 'morvelin connect' (e.g. /bastion-api for example.com/bastion-api)" json:"-")x");
    // The choices in brackets are help text only. Nothing in the tag restricts the value, so "ftp"
    // would be accepted as text here and has to be refused by a check such as validTvxProto.
    f("TvxCtrlProto", TvxCtrlProto,
      R"x(cli:"tvx-ctrl-proto" usage:"Default TVX control API protocol for 'morvelin connect' [http/https]" json:"-")x");
    f("TvxCtrlPort", TvxCtrlPort,
      R"x(cli:"tvx-ctrl-port" usage:"Default TVX control API port for 'morvelin connect'" json:"-")x");
    f("TvxSSHPort", TvxSSHPort,
      R"x(cli:"tvx-ssh-port" usage:"Default TVX SSH port for 'morvelin connect', used when --via-tvx has no port" json:"-")x");
    f("SessionCaching", SessionCaching,
      R"x(cli:"session-caching" usage:"Default for 'morvelin connect' to cache temporary session credentials [true/false]" json:"-")x");
    f("DisplayStages", DisplayStages,
      R"x(cli:"display-stages" usage:"Default for 'morvelin connect' to print connection stages [true/false]" json:"-")x");
    f("SSHExtraArgs", SSHExtraArgs,
      R"x(cli:"ssh-extra-args" usage:"Default additional SSH arguments for 'morvelin connect' (except -i)" json:"-")x");
    f("SSHCommand", SSHCommand,
      R"x(cli:"ssh-command" usage:"Default path to the SSH executable for 'morvelin connect', e.g. /usr/bin/ssh" json:"-")x");
  }
  // The first bad value: "invalid value %q for --%s, expected %s".
  Result<void> Validate() const;
  // Gives the stored part without the flag tags. The reference points into this object and must
  // not outlive it. The return type needs its config:: prefix, since inside this struct the bare
  // name means this method.
  const config::ConnectProfileConfig& ConnectProfileConfig() const { return *this; }
};

// The Kerberos login flags.
struct KerberosAuthParams {
  // The krb5.conf and the keytab each come as a path or as base64 data. The paths have json:"-"
  // because they mean something only on the local disk, while the data fields have json names.
  // Code that uses the data fields must therefore run after Validate, which fills them from the
  // paths.
  std::string Krb5ConfPath;
  std::string Krb5ConfData;
  std::string KeytabPath;
  std::string KeytabData;
  std::string GatewaySPN;
  std::string KerberosUsername;
  // This is text, not a bool, and its default stands twice: here for an object built without flag
  // parsing, and as dft in the tag. Change both together.
  std::string DisablePAFXFAST = "true";
  std::string KerberosToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Krb5ConfPath", Krb5ConfPath,
      R"x(cli:"krb5conf-file-path" usage:"The path to a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication." json:"-")x");
    // The flag and the json key are separate names and differ here (krb5conf-file-data against
    // krb5-conf-data), as they do for KeytabData and DisablePAFXFAST. Renaming one leaves the
    // other as it is, and callers of each form depend on their own.
    f("Krb5ConfData", Krb5ConfData,
      R"x(cli:"krb5conf-file-data" usage:"Base64-encoded content of a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication." json:"krb5-conf-data")x");
    f("KeytabPath", KeytabPath,
      R"x(cli:"keytab-file-path" usage:"The path to a valid keytab file, containing the user entry." json:"-")x");
    f("KeytabData", KeytabData,
      R"x(cli:"keytab-file-data" usage:"Base64-encoded content of a valid keytab file, containing the service account's entry." json:"keytab-data")x");
    f("GatewaySPN", GatewaySPN,
      R"x(cli:"gateway-spn" usage:"Optional, the service principal name of the gateway as registered in LDAP (i.e., HTTP/gateway)" json:"gateway-spn")x");
    f("KerberosUsername", KerberosUsername,
      R"x(cli:"kerberos-username" usage:"Optional, the username for the entry within the keytab to authenticate via Kerberos" json:"kerberos-username")x");
    f("DisablePAFXFAST", DisablePAFXFAST,
      R"x(cli:"disable-kerberos-fast" dft:"true" usage:"Disable the Kerberos FAST negotiation" json:"disable-pafxfast")x");
    f("KerberosToken", KerberosToken,
      R"x(cli:"kerberos-token" usage:"Optional, Kerberos token for the gateway SPN, used by SPNEGO for authentication" json:"kerberos-token")x");
  }
  // With a token only its base64 form is checked; otherwise, when any file
  // flag is given, a keytab and a krb5.conf are required, and a path is read
  // into the matching data flag (base64).
  Result<void> Validate();
};

// What a run reports. Token is the credential handed back to a relayed caller, so anything that
// prints or logs this struct reveals it.
struct configureOutput {
  std::string Profile;
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Profile", Profile, R"(json:"profile")");
    f("Token", Token, R"(json:"token")");
  }
};

// One object holds the flags and the state of a single run: the members that Reflect lists come
// first, then bookkeeping that it leaves out. PreRun, Run and Output share that state through the
// members, so a value recorded by an earlier step is what a later one sees. newCommand builds a
// fresh object on each call, so a run starts from the initialisers below.
struct configure : client::Command<configure>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   client::ClientConfiger,
                   client::Cmd {
  // The non-empty text defaults (Profile, AccessType, K8STokenPath and OCIAuthType) are repeated
  // as dft in Reflect. The two must stay equal, or an object made directly would differ from one
  // filled by the flag parser.
  std::string Profile = "default";
  std::string AccessID;
  std::string AccessKey;
  std::string AccessType = "access_key";
  std::string AdminPassword;
  std::string AdminEmail;
  std::string AccountId;
  std::string OIDCSP;
  std::string AzureADObjectId;
  // Filled by a second, hidden flag spelled with underscores. It has its own member, so code that
  // needs the object id must look at both this and AzureADObjectId.
  std::string AzureADObjectIdBC;
  client::AzureCloudEnvironment azureCloud;
  client::GcpAudience gcpAudience;
  std::string GatewayURL;
  bool AuthViaGateway = false;
  bool ForceGatewayRouting = false;
  std::string TrustedTLSCertificate;
  std::string K8SAuthConfigName;
  std::string K8STokenPath = "/var/run/secrets/kubernetes.io/serviceaccount/token";
  // Certificate and key each come as a file name or as base64 data, and the data counts only when
  // no file was given. The file names have json:"-", so a request in JSON form can bring them only
  // as CertData and KeyData.
  std::string CertFileName;
  std::string CertData;
  std::string KeyFileName;
  std::string KeyData;
  std::string OCIAuthType = "apikey";
  std::vector<std::string> OCIGroupOCIDs;
  std::string DefaultLocationPrefix;
  bool LegacySigningAlgName = false;
  std::string CertIssuerName;
  std::string CertUsername;
  std::string PublicKeyFilePath;
  ConnectProfileFlags connectFlags;
  KerberosAuthParams kerberos;

  // The members from here down to out are not passed to Reflect, so they are neither flags nor
  // part of the JSON form.
  bool showWarning = false;
  bool forceGatewayRoutingSet = false;
  // An empty TrustedTLSCertificate is a request to remove the stored path, so the text alone
  // cannot tell a flag given as empty from one left out. The same holds for ForceGatewayRouting,
  // where false is both the default and a valid choice.
  bool trustedTLSCertificateSet = false;
  std::vector<sdk::ClientOption> clientOptions;

  // Not a flag: whether the run serves the command line (as opposed to a
  // request served over HTTP). Recorded by PreRun.
  bool cliContext = true;
  // The result below is a plain member, not an optional: it exists from the start, with empty
  // texts, and cannot itself show whether a run has filled it.
  bool done = false;
  configureOutput out;

  // The json part of a tag decides which values belong to the JSON form: an access id appears
  // there as "access-id", while a tag with "-" keeps its value on the command line. Local matters
  // such as the profile name, file paths and gateway settings use "-". A new flag that names a
  // local file needs it too, since the path would mean nothing on another machine.
  void Reflect(reflect::DeferredFields auto& f) {
    f("Profile", Profile,
      R"(cli:"profile" dft:"default" usage:"The profile name to be created or replaced" json:"-")");
    f("AccessID", AccessID, R"(cli:"access-id" usage:"Access ID" json:"access-id")");
    f("AccessKey", AccessKey,
      R"x(cli:"access-key" usage:"Access Key (relevant only for access-type=access_key)" json:"access-key")x");
    f("AccessType", AccessType,
      R"x(cli:"access-type" dft:"access_key" usage:"Access Type (access_key/password/azure_ad/saml/oidc/aws_iam/alicloud/gcp/k8s/cert/oci/kerberos)" json:"access-type")x");
    f("AdminPassword", AdminPassword,
      R"x(cli:"admin-password" usage:"Password (relevant only for access-type=password)" json:"admin-password")x");
    f("AdminEmail", AdminEmail,
      R"x(cli:"admin-email" usage:"Email (relevant only for access-type=password)" json:"admin-email")x");
    f("AccountId", AccountId,
      R"x(cli:"account-id" usage:"Account id (relevant only for access-type=password where the email address is associated with more than one account)" json:"account-id")x");
    f("OIDCSP", OIDCSP,
      R"x(cli:"oidc-sp" usage:"OIDC Service Provider (relevant only for access-type=oidc, inferred if empty), supported SPs: google, github" json:"-")x");
    f("AzureADObjectId", AzureADObjectId,
      R"x(cli:"azure-ad-object-id" dft:"" usage:"Azure Active Directory ObjectId (relevant only for access-type=azure_ad)" json:"azure-ad-object-id")x");
    f("AzureADObjectIdBC", AzureADObjectIdBC,
      R"x(cli:"azure_ad_object_id" dft:"" hidden:"true" usage:"Azure Active Directory ObjectId (relevant only for access-type=azure_ad)" json:"azure_ad_object_id")x");
    // Embed adds the fields of a nested struct as if they were the command's own, so a flag or
    // json name used inside one must not be used again in this list.
    f.Embed("AzureCloudEnvironment", azureCloud);
    f.Embed("GcpAudience", gcpAudience);
    // One address serves several purposes: it is stored in the profile, it takes the browser login
    // when --auth-via-gateway is set, and it is the target of --force-gateway-routing. A change to
    // how it is read or checked touches them all.
    f("GatewayURL", GatewayURL,
      R"x(cli:"gateway-url" usage:"Gateway URL stored in the profile (relevant for access-type=k8s/kerberos, and the address for --force-gateway-routing)" json:"-")x");
    f("AuthViaGateway", AuthViaGateway,
      R"x(cli:"auth-via-gateway" dft:"false" usage:"Route the interactive OIDC/SAML browser login through the Gateway (gateway-url) instead of Morvelin Auth (relevant only for access-type=saml/oidc)" json:"-")x");
    f("ForceGatewayRouting", ForceGatewayRouting,
      R"x(cli:"force-gateway-routing" dft:"false" usage:"Route every CLI command through the Gateway (gateway-url); stored in the settings file and applies to all profiles" json:"-")x");
    f("TrustedTLSCertificate", TrustedTLSCertificate,
      R"x(cli:"trusted-tls-certificate" usage:"Path of a TLS certificate file to trust instead of the system roots (same as MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE); an empty value removes the stored path" json:"-")x");
    f("K8SAuthConfigName", K8SAuthConfigName,
      R"x(cli:"k8s-auth-config-name" dft:"" prefixed:"true" usage:"The K8S Auth config name (relevant only for access-type=k8s)" json:"k8s-auth-config-name")x");
    f("K8STokenPath", K8STokenPath,
      R"x(cli:"k8s-token-path" dft:"/var/run/secrets/kubernetes.io/serviceaccount/token" usage:"Path to a projected service account token to use instead of the default one (relevant only for access-type=k8s)" json:"-")x");
    f("CertFileName", CertFileName,
      R"x(cli:"cert-file-name" dft:"" usage:"Name of the cert file to use (relevant only for access-type=cert)" json:"-")x");
    f("CertData", CertData,
      R"x(cli:"cert-data" dft:"" usage:"Certificate data encoded in base64. Used if file was not provided. (relevant only for access-type=cert)" json:"cert-data")x");
    f("KeyFileName", KeyFileName,
      R"x(cli:"key-file-name" dft:"" usage:"Name of the private key file to use (relevant only for access-type=cert)" json:"-")x");
    f("KeyData", KeyData,
      R"x(cli:"key-data" dft:"" usage:"Private key data encoded in base64. Used if file was not provided.(relevant only for access-type=cert)" json:"key-data")x");
    f("OCIAuthType", OCIAuthType,
      R"x(cli:"oci-auth-type" dft:"apikey" usage:"The type of the OCI configuration to use [instance/apikey/resource] (relevant only for access-type=oci)" json:"oci-auth-type")x");
    f("OCIGroupOCIDs", OCIGroupOCIDs,
      R"x(cli:"oci-group-ocid" usage:"A list of Oracle Cloud IDs groups (relevant only for access-type=oci)" json:"oci-group-ocid")x");
    f("DefaultLocationPrefix", DefaultLocationPrefix,
      R"x(cli:"default-location-prefix" usage:"Default path prefix for the names of items, targets and auth methods" json:"default-location-prefix")x");
    f("LegacySigningAlgName", LegacySigningAlgName,
      R"x(cli:"legacy-signing-alg-name" dft:"false" usage:"Set this option to output legacy ('ssh-rsa-cert-v01@openssh.com') signing algorithm name in the ssh certificate." json:"legacy-signing-alg-name")x");
    f("CertIssuerName", CertIssuerName,
      R"x(cli:"cert-issuer-name" usage:"SSH certificate issuer name" json:"cert-issuer-name")x");
    f("CertUsername", CertUsername,
      R"x(cli:"cert-username" usage:"The username to sign in the SSH certificate (use a comma-separated list for more than one username)" json:"cert-username")x");
    f("PublicKeyFilePath", PublicKeyFilePath,
      R"x(cli:"public-key-file-path" usage:"SSH public key file path: the identity (private key) for public-key authentication is read from this file" json:"-")x");
    f.Embed("ConnectProfileFlags", connectFlags);
    f.Embed("KerberosAuthParams", kerberos);
    // Cmd is a base, not a member, so the cast selects that part of the object. Without it the
    // argument would be the whole configure, whose Reflect is this very method.
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "configure"; }
  std::string Endpoint() const { return "configure"; }
  std::string Desc() const override { return "Configure client profile."; }
  std::string Text() const override {
    return "Note: the values you provide for the Access ID and the Access Key will be written to the "
           "morvelin profiles directory (~/.morvelin/profiles/)";
  }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
  // The options arrive by value, so the command can move them into a member without depending on
  // the caller's vector.
  void ClientConfig(std::vector<sdk::ClientOption> opts) override;

  // It takes no arguments, so what it needs to know about how the run was started must already be
  // in the members when it is called.
  Result<void> validateParams() const;
  Result<std::string> trustedTLSCertificateForPersist() const;
  Result<std::string> resolveTrustedTLSCertificatePath(const std::string& path) const;
  // Returns a plain string and not a Result, so a caller gets no error from it to pass on.
  std::string existingProfileTrustedTLSCertificate(const std::string& name) const;
  // The const covers only this object. The effect is on the settings file, whose routing applies
  // to all profiles and not just to the one being configured.
  Result<void> persistConfigureGatewaySettings() const;

 private:
  // Returns only success or an error, so the token it obtains has to be left in the members for
  // the later steps.
  Result<void> relayLogin(const client::RunContext& ctx);
  Result<void> promptMissing(const std::string& effective);
};

// The rule of the login parameters (configure and auth): an access id
// goes with an access key, an e-mail with a password, and a password needs
// one of the two. Each message has a second line that points to the
// documentation of e-mail logins.
Result<void> validateLoginParams(const std::string& accessId, const std::string& email,
                                 const std::string& password, const std::string& accessKey,
                                 const std::string& ldapProxyURL);

// A gateway address must be an absolute URL with a host:
// "invalid gateway url: %s".
Result<void> validateGatewayURL(const std::string& url);

// Registering the command also needs a MORVELIN_COMMAND_FACTORY line for configure in one unit
// that includes this header.
void RegisterConfigure(client::Registry& r);

}  // namespace morvelin::commands
