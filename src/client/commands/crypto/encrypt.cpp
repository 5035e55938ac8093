/*
 * Encrypts and decrypts data for the two commands, choosing at run time between a classic key and
 * a QMX key. PreRun settles the input, Run turns it into cryptoReqParams and tries the cache when
 * the platform cannot be reached, and whatever fails there goes on to the online path. That path
 * describes the key first, since the item type decides the call and the item's customer fragment
 * id decides whether a gateway can step in. Run leaves its result in `out`, which PostRun and
 * Output read, so neither has a local result to show unless Run succeeded.
 */
#include "client/commands/crypto/encrypt.h"

#include "client/commands/common/crypto_command_helpers.h"
#include "client/handed_over.h"

#include <cctype>
#include <iostream>

#include "cli/context.h"
#include "client/cache/cache.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/config/fsutil.h"
#include "client/config/helpers.h"
#include "client/registry.h"
#include "client/run_context.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "infra/crypto_ex/pq_engines.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

// One element per entry, key and value run together: {"a":"1","b":"2"} gives "a1" and "b2".
// Encryption and decryption must both build the authenticated data from this form, or the two
// sides will not match.
std::vector<types::Bytes> contextBytes(const std::map<std::string, std::string>& ctx) {
  std::vector<types::Bytes> out;
  for (const auto& s : config::EncryptionContextToBytes(ctx)) out.push_back(bytesOf(s));
  return out;
}

// One operation through a gateway that holds the key's customer fragment;
// the reply body is a JSON string.
Result<std::string> viaGateway(sdk::Client* client, const std::string& cfId, const std::string& path,
                               const std::string& action, const urlx::Values& query,
                               const std::map<std::string, std::string>& encContext) {
  // The client picks the gateway for cfId and calls the lambda with its URL and headers. The
  // captures are references, which holds because the lambda is used within this call.
  auto res = client->DoRequestWithCfViaGateway(
      cfId, [&](const std::string& url, const std::map<std::string, std::string>& headers) -> Result<Any> {
        ReqHeaders h(headers.begin(), headers.end());
        // The key selection and data travel in the query, the encryption context in the body, even
        // though this is a GET. Any status other than 200 is an error.
        auto reply = doMorvelinReq("GET", url, path, action, &query, ReqBody::Of(encContext), &h, {200});
        if (reply.Err) return Fail(*reply.Err);
        return Any::Of(reply.Body);
      });
  if (!res) return Fail(res.error());
  // The lambda stored the raw body as a string inside an Any, so it has to be taken out by type
  // before it can be parsed.
  const auto* body = res->As<std::string>();
  if (body == nullptr) return Fail("invalid response type {}", gofmt::TypeName(*res));
  std::string text;
  if (auto r = json::Unmarshal(*body, text); !r) return Fail(Wrapf(r.error(), "failed to unmarshal response: {}"));
  return text;
}

// The client is asked first; the gateway is a second attempt, made when that call fails and the
// key names a customer fragment. A version is refused up front because it has meaning for classic
// keys alone, and 0 stands for none given.
Result<types::Bytes> encryptWithQmxKeyImpl(sdk::Client* client, const std::string& cfId, bool curl,
                                           const cryptoReqParams& p) {
  if (p.version != 0) return Fail("key version is relevant only for classic key");
  types::EncryptInput in;
  in.KeySelectionInput.KeyName = p.keyName;
  in.KeySelectionInput.DisplayId = p.displayId;
  in.KeySelectionInput.ItemId = p.itemId;
  in.PlainText = p.data;
  in.AAD = contextBytes(p.encContext);
  in.TdeInstanceID = p.tdeInstanceId;
  auto r = client->Encrypt(in);
  if (r) return std::move(r->Result);
  // A relayed run stops here, so a gateway running the command does not send it on to a gateway
  // again. Without a fragment id there is nowhere to send it, and the client's own error is
  // returned unchanged.
  if (curl || cfId.empty()) return Fail(r.error());
  auto text = viaGateway(client, cfId, "/api/encrypt", "encrypt", buildEncryptReqParams(p), p.encContext);
  if (!text) {
    return Fail(Wrapf(text.error(), "customer fragment {} is required for this operation but not available: {}", cfId));
  }
  // The gateway answers with base64 text, while callers expect raw ciphertext bytes; Run encodes
  // them again for display.
  auto ct = urlx::Base64StdDecode(*text);
  if (!ct) return Fail(Wrapf(ct.error(), "failed to decode response: {}"));
  return bytesOf(*ct);
}

Result<types::Bytes> decryptWithQmxKeyImpl(sdk::Client* client, const std::string& cfId, bool curl,
                                           const cryptoReqParams& p) {
  if (p.version != 0) return Fail("key version is relevant only for classic key");
  types::DecryptInput in;
  in.KeySelectionInput.KeyName = p.keyName;
  in.KeySelectionInput.DisplayId = p.displayId;
  in.KeySelectionInput.ItemId = p.itemId;
  in.CipherBytes = p.data;
  in.AAD = contextBytes(p.encContext);
  in.TdeInstanceID = p.tdeInstanceId;
  auto r = client->Decrypt(in);
  if (r) {
    // An absent plaintext is a failure, but an empty one is a valid result. This case does not go
    // on to the gateway, because the call itself succeeded.
    if (!r->Result) return Fail(client::HoldsNo("plaintext"));
    return std::move(*r->Result);
  }
  if (curl || cfId.empty()) return Fail(r.error());
  auto text = viaGateway(client, cfId, "/api/decrypt", "decrypt", buildDecryptReqParams(p), p.encContext);
  if (!text) {
    return Fail(Wrapf(text.error(), "customer fragment {} is required for this operation but not available: {}", cfId));
  }
  // Unlike the encrypt reply, this text is the plaintext itself, so there is no base64 step.
  return bytesOf(*text);
}

Result<types::Item> describeKey(sdk::Client* client, const cryptoReqParams& p) {
  sdk::DescribeItemInput d;
  d.ID = p.itemId;
  d.Name = p.keyName;
  d.DisplayId = p.displayId;
  MORVELIN_TRY(out, client->DescribeItem(d));
  // A reply without an item becomes a default Item. Its type is then not CLASSIC_KEY, so the
  // callers take the QMX path.
  return out.Item.value_or(types::Item{});
}

}  // namespace

// Shared by encryption and decryption, online and offline, so that the same key type puts the
// encryption context in the same field each time. A key type outside the branches below is refused
// before any key operation.
Result<types::ClassicKeyActionsInput> buildEncryptWithClassicKeyParams(const std::string& keyType,
                                                                       const cryptoReqParams& p) {
  types::ClassicKeyActionsInput in;
  in.ItemId = p.itemId;
  in.ItemName = p.keyName;
  in.DisplayId = p.displayId;
  in.Version = p.version;
  in.InputData = p.data;
  in.TdeInstanceID = p.tdeInstanceId;
  in.IsEncryptionOperation = true;
  if (keyType == "AES128GCM" || keyType == "AES256GCM") {
    // GCM takes a single block of authenticated data, so the entries are joined without
    // separators: "a1" and "b2" become "a1b2". SIV and CBC below keep them as separate elements.
    for (const auto& b : contextBytes(p.encContext)) in.GcmAad.insert(in.GcmAad.end(), b.begin(), b.end());
  } else if (keyType == "AES128SIV" || keyType == "AES256SIV") {
    in.SivAad = contextBytes(p.encContext);
  } else if (keyType == "AES128CBC" || keyType == "AES256CBC") {
    in.CbcAad = contextBytes(p.encContext);
  } else if (keyType == "MLKEM768" || keyType == "MLKEM1024" || keyType == "MLKEM768X25519") {
    // These types also use the GcmAad field, but their bytes come from a different helper than the
    // AES GCM branch, so the two are not interchangeable.
    in.GcmAad = crypto_ex::EncryptionContextAAD(p.encContext);
  } else {
    return Fail("cannot perform encryption with classic key type {}", keyType);
  }
  return in;
}

// Query for the gateway's encrypt call. Selectors that were not given are still sent, as "0" or an
// empty string, and the encryption context is left out because viaGateway sends it as the body.
urlx::Values buildEncryptReqParams(const cryptoReqParams& p) {
  return {{"item_id", {std::to_string(p.itemId)}},
          {"display_id", {p.displayId}},
          {"key_name", {p.keyName}},
          {"plain_text", {textOf(p.data)}},
          {"version", {std::to_string(p.version)}}};
}

// Counterpart for decryption. The ciphertext is arbitrary bytes, so it goes out as base64: the
// bytes of "abc" are sent as "YWJj".
urlx::Values buildDecryptReqParams(const cryptoReqParams& p) {
  return {{"item_id", {std::to_string(p.itemId)}},
          {"display_id", {p.displayId}},
          {"key_name", {p.keyName}},
          {"cipher", {urlx::Base64StdEncode(textOf(p.data))}},
          {"version", {std::to_string(p.version)}}};
}

Result<types::Bytes> encryptWithKeyType(sdk::Client* client, bool curl, cryptoReqParams p) {
  MORVELIN_TRY(item, describeKey(client, p));
  if (item.ItemType.str() == "CLASSIC_KEY") {
    // The caller may have selected the key by name or item id, so the display id is filled in from
    // the described item. `p` is this function's own copy, and the caller's stays as it was.
    p.displayId = item.DisplayId;
    MORVELIN_TRY(in, buildEncryptWithClassicKeyParams(item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), p));
    MORVELIN_TRY(out, client->EncryptWithClassicKey(in));
    return std::move(out.Result);
  }
  return encryptWithQmxKeyImpl(client, item.CustomerFragmentId, curl, p);
}

// Takes the same decision as encryptWithKeyType, with the same describe call first, so a key is
// classified alike in both directions.
Result<types::Bytes> decryptWithKeyType(sdk::Client* client, bool curl, cryptoReqParams p) {
  MORVELIN_TRY(item, describeKey(client, p));
  if (item.ItemType.str() == "CLASSIC_KEY") {
    p.displayId = item.DisplayId;
    MORVELIN_TRY(in, buildEncryptWithClassicKeyParams(item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), p));
    MORVELIN_TRY(out, client->DecryptWithClassicKey(in));
    return std::move(out.Result);
  }
  return decryptWithQmxKeyImpl(client, item.CustomerFragmentId, curl, p);
}

std::string lowerText(std::string s) {
  // std::tolower is undefined for negative values other than EOF, so each char passes through
  // unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Paths would name files on the machine running the relayed command, not the caller's, so either
// one is refused. PreRun calls this before it reads the input file.
Result<void> checkNoFilesInRelay(bool curl, const std::string& in, const std::string& out) {
  if (curl && (!in.empty() || !out.empty())) return Fail("Files are not availiable in curl context");
  return {};
}

Result<std::string> readInput(const std::string& path) {
  auto data = config::ReadNamedFile(path, utils::kDataFileMaxSize);
  if (!data) return Fail("Failed to read input file :{}", data.error().Message());
  return data;
}

Result<void> writeResultFile(const std::string& path, const std::string& text) {
  // Mode 0600 gives read and write access to the owner alone, as the text may be decrypted data.
  if (auto w = fsutil::WriteNamedFile(path, text, 0600); !w)
    return Fail("failed to write file, error: {}", w.error().Message());
  return {};
}

// Accepts two reply shapes: an object, whose "result" field is returned, or a list of strings,
// joined in order. ["ab","cd"] gives "abcd", an empty list gives an empty string, and ["ab",1]
// fails at its second element instead of returning "ab".
Result<std::string> parseCryptoCurlOut(const client::CurlOutput& reply) {
  if (const auto* m = reply.Response.As<AnyMap>()) {
    encryptOutput out;
    MORVELIN_TRY_VOID(convertMapToStruct(*m, out));
    return out.Result;
  }
  if (const auto* l = reply.Response.As<AnyList>()) {
    std::string joined;
    for (const auto& e : *l) {
      const auto* s = e.As<std::string>();
      if (s == nullptr) return Fail("unexpected response element: {}", ReceivedV(e));
      joined += *s;
    }
    return joined;
  }
  return Fail(Error(ReceivedV(reply.Response)));
}

// ---- the offline attempt: a classic key whose value the cache layer holds ----

namespace {

// Both directions share these steps and differ in `op`, the client call that works on a key value
// already at hand, and in `failure`, the prefix of its error.
template <class Op>
Result<types::Bytes> offlineMode(client::Profile& profile, sdk::Client* client, cryptoReqParams p, Op op,
                                 const char* failure) {
  MORVELIN_TRY(item, describeClassicKeyFromCache(profile, client, p.itemId, p.displayId, p.keyName));
  // The user may have given just one selector, so all three are replaced by those of the cached
  // item before the parameters are built.
  p.keyName = item.ItemName;
  p.displayId = item.DisplayId;
  p.itemId = item.ItemID;
  MORVELIN_TRY(cached, getClassicKeyValueFromCache(item.ItemName, client, &profile));
  // The lookup can succeed and still bring no value, which must be caught before the dereference
  // below.
  if (!cached.first) return Fail("classic key value not found in cache");
  MORVELIN_TRY(in, buildEncryptWithClassicKeyParams(item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str(), p));
  auto out = op(in, *cached.first);
  // The cause is kept as a wrapped error beside the combined message.
  if (!out) return Fail(Error(fmt::format("{}: {}", failure, out.error().Message()), out.error()));
  return std::move(out->Result);
}

// Connectivity is checked only when the cache is enabled, so a process without a cache goes
// straight to the online path.
bool offlineAttempt() { return client::cache::Enabled() && !client::cache::HasDUZConnectivity(); }

}  // namespace

Result<types::Bytes> Encrypt::encryptOfflineMode(sdk::Client* client, cryptoReqParams p) {
  return offlineMode(
      *this, client, std::move(p),
      [client](const auto& in, const auto& v) { return client->EncryptWithClassicKeyValue(in, v); },
      "encryption failed");
}

Result<types::Bytes> Decrypt::decryptOfflineMode(sdk::Client* client, cryptoReqParams p) {
  return offlineMode(
      *this, client, std::move(p),
      [client](const auto& in, const auto& v) { return client->DecryptWithClassicKeyValue(in, v); },
      "decryption failed");
}

// ---- encrypt ----

Result<void> Encrypt::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // A bad key selection is reported before any complaint about files; Decrypt checks these two in
  // the opposite order.
  MORVELIN_TRY_VOID(verifyEncryptKeySelection(*this));
  MORVELIN_TRY_VOID(checkNoFilesInRelay(curl, InputFile, OutputFilePath));
  if (!InputFile.empty()) {
    MORVELIN_TRY(data, readInput(InputFile));
    // File contents replace whatever --plaintext held, so with both given the file wins. An empty
    // file leaves Plaintext empty and is refused by the check below.
    Plaintext = std::move(data);
  }
  if (Plaintext.empty()) return Fail("Must provide either --in or --plaintext");
  return {};
}

// With the format "base64", in any letter case, "YWJj" yields the three bytes "abc". Any other
// value, or none, takes the text as it stands.
Result<types::Bytes> Encrypt::getPlainText() const {
  if (lowerText(InputFormat) == "base64") {
    auto d = urlx::Base64StdDecode(Plaintext);
    if (!d) return Fail("error decoding plaintext: {}", d.error().Message());
    return bytesOf(*d);
  }
  return bytesOf(Plaintext);
}

client::RunResult Encrypt::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  auto plain = getPlainText();
  if (!plain) return plain.error();
  // Positional initialisation: the values must follow the field order of cryptoReqParams.
  cryptoReqParams p{ItemId, KeyName, DisplayId, Version, std::move(*plain), EncContext,
                    client::TdeInstanceIDFromContext(ctx)};
  std::optional<types::Bytes> result;
  if (offlineAttempt()) {
    // Passes a copy of `p`, because the online path still needs it if this attempt fails. A
    // failure here is reported but does not end the command.
    auto off = encryptOfflineMode(client, p);
    // Standard error: in a relayed run standard output is the reply.
    if (off) result = std::move(*off);
    else std::cerr << "encryptOfflineMode failed: " << off.error().Message() << "\n";
  }
  if (!result) {
    auto r = encryptWithKeyType(client, curl, std::move(p));
    if (!r) return Wrapf(r.error(), "encryption failed: {}");
    result = std::move(*r);
  }
  // Ciphertext is arbitrary bytes, so the result is base64 whatever InputFormat says.
  out = encryptOutput{urlx::Base64StdEncode(textOf(*result))};
  return client::RunResult::Of(*out);
}

client::RunResult Encrypt::PostRun(const client::CurlOutput* reply) {
  return postRunCrypto(reply, out, OutputFilePath);
}

Result<void> Encrypt::Output(const client::RunContext&, cli::Context& fctx) { return outputCrypto(out, OutputFilePath, fctx); }

// ---- decrypt ----

Result<void> Decrypt::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(checkNoFilesInRelay(curl, InputFile, OutputFilePath));
  MORVELIN_TRY_VOID(verifyDecryptKeySelection(*this));
  if (!InputFile.empty()) {
    MORVELIN_TRY(data, readInput(InputFile));
    Ciphertext = std::move(data);
  }
  if (Ciphertext.empty()) return Fail("Must provide either --in or --cyphertext");
  return {};
}

std::string Decrypt::getDecryptedText(const types::Bytes& plain) const {
  if (lowerText(OutputFormat) == "base64") return urlx::Base64StdEncode(textOf(plain));
  return textOf(plain);
}

client::RunResult Decrypt::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  // The ciphertext is base64 whether it came from the flag or from a file, and malformed input
  // fails here before any key is looked up.
  auto ct = urlx::Base64StdDecode(Ciphertext);
  if (!ct) return Wrapf(ct.error(), "failed to decode the ciphertext: {}");
  cryptoReqParams p{ItemId, KeyName, DisplayId, Version, bytesOf(*ct), EncContext,
                    client::TdeInstanceIDFromContext(ctx)};
  std::optional<types::Bytes> result;
  if (offlineAttempt()) {
    auto off = decryptOfflineMode(client, p);
    if (off) result = std::move(*off);
    else std::cerr << "decryptOfflineMode failed: " << off.error().Message() << "\n";
  }
  if (!result) {
    auto r = decryptWithKeyType(client, curl, std::move(p));
    if (!r) return Wrapf(r.error(), "decryption failed: {}");
    result = std::move(*r);
  }
  // OutputFormat is applied once, here, so the offline and online results are formatted alike.
  out = decryptOutput{getDecryptedText(*result)};
  return client::RunResult::Of(*out);
}

client::RunResult Decrypt::PostRun(const client::CurlOutput* reply) {
  return postRunCrypto(reply, out, OutputFilePath);
}

Result<void> Decrypt::Output(const client::RunContext&, cli::Context& fctx) { return outputCrypto(out, OutputFilePath, fctx); }

// Registers factories, not instances: each call makes a new command, whose `out` starts empty.
void RegisterEncryptionCommands(client::Registry& r) {
  r.Register("encrypt", [] { return std::make_unique<Encrypt>(); });
  r.Register("decrypt", [] { return std::make_unique<Decrypt>(); });
}

}  // namespace morvelin::commands
