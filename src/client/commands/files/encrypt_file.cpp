/*
 * Encrypts or decrypts one file in stages that share the command object's state. PreRun checks the
 * options and, on the caller's side, opens the input and a temporary output. Run fetches the key
 * facts into out, PostRun replaces them with a gateway's reply if there is one and streams the
 * file, and Output prints the result. With curl set no stage opens a file, and the key facts
 * themselves are the answer. Decryption must also read the stream's header in PreRun, because Run
 * needs the key version and derivation data from it to ask for an AES key.
 */
#include "client/commands/files/encrypt_file.h"

#include <cctype>

#include "cli/context.h"
#include "client/commands/common/crypto_command_helpers.h"
#include "client/config/helpers.h"
#include "client/registry.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::commands {

namespace {

// Exact, case-sensitive match. It is applied both to an item's own type and to the key type inside
// a classic key, so a change here affects both checks.
bool isAesType(const std::string& t) {
  return t == "AES128GCM" || t == "AES256GCM" || t == "AES128SIV" || t == "AES256SIV" || t == "AES128CBC" ||
         t == "AES256CBC";
}
// These names occur only as the key type inside a classic key; an item whose own type is one of
// them is refused by Run.
bool isGpgType(const std::string& t) {
  return t == "GPGRSA1024" || t == "GPGRSA2048" || t == "GPGRSA3072" || t == "GPGRSA4096" || t == "GPGEd25519" ||
         t == "GPG";
}

// The three selectors are passed on as given; PreRun has already checked the selection. A reply
// without an item becomes an empty Item, whose type matches no branch in Run and ends there as an
// invalid type.
Result<types::Item> describeFileKey(sdk::Client* client, const std::string& name, const std::string& displayId,
                                    int64_t itemId) {
  sdk::DescribeItemInput d;
  d.Name = name;
  d.DisplayId = displayId;
  d.ID = itemId;
  auto out = client->DescribeItem(d);
  if (!out) return Fail(Wrapf(out.error(), "failed do get key details: {}"));
  return out->Item.value_or(types::Item{});
}

// The output file reserves `room` bytes up front, about what the stream
// will write.
Result<std::unique_ptr<ClosableWriter>> openOutput(const std::string& path, uint64_t room) {
  // Create hands back the concrete writer, which is needed for Reserve; callers get the
  // ClosableWriter interface, so that a base64 encoder can be put around it.
  auto w = AtomicFileWriter::Create(path);
  if (!w) return Fail(Wrapf(w.error(), "failed to open output file: {}"));
  (*w)->Reserve(room);
  return std::unique_ptr<ClosableWriter>(std::move(*w));
}

// What an encrypted stream adds to its plaintext: the first byte, and per
// block (and the closing chunk) a size prefix, a nonce and a tag; a QMX
// key's chunk header adds more, which is written past the reserved room.
uint64_t encryptedSize(uint64_t plain) {
  // Size prefix, nonce and tag: 4 + 12 + 16 = 32 bytes for each chunk.
  constexpr uint64_t kChunkExtra = 4 + 12 + 16;
  // The + 1 stands for the closing chunk, so an empty file still gives 1 + 0 + 1 * 32 = 33 bytes,
  // and a file of exactly one block gives its size plus 1 + 2 * 32 = 65.
  return 1 + plain + (plain / crypto_ex::kStreamBlockSize + 1) * kChunkExtra;
}
// Base64 text: 4 characters for every 3 bytes begun.
uint64_t base64Size(uint64_t bytes) { return (bytes + 2) / 3 * 4; }

// Turns the reply's typed values into the plain strings the stream functions take. Both ways of
// getting the facts, Run and a relayed reply, end in the same EncryptInfoOutput, so this one
// conversion serves both.
crypto_ex::StreamKeyInfo streamInfo(const types::EncryptInfoOutput& o) {
  crypto_ex::StreamKeyInfo i;
  i.ItemType = o.ItemType.str();
  i.ItemVersion = o.ItemVersion;
  i.DerivationsData = o.DerivationsData;
  i.DerivedKey = o.DerivedKey;
  i.ClassicKeyType = o.ClassicKeyType.str();
  return i;
}

// The key facts from a relayed reply, then the local result.
client::RunResult postRunFile(const client::CurlOutput* reply, std::optional<types::EncryptInfoOutput>& out) {
  if (reply != nullptr) {
    // The object check comes first, so a reply that is a bare string or a list fails with a clear
    // message before any field is read.
    const auto* m = reply->Response.As<AnyMap>();
    if (m == nullptr) return Error("failed to decode response: the gateway's reply is not a JSON object");
    // The reply is an untyped value; writing it out as JSON and reading it back is what fills the
    // typed struct.
    auto text = json::Marshal(reply->Response);
    if (!text) return Wrapf(text.error(), "failed to decode response: {}");
    types::EncryptInfoOutput facts;
    if (auto r = json::Unmarshal(*text, facts); !r) return Wrapf(r.error(), "failed to decode response: {}");
    out = std::move(facts);
  }
  // Without a reply the facts must have been left in out by a local Run.
  if (!out) return client::ErrCommandNotExecuted();
  return client::RunResult::Of(fileCryptoOutput{});
}

// Streams inFile through the cipher into outFile, on the caller's side
// only and not when the result is printed as JSON. A failure is the
// command's failure: the temporary output goes and any earlier target stays
// as it was. The success line is kept for Output.
template <class Stream>
Result<void> streamFile(const std::optional<types::EncryptInfoOutput>& out, crypto_ex::ByteReader* in,
                        std::unique_ptr<ClosableWriter>& outFile, Stream stream, const char* verb,
                        const std::string& inPath, const std::string& outPath, std::string& done) {
  // Both are null when PreRun took the curl path or never ran. The facts in out are dereferenced
  // next, so postRunFile must have succeeded before this is called.
  if (in == nullptr || !outFile) return Fail(client::ErrCommandNotExecuted());
  const std::string type = out->ItemType.str();
  // The type may have come from a gateway's reply and not from the local Run, so it is checked
  // again here before it selects a cipher.
  if (!isAesType(type) && type != "CLASSIC_KEY") {
    outFile.reset();
    return Fail("bad response: invalid item type {}", type);
  }
  auto r = stream(streamInfo(*out), *in, *outFile, type == "CLASSIC_KEY");
  // Close runs only after a complete stream, since closing is what puts the output in the target's
  // place. Its own error lands in r and is reported like a stream error.
  if (r) r = outFile->Close();
  outFile.reset();
  if (!r) return Fail("failed to {} file {}", verb, r.error().Message());
  // The verb is used bare in the failure text and with "ed" added here, so it has to be one that
  // forms its past that way, as "encrypt" does.
  done = fmt::format("file {} {}ed successfuly to {}", inPath, verb, outPath);
  return {};
}

// On a gateway the key facts are the reply; on the caller's side the line
// of the finished stream.
Result<void> outputFile(const std::optional<types::EncryptInfoOutput>& out, bool curl, const std::string& done,
                        cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (curl) {
    MORVELIN_TRY(text, json::Marshal(*out));
    fctx.Printf("{}", text);
    return {};
  }
  // When PostRun returned before streaming, done is still empty and nothing but an empty string is
  // printed.
  fctx.Printf("{}", done);
  return {};
}

}  // namespace

// Takes an item already known to be a classic key, since it reads ClassicKeyInfo at once; Run
// calls it only after checking the item type. The key value is returned in DerivedKey, the same
// field that carries an AES item's derived key, so the later stages need no second path.
Result<types::EncryptInfoOutput> handleClassicKeyFileEncrypt(sdk::Client* client, const types::Item& item) {
  const std::string keyType = item.ItemGeneralInfo->ClassicKeyInfo->KeyType.str();
  types::GetClassicKeyValueInput req;
  req.DisplayId = item.DisplayId;
  req.IsEncryptionOperation = true;
  const char* failure = nullptr;
  if (isAesType(keyType)) {
    failure = "failedt to get classic key value: {}";
  } else if (isGpgType(keyType)) {
    // Encrypting to a GPG key takes only its public half, so the private half is not requested.
    req.PublicKeyOnly = true;
    failure = "failed to get classic key value: {}";
  } else {
    return Fail("invalid item or key type");
  }
  auto value = client->GetClassicKeyValue(req);
  // The format string is chosen at run time, which fmt accepts only through fmt::runtime. Each
  // text assigned to failure must therefore keep exactly one placeholder.
  if (!value) return Fail(Error(fmt::format(fmt::runtime(failure), value.error().Message()), value.error()));
  types::EncryptInfoOutput o;
  o.ItemVersion = item.LastVersion;
  o.ItemType = item.ItemType;
  o.ClassicKeyType = item.ItemGeneralInfo->ClassicKeyInfo->KeyType;
  o.DerivedKey = std::move(value->Value);
  return o;
}

// ---- encrypt-file ----

Result<void> encryptFile::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(verifyEncryptKeySelection(*this));
  isCurlContext = curl;
  // On a gateway the paths name files on the caller's machine, so neither they nor the output
  // format are looked at.
  if (curl) return {};
  // Compared in lower case, so "RAW" and "Base64" are accepted too.
  const std::string format = lowerText(OutputFormat);
  if (format != "base64" && format != "raw") return Fail("invalid output-format {}", OutputFormat);
  // The input is opened before the output, so a missing input file leaves no temporary output
  // behind.
  auto in = FileReader::Open(InputFile);
  if (!in) return Fail(Wrapf(in.error(), "failed to open input file: {}"));
  const uint64_t raw = encryptedSize((*in)->Size());
  // The reserve is for bytes on disk: an empty file needs 33 raw bytes, or 44 when they are
  // written as base64.
  MORVELIN_TRY(o, openOutput(OutputFilePath, format == "base64" ? base64Size(raw) : raw));
  inFile = std::move(*in);
  // The encoder takes ownership of the file writer, so closing or dropping outFile later acts on
  // the whole chain.
  if (format == "base64") o = std::make_unique<Base64EncodeWriter>(std::move(o));
  outFile = std::move(o);
  return {};
}

// Uses no file, which lets the same code serve a local run and a gateway. The described item's
// type decides whether the service derives a key for this file or a classic key's value is
// fetched.
client::RunResult encryptFile::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  auto item = describeFileKey(client, KeyName, DisplayId, ItemId);
  if (!item) return item.error();
  const std::string type = item->ItemType.str();
  if (isAesType(type)) {
    auto info = client->GetEncryptInfoForFile(KeyName, DisplayId, ItemId, {});
    if (!info) return Wrapf(info.error(), "failed to get encryption info: {}");
    out = std::move(*info);
  } else if (type == "CLASSIC_KEY") {
    auto info = handleClassicKeyFileEncrypt(client, *item);
    if (!info) return info.error();
    out = std::move(*info);
  } else {
    return Error("invalid item or key type");
  }
  // A gateway has to answer with the facts, as the caller streams with them. A local run returns
  // the empty result and keeps them in out for PostRun.
  if (curl) return client::RunResult::Of(*out);
  return client::RunResult::Of(fileCryptoOutput{});
}

client::RunResult encryptFile::PostRun(const client::CurlOutput* reply) {
  auto r = postRunFile(reply, out);
  // In each of these cases the file is not streamed and the result goes back as it is.
  if (!r.ok() || isCurlContext || Json || !JQExpression.empty()) return r;
  auto streamed = streamFile(
      out, inFile.get(), outFile,
      [](const crypto_ex::StreamKeyInfo& info, crypto_ex::ByteReader& in, crypto_ex::ByteWriter& w, bool classic) {
        return classic ? crypto_ex::EncryptStreamWithClassicKey(info, in, w)
                       : crypto_ex::EncryptStreamWithQmxKey(info, in, w);
      },
      "encrypt", InputFile, OutputFilePath, done);
  if (!streamed) return streamed.error();
  return r;
}

Result<void> encryptFile::Output(const client::RunContext&, cli::Context& fctx) {
  return outputFile(out, isCurlContext, done, fctx);
}

// ---- decrypt-file ----

Result<void> decryptFile::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // Checked in both contexts, before any file is opened or header decoded.
  MORVELIN_TRY_VOID(verifyDecryptKeySelection(*this));
  isCurlContext = curl;
  if (curl) {
    // The caller's PreRun stored its header as base64 of JSON; this is the reverse, giving Run on
    // the gateway the same cyphertextHeader. An absent header is no error yet, because a classic
    // key needs none.
    if (!CyphertextHeaderJsonBase64.empty()) {
      auto text = urlx::Base64StdDecode(CyphertextHeaderJsonBase64);
      if (!text) return Fail(Wrapf(text.error(), "failed to decode cyphertext header: {}"));
      crypto_ex::Ciphertext header;
      if (auto r = json::Unmarshal(*text, header); !r)
        return Fail(Wrapf(r.error(), "failed to decode cyphertext header: {}"));
      cyphertextHeader = std::move(header);
    }
    return {};
  }
  const std::string format = lowerText(InputFormat);
  if (format != "base64" && format != "raw") return Fail("invalid input-format {}", InputFormat);
  auto file = FileReader::Open(InputFile);
  if (!file) return Fail(Wrapf(file.error(), "failed to open input file: {}"));
  // The plaintext is smaller than the stream it comes from.
  const uint64_t size = (*file)->Size();
  // Every 4 characters hold at most 3 bytes: 44 characters reserve 33 bytes. It is only a
  // reservation, so the rounding down does no harm.
  const uint64_t room = format == "base64" ? size / 4 * 3 : size;
  std::unique_ptr<crypto_ex::ByteReader> in = std::move(*file);
  if (format == "base64") in = std::make_unique<Base64DecodeReader>(std::move(in));
  // Reading the header consumes input, so the stream must afterwards be read through header.Replay
  // and not through in.
  MORVELIN_TRY(header, crypto_ex::GetDecryptionCyphertextHeader(*in));
  if (header.Header) {
    // Kept in two forms: the struct for a local Run, and the encoded text in the option field that
    // carries it to a gateway.
    cyphertextHeader = *header.Header;
    auto text = json::Marshal(*header.Header);
    if (!text) return Fail(Wrapf(text.error(), "failed to encode cyphertextHeader: {}"));
    CyphertextHeaderJsonBase64 = urlx::Base64StdEncode(*text);
  }
  // The replaying reader reads from the decoder, which must outlive it.
  struct Chain final : crypto_ex::ByteReader {
    // Members are destroyed in reverse order, so replay goes before the base it reads from.
    // Swapping the two declarations would break that.
    std::unique_ptr<crypto_ex::ByteReader> base, replay;
    Result<size_t> Read(std::span<uint8_t> o) override { return replay->Read(o); }
  };
  auto chain = std::make_unique<Chain>();
  chain->base = std::move(in);
  chain->replay = std::move(header.Replay);
  inFile = std::move(chain);
  // Opened last, so an unreadable header fails before any temporary output exists.
  MORVELIN_TRY(o, openOutput(OutputFilePath, room));
  outFile = std::move(o);
  return {};
}

client::RunResult decryptFile::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  auto item = describeFileKey(client, KeyName, DisplayId, ItemId);
  if (!item) return item.error();
  const std::string type = item->ItemType.str();
  const std::string keyType = item->ItemGeneralInfo->ClassicKeyInfo->KeyType.str();
  if (isAesType(type)) {
    if (!cyphertextHeader) return Error("missing cyphertext header");
    // The version and derivation data come from the file's own header, so the key matches the one
    // it was encrypted with even after a newer version exists. The Version option plays no part
    // here.
    auto info = client->GetDecryptInfoForFile(KeyName, DisplayId, ItemId, cyphertextHeader->KeyVersion,
                                              cyphertextHeader->DerivationsData);
    if (!info) return Wrapf(info.error(), "failed to get encryption info: {}");
    out = std::move(*info);
  } else if (type == "CLASSIC_KEY" && (isAesType(keyType) || isGpgType(keyType))) {
    // Anything below 1 means the latest: with the default 0 and LastVersion 4 version 4 is
    // fetched, while an explicit 2 stays 2.
    const int32_t version = Version < 1 ? item->LastVersion : Version;
    types::GetClassicKeyValueInput req;
    req.DisplayId = item->DisplayId;
    req.Version = version;
    req.IsEncryptionOperation = true;
    auto value = client->GetClassicKeyValue(req);
    if (!value) return Wrapf(value.error(), "failedt to get classic key value: {}");
    types::EncryptInfoOutput o;
    o.ItemVersion = version;
    o.ItemType = item->ItemType;
    o.ClassicKeyType = item->ItemGeneralInfo->ClassicKeyInfo->KeyType;
    o.DerivedKey = std::move(value->Value);
    out = std::move(o);
  } else {
    return Error("invalid item or key type");
  }
  if (curl) return client::RunResult::Of(*out);
  return client::RunResult::Of(fileCryptoOutput{});
}

client::RunResult decryptFile::PostRun(const client::CurlOutput* reply) {
  auto r = postRunFile(reply, out);
  if (!r.ok() || isCurlContext || Json || !JQExpression.empty()) return r;
  // Built here on the caller's side; the lambda holds it by reference, which is sound because
  // streamFile finishes before this method returns. Only the QMX branch uses it.
  const auto aad = config::EncryptionContextToBytes(EncContext);
  auto streamed = streamFile(
      out, inFile.get(), outFile,
      [&aad](const crypto_ex::StreamKeyInfo& info, crypto_ex::ByteReader& in, crypto_ex::ByteWriter& w,
             bool classic) {
        return classic ? crypto_ex::DecryptStreamWithClassicKey(info, in, w)
                       : crypto_ex::DecryptStreamWithQmxKey(info, in, w, aad);
      },
      "decrypt", InputFile, OutputFilePath, done);
  if (!streamed) return streamed.error();
  return r;
}

Result<void> decryptFile::Output(const client::RunContext&, cli::Context& fctx) {
  return outputFile(out, isCurlContext, done, fctx);
}

// The factories build a new object for each call, so open files and key facts are not carried from
// one command to the next.
void RegisterFileEncryptionCommands(client::Registry& r) {
  r.Register("encrypt-file", [] { return std::make_unique<encryptFile>(); });
  r.Register("decrypt-file", [] { return std::make_unique<decryptFile>(); });
}

}  // namespace morvelin::commands
