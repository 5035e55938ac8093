/*
 * Takes a certificate and an optional key from files or base64 text, checks them locally and
 * creates or updates a certificate item; it also fetches the monthly certificate usage report. The
 * two item commands share certificateImport and work in two stages. First preRun turns files into
 * base64, settles the format, picks a parser and verifies the data, leaving all of it in the
 * command object. Then Run calls prepare, which reads that state to build the chain, the events
 * and the encoded body. PreRun must therefore have succeeded before Run, since prepare uses parser
 * without a check. Output prints from out, which is set only once the platform has accepted the
 * request.
 */
#include "client/commands/certificates/certificate_items.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/gofmt.h"
#include "core/urlx.h"
#include "infra/types/certificates.h"

namespace morvelin::commands {

namespace {

// The comparison is exact and in lower case. File extensions are lower-cased before they get here,
// but a --format value is not, so "PEM" is refused.
constexpr std::array<std::string_view, 5> kFormats = {"cer", "crt", "pem", "pfx", "p12"};

bool validFormat(std::string_view f) { return std::find(kFormats.begin(), kFormats.end(), f) != kFormats.end(); }

// The lower-cased text after the last "." of the file name, "" without one.
std::string extensionOf(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder, so "/k.d/key" has no extension while
  // "a.CER" gives "cer".
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  std::string ext(path.substr(dot + 1));
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // above 127 can be.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Formats whose content is sent as base64. A crt or cer file holding PEM has become "pem" by the
// time this is asked, so here those two mean DER.
bool binaryFormat(std::string_view f) { return f == "cer" || f == "crt" || f == "p12" || f == "pfx"; }

}  // namespace

// Brings both kinds of input into one shape: base64 in CertificateData and PrivateKeyData, and the
// type in format. A certificate file wins over inline data, which it overwrites, and its extension
// wins over --format.
Result<void> CertificateParams::loadCertificateData() {
  std::string certExt;
  // Remembered now, because the path is cleared below and the --format step still has to know
  // where the data came from.
  const bool fromFile = !CertificatePath.empty();
  if (fromFile) {
    certExt = extensionOf(CertificatePath);
    if (!validFormat(certExt)) return Fail("format {} is not valid", Q(certExt));
    auto data = loadFile(CertificatePath);
    if (!data) return Fail(Wrapf(data.error(), "error reading certificate file: {}"));
    CertificateData = urlx::Base64StdEncode(*data);
    CertificatePath.clear();
    format = certExt;
  }
  if (!PrivateKeyPath.empty()) {
    const std::string keyExt = extensionOf(PrivateKeyPath);
    // A key file without an extension goes with any certificate. One that has an extension must
    // match: "a.key" beside "a.pem" is refused.
    if (!keyExt.empty() && keyExt != certExt)
      return Fail("--certificate and --private-key files should have the same format");
    auto data = loadFile(PrivateKeyPath);
    if (!data) return Fail(Wrapf(data.error(), "error reading private key file: {}"));
    // A file named for the key that holds none would create the item without it.
    if (data->find_first_not_of(" \t\r\n") == std::string::npos)
      return Fail("the private key file {} is empty", Q(PrivateKeyPath));
    PrivateKeyData = urlx::Base64StdEncode(*data);
    PrivateKeyPath.clear();
  }
  if (!fromFile && !CertificateFormat.empty()) {
    if (!validFormat(CertificateFormat)) return Fail("invalid format: {}", Q(CertificateFormat));
    format = CertificateFormat;
  }
  if (format.empty()) format = "pem";
  if (format != "pem") {
    // A crt or cer file that holds PEM text is read as PEM.
    if (auto raw = urlx::Base64StdDecode(CertificateData)) {
      std::string_view rest;
      if (types::DecodePem(*raw, &rest)) format = "pem";
    }
  }
  return {};
}

Result<certParser> certParserByFormat(bool curl, CertificateParams& p) {
  certParser out;
  std::string password;
  if (p.format == "p12" || p.format == "pfx") {
    if (!p.Passphrase.empty()) {
      // Noted before any prompt, because the prompt fills the same Passphrase field. Afterwards a
      // typed passphrase could not be told from one given as a flag, and the warning depends on
      // that.
      out.fromCommandLine = true;
    } else {
      // No prompt in a relayed run: the passphrase never travels.
      MORVELIN_TRY_VOID(tryGetRequiredSecretInput(p.Passphrase, "Pkcs12 Password:", "passphrase", curl));
    }
    password = p.Passphrase;
  }
  MORVELIN_TRY(parser, encoding_ex::certificate::NewParserByFormat(p.format, std::move(password)));
  out.parser = std::move(parser);
  return out;
}

Result<void> verifyCertificateData(const encoding_ex::certificate::Parser& parser, const CertificateParams& p) {
  // This is the check for "no certificate given at all", since by now a file has been turned into
  // data too.
  if (p.CertificateData.empty()) return Fail("must provide either --certificate or --certificate-data");
  auto cert = urlx::Base64StdDecode(p.CertificateData);
  if (!cert) return Fail(Wrapf(cert.error(), "error decoding certificate data: {}"));
  std::optional<std::string> key;
  if (!p.PrivateKeyData.empty()) {
    auto k = urlx::Base64StdDecode(p.PrivateKeyData);
    if (!k) return Fail(Wrapf(k.error(), "error decoding private key data: {}"));
    key = std::move(*k);
  }
  // The view points into key, which lives until the call returns. Without a key the parser gets
  // nullopt, which differs from an empty key.
  return parser.Verify(*cert, key ? std::optional<std::string_view>(*key) : std::nullopt);
}

// The order matters: the format must be settled before a parser can be chosen, and the parser is
// needed for the check.
Result<void> certificateImport::preRun(bool curl) {
  MORVELIN_TRY_VOID(loadCertificateData());
  MORVELIN_TRY(p, certParserByFormat(curl, *this));
  // Kept in the object because prepare uses the same parser again for the chain.
  parser = std::move(p.parser);
  showWarning = p.fromCommandLine;
  MORVELIN_TRY_VOID(verifyCertificateData(*parser, *this));
  // The result is not kept; prepare parses the events again. Checking here makes a bad value fail
  // before any request is sent.
  if (auto r = validateExpirationEventsInDays(ExpirationEventsParams.ExpirationEventsInDays); !r)
    return Fail(Wrapf(r.error(), "failed to parse expiration events. error: {}"));
  return {};
}

Result<certificateImport::body> certificateImport::prepare(sdk::Client* client) const {
  MORVELIN_TRY(cert, urlx::Base64StdDecode(CertificateData));
  MORVELIN_TRY(key, urlx::Base64StdDecode(PrivateKeyData));
  body b;
  auto chain = parser->ParseChain(cert);
  if (!chain) return Fail(Wrapf(chain.error(), "error parsing certifiates: {}"));
  b.chain = std::move(*chain);
  auto events = parseExpirationEvents(ExpirationEventsParams.ExpirationEventsInDays);
  if (!events) return Fail(Wrapf(events.error(), "failed to parse expiration events. error: {}"));
  // Completing the events takes the client, which preRun does not have, so this step has to wait
  // for Run.
  MORVELIN_TRY(completed, ifEmptyCompleteEventsFromAccount(std::move(*events), client));
  b.events = std::move(completed);
  const bool binary = binaryFormat(format);
  // PEM goes out as plain text and the other formats as base64. An "a.crt" holding PEM is sent as
  // its text, an "a.cer" holding DER as base64.
  b.certificate = binary ? urlx::Base64StdEncode(cert) : cert;
  // An empty key stays empty in both cases, which stands for an item without a separate key.
  b.privateKey = binary && !key.empty() ? urlx::Base64StdEncode(key) : key;
  return b;
}

namespace {

Result<void> printImported(const std::optional<createCertificateOutput>& out, bool warning, cli::Context& fctx,
                           std::string_view line) {
  // An unset out means Run did not finish, so an error is returned and no success line is printed.
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (warning)
    fctx.Printf("{}", fctx.Color().Yellow("[Warning] Using credentials on the command line interface can be insecure\n"));
  // fmt::runtime turns off the compile-time check of the format, so each line passed in must have
  // exactly one {} for the name.
  fctx.Printf(fmt::runtime(line), fctx.Color().Bold(out->Name));
  return {};
}

// In a relayed run an empty key means the gateway's default key.
std::string protectionKeyFor(sdk::Client* client, std::string key, bool curl) {
  if (curl && key.empty()) {
    // If the lookup fails the key stays empty and the request goes out without one. A key the user
    // named is never replaced.
    if (auto k = getGWDefaultKey(client)) key = *k;
  }
  return key;
}

}  // namespace

Result<void> createCertificate::PreRun(const client::RunContext&, cli::Context&, bool curl) { return preRun(curl); }

client::RunResult createCertificate::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  // Custom fields are checked before anything is built, so a wrong field ends the run with no item
  // created.
  auto fields = ValidateAndCollectItemCustomFieldsInput(client, "CERTIFICATE", ItemCustomFields, {});
  if (!fields) return fields.error();
  auto b = prepare(client);
  if (!b) return b.error();
  types::CreateCertificateInput in;
  in.Name = CertificateName;
  in.PrivateKeyPem = b->privateKey;
  in.Metadata = GetDescription();
  in.Tags = Tags;
  in.ProtectionKey = protectionKeyFor(client, ProtectionKey, curl);
  in.ItemProtected = GetObjectProtectedPtr();
  in.ItemCustomFieldsDetails = std::move(*fields);
  types::SetCertificateInfo body;
  body.CertificateChain = std::move(b->chain);
  body.CertificatePem = b->certificate;
  body.ExpirationEvents = std::move(b->events);
  body.SetCertificate = true;
  body.SetEvents = true;
  body.CertificateFormat = types::CertificateFormat(format);
  in.Body = std::move(body);
  auto r = client->CreateCertificate(in);
  if (!r) return Wrapf(r.error(), "failed to create the requested certificate: {}");
  // Set only after the platform's success, which is what lets Output tell a finished run from a
  // failed one.
  out = createCertificateOutput{CertificateName};
  return client::RunResult::Of(*out);
}

Result<void> createCertificate::Output(const client::RunContext&, cli::Context& fctx) {
  return printImported(out, showWarning, fctx, "A new certificate named {} was successfully created\n");
}

Result<void> updateCertificateValue::PreRun(const client::RunContext&, cli::Context&, bool curl) { return preRun(curl); }

// Follows the same path as create, but takes no custom fields and changes tags by adding and
// removing them instead of setting a list.
client::RunResult updateCertificateValue::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  auto b = prepare(client);
  if (!b) return b.error();
  types::UpdateCertificateValueInput in;
  in.Name = CertificateName;
  in.ProtectionKey = protectionKeyFor(client, ProtectionKey, curl);
  in.PrivateKeyPem = b->privateKey;
  types::SetCertificateInfo body;
  body.CertificatePem = b->certificate;
  body.CertificateChain = std::move(b->chain);
  body.ExpirationEvents = std::move(b->events);
  body.SetCertificate = true;
  body.SetOnlyPrivateKey = true;
  body.SetEvents = true;
  body.CertificateFormat = types::CertificateFormat(format);
  in.Body = std::move(body);
  // With --keep-prev-version true this becomes true, and the platform then stores the value as a
  // new version.
  in.CreateNewVersion = processKeepPrevVersionCommandParam(KeepPrevVersion, false);
  in.Metadata = GetDescription();
  in.AddTags = AddTags;
  in.RemoveTags = RemoveTags;
  in.ItemProtected = GetObjectProtectedPtr();
  auto r = client->UpdateCertificateValue(in);
  if (!r) return Wrapf(r.error(), "failed to update the requested certificate: {}");
  out = updateCertificateOutput{CertificateName};
  return client::RunResult::Of(*out);
}

Result<void> updateCertificateValue::Output(const client::RunContext&, cli::Context& fctx) {
  return printImported(out, showWarning, fctx, "Certificate named {} was successfully updated\n");
}

// The API handle and the credentials are fetched first, and an error from either is returned as it
// is. Only a failure of the report call itself gets the added text.
client::RunResult getCertificateReport::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto api = getRidirAPI(client);
  if (!api) return api.error();
  auto creds = getRidirCreds(client);
  if (!creds) return creds.error();
  auto report = (*api)->CertificateUsageMonthlyReport(*creds);
  if (!report) return Wrapf(report.error(), "failed to get client certificates monthly report, Error: {}");
  return client::RunResult::Of(std::move(*report));
}

}  // namespace morvelin::commands
