/*
 * Implements the commands that create and update an Aerospike target, both built around one shared
 * parameter block. PreRun checks the general flags and then lets the block check, load and
 * complete its own flags, changing them in place. Run copies the completed flags into a details
 * record, has it checked and sends it: create makes one CreateTarget call, update hands a set of
 * steps to updateTargetInTwoSteps. Output reports from the state those two left behind. Run does
 * no file reading or prompting itself, so it must follow a successful PreRun.
 */
#include "client/commands/targets/aerospike_target.h"

#include <array>

#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "client/optional_values.h"
#include "core/urlx.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

void AerospikeTargetParams::Reflect(reflect::Fields& f) {
  f("Cloud", Cloud,
    R"(cli:"aerospike-cloud" usage:"Set to 'true' for Aerospike Cloud deployments" json:"aerospike-cloud")");
  f("Hostname", Hostname,
    R"x(cli:"hostname" usage:"Aerospike host address and port (e.g. url.to.aerospike.db)" json:"hostname")x");
  f("Port", Port, R"(cli:"port" usage:"Database connection port" json:"port")");
  f("Namespace", Namespace,
    R"x(cli:"namespace" usage:"Namespace name (relevant only for Aerospike db)" json:"namespace")x");
  f("AdminUsername", AdminUsername,
    R"(cli:"admin-username" usage:"Username of an account with the user-admin role" json:"admin-username")");
  f("Password", Password, R"(cli:"password" usage:"Password for the admin user" json:"password")");
  f("ClusterID", ClusterID,
    R"x(cli:"aerospike-cluster-id" usage:"Cloud cluster ID (relevant only for Aerospike Cloud)" json:"aerospike-cluster-id")x");
  f("APIKeyID", APIKeyID,
    R"x(cli:"aerospike-client-id" usage:"Client ID for Aerospike Cloud authentication (relevant only for Aerospike Cloud)" json:"aerospike-client-id")x");
  f("APIKeySecret", APIKeySecret,
    R"x(cli:"aerospike-client-secret" usage:"Client secret for Aerospike Cloud authentication (relevant only for Aerospike Cloud)" json:"aerospike-client-secret")x");
  f("SSL", SSL, R"x(cli:"ssl" usage:"Enable SSL encryption (true/false)" json:"ssl")x");
  f("SSLCertificate", SSLCertificate,
    R"x(cli:"ssl-certificate" usage:"Base64-encoded SSL CA certificate from a trusted Certificate Authority (CA)" json:"ssl-certificate")x");
  // The path flags are marked json:"-", unlike the value flags that resolveFileParams fills from
  // them.
  f("SSLCertificateFilePath", SSLCertificateFilePath,
    R"x(cli:"ssl-certificate-file-path" usage:"Path to a file containing the SSL CA certificate from a trusted Certificate Authority (CA)" json:"-")x");
  f("EnableMTLS", EnableMTLS,
    R"x(cli:"enable-mtls" usage:"Enable mutual TLS authentication - requires --ssl=true (true/false)" json:"enable-mtls")x");
  f("ClientCertificate", ClientCertificate,
    R"x(cli:"client-certificate" usage:"Client certificate for mTLS (mTLS only)" json:"client-certificate")x");
  f("ClientCertificateFilePath", ClientCertificateFilePath,
    R"x(cli:"client-certificate-file-path" usage:"Path to a file containing the client certificate for mTLS (mTLS only)" json:"-")x");
  f("ClientPrivateKey", ClientPrivateKey,
    R"x(cli:"client-private-key" usage:"Client private key for mTLS (mTLS only)" json:"client-private-key")x");
  f("ClientPrivateKeyFilePath", ClientPrivateKeyFilePath,
    R"x(cli:"client-private-key-file-path" usage:"Path to a file containing the client private key for mTLS (mTLS only)" json:"-")x");
  f("DBServerName", DBServerName,
    R"(cli:"db-server-name" usage:"TLS server name used to verify the certificate hostname. If empty, the Aerospike hostname is used" json:"db-server-name")");
  // Held as text rather than bool, so a flag that was not given reaches the details record as
  // empty and not as false.
  f("SkipServerNameValidation", SkipServerNameValidation,
    R"x(cli:"skip-server-name-validation" usage:"Skip server name verification while still validating the certificate chain (true/false). Empty means do not skip" json:"skip-server-name-validation")x");
}

// Judges by the credentials alone: hostname, port and namespace pass with either deployment. With
// Cloud set, a password is enough to fail; without it, a cluster ID is.
Result<void> AerospikeTargetParams::validateMutuallyExclusiveParams() const {
  if (Cloud && (!AdminUsername.empty() || !Password.empty())) {
    return Fail("aerospike cloud and self-managed parameters are mutually exclusive: admin-username, password");
  }
  if (!Cloud && (!ClusterID.empty() || !APIKeyID.empty() || !APIKeySecret.empty())) {
    return Fail(
        "aerospike cloud and self-managed parameters are mutually exclusive: aerospike-cluster-id, "
        "aerospike-client-id, aerospike-client-secret");
  }
  return {};
}

Result<void> AerospikeTargetParams::resolveFileParams(bool curl) {
  // Pairs pointers to the members themselves, so the loops below read and change this object's own
  // flags.
  struct fileFlag {
    std::string* path;
    std::string* value;
    std::string_view what;
  };
  const std::array<fileFlag, 3> files{{
      {&SSLCertificateFilePath, &SSLCertificate, "ssl certificate"},
      {&ClientCertificateFilePath, &ClientCertificate, "client certificate"},
      {&ClientPrivateKeyFilePath, &ClientPrivateKey, "client private key"},
  }};
  if (curl) {
    // One path is enough to refuse the call, and this happens before a file is opened.
    for (const auto& f : files)
      if (!f.path->empty()) return Fail("files are not available in curl context");
    return {};
  }
  for (const auto& f : files) {
    if (f.path->empty()) continue;
    auto bytes = loadFile(*f.path);
    // f.what fills the first placeholder and the wrapped error the last. Files handled earlier in
    // the loop have already replaced their value flags when this returns.
    if (!bytes) return Fail(Wrapf(bytes.error(), "can't read provided {}: {}", f.what));
    *f.value = urlx::Base64StdEncode(*bytes);
    // The content now stands in the value flag, replacing what was given there directly. With the
    // path empty, a second call skips this entry instead of reading and encoding the file again.
    f.path->clear();
  }
  return {};
}

Result<void> AerospikeTargetParams::promptSensitiveParams(bool curl, bool& showWarning) {
  // A reference, not a copy: the answer typed below must land in the member that details() later
  // reads. Cloud selects APIKeySecret, a self-managed cluster selects Password.
  std::string& secret = Cloud ? APIKeySecret : Password;
  if (!secret.empty()) {
    // The secret came in as a flag, which Output is told through showWarning. A prompted secret
    // leaves the warning off, and so does relay context.
    if (!curl) showWarning = true;
    return {};
  }
  // Nobody can be asked in relay context, so a missing secret is an error there instead of a
  // prompt.
  if (curl) {
    return Fail(Error(Cloud ? "aerospike-client-secret is required for Aerospike Cloud target"
                            : "password is required for Aerospike target"));
  }
  auto answer = clicommon::PromptPassword(Cloud ? "Aerospike Cloud client secret:" : "Password for the admin user:");
  if (!answer) return Fail(answer.error());
  secret = *answer;
  return {};
}

// The order spares the user wasted input: mixed flags fail before a file is read, and an
// unreadable file fails before a password is typed. Each step returns on failure, so the later
// ones do not run.
Result<void> AerospikeTargetParams::preRun(bool curl, bool& showWarning) {
  MORVELIN_TRY_VOID(validateMutuallyExclusiveParams());
  MORVELIN_TRY_VOID(resolveFileParams(curl));
  return promptSensitiveParams(curl, showWarning);
}

// Copies the fields of both deployments without looking at Cloud. After a successful preRun the
// other deployment's credentials are empty, so just one set carries values. File paths are left
// out because their content is already in the certificate and key fields.
Result<types::TargetTypeDetailsInput> AerospikeTargetParams::details() const {
  types::TargetTypeDetailsInput d;
  auto& a = d.AerospikeTargetDetails.emplace();
  a.Cloud = Cloud;
  a.Hostname = Hostname;
  a.Port = Port;
  a.Namespace = Namespace;
  a.AdminUsername = AdminUsername;
  a.Password = Password;
  a.ClusterID = ClusterID;
  a.APIKeyID = APIKeyID;
  a.APIKeySecret = APIKeySecret;
  a.AerospikeSSLConnectionMode = SSL;
  a.AerospikeSSLConnectionCertificate = SSLCertificate;
  a.AerospikeEnableMTLS = EnableMTLS;
  a.AerospikeClientCertificate = ClientCertificate;
  a.AerospikeClientPrivateKey = ClientPrivateKey;
  a.AerospikeDBServerName = DBServerName;
  a.AerospikeSkipServerNameValidation = SkipServerNameValidation;
  // Comes after the copying and gets the record's address, as the check may complete it. A port
  // set here exists in d alone; the Port flag keeps its old value.
  MORVELIN_TRY_VOID(targets::ValidateTargetRequiredParams("aerospike", &d));
  return d;
}

// ---- target create aerospike -----------------------------------------------------

void targetCreateAerospike::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Target name" json:"name")");
  f.Embed("AerospikeTargetParams", Params);
  f("ProtectionKey", ProtectionKey, targetKeyTag(keyHelp::Standard));
  f.Embed("DescriptionWrapper", Description);
  f.Embed("TargetGeneralDetails", General);
  f.Embed("ObjectProtected", Protected);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> targetCreateAerospike::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  // No HTTP response on the context means the command runs from the command line; Output needs to
  // know which it was.
  cliContext = fctx.HTTPResponse() == nullptr;
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  // Delete protection is still text here, so a value that is no boolean is refused before the user
  // is prompted for a secret.
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
  return Params.preRun(curl, showWarning);
}

client::RunResult targetCreateAerospike::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  // Built before anything is sent, so a record that fails the required-parameter check leaves the
  // platform untouched.
  auto details = Params.details();
  if (!details) return details.error();
  auto in = buildCreateTargetInput(client, "aerospike", Params.subType(), TargetName, General.GetTargetGeneralAttr(),
                                   *details, Description.GetDescription(), ProtectionKey, curl);
  // The builder above takes no delete-protection argument, so it is added to the finished input.
  in.DeleteProtection = Protected.GetObjectProtectedPtr();
  auto created = client->CreateTarget(in);
  if (!created) return Wrapf(created.error(), "failed to create target: {}");
  // Set after the platform has accepted the target; on the failure paths above out stays empty.
  out = targetCreateOutput{created->TargetID};
  return client::RunResult::Of(*out);
}

Result<void> targetCreateAerospike::Output(const client::RunContext&, cli::Context& fctx) {
  return targetCreateCommonOutput(TargetName, showWarning, cliContext, fctx);
}

// ---- target update aerospike -----------------------------------------------------

void targetUpdateAerospike::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Target name" json:"name")");
  // Optional, unlike the target name, whose tag carries the leading "*".
  f("NewTargetName", NewTargetName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New target name" json:"new-name")");
  f.Embed("AerospikeTargetParams", Params);
  f.Embed("TargetNewDescription", Description);
  f.Embed("TargetGeneralDetails", General);
  f.Embed("ObjectProtected", Protected);
  f("ProtectionKey", ProtectionKey, targetKeyTag(keyHelp::Standard));
  f.Embed("KeepVersion", Keep);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> targetUpdateAerospike::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  MORVELIN_TRY_VOID(General.ValidateTargetGeneralParams());
  // Checked here because Run parses the same text with ParseStrictBool and has no error branch of
  // its own for it.
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
  // The same steps as for create, so an update also needs the deployment's secret: it is prompted
  // for, or refused in relay context, even when just the name is to change.
  return Params.preRun(curl, showWarning);
}

client::RunResult targetUpdateAerospike::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  auto details = Params.details();
  if (!details) return details.error();
  targetUpdateSteps steps;
  // The record is moved out, so details must not be read after this line.
  steps.details = std::move(*details);
  // Follows the Cloud flag, which starts as false: without it the sub-type sent is
  // "aerospike-self".
  steps.subType = Params.subType();
  steps.name = TargetName;
  steps.newName = NewTargetName;
  // --description, else --new-comment; with neither the stored description
  // stays, so the placeholder default is never stored.
  if (std::string d = Description.GetDescription(); d != client::kDefaultComment) steps.description = d;
  steps.general = General.GetTargetGeneralAttr();
  steps.deleteProtection = Protected.GetObjectProtectedPtr();
  steps.protectionKey = ProtectionKey;
  // An empty flag leaves the field as targetUpdateSteps initialises it, which keeps "not given"
  // apart from an explicit false.
  if (!Keep.KeepPrevVersion.empty()) steps.keepPrevVersion = client::ParseStrictBool(Keep.KeepPrevVersion);
  steps.detailsError = kTargetUpdateFailed;
  // Takes the client by reference, which is why the null check at the top has to come first.
  if (auto r = updateTargetInTwoSteps(*client, steps, curl); !r) return r.error();
  // The update has no value of its own to return, so an empty output marks success.
  out = targetUpdateOutput{};
  return client::RunResult::Of(*out);
}

Result<void> targetUpdateAerospike::Output(const client::RunContext&, cli::Context& fctx) {
  return targetUpdateCommonOutput(TargetName, showWarning, cliContext, fctx);
}

}  // namespace morvelin::commands

// The macros stand outside the namespace and therefore name the command types in full.
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetCreateAerospike)
MORVELIN_COMMAND_FACTORY(morvelin::commands::targetUpdateAerospike)
