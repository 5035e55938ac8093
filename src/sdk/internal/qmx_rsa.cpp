// QMX RSA keys on the client: the fragment exchange with the key-fragment
// servers, decryption, signatures and their checks, and the
// certificate-issuer credential requests that share the exchange.
#include "sdk/internal/qmx_rsa.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/derivation.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/csr_conf_utils/root_cert.h"
#include "infra/morvelin_api/common/clients.h"
#include "infra/pki_utils/encodings.h"
#include "infra/utils/utils.h"
#include "sdk/config/config.h"
#include "sdk/internal/pki_signing.h"

namespace morvelin::sdk::internal {

namespace {

// Padding, splitting and recombination of keys in this code go through this one engine of the
// shared adapter, so the encoding made before an exchange and the one checked after it follow the
// same rules.
const crypto_ex::RsaEngine& rsa() { return *crypto_ex::SharedCryptoAdapter().Rsa(); }

// The match is on message text, case-sensitive and at any position, so it still works once
// extractDecryptRes has put its own prefix before a server's text. The retries in
// rsaFragmentsDecrypt and SignSCEPCertificate hang on it: a wrapper that dropped the inner message
// would turn them off without an error.
bool mentionsInvalidActiveFragment(const Error& e) {
  return e.Message().find("InvalidActiveFragment") != std::string::npos;
}

}  // namespace

// ---- key types --------------------------------------------------------------

bool isQmxRsaKeyType(std::string_view t) {
  // The comparison is exact, so "rsa2048" or a name with a suffix is not an RSA key type here.
  // getRsaAlgByKeySize builds its names to pass this test; a new size has to be added in both
  // places.
  return t == "RSA1024" || t == "RSA2048" || t == "RSA3072" || t == "RSA4096";
}

// The type is tested first, so KeySizeOfType sees nothing but the four accepted names, and 0
// stands for "not an RSA type".
int64_t qmxRsaKeySize(std::string_view t) { return isQmxRsaKeyType(t) ? crypto_ex::KeySizeOfType(t) : 0; }

// Identifier 1 gives the enumerator with value 0; 0, negative numbers and anything past SHA512_256
// give nullopt. The upper bound relies on SHA512_256 being the last enumerator: one added after it
// is refused until the bound moves too.
std::optional<crypto_ex::Hash> hashOfCryptoHash(types::CryptoHash h) {
  // The identifiers count from 1 in the order of the Hash enumeration.
  if (h.value < 1 || h.value > static_cast<int>(crypto_ex::Hash::SHA512_256) + 1) return std::nullopt;
  // The range check has to come first, because the cast itself accepts any number and would give a
  // value with no enumerator.
  return static_cast<crypto_ex::Hash>(h.value - 1);
}

namespace {

// Swaps the first loopback address in the host for the one in the environment variable and keeps
// scheme, port and path as they are. The 9 is the length of the text searched for. With the
// variable unset or empty the host stays unchanged.
void replaceTestHost(std::string& host) {
  const char* ip = std::getenv("GW_DOCKER_HOST_IP_FOR_TEST");
  if (ip == nullptr || *ip == '\0') return;
  if (auto pos = host.find("127.0.0.1"); pos != std::string::npos) host.replace(pos, 9, ip);
}

// Encodes the key as a PKIX SubjectPublicKeyInfo. A key without a handle takes the same error path
// as a failed encoding, through the length of -1.
Result<Bytes> publicKeyDer(const crypto_ex::RsaPublicKey& pub) {
  // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself. It belongs to this
  // function, so it is copied into out and then released with OPENSSL_free, not with free or
  // delete.
  unsigned char* der = nullptr;
  int len = pub.pkey() == nullptr ? -1 : i2d_PUBKEY(pub.pkey(), &der);
  if (len <= 0) return Fail("x509: unable to encode the public key");
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace

// The label has to be "PUBLIC KEY" because publicKeyDer yields the PKIX form; "RSA PUBLIC KEY"
// would announce the bare PKCS#1 structure and readers would fail on the content.
Result<std::string> publicKeyPem(const crypto_ex::RsaPublicKey& pub) {
  MORVELIN_TRY(der, publicKeyDer(pub));
  return types::EncodePem("PUBLIC KEY", crypto_ex::AsString(der));
}

// ---- the fragment exchange --------------------------------------------------

namespace {

// Credentials are asked for on each call, so a refresh in the middle of an exchange does not
// depend on those obtained for the first request.
Result<duz::RSADecryptCredsReplyObj> requestRSADecryptCreds(ClientImpl& c,
                                                            duz::GetRSAKeyDecryptCredsReqParams p) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  MORVELIN_TRY(reply, c.GetDuzApi()->GetRSAKeyDecryptCredentials(creds, p));
  // A successful call without a reply becomes a default object, not an error. Callers therefore
  // see it as empty fields and meet the problem where they use them.
  if (!reply) return duz::RSADecryptCredsReplyObj{};
  return std::move(*reply);
}

// Fills in just the key's identity. The usage flags and the restricted cipher keep their defaults
// until the caller sets them, which lets the ordinary and the restricted requests share this
// start.
duz::GetRSAKeyDecryptCredsReqParams decryptCredsParams(const std::string& keyName,
                                                       const std::string& displayId, int64_t itemId,
                                                       int32_t keyVersion) {
  duz::GetRSAKeyDecryptCredsReqParams p;
  p.ItemName = keyName;
  p.DisplayId = displayId;
  p.ItemId = itemId;
  p.ItemVersion = keyVersion;
  return p;
}

}  // namespace

Result<duz::RSADecryptCredsReplyObj> obtainRSADecryptCreds(ClientImpl& c, const std::string& keyName,
                                                           const std::string& displayId, int64_t itemId,
                                                           int32_t keyVersion, bool forCodeSigning,
                                                           bool isSignOperation,
                                                           const std::string& tdeInstanceId,
                                                           bool isEncryptionOperation) {
  auto p = decryptCredsParams(keyName, displayId, itemId, keyVersion);
  p.ForCodeSigning = forCodeSigning;
  p.TdeInstanceID = tdeInstanceId;
  p.IsSignOperation = isSignOperation;
  p.IsEncryptionOperation = isEncryptionOperation;
  return requestRSADecryptCreds(c, std::move(p));
}

// The closure copies the strings and flags but holds the client by reference, so it must not
// outlive c. The flags have to equal those of the first request, or the refreshed credentials
// would be for another kind of operation.
RSADecryptCredsRefresh rsaDecryptCredsRefresher(ClientImpl& c, const std::string& keyName,
                                                const std::string& displayId, int64_t itemId,
                                                bool forCodeSigning, bool isSignOperation,
                                                const std::string& tdeInstanceId,
                                                bool isEncryptionOperation) {
  return [&c, keyName, displayId, itemId, forCodeSigning, isSignOperation, tdeInstanceId,
          isEncryptionOperation]() -> Result<std::string> {
    MORVELIN_TRY(reply, obtainRSADecryptCreds(c, keyName, displayId, itemId, 0, forCodeSigning,
                                              isSignOperation, tdeInstanceId, isEncryptionOperation));
    // Just the credential string is handed back. Hosts, public value and customer fragment id stay
    // those of the first reply.
    return reply.Creds.Credentials;
  };
}

// Returns one partial per host, in the order of hosts, or an error at the first host without a
// record; a partial list is never returned. The lookup is by exact string, so hosts must hold the
// same text that was sent with the request.
Result<std::vector<crypto_ex::BigInt>> extractDecryptRes(const std::vector<std::string>& hosts,
                                                         const kfm::RSAFragmentsDecryptResults& results) {
  std::vector<crypto_ex::BigInt> partials;
  partials.reserve(hosts.size());
  for (const auto& host : hosts) {
    auto it = results.RSAFragmentsDecryptResultsMap.find(host);
    if (it == results.RSAFragmentsDecryptResultsMap.end() || !it->second.Record) {
      // A host missing from the map and a host with neither record nor error are both reported as
      // "no reply"; otherwise the server's own message goes into the text, where
      // mentionsInvalidActiveFragment can find it.
      std::string why = it == results.RSAFragmentsDecryptResultsMap.end() || !it->second.Err
                            ? fmt::format("no reply from {}", host)
                            : it->second.Err->Message();
      return Fail("failed to obtain RSA fragment decrypt result. Error: {}", why);
    }
    auto raw = crypto_ex::Base64Decode(it->second.Record->DecryptRes);
    if (!raw)
      return Fail("failed to decode the RSA fragment decrypt result. Error: {}", raw.error().Message());
    partials.push_back(crypto_ex::BigInt::FromBytes(*raw));
  }
  return partials;
}

// Two steps can fail here with different messages: the base64 layer gets a prefix of its own,
// while a problem in the key bytes is reported in the engine's words.
Result<crypto_ex::RsaPublicKey> extractRSAPubKey(const std::string& publicValueB64) {
  auto der = crypto_ex::Base64Decode(publicValueB64);
  if (!der) return Fail("failed to decode public key value. Error: {}", der.error().Message());
  return rsa().BytesToPubKey(*der);
}

// Does locally what each key-fragment server does remotely: applies one fragment to the input as
// an integer modulo n. The result is a partial of the same kind as the servers' and can be
// combined with them.
Result<crypto_ex::BigInt> customerFrgDecrypt(crypto_ex::ByteView input, crypto_ex::ByteView customerFragment,
                                             const crypto_ex::BigInt& n, int64_t e) {
  auto frag = rsa().CreateCustomFragment(crypto_ex::BigInt::FromBytes(customerFragment), n);
  auto random = crypto_ex::SystemRandSource();
  auto res = frag->Decrypt(random.get(), crypto_ex::BigInt::FromBytes(input), e);
  if (!res) return Fail("customer fragment decrypt operation failed. Error: {}", res.error().Message());
  return res;
}

namespace {

// Reads the bytes most significant first. For 65537 they are 1, 0, 1, and v goes 1, 256, 65537.
// The exponent has to fit in 63 bits.
int64_t publicExponent(const crypto_ex::RsaPublicKey& pub) {
  auto e = pub.E().ToBytes();
  int64_t v = 0;
  for (uint8_t b : e) v = (v << 8) | b;
  return v;
}

// The customer fragment's value for the credentials, or none.
Result<std::optional<Bytes>> customerValueOf(ClientImpl& c, const duz::RSAFragmentsDecryptCreds& creds) {
  // The call comes before the test for an empty id, so an error from it counts even when the key
  // names no customer fragment. With an empty id the value is dropped and nullopt returned, which
  // tells appendCustomerPartial to add nothing.
  auto cf = c.extractCFEphemeralVal(creds.CustomerFragmentId, creds.ItemType);
  if (!cf) return Fail(newApiErr(cf.error(), "failed to extract customer fragment"));
  if (creds.CustomerFragmentId.empty()) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(*cf));
}

// Hosts in ascending server-id order (test-host replacement applied) and the
// caller's key-fragment credential.
Result<std::pair<std::vector<std::string>, std::string>> hostsOf(ClientImpl& c,
                                                                 const duz::RSAFragmentsDecryptCreds& creds) {
  MORVELIN_TRY(hosts, c.extractKFMHostsDNS(creds.KFMsHostsDNSMap));
  // The replacement has to happen before the list is used, since the same strings serve as request
  // targets and later as lookup keys in extractDecryptRes.
  for (auto& h : hosts.first) replaceTestHost(h);
  return hosts;
}

// Adds the customer's partial after those of the servers, or returns the list unchanged when there
// is no fragment. x must be the very bytes the servers received; partials over different inputs do
// not combine to a meaningful value.
Result<std::vector<crypto_ex::BigInt>> appendCustomerPartial(std::vector<crypto_ex::BigInt> partials,
                                                             const std::optional<Bytes>& cf,
                                                             crypto_ex::ByteView x,
                                                             const crypto_ex::RsaPublicKey& pub) {
  if (cf) {
    MORVELIN_TRY(p, customerFrgDecrypt(x, *cf, pub.N(), publicExponent(pub)));
    partials.push_back(std::move(p));
  }
  return partials;
}

}  // namespace

// Collects the partial results of all servers and, where the key has one, of the customer
// fragment. The result is still in pieces: the caller joins it with a post-sign or post-decrypt
// step of the engine. creds is taken by value because a refresh overwrites its credential string.
Result<std::vector<crypto_ex::BigInt>> rsaFragmentsDecrypt(ClientImpl& c, crypto_ex::ByteView input,
                                                           const crypto_ex::RsaPublicKey& pub,
                                                           const RSADecryptCredsRefresh& refresh,
                                                           duz::RSAFragmentsDecryptCreds creds) {
  // Customer fragment and hosts are settled before the loop, so a fragment that cannot be
  // extracted ends the operation before any server is contacted, and retries reuse both.
  MORVELIN_TRY(cf, customerValueOf(c, creds));
  MORVELIN_TRY(hosts, hostsOf(c, creds));
  const std::string cipher = crypto_ex::Base64Encode(input);
  std::vector<crypto_ex::BigInt> partials;
  // At most four rounds, hence three refreshes: failures in rounds 1 to 3 may fetch new
  // credentials, a failure in round 4 is returned.
  constexpr int kAttempts = 4;
  for (int attempt = 1;; attempt++) {
    auto results = c.GetKfmApi()->RSAFragmentsDecrypt(hosts.first, creds.Credentials, hosts.second, cipher);
    // Success means that every host answered. One failing server discards the whole round, and the
    // next one asks all of them again.
    auto got = extractDecryptRes(hosts.first, results);
    if (got) {
      partials = std::move(*got);
      break;
    }
    // Any error other than an inactive fragment is final at once, as new credentials would not
    // change it. The same goes for an empty refresh function, which is how a caller can switch
    // retries off.
    if (attempt == kAttempts || !refresh || !mentionsInvalidActiveFragment(got.error())) {
      return Fail(newApiErr(got.error(), "failed to extract derived key"));
    }
    auto fresh = refresh();
    if (!fresh) return Fail(newApiErr(fresh.error(), "failed to obtain RSA new DecryptCred after refresh"));
    // Nothing but the credential string changes between rounds; the hosts, the caller's own
    // credential in hosts.second and the encoded input stay as they were.
    creds.Credentials = std::move(*fresh);
  }
  return appendCustomerPartial(std::move(partials), cf, input, pub);
}

// ---- creation and upload ------------------------------------------------------

namespace {

// Any fixed text serves: the client pads it for the servers and signs it
// with the whole key itself.
constexpr std::string_view kTestMessage = "morvelin test message for rsa upload";
static_assert(kTestMessage.size() == 36);

// Item facts an upload takes from the existing item (overwrite) or the caller.
struct UploadTarget {
  std::string metadata;
  std::optional<bool> deleteProtection;
  int64_t itemId = 0;
  std::string displayId;
};

// A new item needs no lookup and takes the caller's values. An overwrite reads the item first and
// takes metadata and protection from it, so the values the caller passed for these two are
// ignored.
Result<UploadTarget> uploadTarget(ClientImpl& c, const std::string& name, const std::string& metadata,
                                  const RSAKeyUploadSettings& s) {
  if (!s.Overwrite) return UploadTarget{metadata, s.DeleteProtection, 0, ""};
  DescribeItemInput in;
  in.Name = name;
  MORVELIN_TRY(desc, c.DescribeItem(in));
  const types::Item item = desc.Item.value_or(types::Item{});
  if (!isQmxRsaKeyType(item.ItemType)) return Fail("item {} is not an RSA key", name);
  // A new version must keep the size of the item: uploading an RSA2048 key over an RSA3072 item
  // stops here, before the key is split or anything is sent.
  if (item.Size != qmxRsaKeySize(s.KeyType)) return Fail("RSA key size does not match");
  return UploadTarget{item.ItemMetadata, item.ItemProtected, item.ItemID, item.DisplayId};
}

// One fragment per server, server j (ascending id) taking fragment j.
Result<std::vector<kfm::KFMsUploadRSAFragmentParams>> fragmentRequests(
    const std::map<std::string, std::string>& hosts,
    const std::vector<std::unique_ptr<crypto_ex::MpcFragment>>& frags) {
  // Sorting is by number, not by the map's text order. Servers "2" and "10" get fragments 0 and 1,
  // although "10" comes before "2" in the map.
  auto ids = getSortedKFMsIds(hosts);
  if (!ids) return Fail(newApiErr(ids.error(), "invalid KFM id"));
  // A server without a fragment of its own could prove nothing and would
  // make the key unusable.
  if (ids->size() > frags.size()) {
    return Fail("split level {} is lower than the number of key-fragment servers ({})", frags.size(),
                ids->size());
  }
  std::vector<kfm::KFMsUploadRSAFragmentParams> params;
  for (size_t j = 0; j < ids->size(); j++) {
    kfm::KFMsUploadRSAFragmentParams p;
    p.DNS = hosts.at(std::to_string((*ids)[j]));
    // Each request carries a different fragment in the clear form the server stores, so the
    // pairing of host and fragment is made once, here, by the shared index j.
    p.FragmentVal = crypto_ex::Base64Encode(frags[j]->D().ToBytes());
    replaceTestHost(p.DNS);
    params.push_back(std::move(p));
  }
  return params;
}

// Reads the certificate without taking ownership of it. The encoded buffer is allocated by
// OpenSSL, copied and released here.
Result<Bytes> derOfX509(X509* cert) {
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  if (len <= 0) return Fail("x509: unable to encode the certificate");
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// The DER of the certificate in the first PEM block of the text.
Result<Bytes> certificateOfPem(const Bytes& pem) {
  // The BIO reads straight from the caller's bytes without copying them, so pem must stay alive
  // and unchanged until the block has been read.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* body = nullptr;
  long len = 0;
  // PEM_read_bio skips text before the first BEGIN line, so notes above the certificate do no
  // harm. On failure the OpenSSL error queue is emptied, or a later, unrelated call could report
  // this error as its own.
  if (!bio || PEM_read_bio(bio.get(), &name, &header, &body, &len) != 1) {
    ERR_clear_error();
    return Fail("failed to decode certificate PEM block");
  }
  Bytes der(body, body + len);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(body);
  // Parsing serves as a check: a first block that holds a key or other data fails here. The bytes
  // returned are those of the block, not a new encoding.
  auto cert = types::X509Cert::ParseDER(crypto_ex::AsString(der));
  if (!cert) return Fail(cert.error());
  return der;
}

// After a successful decodePKCS12 both members are set; a bundle lacking either is refused there,
// so users need not test for null.
struct PKCS12Contents {
  std::shared_ptr<EVP_PKEY> key;
  Bytes certDER;
};

Result<PKCS12Contents> decodePKCS12(crypto_ex::ByteView data, const std::string& password) {
  // d2i_PKCS12 moves the pointer it is given past what it read, which is why it gets a local copy.
  const unsigned char* p = data.data();
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())),
                                                      PKCS12_free);
  if (!p12) {
    ERR_clear_error();
    return Fail("pkcs12: error reading P12 data");
  }
  // The MAC is checked before the content is parsed, so that a wrong password gets an error of its
  // own and is not mistaken for a damaged bundle.
  if (PKCS12_verify_mac(p12.get(), password.c_str(), static_cast<int>(password.size())) != 1) {
    ERR_clear_error();
    return Fail("pkcs12: decryption password incorrect");
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &ca) != 1) {
    ERR_clear_error();
    return Fail("pkcs12: error reading P12 data");
  }
  // Further certificates in the bundle are not used. They are released before the first possible
  // return below, so no path leaks them; a null stack is accepted.
  sk_X509_pop_free(ca, X509_free);
  std::unique_ptr<X509, decltype(&X509_free)> certHold(cert, X509_free);
  PKCS12Contents out;
  // Key and certificate both get an owner before either is tested for null. A bundle with a key
  // but no certificate would otherwise leak the key on the error return.
  out.key.reset(key, EVP_PKEY_free);
  if (!key) return Fail("pkcs12: expected exactly one key bag");
  if (!cert) return Fail("pkcs12: expected exactly one certificate in the certBag");
  MORVELIN_TRY(der, derOfX509(cert));
  out.certDER = std::move(der);
  return out;
}

}  // namespace

// Returns the full PKCS#1 v1.5 encoding of the test message, as long as the modulus, not its
// digest. The servers apply their fragments to this block as it is. The hash must agree with the
// one the engine's Sign uses, because validateUploadRSAKeyResults compares the two signatures.
Result<Bytes> getMsgForSigTest(const crypto_ex::RsaPrivateKey& key) {
  const Bytes digest = crypto_ex::HashData(crypto_ex::Hash::SHA256, crypto_ex::AsBytes(kTestMessage));
  auto em = rsa().MpcPreSignPKCS1v15(key.Public().N(), crypto_ex::Hash::SHA256, digest);
  if (!em) return Fail("pre sign PKCS1v15 of test message failed. Error: {}", em.error().Message());
  return em;
}

// Proves that the stored fragments together equal the private key: the servers' test results are
// combined into a signature and compared with one made by the whole key. Comparing bytes works
// because PKCS#1 v1.5 signatures are deterministic; with a randomly salted padding they would
// differ each time. customerFragment is null when the key has none.
Result<void> validateUploadRSAKeyResults(crypto_ex::ByteView em,
                                         const kfm::UploadRSAFragmentsResults& results,
                                         const Bytes* customerFragment, const crypto_ex::RsaPrivateKey& key) {
  std::vector<crypto_ex::BigInt> partials;
  for (const auto& [host, r] : results.UploadRSAFragmentsResultsMap) {
    // A single server without a record fails the whole upload, since without its partial the
    // signature cannot be completed.
    if (!r.Record) {
      return Fail("invalid test signature. Error: {}",
                  r.Err ? r.Err->Message() : fmt::format("no reply from {}", host));
    }
    auto sig = crypto_ex::Base64Decode(r.Record->TestSignature);
    if (!sig) return Fail("decoding test signature failed. Error: {}", sig.error().Message());
    partials.push_back(crypto_ex::BigInt::FromBytes(*sig));
  }
  const auto& pub = key.Public();
  if (customerFragment != nullptr) {
    // The servers do not hold the customer fragment, so its share of the test signature is
    // computed here over the same block em.
    MORVELIN_TRY(p, customerFrgDecrypt(em, *customerFragment, pub.N(), publicExponent(pub)));
    partials.push_back(std::move(p));
  }
  MORVELIN_TRY(combined, rsa().MpcPostSignPKCS1v15(partials, pub, em));
  MORVELIN_TRY(local, rsa().Sign(crypto_ex::AsBytes(kTestMessage), key));
  if (combined != local) return Fail("validation of uploaded RSA fragments failed");
  return {};
}

// The name comes from the true bit length of the modulus: 2048 bits give "RSA2048", while a
// modulus of 2047 bits is refused and not rounded up.
Result<std::string> getRsaAlgByKeySize(const crypto_ex::RsaPrivateKey& key) {
  const int bits = key.Public().N().BitLen();
  switch (bits) {
    case 1024:
    case 2048:
    case 3072:
    case 4096:
      return fmt::format("RSA{}", bits);
    default:
      return Fail("unsupported key size {}", bits);
  }
}

// Runs in a fixed order: local checks and the split, upload credentials, fragments to the servers,
// the test signature, and last the item itself. A failure before that last step leaves no new item
// or version behind, though servers may already hold fragments.
Result<types::CreateKeyOutput> uploadRSAKeyFragments(ClientImpl& c, const std::string& name,
                                                     const std::string& metadata,
                                                     const std::vector<std::string>& tags, int64_t splitLevel,
                                                     const RSAKeyUploadSettings& s) {
  MORVELIN_TRY(target, uploadTarget(c, name, metadata, s));
  Bytes cert = s.CertDER;
  if (!cert.empty()) MORVELIN_TRY_VOID(pki_utils::ValidateCertificateChain(crypto_ex::AsString(cert), true));
  std::optional<types::CertificateTemplateInfo> tmpl = s.CertificateTemplate;
  // A self-signed template wins over a certificate passed by the caller. The root is built from a
  // local copy, as the function takes a pointer it may write through; the item request further
  // down sends the caller's template unchanged.
  if (tmpl && tmpl->SelfSignedEnabled) {
    MORVELIN_TRY(root, csr_conf_utils::CreateSignedRootCertFromTemplate(&*tmpl, s.PrivateKey));
    cert = root.Raw();
  }
  auto publicDer = publicKeyDer(s.PrivateKey.Public());
  if (!publicDer) return Fail(newApiErr(publicDer.error(), "failed to marshal PKIX public key"));
  auto cf = c.extractCFEphemeralVal(s.CustomerFragmentId, s.KeyType);
  if (!cf) return Fail(newApiErr(cf.error(), "failed to extract customer fragment"));
  // Points into cf, so cf has to stay alive until validateUploadRSAKeyResults has run. Null,
  // decided by the empty id and not by the value, means that the key is split without a customer
  // part.
  const Bytes* external = s.CustomerFragmentId.empty() ? nullptr : &*cf;
  auto random = crypto_ex::SystemRandSource();
  // The customer fragment is an input of the split, because its value already exists: the other
  // fragments have to be chosen so that they complete the key together with it.
  auto frags = rsa().SplitPrvKey(*random, s.PrivateKey, static_cast<int>(splitLevel), external);
  if (!frags) return Fail(newApiErr(frags.error(), "split RSA private key failed"));

  MORVELIN_TRY(creds, c.GetDUZCreds());
  // The format is checked only when there is a certificate; without one the caller's value is
  // passed on as it stands.
  types::CertificateFormat format = s.CertificateFormat;
  if (!cert.empty()) {
    MORVELIN_TRY(f, utils::GetCertificateFormat(s.CertificateFormat.str()));
    format = f;
  }
  duz::GetUploadRSAKeyCredsReqParams req;
  req.ItemName = name;
  req.ItemType = s.KeyType;
  req.PublicValue = crypto_ex::Base64Encode(*publicDer);
  req.Certificates = cert.empty() ? "" : crypto_ex::Base64Encode(cert);
  req.ItemMetadata = target.metadata;
  req.SplitLevel = splitLevel;
  req.CustomerFragmentId = s.CustomerFragmentId;
  req.Overwrite = s.Overwrite;
  // The credential string in this reply is used twice: the servers get it with the fragments, and
  // the create or update request sends it again to tie the item to that upload.
  auto reply = c.GetDuzApi()->GetUploadRSAKeyCredentials(creds, req);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to get upload RSA key credentials"));
  const duz::UploadRSAKeyCredsReplyObj upload = reply->value_or(duz::UploadRSAKeyCredsReplyObj{});

  MORVELIN_TRY(params, fragmentRequests(upload.KFMsHostsDNSMap, *frags));
  MORVELIN_TRY(em, getMsgForSigTest(s.PrivateKey));
  MORVELIN_TRY(kfmCreds, c.GetKFMCreds());
  auto results =
      c.GetKfmApi()->UploadRSAKeyFragments(params, crypto_ex::Base64Encode(em), upload.Credentials, kfmCreds);
  // Must stay ahead of the create and update calls. Otherwise an item could be registered whose
  // fragments do not add up to the key.
  MORVELIN_TRY_VOID(validateUploadRSAKeyResults(em, results, external, s.PrivateKey));

  MORVELIN_TRY(creds2, c.GetDUZCreds());
  types::SetItemRequestBodyParams body;
  body.CertificateTemplateInfo = s.CertificateTemplate;
  body.CertificateFormat = format;
  // The old and the new name are the same, so the update does not rename the item; it adds a
  // version. The ids returned are those uploadTarget read from the existing item.
  if (s.Overwrite) {
    duz::UpdateItemRequestParams u;
    u.CurrentItemName = name;
    u.NewItemName = name;
    u.SplitLevel = splitLevel;
    u.UploadRSAKeyCreds = upload.Credentials;
    u.CustomerFragmentId = s.CustomerFragmentId;
    u.CreateNewVersion = "true";
    MORVELIN_TRY_VOID(c.GetDuzApi()->UpdateItem(creds2, u, body));
    return types::CreateKeyOutput{target.itemId, target.displayId};
  }
  duz::CreateItemRequestParams cr;
  cr.ItemName = name;
  cr.ItemType = s.KeyType;
  cr.Size = qmxRsaKeySize(s.KeyType);
  cr.ItemMetadata = target.metadata;
  // Tags travel as one comma-separated text: "a" and "b" become "a,b", and an empty list becomes
  // an empty string.
  cr.Tags = fmt::format("{}", fmt::join(tags, ","));
  cr.SplitLevel = splitLevel;
  cr.UploadRSAKeyCreds = upload.Credentials;
  cr.CustomerFragmentId = s.CustomerFragmentId;
  cr.ItemProtected = target.deleteProtection;
  cr.ItemCustomFieldsDetails = s.CustomFields;
  body.KeyCertificateExpirationEvent = s.ExpirationEvents;
  MORVELIN_TRY(created, c.GetDuzApi()->CreateItem(creds2, cr, body, std::nullopt));
  return types::CreateKeyOutput{created.ItemId, created.DisplayId};
}

// The whole private key exists in this process just long enough to be split and to make the
// comparison signature; the item is built from its fragments.
Result<types::CreateKeyOutput> createRSAKey(ClientImpl& c, const std::string& name,
                                            const std::string& metadata, const std::vector<std::string>& tags,
                                            int64_t splitLevel, const CreateRSAKeySettings& s) {
  auto key = crypto_ex::GenerateRSAKeyByAlg(s.KeyType);
  if (!key) return Fail("failed to generate RSA key. Error: {}", key.error().Message());
  RSAKeyUploadSettings u;
  // Copies only the part both settings types share. The fields that RSAKeyUploadSettings adds keep
  // their defaults, and the private key is set right after.
  static_cast<CreateRSAKeySettings&>(u) = s;
  u.PrivateKey = std::move(*key);
  return uploadRSAKeyFragments(c, name, metadata, tags, splitLevel, u);
}

// Takes the key from the bundle and hands it to uploadRSAKeyFragments, so the same split and test
// signature apply as for a generated key. The new item's ids are not reported to the caller.
Result<void> uploadPKCS12(ClientImpl& c, const Bytes& bundle, const std::string& password,
                          const std::string& name, const std::string& metadata,
                          const PKCS12UploadSettings& s) {
  MORVELIN_TRY(contents, decodePKCS12(bundle, password));
  Bytes cert = std::move(contents.certDER);
  // A separate PEM certificate replaces the one in the bundle, but the bundle must still contain
  // one, since decodePKCS12 refuses it otherwise.
  if (!s.CertPem.empty()) {
    MORVELIN_TRY(fromFile, certificateOfPem(s.CertPem));
    cert = std::move(fromFile);
  }
  auto key = crypto_ex::RsaPrivateKey::FromPkey(contents.key);
  if (!key) return Fail("invalid RSA private key format");
  // The key type is derived from the key and not asked of the caller, so type and modulus cannot
  // disagree.
  MORVELIN_TRY(alg, getRsaAlgByKeySize(*key));
  RSAKeyUploadSettings u;
  u.KeyType = alg;
  u.CustomerFragmentId = s.CustomerFragmentId;
  u.PrivateKey = std::move(*key);
  u.CertDER = std::move(cert);
  u.DeleteProtection = s.DeleteProtection;
  u.CustomFields = s.CustomFields;
  MORVELIN_TRY(created, uploadRSAKeyFragments(c, name, metadata, s.Tags, s.SplitLevel, u));
  (void)created;
  return {};
}

// ---- decryption, signatures, verification ---------------------------------

Result<crypto_ex::RsaPublicKey> obtainRSAPubKey(ClientImpl& c, const std::string& keyName,
                                                const std::string& displayId, int64_t itemId,
                                                int32_t keyVersion, bool isSignOperation) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  types::DescribeItemInput in;
  in.Name = keyName;
  in.DisplayId = displayId;
  in.ID = itemId;
  in.ItemVersion = keyVersion;
  in.IsSignOperation = isSignOperation;
  auto item = c.GetDuzApi()->GetItem(creds, in);
  if (!item) return Fail(newApiErr(item.error(), fmt::format("failed to obtain details on key {}", keyName)));
  // The type is checked before the public value is read, so a key of another kind gives a clear
  // message and not a decoding error.
  if (!isQmxRsaKeyType(item->ItemType)) return Fail("invalid asymmetric key");
  return extractRSAPubKey(item->PublicValue);
}

namespace {

// Both halves come from a single reply, so the modulus used for padding and combining belongs to
// the same key as the fragment credentials.
struct DecryptSetup {
  duz::RSADecryptCredsReplyObj reply;
  crypto_ex::RsaPublicKey pub;
};

// Decryption credentials and the key's public half, for a fragment operation.
Result<DecryptSetup> decryptSetup(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                  int64_t itemId, int32_t keyVersion, bool forCodeSigning, bool isSign,
                                  const std::string& tdeInstanceId, bool isEncryption) {
  auto reply = obtainRSADecryptCreds(c, keyName, displayId, itemId, keyVersion, forCodeSigning, isSign,
                                     tdeInstanceId, isEncryption);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain an RSA public key"));
  auto pub = extractRSAPubKey(reply->Creds.PublicValue);
  if (!pub) return Fail(newApiErr(pub.error(), "failed to extract public key value"));
  return DecryptSetup{std::move(*reply), std::move(*pub)};
}

enum class Padding { PKCS1v15, PSS };

// Three stages: encode the digest to the length of the modulus, have the fragments applied to it,
// then join the partials and check them against the public key. The caller supplies the digest
// already hashed; hash only names the function that made it.
Result<Bytes> signWithFragments(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                                bool forCodeSigning, crypto_ex::ByteView digest, Padding padding) {
  MORVELIN_TRY(s, decryptSetup(c, keyName, displayId, itemId, keyVersion, forCodeSigning, true, "", false));
  Result<Bytes> em = Bytes();
  if (padding == Padding::PKCS1v15) {
    em = rsa().MpcPreSignPKCS1v15(s.pub.N(), hash, digest);
  } else if (!hash) {
    // PSS cannot do without a hash, as its mask and salt handling depend on it. PKCS#1 v1.5 passes
    // a missing hash on to the encoder, which decides.
    return Fail("invalid hash function");
  } else {
    em = rsa().MpcPreSignSsaPss(s.pub.N(), s.pub.Size(), *hash, digest);
  }
  if (!em) return Fail(em.error());
  // Has to repeat the signing flag, the empty instance id and the encryption flag given to
  // decryptSetup, so that new credentials permit the same operation.
  auto refresh = rsaDecryptCredsRefresher(c, keyName, displayId, itemId, forCodeSigning, true, "", false);
  MORVELIN_TRY(partials, rsaFragmentsDecrypt(c, *em, s.pub, refresh, s.reply.Creds));
  // Must receive the same em that went to the servers. PSS encoding draws a random salt, so
  // encoding the digest again would give a different block.
  return padding == Padding::PKCS1v15 ? rsa().MpcPostSignPKCS1v15(partials, s.pub, *em)
                                      : rsa().MpcPostSignSsaPss(partials, s.pub, *em);
}

Result<crypto_ex::RsaPublicKey> verificationKey(ClientImpl& c, const std::string& keyName,
                                                const std::string& displayId, int64_t itemId,
                                                int32_t keyVersion, bool isSign) {
  auto pub = obtainRSAPubKey(c, keyName, displayId, itemId, keyVersion, isSign);
  if (!pub) return Fail(newApiErr(pub.error(), "failed to extract public key value"));
  return pub;
}

}  // namespace

// Needs the public key alone, so it contacts no key-fragment server; its counterpart
// decryptPKCS1v15 does.
Result<Bytes> encryptPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                              int64_t itemId, crypto_ex::ByteView message) {
  MORVELIN_TRY(pub, verificationKey(c, keyName, displayId, itemId, 0, false));
  // The padding takes at least 11 bytes. A 2048-bit key has 256, so 245 message bytes fit and 246
  // do not. Adding 11 on the left, and not subtracting it from the size, rules out an unsigned
  // wrap.
  if (message.size() + 11 > static_cast<size_t>(pub.Size())) {
    return Fail("crypto/rsa: message too long for RSA key size");
  }
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pub.pkey(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  size_t outLen = 0;
  // With a null output the last call writes no data and only reports the largest size needed,
  // which the buffer below is made to hold.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, message.data(), message.size()) <= 0) {
    return Fail("crypto/rsa: encryption error");
  }
  Bytes out(outLen);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, message.data(), message.size()) <= 0) {
    return Fail("crypto/rsa: encryption error");
  }
  // The second call sets outLen to the bytes actually written, which may be fewer than first
  // reported.
  out.resize(outLen);
  return out;
}

Result<Bytes> decryptPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                              int64_t itemId, crypto_ex::ByteView cipher, const std::string& tdeInstanceId) {
  // A decryption without an instance id is marked as an encryption operation, one with an id is
  // not. The value goes into both the first request and the refresher, which must agree.
  const bool isEncryption = tdeInstanceId.empty();
  MORVELIN_TRY(s, decryptSetup(c, keyName, displayId, itemId, 0, false, false, tdeInstanceId, isEncryption));
  auto refresh =
      rsaDecryptCredsRefresher(c, keyName, displayId, itemId, false, false, tdeInstanceId, isEncryption);
  MORVELIN_TRY(partials, rsaFragmentsDecrypt(c, cipher, s.pub, refresh, s.reply.Creds));
  // The padding is removed only here, after the partials are joined; each partial by itself shows
  // nothing of the message.
  return rsa().MpcPostDecryptPKCS1v15(partials, s.pub);
}

Result<Bytes> signPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                           int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                           bool forCodeSigning, crypto_ex::ByteView digest) {
  return signWithFragments(c, keyName, displayId, itemId, keyVersion, hash, forCodeSigning, digest,
                           Padding::PKCS1v15);
}

Result<Bytes> signRsaSsaPss(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                            int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                            bool forCodeSigning, crypto_ex::ByteView digest) {
  return signWithFragments(c, keyName, displayId, itemId, keyVersion, hash, forCodeSigning, digest,
                           Padding::PSS);
}

// Checks locally by raising the signature to the public exponent and comparing the whole block
// with the expected encoding. Nothing in the opened block is parsed, so odd padding or trailing
// data cannot pass.
Result<void> verifyPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                            int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                            crypto_ex::ByteView digest, crypto_ex::ByteView signature) {
  MORVELIN_TRY(pub, verificationKey(c, keyName, displayId, itemId, keyVersion, true));
  // The encoding the signature must open to; a digest of the wrong size
  // fails here with the encoder's message.
  MORVELIN_TRY(want, rsa().MpcPreSignPKCS1v15(pub.N(), hash, digest));
  const auto s = crypto_ex::BigInt::FromBytes(signature);
  // The signature must have exactly the length of the modulus, 256 bytes for 2048 bits, and be
  // below n. Without the second test s and s + n would open to the same block, giving one message
  // two accepted signatures.
  if (signature.size() != static_cast<size_t>(pub.Size()) || s >= pub.N()) {
    return Fail("crypto/rsa: verification error");
  }
  // The encoding starts with a zero byte, which an integer does not keep. Padding to the length of
  // want restores it; without that no signature would match.
  if (rsa().Encrypt(pub, s).ToBytesPadded(want.size()) != want) return Fail("crypto/rsa: verification error");
  return {};
}

Result<void> verifyRsaSsaPss(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                             int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                             crypto_ex::ByteView digest, crypto_ex::ByteView signature) {
  MORVELIN_TRY(pub, verificationKey(c, keyName, displayId, itemId, keyVersion, true));
  // The key is looked up first, so an unknown key is reported before a missing hash.
  if (!hash) return Fail("invalid hash function");
  return rsa().VerifyPssSsa(digest, signature, *hash, pub);
}

// ---- certificate-issuer credentials -------------------------------------------

Result<std::optional<duz::CertIssuerAccessCredsReplyObj>> obtainSSHCertificateCreds(
    ClientImpl& c, const std::string& issuerName, const std::vector<std::string>& usernames,
    crypto_ex::ByteView clientPubKey, int64_t ttl, const std::string& onBehalfAccessId,
    const std::string& onBehalfUniqueId) {
  duz::GetSSHCertIssuerAccessCredsReqParams p;
  p.ItemName = issuerName;
  p.ClientPubKey = crypto_ex::Base64Encode(clientPubKey);
  p.Username = usernames;
  p.TTL = ttl;
  p.OnBehalf.OnBehalfAccessID = onBehalfAccessId;
  p.OnBehalf.OnBehalfUniqueID = onBehalfUniqueId;
  MORVELIN_TRY(creds, c.GetDUZCreds());
  // The optional is passed on as it is: an absent reply reaches the caller as an empty optional,
  // unlike in requestRSADecryptCreds, which turns it into a default object.
  return c.GetDuzApi()->GetSSHCertIssuerAccessCredentials(creds, p);
}

Result<std::optional<duz::CertIssuerAccessCredsReplyObj>> obtainPKICertificateCreds(
    ClientImpl& c, const std::string& issuerName, const std::string& commonName,
    const std::vector<std::string>& altNames, int64_t ttl, const PKICertificateCredsSettings& s) {
  duz::GetPKICertIssuerAccessCredsReqParams p;
  p.ItemName = issuerName;
  p.ClientPubKey = crypto_ex::Base64Encode(s.ClientPubKey);
  p.CommonName = commonName;
  // Names, URIs and addresses are each sent as one comma-separated text; an empty list gives an
  // empty string.
  p.SubjectAlternativeNames = fmt::format("{}", fmt::join(altNames, ","));
  p.URISANs = fmt::format("{}", fmt::join(s.URIs, ","));
  p.IPSANs = fmt::format("{}", fmt::join(s.IPs, ","));
  p.TTL = ttl;
  p.MaxPathLen = s.MaxPathLen;
  p.ExtKeyUsage = s.ExtKeyUsage;
  p.ExtraExtensions = s.ExtraExtensions;
  p.ExtraExtensionsFromCsr = s.ExtraExtensionsFromCsr;
  p.CertificateFormat = "pem";
  p.SubordinateCA = s.SubordinateCA;
  p.ScepSubordinate = s.ScepSubordinate;
  p.ScepSignerKeyName = s.ScepSignerKeyName;
  p.ScepIssuerName = s.ScepIssuerName;
  MORVELIN_TRY(creds, c.GetDUZCreds());
  return c.GetDuzApi()->GetPKICertIssuerAccessCredentials(creds, p);
}

// ---- SCEP: one bounded attempt per exchange ---------------------------------

namespace {

// The key-fragment client of a SCEP exchange: one attempt, 5 s.
std::shared_ptr<kfm::API> scepKFMAPI(ClientImpl& c) {
  // Built on the first call and shared by later ones, so connections can be reused. The API object
  // around it is new each time, because its options depend on the client's configuration.
  static const std::shared_ptr<http_ex::HttpClient> bounded = common::NewBoundedHTTPClient(Seconds(5));
  // A single attempt here leaves repeating to SignSCEPCertificate, which starts over with new
  // credentials; retries on this level would multiply with those and stretch the 5 s bound.
  std::vector<kfm::Option> opts = {kfm::WithTimeout(Seconds(5)), kfm::WithHTTPClient(bounded),
                                   kfm::WithMaxAttempts(1), kfm::WithOrigin404Fallback(true)};
  if (auto cnf = c.GetConfig()) {
    opts.push_back(kfm::WithClientId(cnf->AccessID));
    opts.push_back(kfm::WithOptimiseDnsDisable(cnf->DisableDNSOptimization));
    if (cnf->RunAfterRequest) opts.push_back(kfm::WithRunAfterRequest(cnf->RunAfterRequest));
  }
  return kfm::NewAPI(opts);
}

}  // namespace

// restrictedCipher is the base64 text of the one input the credentials are meant for, so the bytes
// sent to the servers afterwards must be the same.
Result<duz::RSADecryptCredsReplyObj> ObtainRSADecryptCredsWithRestrictedCipher(
    ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
    int32_t keyVersion, const std::string& restrictedCipher) {
  auto p = decryptCredsParams(keyName, displayId, itemId, keyVersion);
  p.RestrictedCipher = restrictedCipher;
  return requestRSADecryptCreds(c, std::move(p));
}

// Like rsaFragmentsDecrypt but with one round, the bounded client and no refresh. An inactive
// fragment is therefore returned as an error, and the caller decides whether to begin again.
Result<std::vector<crypto_ex::BigInt>> RSAFragmentsDecryptOnce(ClientImpl& c, crypto_ex::ByteView input,
                                                               const crypto_ex::RsaPublicKey& pub,
                                                               const duz::RSAFragmentsDecryptCreds& creds) {
  MORVELIN_TRY(cf, customerValueOf(c, creds));
  MORVELIN_TRY(hosts, hostsOf(c, creds));
  auto results = scepKFMAPI(c)->RSAFragmentsDecrypt(hosts.first, creds.Credentials, hosts.second,
                                                    crypto_ex::Base64Encode(input));
  auto partials = extractDecryptRes(hosts.first, results);
  if (!partials) return Fail(newApiErr(partials.error(), "failed to extract derived key"));
  return appendCustomerPartial(std::move(*partials), cf, input, pub);
}

// For callers that hold a reply which may be absent: null becomes an error before anything is
// read. The public key is taken from the reply, so it matches the credentials.
Result<std::vector<crypto_ex::BigInt>> RSAFragmentsDecryptOnceFromReply(
    ClientImpl& c, const duz::RSADecryptCredsReplyObj* reply, crypto_ex::ByteView input) {
  if (reply == nullptr)
    return Fail(newApiErr(Error("missing rsa decrypt creds"), "missing rsa decrypt creds"));
  auto pub = extractRSAPubKey(reply->Creds.PublicValue);
  if (!pub) return Fail(newApiErr(pub.error(), "failed to extract public key value"));
  return RSAFragmentsDecryptOnce(c, input, *pub, reply->Creds);
}

// Returns a key and never an error: every failure on the way gives the 16 bytes made from
// fallback. The caller cannot tell the cases apart and should not try; with the wrong key its next
// decryption step simply fails.
Bytes DecryptPKCS1v15SessionKey(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                int64_t itemId, crypto_ex::ByteView cipher, crypto_ex::ByteView fallback) {
  // Always 16 bytes: a fallback of 10 bytes is followed by 6 zeros, one of 20 is cut after the
  // 16th. It is prepared before the first step that can fail.
  Bytes k(16, 0);
  std::copy_n(fallback.begin(), std::min<size_t>(16, fallback.size()), k.begin());
  auto reply = ObtainRSADecryptCredsWithRestrictedCipher(c, keyName, displayId, itemId, 0,
                                                         crypto_ex::Base64Encode(cipher));
  if (!reply) return k;
  auto pub = extractRSAPubKey(reply->Creds.PublicValue);
  if (!pub) return k;
  auto partials = RSAFragmentsDecryptOnce(c, cipher, *pub, reply->Creds);
  if (!partials) return k;
  // The engine takes optional partials. All of them are set here, since RSAFragmentsDecryptOnce
  // returns either the full list or an error.
  std::vector<std::optional<crypto_ex::BigInt>> opt(partials->begin(), partials->end());
  // k goes in as well, so that the engine can choose between it and the opened key itself, without
  // a separate error to handle here.
  return rsa().MpcPostDecryptPKCS1v15SessionKey(opt, &*pub, k);
}

namespace {

Result<duz::CertIssuerAccessCredsReplyObj> obtainSCEPCertificateCreds(ClientImpl& c,
                                                                      const SCEPSignInput& in) {
  duz::GetPKICertIssuerAccessCredsReqParams p;
  p.ItemName = in.IssuerName;
  p.ClientPubKey = crypto_ex::Base64Encode(in.ClientPubKeyPEM);
  p.CommonName = in.CommonName;
  p.SubjectAlternativeNames = fmt::format("{}", fmt::join(in.DNSNames, ","));
  p.URISANs = fmt::format("{}", fmt::join(in.URIs, ","));
  p.IPSANs = fmt::format("{}", fmt::join(in.IPAddresses, ","));
  p.ExtKeyUsage = in.ExtKeyUsage;
  p.ExtraExtensions = in.ExtraExtensions;
  p.CertificateFormat = "pem";
  // The challenge and the transaction id travel in the request body, apart from the certificate
  // parameters.
  duz::PKICertIssuerScepAccessCredsBody body;
  body.ScepChallenge = in.Challenge;
  body.ScepTransactionID = in.TransactionID;
  // MORVELIN_TRY returns from the enclosing function, which is the lambda here. That brings a
  // failure to get credentials and a failed request to the same wrapping below.
  auto reply = [&]() -> Result<std::optional<duz::CertIssuerAccessCredsReplyObj>> {
    MORVELIN_TRY(creds, c.GetDUZCreds());
    return c.GetDuzApi()->PostPKICertIssuerAccessCredentials(creds, p, body);
  }();
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain scep pki certificate credentials"));
  return reply->value_or(duz::CertIssuerAccessCredsReplyObj{});
}

bool scepInvalidActiveFragment(const Error* e) { return e != nullptr && mentionsInvalidActiveFragment(*e); }

// Builds the certificate from results already collected and contacts no server. reply, em and
// partials must belong to one attempt, as the signature covers exactly the certificate content
// that reply describes.
Result<SCEPSignResult> finishSCEPCertificate(const SCEPSignInput& in,
                                             const duz::CertIssuerAccessCredsReplyObj& reply,
                                             crypto_ex::ByteView em,
                                             const std::vector<crypto_ex::BigInt>& partials) {
  MORVELIN_TRY(issuerCert, signerCertificateFromCreds(reply));
  MORVELIN_TRY(issuerKey, signerPubKeyFromCreds(reply));
  // The client key may be PEM or plain DER: when no PEM block is found, the bytes are parsed as
  // they came.
  Bytes der = in.ClientPubKeyPEM;
  std::string_view rest;
  if (auto block = types::DecodePem(crypto_ex::AsString(in.ClientPubKeyPEM), &rest)) {
    der = crypto_ex::ToBytes(std::string_view(block->Bytes));
  }
  auto clientKey = pki_utils::ParsePKIXPublicKey(der);
  if (!clientKey) return Fail(newApiErr(clientKey.error(), "failed to parse scep client public key"));
  MORVELIN_TRY(leaf, createSignedPKILeafFromCreds(reply, issuerCert, issuerKey, *clientKey, em,
                                                  invalidPKILeafIPErrScep, partials));
  SCEPSignResult out;
  out.Cert = std::move(leaf.cert);
  out.CertPEM = std::move(leaf.pem);
  out.ParentCert = crypto_ex::ToBytes(std::string_view(reply.ParentCert));
  out.Creds = reply;
  return out;
}

// A single pass from credentials to finished certificate. It keeps no state, so
// SignSCEPCertificate can repeat it from the start.
Result<SCEPSignResult> signSCEPCertificateOnce(ClientImpl& c, const SCEPSignInput& in) {
  MORVELIN_TRY(reply, obtainSCEPCertificateCreds(c, in));
  // Tested before any signing, so a reply that points to a stored item ends the exchange without a
  // certificate being made.
  if (reply.CertItemID != 0 || !reply.CertReadingToken.empty()) {
    return Fail("scep access creds must not persist a destination item");
  }
  // A classic signer key has no fragments to work with, so the exchange below could not produce a
  // signature for it.
  if (reply.SignerKeyItemType == "CLASSIC_KEY") return Fail("scep leaf signing requires a qmx rsa signer");
  // The block to be signed comes from the reply, already encoded; it is not computed from the
  // certificate here. The fragment credentials belong to this block, so it is sent unchanged.
  MORVELIN_TRY(em, crypto_ex::Base64Decode(reply.KeyFragmentsSigningCreds.RestrictedCipher));
  MORVELIN_TRY(issuerKey, signerPubKeyFromCreds(reply));
  MORVELIN_TRY(partials, RSAFragmentsDecryptOnce(c, em, issuerKey, reply.KeyFragmentsSigningCreds));
  return finishSCEPCertificate(in, reply, em, partials);
}

}  // namespace

// Up to four full passes, with no pause between them. Each asks for new credentials, and so sends
// the challenge and transaction id again. Only an inactive fragment leads to another pass; any
// other error and the fourth failure are returned as they are.
Result<SCEPSignResult> SignSCEPCertificate(ClientImpl& c, const SCEPSignInput& in) {
  constexpr int kAttempts = 4;
  for (int attempt = 1;; attempt++) {
    auto r = signSCEPCertificateOnce(c, in);
    if (r || attempt == kAttempts || !scepInvalidActiveFragment(&r.error())) return r;
  }
}

// Signs a digest with the bounded single-round exchange. The hash name and the code-signing flag
// are accepted for the signature's sake and have no effect.
Result<types::SignAsymmetricOutput> SignSCEPPKCS1v15(ClientImpl& c, const std::string& keyName,
                                                     const std::string& displayId, int64_t itemId,
                                                     int32_t keyVersion, const std::string& /*hashName*/,
                                                     std::optional<crypto_ex::Hash> hash,
                                                     crypto_ex::ByteView digest, bool /*forCodeSigning*/) {
  DescribeItemInput in;
  in.Name = keyName;
  in.DisplayId = displayId;
  in.ID = itemId;
  MORVELIN_TRY(desc, c.DescribeItem(in));
  const types::Item item = desc.Item.value_or(types::Item{});
  if (!isQmxRsaKeyType(item.ItemType)) return Fail("{} is not a qmx rsa key", item.ItemName);
  // A version below 1 means the latest: 0 with a last version of 3 asks for version 3. Fixing the
  // number here makes the credentials refer to an explicit version.
  if (keyVersion < 1) keyVersion = item.LastVersion;
  MORVELIN_TRY(s, decryptSetup(c, keyName, displayId, itemId, keyVersion, false, true, "", false));
  MORVELIN_TRY(em, rsa().MpcPreSignPKCS1v15(s.pub.N(), hash, digest));
  // No refresher is passed, so a fragment that has become inactive fails the call and the caller
  // has to sign again.
  MORVELIN_TRY(partials, RSAFragmentsDecryptOnce(c, em, s.pub, s.reply.Creds));
  MORVELIN_TRY(sig, rsa().MpcPostSignPKCS1v15(partials, s.pub, em));
  types::SignAsymmetricOutput out;
  out.Result = std::move(sig);
  return out;
}

}  // namespace morvelin::sdk::internal
