#include "client/commands/keys/key_csr.h"

#include <algorithm>
#include <array>

#include "certificate/csr/csr.h"
#include "cli/context.h"
#include "infra/types/text_ops.h"
#include "client/commands/keys/key_classic_create.h"
#include "client/commands/keys/key_create.h"

namespace morvelin::commands {

namespace {

constexpr std::array<std::string_view, 8> kCsrAlgorithms = {"EC224",   "EC256",   "EC384",   "EC521",
                                                            "RSA1024", "RSA2048", "RSA3072", "RSA4096"};
constexpr std::array<std::string_view, 4> kQmxCsrAlgorithms = {"RSA1024", "RSA2048", "RSA3072", "RSA4096"};

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool alreadyExists(const Error& e) { return e.Message().find("AlreadyExists") != std::string::npos; }

}  // namespace

Result<void> validateCSRKeyAlgorithm(const std::string& alg) {
  if (alg.empty() || oneOf(kCsrAlgorithms, alg)) return {};
  return Fail("unsupported algorithm {} for generating CSR", alg);
}

Result<void> createClassicKeyHelper(const client::RunContext& ctx, sdk::Client* client, const std::string& name,
                                    const std::string& gatewayUrl, bool curl, const std::string& alg) {
  CreateClassicKey create;
  create.ClassicKeyName = name;
  create.GatewayUrl = gatewayUrl;
  create.Alg = alg;
  cli::Context fctx("", {}, {}, {}, nullptr, nullptr);
  MORVELIN_TRY_VOID(create.PreRun(ctx, fctx, curl));
  auto run = create.Run(ctx, client, curl);
  if (run.error) return Fail(*run.error);
  return {};
}

duz::GenerateCSRRequestParams generateCsr::csrParams() const {
  duz::GenerateCSRRequestParams p;
  p.Name = KeyName;
  p.HashAlgorithm = HashAlgorithm;
  p.CommonName = CommonName;
  p.CertificateType = CertificateType;
  p.KeyUsage = KeyUsage;
  p.ExtKeyUsage = ExtKeyUsage;
  p.Critical = Critical;
  p.Organization = Organization;
  p.Department = Department;
  p.City = City;
  p.State = State;
  p.Country = Country;
  p.AltNames = DNSNames;
  p.EmailAddresses = EmailAddresses;
  p.IPAddresses = IpAddresses;
  p.URISANs = URISANs;
  p.ExportPrivateKey = ExportPrivateKey;
  return p;
}

Result<void> generateCsr::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (GenerateKey) {
    if (Alg.empty()) return Fail("you have to give algorithm if you want to generate new key");
    if (HashAlgorithm.empty()) HashAlgorithm = "SHA256";
    HashAlgorithm = types::textops::ToLower(HashAlgorithm);
    KeyType = types::textops::ToLower(KeyType);
    if (KeyType != "classic-key" && KeyType != "qmx") return Fail("invalid key type {}", KeyType);
    if (KeyType == "qmx" && !oneOf(kQmxCsrAlgorithms, Alg)) return Fail("qmx keys only support RSA key algorithms");
  }
  if (KeyType == "qmx" && ExportPrivateKey) return Fail("exporting the private key is not supported for QMX keys");
  if (!GenerateKey && !Alg.empty()) return Fail("no need to give algorithm if the key exist");
  if (!HashAlgorithm.empty()) HashAlgorithm = types::textops::ToLower(HashAlgorithm);
  MORVELIN_TRY_VOID(certificate::csr::ValidateInput(csrParams()));
  return validateCSRKeyAlgorithm(Alg);
}

client::RunResult generateCsr::Run(const client::RunContext& ctx, sdk::Client* client, bool curl) {
  bool isQmx = false;
  if (GenerateKey && KeyType == "qmx") {
    types::CreateKeyInput in;
    in.Name = KeyName;
    in.Alg = types::Algorithm(Alg);
    in.SplitLevel = SplitLevel;
    in.CustomerFragmentID = CustomerFragmentID;
    if (auto c = createQmxKeyImpl(client, curl, in); !c && !alreadyExists(c.error()))
      return Wrapf(c.error(), "failed to generate qmx key: {}");
    isQmx = true;
  } else if (GenerateKey) {
    if (auto c = createClassicKeyHelper(ctx, client, KeyName, GatewayUrl, curl, Alg);
        !c && !alreadyExists(c.error()))
      return Wrapf(c.error(), "failed to generate classic key: {}");
  } else {
    auto qmx = certificate::csr::IsQmxKeyForCSR(*client, KeyName);
    if (!qmx) return qmx.error();
    isQmx = *qmx;
  }
  auto info = certificate::csr::PrepareCreateCsrInfo(KeyName, isQmx, csrParams());
  if (!info) return info.error();
  info->KeyType = types::ClassicKeyType(Alg);
  auto csr = client->CreateCsr(*info);
  if (!csr) return csr.error();
  out = generateCsrOutput{std::move(*csr)};
  return client::RunResult::Of(*out);
}

Result<void> generateCsr::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(out->Data);
  return {};
}

}  // namespace morvelin::commands
