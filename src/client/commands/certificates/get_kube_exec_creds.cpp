#include "client/commands/certificates/get_kube_exec_creds.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>

#include "client/commands/common/cert_files.h"
#include "client/commands/common/util.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/handed_over.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/types/certificates.h"

namespace morvelin::commands {

namespace {

// A certificate handed to the client must outlive the request it is used
// for: one expiring within this margin is renewed.
constexpr int64_t kExpiryMarginSeconds = 10;

Result<int64_t> notAfterUnix(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) return Fail("x509: malformed certificate");
  struct tm tm {};
  const int ok = ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm);
  X509_free(cert);
  if (ok != 1) return Fail("x509: malformed validity");
  return static_cast<int64_t>(timegm(&tm));
}

}  // namespace

std::string calcKubeCtlExecCertCacheKey(std::string_view privateKey) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(privateKey.data(), privateKey.size(), md, &n, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "v2-";
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 15]);
  }
  return out;
}

Result<clientData> loadCachedKubeCtlExecCert(std::string_view privateKey) {
  auto text = config::ReadOwnFile(config::GetTmpKubeCtlExecCredsPath(calcKubeCtlExecCertCacheKey(privateKey)));
  if (!text) return Fail(Wrapf(text.error(), "failed to read temp kubectl creds from cache: {}"));
  clientData data;
  if (auto r = json::Unmarshal(*text, data); !r)
    return Fail(Wrapf(r.error(), "failed to unmarshal temp kubectl creds from cache: {}"));
  std::string_view rest;
  auto block = types::DecodePem(data.ClientCertificateData, &rest);
  if (!block) return Fail("failed to parse certificate PEM");
  auto notAfter = notAfterUnix(block->Bytes);
  if (!notAfter) return Fail(Wrapf(notAfter.error(), "failed to parse certificate: {}"));
  if (*notAfter < static_cast<int64_t>(std::time(nullptr)) + kExpiryMarginSeconds)
    return Fail("certificate is expired");
  return data;
}

void saveCachedKubeCtlExecCert(std::string_view privateKey, const clientData& data) {
  auto text = json::Marshal(data);
  if (!text) return;
  const std::string path = config::GetTmpKubeCtlExecCredsPath(calcKubeCtlExecCertCacheKey(privateKey));
  // A hit read from this very file is already stored: rewriting the same
  // bytes (and flushing them) would only slow every request down.
  if (auto current = config::ReadOwnFile(path); current && *current == *text) return;
  // A failed write leaves the cache as it was; the next run fetches again.
  // The folder's writes take no lock: each first removes what a write cut
  // short left there.
  (void)config::RemoveStaleTemporaries(config::GetTmpKubeCtlExecCredsPath(""));
  (void)config::WriteRegularFile(path, *text, 0600);
}

Result<void> getKubeExecCreds::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(refuseFilesInRelay(curl, {KeyFilePath, OutFilePath}));
  if (KeyFilePath.empty()) {
    if (KeyData.empty()) return Fail("No key file path and no key data are provided");
    return {};
  }
  auto key = loadRSAPrivateKey(KeyFilePath);
  if (!key) return Fail(Wrapf(key.error(), "can't read client private key: {}'"));
  KeyData = urlx::Base64StdEncode(key->fileBytes);
  checkedKey_.emplace(KeyData, std::move(key->fileBytes));
  return {};
}

Result<std::string> getKubeExecCreds::privateKeyBytes() {
  if (KeyData.empty()) return Fail("can't read client private key. No key file path and no key data are provided");
  if (checkedKey_ && checkedKey_->first == KeyData) return checkedKey_->second;
  auto keyBytes = urlx::Base64StdDecode(KeyData);
  if (!keyBytes) return Fail(Wrapf(keyBytes.error(), "can't decode client key: {}'"));
  MORVELIN_TRY_VOID(parseRSAPrivateKeyData(*keyBytes));
  checkedKey_.emplace(KeyData, *keyBytes);
  return keyBytes;
}

client::RunResult getKubeExecCreds::answer(const std::string& keyBytes, clientData data) {
  saveCachedKubeCtlExecCert(keyBytes, data);
  out = getKubeExecCredsOutput{"ExecCredential",
                               "client.authentication.k8s.io/" + (APIVersion.empty() ? std::string("v1") : APIVersion),
                               std::move(data)};
  return client::RunResult::Of(*out);
}

Result<std::optional<Any>> getKubeExecCreds::Cached(const client::RunContext&) {
  auto keyBytes = privateKeyBytes();
  if (!keyBytes) return std::optional<Any>();  // Run reports it
  auto data = loadCachedKubeCtlExecCert(*keyBytes);
  if (!data) return std::optional<Any>();
  return std::optional<Any>(answer(*keyBytes, std::move(*data)).value);
}

client::RunResult getKubeExecCreds::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto keyBytes = privateKeyBytes();
  if (!keyBytes) return keyBytes.error();
  auto data = loadCachedKubeCtlExecCert(*keyBytes);
  if (!data) {
    auto signed_ = getSignPKICert(client);
    if (!signed_) return Wrapf(signed_.error(), "can't get signed PKI certificate: {}");
    // No client certificate is no credentials: nothing is cached or shown.
    if (!client::HoldsPemBlock(std::string_view(reinterpret_cast<const char*>(signed_->CertPEM.data()),
                                                signed_->CertPEM.size())))
      return client::HoldsNo("certificate");
    data = clientData{std::string(signed_->CertPEM.begin(), signed_->CertPEM.end()), *keyBytes,
                      std::string(signed_->ParentPEM.begin(), signed_->ParentPEM.end())};
  }
  return answer(*keyBytes, std::move(*data));
}

}  // namespace morvelin::commands
