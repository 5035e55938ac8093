/*
 * Turns the flags of the certificate-authority target kinds into the details record that is sent
 * for a target. Where a kind has a pre-run here, it settles secrets, files or names in the
 * parameter object first, and buildTargetDetails then reads those same members, so the order
 * matters. The kinds outside the ACME group build through buildChecked, which ends with the
 * required-parameter check of the type table. The three ACME kinds share fillAcme instead and rely
 * on the propagation settings being validated there.
 */
#include "client/commands/targets/target_params_ca.h"

#include <unistd.h>

#include <functional>

#include "cli/prompt.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "client/config/env.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/utils/utils.h"
#include "targets/ca_params.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

// The parser's own error is dropped; the message quotes the text as the user typed it. The ACME
// kinds parse their timeout separately and keep the parser's reason.
Result<Duration> parseCATimeout(const std::string& text) {
  auto d = ParseDuration(text);
  if (!d) return Fail("invalid duration format: {}", text);
  return *d;
}

namespace {

// The kind's record alone, checked by the type table; on a failed own step
// the caller's details stay empty.
template <class Fill>
Result<void> buildChecked(TargetDetails& out, std::string_view type, Fill fill) {
  // Clearing first means details left from an earlier call never survive a failure. The two
  // failures differ: if fill fails, out stays empty, but if the table check fails, out still
  // receives the filled record along with the error. Callers must therefore test the result, not
  // whether out is empty.
  out = TargetDetails{};
  TargetDetails d;
  MORVELIN_TRY_VOID(fill(d));
  auto checked = targets::ValidateTargetRequiredParams(type, &d);
  out = std::move(d);
  return checked;
}

}  // namespace

// ---- zerossl, globalsign, globalsign-atlas, godaddy ----------------------------

Result<void> ZeroSSLTargetArgs::buildTargetDetails(TargetDetails& out) {
  return buildChecked(out, "zerossl", [this](TargetDetails& d) -> Result<void> {
    MORVELIN_TRY(timeout, parseCATimeout(Timeout));
    auto& z = d.ZeroSSLTargetDetails.emplace();
    z.APIKey = APIKey;
    z.Timeout = timeout;
    z.EmailValidationDetails = Email.Mailbox.details();
    // Must follow the assignment above, which replaces the whole email record and would wipe this
    // address.
    z.EmailValidationDetails.ValidationEmail = Email.ImapValidationEmail;
    return {};
  });
}

Result<void> GlobalSignTargetArgs::buildTargetDetails(TargetDetails& out) {
  return buildChecked(out, "globalsign", [this](TargetDetails& d) -> Result<void> {
    MORVELIN_TRY(timeout, parseCATimeout(Timeout));
    d.GlobalSignGCCTargetDetails = types::GlobalSignGCCTargetDetails{
        .Username = Username, .Password = Password, .ProfileID = ProfileID, .ContactFirstName = ContactFirstName,
        .ContactLastName = ContactLastName, .ContactPhone = ContactPhone, .ContactEmail = ContactEmail,
        .Timeout = timeout};
    return {};
  });
}

Result<void> GlobalSignAtlasTargetArgs::preRun(bool&, bool curl) {
  // Checked before any file is opened, so a relayed request never makes this process read a local
  // path.
  if (curl && (!MutualTLSKeyFilePath.empty() || !MutualTLSCertificateFilePath.empty()))
    return Fail("files are not availiable in curl context");
  if (MutualTLSKeyFilePath.empty() && MutualTLSKeyData.empty())
    return Fail("either mtls-key-file-path or mtls-key-data-base64 must be provided");
  if (MutualTLSCertificateFilePath.empty() && MutualTLSCertificateData.empty())
    return Fail("either mtls-cert-file-path or mtls-cert-data-base64 must be provided");
  // A file wins over inline data: with both given, the encoded file content overwrites the member.
  // Inline data is expected to be base64 already and is left alone, while raw file bytes are
  // encoded here, so a file holding "abc" becomes "YWJj".
  if (!MutualTLSKeyFilePath.empty()) {
    auto key = loadFile(MutualTLSKeyFilePath);
    if (!key) return Fail(Wrapf(key.error(), "can't read provided mtls key: {}"));
    MutualTLSKeyData = urlx::Base64StdEncode(*key);
  }
  if (!MutualTLSCertificateFilePath.empty()) {
    auto cert = loadFile(MutualTLSCertificateFilePath);
    if (!cert) return Fail(Wrapf(cert.error(), "can't read provided mtls cert: {}"));
    MutualTLSCertificateData = urlx::Base64StdEncode(*cert);
  }
  return {};
}

// Reads only the two data members, never the paths, so a key or certificate named by file reaches
// the record only if preRun has run.
Result<void> GlobalSignAtlasTargetArgs::buildTargetDetails(TargetDetails& out) {
  return buildChecked(out, "globalsign_atlas", [this](TargetDetails& d) -> Result<void> {
    MORVELIN_TRY(timeout, parseCATimeout(Timeout));
    d.GlobalSignAtlasTargetDetails = types::GlobalSignAtlasTargetDetails{
        .APIKey = APIKey, .APISecret = APISecret, .MutualTLSCert = MutualTLSCertificateData,
        .MutualTLSKey = MutualTLSKeyData, .Timeout = timeout};
    return {};
  });
}

template <bool CheckCustomerID>
Result<void> GodaddyTargetArgsOf<CheckCustomerID>::validateTargetDetails() const {
  // The customer id is optional, so an empty one passes. buildTargetDetails does not run this
  // check itself.
  if (CustomerID.empty()) return {};
  if (!strconv::ParseInt(CustomerID, 10, 64)) return Fail("invalid customer-id: {}, must be a number", CustomerID);
  // Length is counted in characters, after the number check: 12345678901 fits in 64 bits and
  // parses, but its 11 characters are refused here.
  if (CustomerID.size() > 10) return Fail("invalid customer-id: {}, must be up to 10 digits", CustomerID);
  return {};
}

template <bool CheckCustomerID>
Result<void> GodaddyTargetArgsOf<CheckCustomerID>::buildTargetDetails(TargetDetails& out) {
  return buildChecked(out, "godaddy", [this](TargetDetails& d) -> Result<void> {
    MORVELIN_TRY(timeout, parseCATimeout(Timeout));
    auto& g = d.GodaddyTargetDetails.emplace();
    g.Key = Key;
    g.Secret = Secret;
    g.Timeout = timeout;
    g.EmailValidationDetails = Mailbox.details();
    // The id travels as the text given, not as the parsed number, so leading zeros are kept.
    g.ShopperID = CustomerID;
    return {};
  });
}

// The member templates are defined in this source file, so other units can link only against the
// instantiations listed here.
template struct GodaddyTargetArgsOf<false>;
template struct GodaddyTargetArgsOf<true>;

// ---- custom-dns ----------------------------------------------------------------

Result<void> CustomDnsTargetParams::validateParams() {
  // Validates the name as given, then rewrites ProviderType in place to its normalized form. Both
  // preRun and buildTargetDetails call this, so a normalized name must itself validate and
  // normalize to itself.
  types::CustomDnsTargetDetails d{.ProviderType = ProviderType, .Parameters = Parameters};
  MORVELIN_TRY_VOID(targets::customdns::ValidateTargetParams(&d));
  ProviderType = targets::customdns::NormalizeProviderName(ProviderType);
  return {};
}

Result<void> CustomDnsTargetParams::preRun(bool& warn, bool) {
  MORVELIN_TRY_VOID(validateParams());
  if (!Parameters.empty()) warn = true;
  return {};
}

Result<void> CustomDnsTargetParams::buildTargetDetails(TargetDetails& out) {
  return buildChecked(out, "custom-dns", [this](TargetDetails& d) -> Result<void> {
    // Has to come before the record is filled, because it changes the ProviderType copied below.
    MORVELIN_TRY_VOID(validateParams());
    d.CustomDnsTargetDetails = types::CustomDnsTargetDetails{.ProviderType = ProviderType, .Parameters = Parameters};
    return {};
  });
}

// ---- sectigo -------------------------------------------------------------------

Result<void> SectigoTargetArgs::preRun(bool& warn, bool curl) {
  // The value is discarded; parsing here only rejects a bad timeout before the user is asked for a
  // password. buildTargetDetails parses it again.
  MORVELIN_TRY_VOID(parseCATimeout(Timeout));
  if (!Password.empty()) {
    // Assigns rather than only raising the flag: a password given locally turns the warning on,
    // and one in a relayed request turns it off.
    warn = !curl;
    return {};
  }
  // Nothing is asked on a relayed request.
  if (curl) return Fail("missing required parameter - password");
  auto answer = clicommon::PromptPassword("Password:");
  if (!answer) return Fail(answer.error());
  Password = *answer;
  return {};
}

Result<void> SectigoTargetArgs::buildTargetDetails(TargetDetails& out) {
  return buildChecked(out, "sectigo", [this](TargetDetails& d) -> Result<void> {
    MORVELIN_TRY(timeout, parseCATimeout(Timeout));
    d.SectigoTargetDetails = types::SectigoTargetDetails{
        .Username = Username, .Password = Password, .CustomerUri = CustomerUri, .OrgId = OrganizationId,
        .CertificateProfileID = CertificateProfileID, .ExternalRequester = ExternalRequester, .Timeout = timeout};
    return {};
  });
}

// ---- the ACME authorities ------------------------------------------------------

Result<types::ACMEDNSPropagationSettings> ACMEDNSPropagationParams::buildSettings() const {
  types::ACMEDNSPropagationSettings s;
  s.DNSResolvers = DNSResolvers;
  s.DNSSkipPrecheck = DNSSkipPrecheck;
  // An empty flag leaves the field at the record's default instead of being parsed, so omitting it
  // is not an error.
  if (!DNSPropagationWait.empty()) {
    auto d = ParseDuration(DNSPropagationWait);
    if (!d) return Fail(Wrapf(d.error(), "invalid --dns-propagation-wait: {}"));
    s.DNSPropagationWait = *d;
  }
  if (!DNSTimeout.empty()) {
    auto d = ParseDuration(DNSTimeout);
    if (!d) return Fail(Wrapf(d.error(), "invalid --dns-timeout: {}"));
    s.DNSTimeout = *d;
  }
  MORVELIN_TRY_VOID(types::Validate(&s));
  return s;
}

Result<types::ACMEDNSPropagationSettings> ACMEDNSPropagationParams::buildSettingsForChallenge(
    const std::string& challenge) const {
  // The general checks run first, so the challenge check only sees settings that are valid on
  // their own.
  MORVELIN_TRY(s, buildSettings());
  MORVELIN_TRY_VOID(types::ValidateForChallenge(&s, challenge));
  return s;
}

Result<std::string> ACMEDNSTargetFlags::lookup(sdk::Client& client) const {
  // No name means no request and an empty type, which is a success and not a failure.
  if (DNSTargetName.empty()) return std::string();
  auto got = client.GetTarget({.Name = DNSTargetName, .Version = 0, .AllVersions = false, .Id = 0});
  if (!got) return Fail(Wrapf(got.error(), "failed to get DNS target '{}': {}", DNSTargetName));
  // A successful reply can still carry no target, so this is tested before the type is read.
  if (!got->Target) return Fail("target '{}' has no target data", DNSTargetName);
  return std::string(got->Target->TargetType);
}

namespace {

// What the three ACME records share, filled from the flags.
template <class D, class P>
Result<void> fillAcme(D& d, const P& p) {
  // Both steps that can fail come before the first write to d. The DNS target type is copied from
  // p as it stands, with no lookup here, so it must be settled before the details are built.
  auto timeout = ParseDuration(p.Timeout);
  if (!timeout) return Fail(Wrapf(timeout.error(), "invalid timeout: {}"));
  MORVELIN_TRY(settings, p.Propagation.buildSettingsForChallenge(p.ChallengeType));
  d.ChallengeType = p.ChallengeType;
  d.Email = p.Email;
  p.Dns.fill(d);
  d.DNSTargetType = p.dnsTargetType;
  d.Timeout = *timeout;
  d.ACMEDNSPropagationSettings = std::move(settings);
  return {};
}

// Interactive: not relayed, a console on standard input, and the
// non-interactive switch off.
bool interactiveConsole(bool curl) { return !curl && ::isatty(STDIN_FILENO) && !config::IsCliNonInteractive(); }

}  // namespace

// A given value stays (and came from the command line); otherwise, when
// allowed on an interactive console, the trimmed answer of a masked prompt.
Result<std::pair<std::string, bool>> resolveCertCentralAPIKeyInput(
    const std::string& current, bool promptAllowed, bool interactive,
    const std::function<Result<std::string>(std::string_view)>& prompt) {
  // The flag in the pair tells whether the key came with the parameters: "k" gives {"k", true},
  // while a prompt answered " k " gives {"k", false}. A given key is not trimmed here. The prompt
  // is passed in, so this decision needs no console of its own.
  if (!current.empty()) return std::pair{current, true};
  if (!promptAllowed || !interactive) return std::pair{std::string(), false};
  MORVELIN_TRY(answer, prompt("CertCentral API Key (optional):"));
  return std::pair{std::string(utils::TrimSpace(answer)), false};
}

Result<bool> DigiCertTargetParams::promptCertCentralAPIKey(bool curl) {
  // The question is limited to the dns challenge with an empty or production directory. In other
  // cases a key that was given is still kept, but a missing one is not asked for.
  const bool allowed = ChallengeType == "dns" &&
                       (DirectoryType.empty() || DirectoryType == "us-production" || DirectoryType == "eu-production");
  // The key is optional: one masked answer, empty or not.
  auto ask = [](std::string_view q) -> Result<std::string> {
    auto reader = cli::GetLineReader();
    if (!reader) return Fail("no console to read from");
    return reader->ReadLine(clicommon::longMsgCut(q) + " ", false);
  };
  MORVELIN_TRY(resolved, resolveCertCentralAPIKeyInput(CertCentralAPIKey, allowed, interactiveConsole(curl), ask));
  CertCentralAPIKey = std::move(resolved.first);
  return resolved.second;
}

Result<void> DigiCertTargetParams::buildTargetDetails(TargetDetails& out) {
  out = TargetDetails{};
  types::DigiCertTargetDetails d;
  MORVELIN_TRY_VOID(fillAcme(d, *this));
  d.DirectoryType = DirectoryType;
  d.EABKeyID = EABKeyID;
  d.EABHMACKey = EABHMACKey;
  // Trimmed again because a key given as a flag passes through the prompt step untouched.
  d.CertCentralAPIKey = std::string(utils::TrimSpace(CertCentralAPIKey));
  out.DigiCertTargetDetails = std::move(d);
  return {};
}

Result<void> GoogleTrustTargetParams::buildTargetDetails(TargetDetails& out) {
  out = TargetDetails{};
  types::GoogleTrustTargetDetails d;
  MORVELIN_TRY_VOID(fillAcme(d, *this));
  d.Environment = Environment;
  d.EABKeyID = EABKeyID;
  d.EABHMACKey = EABHMACKey;
  // Moved in only after every step has succeeded, so a failure leaves out empty.
  out.GoogleTrustTargetDetails = std::move(d);
  return {};
}

Result<void> LetsEncryptTargetParams::buildTargetDetails(TargetDetails& out) {
  out = TargetDetails{};
  types::LetsEncryptTargetDetails d;
  MORVELIN_TRY_VOID(fillAcme(d, *this));
  d.Environment = Environment;
  out.LetsEncryptTargetDetails = std::move(d);
  return {};
}

}  // namespace morvelin::commands
