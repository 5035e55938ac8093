/*
 * Signs and verifies raw data, JWTs and certificates with classic keys. A command's Run decodes
 * its base64 fields, fills a ClassicKeyActionsInput and hands it to the client; the outcome is
 * kept in the command's `out`, which Output prints. Output therefore fails unless Run has
 * succeeded before it. Where a command has a PreRun here, that comes first: it checks the input
 * and, for certificate signing, loads the public key that Run needs. Signing data is the one
 * command that obtains the key's value itself, from the cache or the service, before it signs.
 */
#include "client/commands/crypto/classic_key_signatures.h"

#include <functional>


#include "cli/context.h"
#include "cli/parsers.h"
#include "client/cache/cache.h"
#include "client/commands/common/classic_key_commands_common.h"
#include "client/commands/common/crypto_command_helpers.h"
#include "client/commands/common/util.h"
#include "client/registry.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::commands {

namespace {

// The match is exact, so "sha256" is refused. digestSize relies on this check having passed.
Result<void> checkHashingMethod(const std::string& method) {
  if (method == "SHA256" || method == "SHA384" || method == "SHA512") return {};
  return Fail("wrong hashing method {}. Valid options are: [SHA256, SHA384, SHA512]", method);
}

// Sizes are in bytes. Any name other than the two tested gives 32, so an unknown method has to be
// refused before this is called.
size_t digestSize(const std::string& method) {
  if (method == "SHA384") return 48;
  if (method == "SHA512") return 64;
  return 32;
}

// `failure` is a format with one "{}", which the decoder's error fills. It arrives as a plain
// pointer, so it cannot be checked when compiling and has to go through fmt::runtime.
Result<types::Bytes> decodeBase64(const std::string& text, const char* failure) {
  auto d = urlx::Base64StdDecode(text);
  if (!d) return Fail(Wrapf(d.error(), fmt::runtime(failure)));
  return bytesOf(*d);
}

// The checks the two data commands share: a key named, a known hashing
// method, base64 data, and with --hashed a digest of the method's size.
Result<void> checkDataSignatureInput(const std::string& name, const std::string& displayId,
                                     const std::string& method, const std::string& data, bool hashed,
                                     const std::function<Result<void>()>& between) {
  // Giving both is accepted; findClassicKey then goes by the name.
  if (name.empty() && displayId.empty()) return Fail("either name or display id should be provided");
  MORVELIN_TRY_VOID(checkHashingMethod(method));
  // Runs the caller's own check at this point so that its error comes after a wrong method but
  // before bad data. An empty function skips the step.
  if (between) MORVELIN_TRY_VOID(between());
  // The decoded bytes serve only the checks here, and Run decodes the text again. For example, a
  // hashed SHA256 input must decode to 32 bytes; a 20-byte digest is 28 characters of base64, so
  // it is refused with the length 28.
  MORVELIN_TRY(decoded, decodeBase64(data, "cannot decode from base64: {}"));
  // The length reported is that of the base64 text the caller gave.
  if (hashed && decoded.size() != digestSize(method))
    return Fail("lenght of data {} is wrong for hashing method {}", data.size(), method);
  return {};
}

// Takes base64 of a JSON object and reports bad base64 and bad JSON with different messages. It
// serves both the claims to sign and the claims a token is required to have.
Result<types::JwtClaimsData> decodeClaims(const std::string& text) {
  MORVELIN_TRY(raw, decodeBase64(text, "Cannot decode from base64: {}"));
  types::JwtClaimsData claims;
  if (auto r = json::Unmarshal(textOf(raw), claims); !r)
    return Fail(Wrapf(r.error(), "Failed to unmarshall JWS Claims: {}"));
  return claims;
}

// The classic key's item, by name and version, or by display id when no
// name is given.
Result<types::Item> findClassicKey(sdk::Client* client, const std::string& name, const std::string& displayId,
                                   int32_t version) {
  sdk::DescribeItemInput d;
  if (!name.empty()) d.Name = name;
  else d.DisplayId = displayId;
  d.ItemVersion = version;
  // Both choices are existing strings of the same type, so the reference binds to the caller's own
  // and not to a temporary.
  const std::string& shown = name.empty() ? displayId : name;
  auto described = client->DescribeItem(d);
  if (!described) return Fail(Wrapf(described.error(), "failed to find classic key {} . err : {}", shown));
  // A call that succeeds may still carry no item, so this has to stand before the item is
  // dereferenced below.
  if (!described->Item) return Fail("failed to find classic key {} . err : item not found", shown);
  // A name or display id can belong to an item of another kind. Stopping here keeps the caller
  // from going on to ask for a key value.
  if (described->Item->ItemType.str() != "CLASSIC_KEY") {
    return Fail("failed to find classic key {} . err : item type {} is not classic key", shown,
                described->Item->ItemType.str());
  }
  return *described->Item;
}

// Runs one classic-key operation of the client; its bytes, in base64, are
// the result.
client::RunResult runClassicKeyAction(
    std::optional<classicKeyResultOutput>& out, const char* failure,
    const std::function<Result<types::ClassicKeyActionsOutput>()>& op) {
  // The operation runs at once, within this call, so the callers' lambdas may capture their locals
  // by reference.
  auto r = op();
  // On failure `out` is left unset, so a later Output reports that the command was not executed
  // instead of printing a result.
  if (!r) return Wrapf(r.error(), fmt::runtime(failure));
  out = classicKeyResultOutput{urlx::Base64StdEncode(textOf(r->Result))};
  return client::RunResult::Of(*out);
}

}  // namespace

// Empty pieces are dropped and blanks are kept. "a,,b" gives "a" from position 0, nothing from
// position 2 and "b" from position 3; then start becomes 5, past the size of 4, and the loop ends.
// An empty text gives an empty list.
std::vector<std::string> splitCommaList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal the size, as after the comma that ends "a,". The search then finds nothing,
  // the piece is empty and is skipped, and the next start is past the end.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

Result<void> outputClassicKeyResult(const std::optional<classicKeyResultOutput>& out, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.Printf("{}\n", out->Result);
  return {};
}

// ---- sign-data-with-classic-key ----

Result<void> signDataWithClassicKey::PreRun(const client::RunContext&, cli::Context&, bool) {
  // ignoreCacheBoolean, which Run consults before it touches the cache, is handed to the
  // validation here, so PreRun has to come first. The lambda is called before this returns, so
  // capturing `this` is enough.
  return checkDataSignatureInput(KeyName, DisplayId, HashingMethod, Data, AlreadyHashed, [this] {
    return IgnoreCacheParams.ValidateIgnoreCacheParams(ignoreCacheBoolean);
  });
}

client::RunResult signDataWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  // Decoded before any lookup, so bad data ends the run without a request.
  auto data = decodeBase64(Data, "cannot decode from base64: {}");
  if (!data) return data.error();

  // The cache is keyed by the key's name: without one it is not used.
  std::optional<types::GetClassicKeyValueOutput> value;
  // Stays false when the cache is off, ignored, unusable for lack of a name, or when its lookup
  // fails. The fetched value is then used but not stored.
  bool save = false;
  std::string cacheKey;
  if (client::cache::Enabled() && !ignoreCacheBoolean && !KeyName.empty()) {
    // A failed lookup is not an error for the user: the value is fetched from the service instead.
    // A lookup that succeeds without a value is a miss, and it still yields the cache key under
    // which the fetched value may be stored.
    auto hit = getClassicKeyValueFromCache(KeyName, client, this);
    if (hit) {
      cacheKey = hit->second;
      save = classicKeyValueSaved(cacheKey);
      if (hit->first) value = std::move(hit->first);
    }
  }
  if (!value) {
    // Taken before both requests and passed on with what they return, so that it marks a moment
    // before the value was read. Keep it above them.
    const auto fence = classicKeyValueFence(KeyName);
    // Confirms that the item exists and is a classic key before its value is requested, and
    // supplies the ids that the cache entry is stored with.
    auto item = findClassicKey(client, KeyName, DisplayId, Version);
    if (!item) return item.error();
    types::GetClassicKeyValueInput req;
    req.ItemName = KeyName;
    req.DisplayId = DisplayId;
    req.Version = Version;
    auto fetched = client->GetClassicKeyValue(req);
    if (!fetched) return Wrapf(fetched.error(), "signing data failed: {}");
    // Has to stay above the next statement, which moves the fetched value away.
    if (save) setClassicKeyValueToCache(item->DisplayId, KeyName, item->ItemID, cacheKey, *fetched, *item, fence);
    value = std::move(*fetched);
  }

  types::ClassicKeyActionsInput in;
  in.ItemName = KeyName;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.SigningMethod = HashingMethod;
  in.InputData = std::move(*data);
  in.Hashed = AlreadyHashed;
  return runClassicKeyAction(out, "signing data failed: {}",
                             [&] { return client->SignDataWithClassicKeyMaterial(in, &*value); });
}

Result<void> signDataWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  return outputClassicKeyResult(out, fctx);
}

// ---- verify-data-with-classic-key ----

Result<void> verifyDataWithClassicKey::PreRun(const client::RunContext&, cli::Context&, bool) {
  // No extra check is passed, because verification here does not read the key from the cache.
  return checkDataSignatureInput(KeyName, DisplayId, HashingMethod, Data, AlreadyHashed, nullptr);
}

client::RunResult verifyDataWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto data = decodeBase64(Data, "cannot decode data from base64: {}");
  if (!data) return data.error();
  // PreRun does not look at the signature, so bad base64 in it is first reported here, after the
  // data has been decoded.
  auto sig = decodeBase64(Signature, "cannot decode signature from base64: {}");
  if (!sig) return sig.error();
  types::ClassicKeyActionsInput in;
  in.ItemName = KeyName;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.SigningMethod = HashingMethod;
  in.InputData = std::move(*data);
  in.Signature = std::move(*sig);
  in.Hashed = AlreadyHashed;
  // Only success or failure counts; the returned bytes are not used. The result is a fixed
  // sentence, not base64 as in the commands that go through runClassicKeyAction.
  auto r = client->VerifyDataWithClassicKey(in);
  if (!r) return Wrapf(r.error(), "data's signature failed: {}");
  out = classicKeyResultOutput{"data's signature verified"};
  return client::RunResult::Of(*out);
}

Result<void> verifyDataWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  return outputClassicKeyResult(out, fctx);
}

// ---- sign-jwt-with-classic-key / verify-jwt-with-classic-key ----

client::RunResult signJWTWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto claims = decodeClaims(JWTClaims);
  if (!claims) return claims.error();
  types::ClassicKeyActionsInput in;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.SigningMethod = SigningMethod;
  in.JwtClaims = std::move(*claims);
  // The client's refusals get this prefix, for example "signing JWT failed: Version must be
  // specified..." for version 0. Errors in the claims were returned above without it.
  return runClassicKeyAction(out, "signing JWT failed: {}", [&] { return client->SignJWTWithClassicKey(in); });
}

Result<void> signJWTWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  return outputClassicKeyResult(out, fctx);
}

client::RunResult verifyJWTWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  // The token is decoded before the required claims, so its error is the one shown when both are
  // bad.
  auto token = decodeBase64(JWT, "Cannot decode from base64: {}");
  if (!token) return token.error();
  auto claims = decodeClaims(RequiredClaims);
  if (!claims) return claims.error();
  types::ClassicKeyActionsInput in;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.InputData = std::move(*token);
  in.JwtClaims = std::move(*claims);
  return runClassicKeyAction(out, "verifying JWT failed: {}", [&] { return client->VerifyJWTWithClassicKey(in); });
}

Result<void> verifyJWTWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  return outputClassicKeyResult(out, fctx);
}

// ---- sign-pki-cert-with-classic-key / verify-pki-cert-with-classic-key ----

Result<void> signPKICertWithClassicKey::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // Comes first so that a path in a relayed command is never opened on the machine that runs it
  // for the caller.
  if (curl && !PublicKeyPEM.empty()) return Fail("Files are not availiable in curl context");
  // Key data given directly wins over a path, and the file is then not read. The decoding is only
  // a check; the field stays as base64.
  if (!PublicKeyPEMData.empty()) {
    MORVELIN_TRY_VOID(decodeBase64(PublicKeyPEMData, "Cannot decode from base64: {}"));
  } else if (!PublicKeyPEM.empty()) {
    auto data = loadFile(PublicKeyPEM);
    if (!data) return Fail(Wrapf(data.error(), "failed to read pubic pem file: {}"));
    // A relayed command carries the key itself, never the path.
    PublicKeyPEMData = urlx::Base64StdEncode(*data);
  }
  // Reached with an empty field when neither form was given, and also when the file was empty,
  // since no bytes encode to an empty text.
  if (PublicKeyPEMData.empty()) return Fail("Public key must be specified");
  return {};
}

client::RunResult signPKICertWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto pub = decodeBase64(PublicKeyPEMData, "Cannot decode from base64: {}");
  if (!pub) return pub.error();
  if (pub->empty()) return Error("Public key must be specified");

  types::CertTemplateInput tmpl;
  // A flag left empty gives an empty list, so the subject gets no attribute for it. CommonName is
  // not split, so a comma stays part of the name.
  tmpl.Subject.Country = splitCommaList(Country);
  tmpl.Subject.Organization = splitCommaList(Organizations);
  tmpl.Subject.OrganizationalUnit = splitCommaList(OrganizationalUnits);
  tmpl.Subject.Locality = splitCommaList(Locality);
  tmpl.Subject.Province = splitCommaList(Province);
  tmpl.Subject.StreetAddress = splitCommaList(StreetAddress);
  tmpl.Subject.PostalCode = splitCommaList(PostalCode);
  tmpl.Subject.CommonName = CommonName;
  // Pieces keep their blanks: "certSign, CRLSign" gives "certSign" and " CRLSign". Trimming,
  // matching in any case and dropping unknown names are left to the code that takes the template.
  tmpl.KeyUsage = splitCommaList(KeyUsage);
  tmpl.DnsNames = splitCommaList(DNSNames);
  tmpl.URIs = splitCommaList(URISANs);
  // Stops at the first URI that does not parse and names it. Parsing is only a test, and the
  // template keeps the text as given.
  for (const auto& uri : tmpl.URIs) {
    if (auto u = cli::URL::Parse(uri); !u) return Wrapf(u.error(), "Specified URI {} is not a valid URI: {}", uri);
  }
  // One reading serves both ends, so the lifetime is exactly TTL seconds; two readings could make
  // it slightly longer.
  const Time now = Time::Now();
  tmpl.NotBefore = now;
  tmpl.NotAfter = now.Add(Seconds(TTL));

  types::ClassicKeyActionsInput in;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.SigningMethod = SigningMethod;
  in.PublicKeyPem = std::move(*pub);
  // The template goes into the input without a signature algorithm; the chosen method travels
  // separately in SigningMethod.
  if (auto r = in.SetCertificateTemplateInputWithoutSignatureAlgorithm(tmpl); !r)
    return Wrapf(r.error(), "Failed to create certificate template: {}");
  return runClassicKeyAction(out, "signing PKI failed: {}", [&] { return client->SignPKICertWithClassicKey(in); });
}

Result<void> signPKICertWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  return outputClassicKeyResult(out, fctx);
}

client::RunResult verifyPKICertWithClassicKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto cert = decodeBase64(PkiCert, "Cannot decode from base64: {}");
  if (!cert) return cert.error();
  types::ClassicKeyActionsInput in;
  in.DisplayId = DisplayId;
  in.Version = Version;
  in.InputData = std::move(*cert);
  return runClassicKeyAction(out, "verifying PKICert failed: {}",
                             [&] { return client->VerifyPKICertWithClassicKey(in); });
}

Result<void> verifyPKICertWithClassicKey::Output(const client::RunContext&, cli::Context& fctx) {
  return outputClassicKeyResult(out, fctx);
}

// Every call of a factory makes a fresh command, so `out` starts empty and no result carries over
// from one run to the next.
void RegisterClassicKeySignatureCommands(client::Registry& r) {
  r.Register("sign-data-with-classic-key", [] { return std::make_unique<signDataWithClassicKey>(); });
  r.Register("verify-data-with-classic-key", [] { return std::make_unique<verifyDataWithClassicKey>(); });
  r.Register("sign-jwt-with-classic-key", [] { return std::make_unique<signJWTWithClassicKey>(); });
  r.Register("verify-jwt-with-classic-key", [] { return std::make_unique<verifyJWTWithClassicKey>(); });
  r.Register("sign-pki-cert-with-classic-key", [] { return std::make_unique<signPKICertWithClassicKey>(); });
  r.Register("verify-pki-cert-with-classic-key", [] { return std::make_unique<verifyPKICertWithClassicKey>(); });
}

}  // namespace morvelin::commands
