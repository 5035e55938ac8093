#include "client/commands/keys/key_derive.h"

#include <cctype>

#include "cli/context.h"
#include "client/commands/common/crypto_command_helpers.h"
#include "client/config/fsutil.h"
#include "client/handed_over.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/types/text_ops.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
struct passwordSecret {
  std::string Password;
  void Reflect(reflect::Fields& f) { f("Password", Password, R"x(json:"password")x"); }
};

}  // namespace

// ---- derive-key ----

Result<void> DeriveKey::PreRun(const client::RunContext&, cli::Context&, bool) {
  const std::string alg = upper(params.KDFAlgorithm);
  if (alg != "ARGON2ID" && alg != "PBKDF2") return Fail("invalid algorithm name {}", params.KDFAlgorithm);
  if (!params.Salt.empty()) {
    auto salt = urlx::Base64StdDecode(params.Salt);
    if (!salt) return Fail(Wrapf(salt.error(), "failed to decode salt: {}"));
    if (salt->size() < 8) return Fail("salt length must be at least 8 byte");
    return {};
  }
  // Fixed here so that a relayed run derives with, and returns, this salt.
  auto salt = crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(32);
  if (!salt) return Fail(Wrapf(salt.error(), "failed to create salt: {}"));
  params.Salt = crypto_ex::Base64Encode(*salt);
  return {};
}

client::RunResult DeriveKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto salt = urlx::Base64StdDecode(params.Salt);
  if (!salt) return Wrapf(salt.error(), "failed to decode salt: {}");
  const auto acc = accessibility.GetItemAccessibility();
  types::GetSecretValueInput get;
  get.Name = SecretName;
  get.ItemAccessibility = acc;
  auto value = client->GetSecretValue(get);
  if (!value) return Wrapf(value.error(), "failed to get the value of the requested secret: {}");
  sdk::DescribeItemInput d;
  d.Name = SecretName;
  d.ItemAccessibility = acc;
  auto described = client->DescribeItem(d);
  if (!described) return Wrapf(described.error(), "failed to get the value of the requested secret: {}");
  std::string secret = value->Value;
  if (described->Item && described->Item->ItemSubType.str() == "password") {
    passwordSecret p;
    if (!json::Unmarshal(value->Value, p)) return Fail("failed to extract password from static secret");
    secret = p.Password;
  }
  // A key derived from the empty text is anyone's who sees the salt.
  if (secret.empty())
    return Errorf("the value of {} is empty: a key derived from it would be anyone's who sees the salt", SecretName);
  types::DeriveKeyInput in;
  in.SecretValue = bytesOf(secret);
  in.KDFAlgorithm = types::KDFAlgName(upper(params.KDFAlgorithm));
  in.Salt = bytesOf(*salt);
  in.KeyLength = params.KeyLength;
  in.IterationCount = params.IterationCount;
  in.HashFunction = params.HashFunction;
  in.Parallelism = params.Parallelism;
  in.MemorySizeInKb = params.MemorySizeInKb;
  auto derived = client->Kdf(in);
  if (!derived) return derived.error();
  out = std::move(*derived);
  return client::RunResult::Of(*out);
}

// ---- hmac ----

Result<void> hmac::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (curl && (!InputFile.empty() || !OutputFilePath.empty()))
    return Fail("files are not availiable in curl context");
  MORVELIN_TRY_VOID(verifyEncryptKeySelection(*this));
  if (HashFunc.empty()) HashFunc = "sha-256";
  if (!InputFile.empty()) {
    auto data = config::ReadNamedFile(InputFile, utils::kDataFileMaxSize);
    if (!data) return Fail("failed to read input file :{}", data.error().Message());
    Plaintext = urlx::Base64StdEncode(*data);
    InputFormat = "base64";
    InputFile.clear();
  }
  if (Plaintext.empty()) return Fail("must provide either --in or --plaintext");
  return {};
}

client::RunResult hmac::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::Bytes data;
  if (types::textops::ToLower(InputFormat) == "base64") {
    auto d = urlx::Base64StdDecode(Plaintext);
    if (!d) return Fail("error decoding plaintext: {}", d.error().Message());
    data = bytesOf(*d);
  } else {
    data = bytesOf(Plaintext);
  }
  types::HmacInput in;
  in.KeySelectionInput.KeyName = KeyName;
  in.KeySelectionInput.DisplayId = DisplayId;
  in.KeySelectionInput.ItemId = ItemId;
  in.PlainText = std::move(data);
  in.Function = types::HashFunction(HashFunc);
  auto r = client->Hmac(in);
  if (!r) return Wrapf(r.error(), "hmac failed: {}");
  out = hmacOutput{crypto_ex::Base64Encode(r->Result)};
  return client::RunResult::Of(*out);
}

client::RunResult hmac::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    auto r = parseCryptoCurlOut(*reply);
    if (!r) return r.error();
    out = hmacOutput{*r};
  }
  if (!out) return client::ErrCommandNotExecuted();
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
  if (!OutputFilePath.empty()) {
    if (auto w = fsutil::WriteNamedFile(OutputFilePath, out->Result, 0600); !w)
      return Fail("failed to write file, error: {}", w.error().Message());
  }
  return client::RunResult::Of(*out);
}

Result<void> hmac::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!OutputFilePath.empty())
    fctx.Printf("output written to {}\n", strconv::EscapeUnprintable(OutputFilePath));
  else fctx.Printf("{}\n", out->Result);
  return {};
}

}  // namespace morvelin::commands
