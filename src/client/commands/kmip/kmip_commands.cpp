/*
 * Implements command-line operations that administer a gateway's KMIP server, its clients, their
 * access rules and its certificate authorities. A command's steps build on each other: Reflect
 * declares the flags, PreRun checks and rewrites them, Run resolves the gateway URL and sends the
 * request, PostRun, where there is one, writes files, and Output prints. The command object
 * carries the state between steps, in its flag fields, in parsedExpirationEvents and in the
 * optional `out`. Run fills `out`, or PostRun does when it is handed a curl reply, and Output
 * fails if neither has. Commands that change a client's rules or events fetch the whole client
 * record, edit it and send it back.
 */
#include "client/commands/kmip/kmip_commands.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "client/commands/common/cert_files.h"
#include "client/commands/common/util.h"
#include "client/handed_over.h"
#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/utils/utils.h"
#include "kmip/capabilities.h"

namespace morvelin::commands {
namespace {

// TTL flags are in days and requests carry seconds. As this is a 64-bit value, the products are
// computed in at least 64 bits: 90 days gives 7776000.
constexpr int64_t kSecondsPerDay = 86400;

// Copies the bytes one for one without decoding them, so zero bytes survive and an empty value
// gives an empty string.
std::string asText(const KmipBytes& b) { return std::string(b.begin(), b.end()); }

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF. Where char is signed, a byte
  // above 0x7F would be negative, hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A view cannot be changed in place, so the work is done on an owned copy.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Keeps the record in the command for PostRun and Output and returns the same record as the
// result. The result is built from *out because `value` has already been moved from.
template <class T>
client::RunResult stored(std::optional<T>& out, T value) {
  out = std::move(value);
  return client::RunResult::Of(*out);
}

// For commands that keep no record: an error is passed through unchanged, a value is moved into
// the result.
template <class T>
client::RunResult result(Result<T> r) {
  if (!r) return r.error();
  return client::RunResult::Of(std::move(*r));
}

// The files the commands write into their output folder: a client's are
// named after it with these suffixes, the CA's are fixed.
constexpr std::string_view kKeySuffix = ".key";
// The longer of the two suffixes, five characters against four, and so the one that sets the
// length limit in clientFileBase.
constexpr std::string_view kCertSuffix = ".cert";
// Server setup and CA rotation both write ca.cert, and the bundle command and CA rotation both
// write ca-bundle.cert, so commands given the same folder work on the same paths.
constexpr const char* kCACertFile = "ca.cert";
constexpr const char* kCABundleFile = "ca-bundle.cert";

// A file to be written into the output folder, and what a message calls it.
struct outputFileName {
  // `name` is owned because it may be composed at run time, while `what` is only a view: the text
  // behind it must outlive the check. The callers here pass literals.
  std::string name;
  std::string_view what;
};

// Before any request: no output folder in relay context, and one that is
// given exists, is a folder and can be written, and nothing but a regular
// file stands where each of `files` is to be written.
Result<void> outputFolderFirst(bool curl, const std::string& folder, std::initializer_list<outputFileName> files = {}) {
  // The relay rule is applied before the disk is looked at. After it, an empty folder means there
  // is nothing to check, since the result will be printed and not saved.
  MORVELIN_TRY_VOID(refuseFilesInRelay(curl, {folder}));
  if (folder.empty()) return {};
  MORVELIN_TRY_VOID(checkOutputFolder(folder));
  for (const auto& f : files) MORVELIN_TRY_VOID(fsutil::NothingButAFileAt(kmipFilePath(folder, f.name), f.what));
  return {};
}

// What a client's files are named after: its name, else its id, each a
// plain file name that stays one with the longest suffix added.
Result<std::string> clientFileBase(const std::string& name, const std::string& id) {
  // max(4, 5) = 5. One base name serves both files, so it has to leave room for the longer suffix
  // even when only the key path is being built.
  constexpr size_t kAdded = std::max(kKeySuffix.size(), kCertSuffix.size());
  // A name that is given but cannot be a file name is an error; the id is tried only when the name
  // is empty, never as a rescue for a bad name.
  if (!name.empty()) return fsutil::FileNameOfValue(name, "client name", kAdded);
  if (!id.empty()) return fsutil::FileNameOfValue(id, "client id", kAdded);
  return Fail("the client has neither a name nor an id to name its files");
}

// The object-or-text reader of the two client-certificate commands.
Result<kmipClientCertificateOutput> parseClientCertificateCurlOut(const client::CurlOutput& reply) {
  // An object reply is decoded directly. For the other form the lambda ignores the text it is
  // handed and takes the id, key and certificate from the reply's list, so both forms end in the
  // same record.
  return kmipFromObjectOrText<kmipClientCertificateOutput>(
      reply, [&](const std::string&) -> Result<kmipClientCertificateOutput> {
        MORVELIN_TRY(got, kmipExtractData(*reply.Response.As<AnyList>()));
        return kmipClientCertificateOutput{std::move(got.id), std::move(got.key), std::move(got.certificate)};
      });
}

}  // namespace

// ---- shared parts -------------------------------------------------------------------

void kmipBase::reflectBases(reflect::Fields& f) {
  // The casts select the base parts of this very command, so the shared flags are declared on the
  // object whose Run later reads them. The Reflect methods here call this last, after their own
  // flags.
  f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// The validator receives the field by pointer, so the URL is read only after it has run. Each Run
// calls this first, which means a rejected URL ends the command before a request is sent.
Result<std::string> kmipBase::gateway() {
  MORVELIN_TRY_VOID(validateGatewayUrl(&GatewayUrl));
  return GatewayUrl;
}

// The two flags are declared without marking either as required, because one of them is enough.
// That rule is enforced by requireChoice, which PreRun has to call.
void kmipClientChoice::reflectChoice(reflect::Fields& f) {
  f("ClientName", ClientName, R"x(cli:"n,name" nonBlank:"true" usage:"KMIP client name (either name or id are required)" json:"name")x");
  f("ClientID", ClientID, R"x(cli:"i,client-id" nonBlank:"true" usage:"KMIP client ID (either name or id are required)" json:"client-id")x");
}

// Fails only when both are empty; giving both is allowed, and both are then sent. The caller
// supplies the message because kmip-client-set-rule words it differently from the others.
Result<void> kmipClientChoice::requireChoice(const char* missing) const {
  if (ClientName.empty() && ClientID.empty()) return Fail(Error(missing));
  return {};
}

constexpr const char* kChoiceMissing = "either client id or client name is required";

// The id comes before the name here. Both are strings, so swapped arguments would compile and look
// up the wrong field. Both query parameters are always sent, the one not given with an empty
// value, and the request body is left empty.
Result<KMIPClientGetResponse> getKMIPClient(sdk::Client* client, const std::string& gatewayUrl,
                                            const std::string& id, const std::string& name) {
  urlx::Values query;
  query["client_id"] = {id};
  query["client_name"] = {name};
  return kmipCall<KMIPClientGetResponse>(kmipClientDetailsRequest(), client, gatewayUrl, &query, ReqBody{});
}

namespace {

// The client of a details reply; a reply without one is refused.
Result<types::KMIPClient> fetchedClient(KMIPClientGetResponse got) {
  // A reply can decode well and still lack the client, so this is tested before the dereference
  // below. `got` is taken by value so that the record can be moved out of it.
  if (!got.Client) return Fail("the gateway's reply holds no kmip client");
  return std::move(*got.Client);
}

}  // namespace

// Meant to run before the request that issues a key, so that an unusable name or a folder standing
// in the way is found while nothing has changed on the gateway. A base name of app1 leads to
// checks on app1.key and app1.cert. Without an output folder even the name goes unchecked, as no
// file will be made from it.
Result<void> kmipClientCertificateFiles::checkClientFiles(const std::string& name, const std::string& id) const {
  if (OutputFileFolder.empty()) return {};
  MORVELIN_TRY(base, clientFileBase(name, id));
  MORVELIN_TRY_VOID(
      fsutil::NothingButAFileAt(kmipFilePath(OutputFileFolder, base + std::string(kKeySuffix)), "client key file"));
  return fsutil::NothingButAFileAt(kmipFilePath(OutputFileFolder, base + std::string(kCertSuffix)),
                                   "client certificate file");
}

// Shared by the create and renew commands. The files are named after `name`; only if that is empty
// does the id count, the reply's own before fallbackID. With an empty name, c-7 in the reply and
// c-9 as fallback, the key goes to c-7.key.
client::RunResult kmipClientCertificateFiles::writeClientFiles(const std::string& name,
                                                               const std::string& fallbackID) {
  // Nothing to write or return if Run stored no record and no curl reply was parsed.
  if (!out) return client::ErrCommandNotExecuted();
  if (!OutputFileFolder.empty()) {
    // The key is the reply's alone: on a failed write the runner keeps the
    // record (HandedOver) beside the error.
    auto base = clientFileBase(name, !out->ID.empty() ? out->ID : fallbackID);
    if (!base) return base.error();
    // The key gets mode 0600, readable and writable by its owner alone, because whoever holds it
    // can act as the client. The certificate is public and takes the default mode.
    if (auto w = kmipWriteFiles(OutputFileFolder,
                                {{*base + std::string(kKeySuffix), out->Key, "failed to write client key file: {}", 0600},
                                 {*base + std::string(kCertSuffix), out->Certificate,
                                  "failed to write client certificate file: {}"}});
        !w)
      return w.error();
    // Set only once the write has succeeded. printClientFiles goes by this flag and not by the
    // folder field, so the key is printed whenever it has not been saved.
    filesWritten = true;
  }
  return client::RunResult::Of(*out);
}

// Reads `out` without testing it, so the caller must have done so; both Output methods that use
// this return early when it is empty.
Result<void> kmipClientCertificateFiles::printClientFiles(cli::Context& fctx) const {
  fctx.Printf("Client ID: {}\n", strconv::EscapeUnprintable(out->ID));
  if (filesWritten) {
    fctx.Printf("Client key and certificate saved to: {}\n", strconv::EscapeUnprintable(OutputFileFolder));
  } else {
    // Line ends are kept while other unprintable characters are escaped, so key text that spans
    // several lines can still be copied from the terminal.
    fctx.Printf("Client Key:\n{}\n", strconv::EscapeUnprintableKeepingLineEnds(out->Key));
    fctx.Printf("Client Certificate:\n{}\n", strconv::EscapeUnprintableKeepingLineEnds(out->Certificate));
  }
  return {};
}

// ---- kmip-server-setup --------------------------------------------------------------

void kmipServerSetup::Reflect(reflect::Fields& f) {
  f("Hostname", Hostname, R"x(cli:"*n,hostname" usage:"Hostname of this KMIP server" json:"hostname")x");
  f("CertificateTTL", CertificateTTL,
    R"x(cli:"t,certificate-ttl" dft:"90" usage:"Server certificate TTL in days" json:"certificate-ttl")x");
  f.Embed("ExpirationEventsParams", static_cast<ExpirationEventsParams&>(*this));
  f("Root", Root, R"x(cli:"*r,root" nonBlank:"true" usage:"Root path of KMIP Resources" json:"root")x");
  // The folder concerns the local machine only: PreRun, PostRun and Output use it, and the request
  // body built in Run does not contain it.
  f("OutputFileFolder", OutputFileFolder,
    R"x(cli:"p,output-file-folder" usage:"Folder path to save CA certificate file (for example, '.'). A new file will be created in that folder: ca.cert." json:"-")x");
  reflectBases(f);
}

Result<void> kmipServerSetup::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // Zero and negative values are replaced, not refused: -5 becomes 90, the same number the flag
  // declares as its default.
  if (CertificateTTL < 1) CertificateTTL = 90;
  // A bare slash is refused before the next line adds one, so the test sees what the user typed.
  // After that, "kmip" becomes "/kmip" and "/kmip" stays as it is.
  if (Root == "/") return Fail("--root is required");
  if (!Root.starts_with('/')) Root = "/" + Root;
  MORVELIN_TRY_VOID(outputFolderFirst(curl, OutputFileFolder, {{kCACertFile, "ca certificate file"}}));
  MORVELIN_TRY(events, parseAndValidateExpirationEvents(ExpirationEventsInDays));
  // Run sends this parsed form, never the flag's raw text, so PreRun has to come first.
  parsedExpirationEvents = std::move(events);
  return {};
}

client::RunResult kmipServerSetup::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // The fields are filled by position, so this order must follow the struct's declaration. With
  // the default TTL the second one is 90 * 86400 = 7776000 seconds.
  KMIPEnvironmentCreateRequest body{Hostname, CertificateTTL * kSecondsPerDay, Root, parsedExpirationEvents};
  MORVELIN_TRY(reply, call<KMIPEnvironmentCreateResponse>(client, url, ReqBody::Of(body)));
  return stored(out, kmipServerSetupOutput{asText(reply.CACert)});
}

// `out` has two possible sources. With a null reply it is what Run stored; with a curl reply it is
// parsed here and replaces whatever was there. From then on both ways share the same checks and
// file writing.
client::RunResult kmipServerSetup::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    auto parsed = kmipFromObjectOrText<kmipServerSetupOutput>(
        *reply, [](const std::string& text) -> Result<kmipServerSetupOutput> {
          // A reply in text form holds more than the record needs, so the certificate is picked
          // out of the text; a failure to find one becomes PostRun's error.
          MORVELIN_TRY(cert, kmipLastCertificate(text));
          return kmipServerSetupOutput{std::move(cert)};
        });
    if (!parsed) return parsed.error();
    out = std::move(*parsed);
  }
  if (!out) return client::ErrCommandNotExecuted();
  // This check comes before the write, so a record that does not pass it never reaches the output
  // folder.
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
  if (!OutputFileFolder.empty()) {
    if (auto w = kmipWriteFiles(OutputFileFolder, {{kCACertFile, out->CACert, "failed to write ca certificate file: {}"}});
        !w)
      return w.error();
  }
  return client::RunResult::Of(*out);
}

Result<void> kmipServerSetup::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String("A new KMIP environment was successfully created.\n");
  // No flag like filesWritten is needed here: with a folder given, PostRun either writes the file
  // or returns an error.
  if (!OutputFileFolder.empty()) {
    fctx.Printf("CA Certificate saved to: {}\n", strconv::EscapeUnprintable(OutputFileFolder));
  } else {
    fctx.String("Please store the certificate someplace safe:\n");
    fctx.String(strconv::EscapeUnprintableKeepingLines(out->CACert));
  }
  return {};
}

// ---- kmip-describe-server -----------------------------------------------------------

client::RunResult kmipDescribeServer::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  MORVELIN_TRY(reply, call<KMIPEnvironmentGetResponse>(client, url, ReqBody::Of(KMIPEmptyRequest{})));
  // The whole reply is kept, because Output prints nearly every part of it.
  return stored(out, std::move(reply));
}

Result<void> kmipDescribeServer::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("Environment status: {}\n", out->Active ? "active" : "inactive");
  fctx.Printf("Hostname: {}\n", strconv::EscapeUnprintable(out->Hostname));
  fctx.Printf("Root: {}\n", strconv::EscapeUnprintable(out->Root));
  fctx.Printf("Certificate Issue Date: {}\n", kmipTime(out->CertificateIssueDate));
  // Printed in seconds as the gateway reports it, with no conversion back to days: a 90-day
  // certificate shows 7776000.
  fctx.Printf("Certificate TTL: {}\n", out->CertificateTTLInSeconds);
  // With no events the heading is left out too, so it never stands above an empty list.
  if (!out->ExpirationEvents.empty()) {
    fctx.String("Expiration Events:\n");
    for (const auto& e : out->ExpirationEvents) fctx.Printf("- {} seconds before expiration\n", e.SecondsBefore);
  }
  fctx.Printf("CA Certificate:\n{}\n", strconv::EscapeUnprintableKeepingLines(asText(out->CACert)));
  return {};
}

// ---- kmip-server-update -------------------------------------------------------------

void kmipServerUpdate::Reflect(reflect::Fields& f) {
  f.Embed("ExpirationEventsParams", static_cast<ExpirationEventsParams&>(*this));
  reflectBases(f);
}

Result<void> kmipServerUpdate::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY(events, parseAndValidateExpirationEvents(ExpirationEventsInDays));
  parsedExpirationEvents = std::move(events);
  return {};
}

client::RunResult kmipServerUpdate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // The expiration events are all this request carries; hostname, root and TTL are not part of it.
  KMIPEnvironmentUpdateRequest body{parsedExpirationEvents};
  // Only success or failure matters here. The reply's content is dropped, and the record stored
  // below is simply a fixed `true`.
  MORVELIN_TRY_VOID(call<kmipIgnoredReply>(client, url, ReqBody::Of(body)));
  return stored(out, kmipUpdatedOutput{true});
}

Result<void> kmipServerUpdate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String("KMIP server configuration successfully updated.\n");
  return {};
}

// ---- kmip-server-move ---------------------------------------------------------------

void kmipMoveServer::Reflect(reflect::Fields& f) {
  f("NewRoot", NewRoot, R"x(cli:"*n,new-root" usage:"New root for the kmip server" json:"new-root")x");
  reflectBases(f);
}

client::RunResult kmipMoveServer::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // The new root is sent as typed. The decoded reply becomes the result directly, without a copy
  // in `out`.
  return result(call<KMIPEnvironmentMoveResponse>(client, url, ReqBody::Of(KMIPEnvironmentMoveRequest{NewRoot})));
}

// ---- kmip-set-server-state ----------------------------------------------------------

void kmipSetServerState::Reflect(reflect::Fields& f) {
  f("State", State,
    R"x(cli:"*s,state" usage:"Make the server enabled or disabled [use 'enabled' or 'disabled']" json:"state")x");
  reflectBases(f);
}

Result<void> kmipSetServerState::PreRun(const client::RunContext&, cli::Context&, bool) {
  // The lowered text is stored back because Run compares it with exact lower-case words. "Enabled"
  // is therefore accepted and becomes "enabled"; without this step it would be refused below.
  State = lower(State);
  if (State != "enabled" && State != "disabled") return Fail(R"(server state must be "enabled" or "disabled")");
  return {};
}

client::RunResult kmipSetServerState::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // The request has one boolean for each state. "enabled" gives {true, false} and "disabled" gives
  // {false, true}; PreRun admits no other word, so exactly one of them is true.
  KMIPEnvironmentStateRequest body{State == "enabled", State == "disabled"};
  return result(call<KMIPEnvironmentStateResponse>(client, url, ReqBody::Of(body)));
}

// ---- kmip-renew-server-certificate --------------------------------------------------

client::RunResult kmipRenewServerCertificate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  MORVELIN_TRY(reply, call<KMIPEnvironmentRenewResponse>(client, url, ReqBody::Of(KMIPEmptyRequest{})));
  // Of the renewal reply only the CA certificate is kept, turned from bytes into the text that
  // Output prints.
  return stored(out, kmipRenewServerCertificateOutput{asText(reply.CACertificate)});
}

Result<void> kmipRenewServerCertificate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String("Server certificate successfully renewed\n");
  fctx.String("CA Certificate:\n");
  fctx.String(out->CACert);
  return {};
}

// ---- kmip-server-delete -------------------------------------------------------------

client::RunResult kmipDeleteServer::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // Sends a default ReqBody, where the describe and renew commands send an encoded
  // KMIPEmptyRequest. The reply is dropped and an empty record stands for success.
  MORVELIN_TRY_VOID(call<kmipIgnoredReply>(client, url, ReqBody{}));
  return client::RunResult::Of(kmipEmptyOutput{});
}

// ---- kmip-create-client -------------------------------------------------------------

void kmipCreateClient::Reflect(reflect::Fields& f) {
  f("ClientName", ClientName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Client name" json:"name")x");
  f("CertificateTTL", CertificateTTL,
    R"x(cli:"t,certificate-ttl" dft:"90" usage:"Client certificate TTL in days" json:"certificate-ttl")x");
  f("OutputFileFolder", OutputFileFolder,
    R"x(cli:"p,output-file-folder" usage:"Folder path to save client certificate files (for example, '.'). Two files are created: <client-name>.key and <client-name>.cert" json:"-")x");
  f("ActivateKeysOnCreation", ActivateKeysOnCreation,
    R"x(cli:"a,activate-keys-on-creation" dft:"false" usage:"If set to 'true', newly created keys on the client will be set to an 'active' state" json:"activate-keys-on-creation")x");
  f.Embed("ExpirationEventsParams", static_cast<ExpirationEventsParams&>(*this));
  reflectBases(f);
}

Result<void> kmipCreateClient::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // No file names are passed yet, because they depend on the client name, which is trimmed further
  // down. This call covers only the folder; checkClientFiles covers the files at the end.
  MORVELIN_TRY_VOID(outputFolderFirst(curl, OutputFileFolder));
  // A value below 1 becomes 30 days, so an explicit 0 makes Run send 30 * 86400 = 2592000 seconds.
  if (CertificateTTL < 1) CertificateTTL = 30;
  MORVELIN_TRY(events, parseAndValidateExpirationEvents(ExpirationEventsInDays));
  parsedExpirationEvents = std::move(events);
  // The flag is text so that "not given" can be told from "false". When it is empty, activateKeys
  // keeps its initial value; text that does not parse as a boolean is an error.
  if (!ActivateKeysOnCreation.empty()) {
    auto b = strconv::ParseBool(ActivateKeysOnCreation);
    if (!b) return Fail("invalid value provided for --activate-keys-on-creation");
    activateKeys = *b;
  }
  // Trimming must precede the file check, since the same field later names the client in the
  // request and the files in PostRun. The id is still unknown at this point, hence the empty
  // second argument.
  utils::TrimSpacesInObjectName(ClientName);
  return checkClientFiles(ClientName, "");
}

client::RunResult kmipCreateClient::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // The header itself is not used. The call is made for its error, so that failing credentials are
  // reported as such before a client is created.
  auto auth = createAuthHeader(client);
  if (!auth) return Wrapf(auth.error(), "failed to authenticate: {}");
  KMIPClientCreateRequest body;
  body.Name = ClientName;
  body.TTLSeconds = CertificateTTL * kSecondsPerDay;
  body.ActivateKeysOnCreation = activateKeys;
  body.ExpirationEvents = parsedExpirationEvents;
  MORVELIN_TRY(reply, call<KMIPClientCreateResponse>(client, url, ReqBody::Of(body)));
  // The key and certificate are held here so that PostRun can write them and Output can print
  // them.
  return stored(out, kmipClientCertificateOutput{reply.ClientID, asText(reply.ClientKey), asText(reply.ClientCert)});
}

client::RunResult kmipCreateClient::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    auto parsed = parseClientCertificateCurlOut(*reply);
    if (!parsed) return parsed.error();
    out = std::move(*parsed);
    // No file is written from a reply without the key and the certificate.
    if (auto held = client::CheckHandedOver(Name(), HandedOver(), false); !held) return held.error();
  }
  // The files take the name that was requested. If it were empty, the reply's id would be the only
  // other choice, as the empty fallback adds none.
  return writeClientFiles(ClientName, "");
}

Result<void> kmipCreateClient::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String("New client successfully created.\n");
  return printClientFiles(fctx);
}

// ---- kmip-describe-client, kmip-list-clients ----------------------------------------

void kmipDescribeClient::Reflect(reflect::Fields& f) {
  reflectChoice(f);
  reflectBases(f);
}

Result<void> kmipDescribeClient::PreRun(const client::RunContext&, cli::Context&, bool) {
  return requireChoice(kChoiceMissing);
}

client::RunResult kmipDescribeClient::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // Whichever of id and name was given selects the client, and the details reply is returned as it
  // came.
  return result(getKMIPClient(client, url, ClientID, ClientName));
}

client::RunResult kmipListClients::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  return result(call<KMIPClientListResponse>(client, url, ReqBody::Of(KMIPEmptyRequest{})));
}

// ---- kmip-client-update -------------------------------------------------------------

void kmipClientUpdate::Reflect(reflect::Fields& f) {
  reflectChoice(f);
  f.Embed("ExpirationEventsParams", static_cast<ExpirationEventsParams&>(*this));
  reflectBases(f);
}

Result<void> kmipClientUpdate::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(requireChoice(kChoiceMissing));
  MORVELIN_TRY(events, parseAndValidateExpirationEvents(ExpirationEventsInDays));
  parsedExpirationEvents = std::move(events);
  return {};
}

client::RunResult kmipClientUpdate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // The update sends a complete client record, so the current one is fetched first; its rules and
  // other fields then go back unchanged.
  MORVELIN_TRY(got, getKMIPClient(client, url, ClientID, ClientName));
  MORVELIN_TRY(kc, fetchedClient(std::move(got)));
  // The fetched TTL is not sent back: zero takes its place, whatever value the gateway returned.
  kc.CertificateTTLInSeconds = 0;
  // The new list replaces the fetched one and is not merged with it: two events on the gateway and
  // one in the flags leave one.
  kc.ExpirationEvents = parsedExpirationEvents;
  MORVELIN_TRY_VOID(call<kmipIgnoredReply>(client, url, ReqBody::Of(KMIPClientUpdateRequest{std::move(kc)})));
  return stored(out, kmipUpdatedOutput{true});
}

Result<void> kmipClientUpdate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String("KMIP client configuration successfully updated.\n");
  return {};
}

// ---- kmip-delete-client -------------------------------------------------------------

void kmipDeleteClient::Reflect(reflect::Fields& f) {
  reflectChoice(f);
  reflectBases(f);
}

Result<void> kmipDeleteClient::PreRun(const client::RunContext&, cli::Context&, bool) {
  return requireChoice(kChoiceMissing);
}

client::RunResult kmipDeleteClient::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // Here the name comes before the id, the reverse of getKMIPClient. Both are strings, so a swap
  // would go unnoticed by the compiler.
  MORVELIN_TRY_VOID(call<kmipEmptyOutput>(client, url, ReqBody::Of(KMIPClientDeleteRequest{ClientName, ClientID})));
  return client::RunResult::Of(kmipEmptyOutput{});
}

// ---- the rule commands --------------------------------------------------------------

namespace {

// "Supported capabilities are:" and one capability a line, in capitals.
std::string supportedCapabilitiesHelp() {
  std::string text = "Supported capabilities are:";
  // The line break goes before each name, so the text ends without one. Names shown in capitals
  // can be typed that way, because PreRun lowers them before the lookup.
  for (auto c : kmip::SupportedCapabilities()) text += "\n" + upper(c);
  return text;
}

// Writes the changed client back and reads the gateway's answer.
client::RunResult putClient(const kmipBase& cmd, sdk::Client* client, const std::string& url, types::KMIPClient kc) {
  // The request comes from the command's own row, which lets the set-rule and delete-rule commands
  // share this helper while each sends its own request. The client goes in the body, with no
  // query.
  return result(kmipCall<KMIPClientUpdateResponse>(cmd.row->request, client, url, nullptr,
                                                   ReqBody::Of(KMIPClientUpdateRequest{std::move(kc)})));
}

Result<void> requirePath(const std::string& path) {
  // The flag declarations already ask for a non-blank path with this same message; this test holds
  // also when the field is set in another way.
  if (path.empty()) return Fail("access path is required");
  return {};
}

}  // namespace

std::string kmipClientSetRule::Text() const {
  // The text is built on the first call and reused after that; C++ guarantees that this
  // initialization happens once even with several threads.
  static const std::string text = supportedCapabilitiesHelp();
  return text;
}

void kmipClientSetRule::Reflect(reflect::Fields& f) {
  f("Path", Path, R"x(cli:"*p,path" nonBlank:"true" blankSays:"access path is required" usage:"Access path, e.g /* or /some-key" json:"path")x");
  f("Capability", Capability,
    R"x(cli:"*c,capability" usage:"Access capability (see command description for supported values)" json:"capability")x");
  reflectChoice(f);
  reflectBases(f);
}

Result<void> kmipClientSetRule::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(requireChoice("either name or id are required"));
  MORVELIN_TRY_VOID(requirePath(Path));
  std::vector<std::string> known;
  // Each name is lowered and replaced by the form the lookup returns. Names it does not find are
  // left out, so with one known and one unknown name the command goes on with the known one; it
  // fails only when none is left.
  for (const auto& c : Capability)
    if (auto found = kmip::CapabilityByName(lower(c))) known.push_back(std::move(*found));
  if (known.empty()) return Fail("at least one access capability is required");
  // From here on the field holds only recognized names, which Run copies into the rule without
  // further checks.
  Capability = std::move(known);
  return {};
}

client::RunResult kmipClientSetRule::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  MORVELIN_TRY(got, getKMIPClient(client, url, ClientID, ClientName));
  MORVELIN_TRY(kc, fetchedClient(std::move(got)));
  auto it = std::find_if(kc.Rules.begin(), kc.Rules.end(), [&](const types::PathRule& r) { return r.Path == Path; });
  if (it != kc.Rules.end()) {
    // The given capabilities replace the rule's old ones. A rule with A and B that is set to C
    // ends with C alone, while its path and type stay as they were.
    it->Capabilities = Capability;
  } else {
    types::PathRule rule;
    rule.Path = Path;
    rule.Capabilities = Capability;
    // Only a newly added rule is given this type; the branch above leaves an existing rule's type
    // alone.
    rule.Type = types::PathRuleType("object");
    kc.Rules.push_back(std::move(rule));
  }
  return putClient(*this, client, url, std::move(kc));
}

void kmipClientDeleteRule::Reflect(reflect::Fields& f) {
  f("Path", Path, R"x(cli:"*p,path" nonBlank:"true" blankSays:"access path is required" usage:"Access path, e.g /* or /some-key" json:"path")x");
  reflectChoice(f);
  reflectBases(f);
}

Result<void> kmipClientDeleteRule::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(requireChoice(kChoiceMissing));
  return requirePath(Path);
}

client::RunResult kmipClientDeleteRule::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  MORVELIN_TRY(got, getKMIPClient(client, url, ClientID, ClientName));
  // The test is made here and not through fetchedClient, because that would consume the reply,
  // which is returned whole when no rule matches.
  if (!got.Client) return Errorf("the gateway's reply holds no kmip client");
  auto& rules = got.Client->Rules;
  auto it = std::find_if(rules.begin(), rules.end(), [&](const types::PathRule& r) { return r.Path == Path; });
  // A path without a rule is not an error: no update is sent and the client's details are returned
  // unchanged. The test also keeps end() from reaching erase, which would be undefined behavior.
  if (it == rules.end()) return client::RunResult::Of(std::move(got));
  // Removes the first rule with this path; the remaining rules keep their order.
  rules.erase(it);
  return putClient(*this, client, url, std::move(*got.Client));
}

// ---- kmip-renew-client-certificate --------------------------------------------------

void kmipRenewClientCertificate::Reflect(reflect::Fields& f) {
  reflectChoice(f);
  f("CertificateTTL", CertificateTTL,
    R"x(cli:"t,certificate-ttl" usage:"Client certificate TTL in days. If unset, the existing client TTL is kept" json:"certificate-ttl")x");
  f("OutputFileFolder", OutputFileFolder,
    R"x(cli:"p,output-file-folder" usage:"Folder path to save client certificate files (for example, '.'). Two files are created: <client-name>.key and <client-name>.cert" json:"-")x");
  reflectBases(f);
}

Result<void> kmipRenewClientCertificate::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(requireChoice(kChoiceMissing));
  // Together with the next line this admits 0 and anything from 90 up: -1 and 89 are refused, 0
  // passes and means that no new TTL was asked for.
  if (CertificateTTL < 0) return Fail("certificate ttl cannot be negative");
  if (CertificateTTL > 0 && CertificateTTL < 90) return Fail("certificate ttl must be at least 90 days");
  MORVELIN_TRY_VOID(outputFolderFirst(curl, OutputFileFolder));
  // Given only an id, the files are named after the client the gateway
  // names, checked once it is fetched.
  if (!ClientName.empty()) return checkClientFiles(ClientName, "");
  return {};
}

client::RunResult kmipRenewClientCertificate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // As in the create command, only the error matters: bad credentials are reported before anything
  // is fetched or renewed.
  auto auth = createAuthHeader(client);
  if (!auth) return Wrapf(auth.error(), "failed to authenticate: {}");
  MORVELIN_TRY(got, getKMIPClient(client, url, ClientID, ClientName));
  MORVELIN_TRY(kc, fetchedClient(std::move(got)));
  // The gateway's id and name replace the flags, so the request, the file check and PostRun all
  // use the same pair even if the user gave just one of them.
  ClientID = kc.ID;
  ClientName = kc.Name;
  // PreRun could not check the files when only an id was given. It has to happen before the call
  // below, which issues the new key; afterwards a blocked path would be found too late.
  MORVELIN_TRY_VOID(checkClientFiles(ClientName, ClientID));
  // 90 days goes out as 7776000 seconds. Zero goes out as zero, which the flag's usage text
  // describes as keeping the existing TTL.
  KMIPClientRenewRequest body{ClientName, ClientID, CertificateTTL > 0 ? CertificateTTL * kSecondsPerDay : 0};
  MORVELIN_TRY(reply, call<KMIPClientRenewResponse>(client, url, ReqBody::Of(body)));
  // The id is taken from the fetched client, while the key and certificate come from the renewal
  // reply.
  return stored(out, kmipClientCertificateOutput{kc.ID, asText(reply.ClientKey), asText(reply.ClientCert)});
}

client::RunResult kmipRenewClientCertificate::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    auto parsed = parseClientCertificateCurlOut(*reply);
    if (!parsed) return parsed.error();
    out = std::move(*parsed);
    // No file is written from a reply without the key and the certificate.
    if (auto held = client::CheckHandedOver(Name(), HandedOver(), false); !held) return held.error();
  }
  // After Run both fields hold the gateway's values, so the files are named after the client even
  // if it was chosen by id. ClientID serves when the name is empty and the record has no id.
  return writeClientFiles(ClientName, ClientID);
}

Result<void> kmipRenewClientCertificate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String("Client certificate renewed successfully.\n");
  return printClientFiles(fctx);
}

// ---- kmip-list-cas ------------------------------------------------------------------

client::RunResult kmipListCAs::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  MORVELIN_TRY(reply, call<KMIPCAListResponse>(client, url, ReqBody::Of(KMIPCAListResponse{})));
  // A reply without a list is turned into an empty list, so Output needs just one test for both
  // cases.
  return stored(out, kmipListCAsOutput{reply.CAs.value_or(std::vector<std::optional<KMIPCAListEntry>>{})});
}

Result<void> kmipListCAs::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (out->CAs.empty()) {
    fctx.String("No KMIP CAs found\n");
    return {};
  }
  for (const auto& ca : out->CAs) {
    // The entries are optionals, so one without a value has to be skipped before the accesses
    // below.
    if (!ca) continue;
    fctx.Printf("ID: {}\n", strconv::EscapeUnprintable(ca->ID));
    // The cast yields the state as a plain string reference for the escaping function.
    fctx.Printf("State: {}\n", strconv::EscapeUnprintable(static_cast<const std::string&>(ca->State)));
    fctx.Printf("Issued Client Count: {}\n", ca->IssuedClientCount);
    // A zero time means the date was not given; its line is left out so that no meaningless date
    // is shown. The next two dates follow the same rule.
    if (!ca->NotBefore.IsZero()) fctx.Printf("Not Before: {}\n", kmipTime(ca->NotBefore));
    if (!ca->NotAfter.IsZero()) fctx.Printf("Not After: {}\n", kmipTime(ca->NotAfter));
    if (!ca->CreatedAt.IsZero()) fctx.Printf("Created At: {}\n", kmipTime(ca->CreatedAt));
    fctx.String("\n");
  }
  return {};
}

// ---- kmip-get-ca-bundle -------------------------------------------------------------

void kmipGetCABundle::Reflect(reflect::Fields& f) {
  f("OutputFileFolder", OutputFileFolder,
    R"x(cli:"p,output-file-folder" usage:"Folder path to save CA bundle file (for example, '.'). A new file will be created: ca-bundle.cert" json:"-")x");
  reflectBases(f);
}

Result<void> kmipGetCABundle::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // The file name is fixed, so folder and file can be checked together here, unlike for a client's
  // files.
  return outputFolderFirst(curl, OutputFileFolder, {{kCABundleFile, "ca bundle file"}});
}

client::RunResult kmipGetCABundle::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  MORVELIN_TRY(reply, call<KMIPCABundleResponse>(client, url, ReqBody::Of(KMIPCABundleResponse{})));
  // A reply without a bundle gives empty text here; the record then still goes through the check
  // in PostRun before a file is written.
  return stored(out, kmipGetCABundleOutput{asText(reply.CABundle.value_or(KmipBytes{}))});
}

client::RunResult kmipGetCABundle::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    // Only the object form of a reply is accepted here, whereas kmip-server-setup can also read a
    // certificate out of plain text.
    auto parsed = kmipFromObject<kmipGetCABundleOutput>(*reply);
    if (!parsed) return parsed.error();
    out = std::move(*parsed);
  }
  if (!out) return client::ErrCommandNotExecuted();
  // Placed before the write for the same reason as in kmip-server-setup: a record that fails must
  // not end up in a file.
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
  if (!OutputFileFolder.empty()) {
    if (auto w = kmipWriteFiles(OutputFileFolder,
                                {{kCABundleFile, out->CABundle, "failed to write ca bundle file: {}"}});
        !w)
      return w.error();
  }
  return client::RunResult::Of(*out);
}

Result<void> kmipGetCABundle::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!OutputFileFolder.empty()) {
    fctx.Printf("CA bundle saved to: {}\n", strconv::EscapeUnprintable(OutputFileFolder));
  } else {
    // No heading or label is added, so this method's output is the bundle text and nothing else.
    fctx.String(out->CABundle);
  }
  return {};
}

// ---- kmip-rotate-ca -----------------------------------------------------------------

void kmipRotateCA::Reflect(reflect::Fields& f) {
  f("CertificateTTL", CertificateTTL,
    R"x(cli:"t,certificate-ttl" dft:"3650" usage:"New CA certificate TTL in days" json:"certificate-ttl")x");
  f("OutputFileFolder", OutputFileFolder,
    R"x(cli:"p,output-file-folder" usage:"Folder path to save CA certificate files (for example, '.'). Two files are created: ca.cert and ca-bundle.cert" json:"-")x");
  reflectBases(f);
}

Result<void> kmipRotateCA::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // An out-of-range TTL is refused here, where kmip-server-setup and kmip-create-client put a
  // default in its place: 0 is an error.
  if (CertificateTTL < 1) return Fail("certificate ttl must be at least 1 day");
  return outputFolderFirst(curl, OutputFileFolder,
                           {{kCACertFile, "ca certificate file"}, {kCABundleFile, "ca bundle file"}});
}

client::RunResult kmipRotateCA::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  // The flag's default of 3650 days goes out as 315360000 seconds.
  KMIPCARotateRequest body{CertificateTTL * kSecondsPerDay};
  MORVELIN_TRY(reply, call<KMIPCARotateResponse>(client, url, ReqBody::Of(body)));
  return stored(out, kmipRotateCAOutput{reply.CAID, asText(reply.CACert), asText(reply.CABundle)});
}

// Follows the same course as the bundle command: take the record from the reply or from Run, check
// it, then write. The difference is that two files are written in one call, and an error from that
// call means no success result is returned.
client::RunResult kmipRotateCA::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    auto parsed = kmipFromObject<kmipRotateCAOutput>(*reply);
    if (!parsed) return parsed.error();
    out = std::move(*parsed);
  }
  if (!out) return client::ErrCommandNotExecuted();
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
  if (!OutputFileFolder.empty()) {
    if (auto w = kmipWriteFiles(OutputFileFolder,
                                {{kCACertFile, out->CACert, "failed to write ca certificate file: {}"},
                                 {kCABundleFile, out->CABundle, "failed to write ca bundle file: {}"}});
        !w)
      return w.error();
  }
  return client::RunResult::Of(*out);
}

Result<void> kmipRotateCA::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String("KMIP CA rotated successfully.\n");
  // The id is shown with or without an output folder because it is not part of either file's text
  // as written by PostRun.
  fctx.Printf("New CA ID: {}\n", strconv::EscapeUnprintable(out->CAID));
  if (!OutputFileFolder.empty()) {
    fctx.Printf("CA certificate and bundle saved to: {}\n", strconv::EscapeUnprintable(OutputFileFolder));
  } else {
    fctx.Printf("CA Certificate:\n{}\n", strconv::EscapeUnprintableKeepingLines(out->CACert));
    fctx.Printf("CA Bundle:\n{}\n", strconv::EscapeUnprintableKeepingLines(out->CABundle));
  }
  return {};
}

// ---- kmip-sunset-ca -----------------------------------------------------------------

void kmipSunsetCA::Reflect(reflect::Fields& f) {
  f("CAID", CAID,
    R"x(cli:"*i,ca-id" nonBlank:"true" blankSays:"ca id is required" usage:"CA ID to sunset (for example, ca-v1)" json:"ca-id")x");
  f("GracePeriod", GracePeriod,
    R"x(cli:"g,grace-period" usage:"Grace period in seconds for recent CA usage checks (default: gateway default of 7 days)" json:"grace-period")x");
  f("Force", Force,
    R"x(cli:"f,force" dft:"false" usage:"Force sunset even if clients are still issued by this CA or recent usage is detected" json:"force")x");
  reflectBases(f);
}

Result<void> kmipSunsetCA::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (CAID.empty()) return Fail("ca id is required");
  // Zero passes. The value is already in seconds and Run sends it without conversion, so a grace
  // period of 7 days has to be given as 604800.
  if (GracePeriod < 0) return Fail("grace period cannot be negative");
  return {};
}

client::RunResult kmipSunsetCA::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(url, gateway());
  KMIPCASunsetRequest body{CAID, Force, GracePeriod};
  // The reply is decoded straight into the type that `out` holds, so Output names the CA the
  // gateway reported and not the one typed in the flag.
  MORVELIN_TRY(reply, call<kmipCAIDOutput>(client, url, ReqBody::Of(body)));
  return stored(out, std::move(reply));
}

Result<void> kmipSunsetCA::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("KMIP CA '{}' sunset successfully.\n", strconv::EscapeUnprintable(out->CAID));
  return {};
}

}  // namespace morvelin::commands
