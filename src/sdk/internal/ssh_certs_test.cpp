/*
 * Runs SSH certificate signing against fake servers for the account service, the gateway and the
 * key fragments, then checks the certificate and the requests that produced it. The fixture
 * describes one certificate in params(); expected() turns it into the signed bytes, and reply()
 * wraps their encoded digest with the signing credentials the client receives. The client must
 * rebuild the same bytes, so the three helpers have to stay in step with the field copying in
 * signSSHCertificateWithQmxKey. Most tests enter through SignSSHCert; the table of broken replies
 * calls the QMX function directly, so that a reply can be altered after its message was computed.
 */
#include "sdk/internal/ssh_certs.h"

#include <openssl/x509.h>

#include "core/urlx.h"
#include "fake/kfm/fake_kfm.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/pki_utils/ssh_cert.h"
#include "infra/pki_utils/ssh_cert_testing.h"
#include "sdk/internal/cert_signing_testing.h"
#include "sdk/internal/gateway_signing.h"
#include "core/testing/skip.h"

namespace morvelin::sdk::internal {
namespace {

using crypto_ex::BigInt;
using crypto_ex::Hash;

const crypto_ex::RsaEngine& Rsa() { return *crypto_ex::SharedCryptoAdapter().Rsa(); }

// Generated once per process and then shared: the uploaded fragments, the public key in the
// replies and the final verification must all come from the same key pair.
const crypto_ex::RsaPrivateKey& IssuerKey() {
  static const auto k = Rsa().GenerateRSA2048Key().value();
  return k;
}

std::string B64(const Bytes& b) { return crypto_ex::Base64Encode(b); }

// The issuer's SSH public key blob.
Bytes IssuerSshBlob() {
  // The converted key is a text line, "<type> <base64>"; what follows the first space decodes to
  // the blob.
  const std::string line = crypto_ex::ConvertRawKeyToSshKey(IssuerKey().Public()).value();
  return crypto_ex::Base64Decode(line.substr(line.find(' ') + 1)).value();
}

std::string IssuerSpkiB64() {
  // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself, so the bytes are copied
  // out and the buffer is given back with OPENSSL_free.
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(IssuerKey().pkey(), &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return B64(out);
}

// Plays the platform's part: it fixes the certificate's fields, computes the
// message to sign over them and binds the issuer key's fragments on three
// key-fragment servers to the credentials it hands out.
class SshCerts : public CertSigning {
 protected:
  void SetUp() override {
    CertSigning::SetUp();
    // The private key is split in three, and fragment i goes to server i. Signing needs the
    // partial results of these fragments together, so the servers and the host map in reply() must
    // cover the same set.
    auto frags = Rsa().SplitPrvKey(*crypto_ex::SystemRandSource(), IssuerKey(), 3, nullptr);
    ASSERT_TRUE(frags.has_value()) << frags.error().Message();
    std::vector<kfm::KFMsUploadRSAFragmentParams> uploads;
    for (int i = 0; i < 3; ++i) {
      kfms_.push_back(fake::FakeKfmServer::Start("ssh-" + std::to_string(i)));
      // One credential serves the upload below, the other two are those the credentials route
      // hands out. A name missing here would leave a server without a registration for a
      // credential that the tests present to it.
      for (const char* cred : {"upload-cred", "sign-cred-1", "sign-cred-2"})
        kfms_.back()->RegisterRsaCredential(cred, "issuer", IssuerKey().Public().N().ToBytes());
      uploads.push_back({kfms_.back()->BaseUrl(), B64((*frags)[i]->D().ToBytes())});
    }
    // The upload takes an encoded message along with the fragments. It is built over a fixed
    // digest of 32 bytes of value 1 and has nothing to do with the certificate signed later.
    const Bytes em = Rsa().MpcPreSignPKCS1v15(IssuerKey().Public().N(), Hash::SHA256, Bytes(32, 1)).value();
    auto up = kfm::NewAPI()->UploadRSAKeyFragments(uploads, B64(em), "upload-cred", "acc");
    for (auto& [host, res] : up.UploadRSAFragmentsResultsMap) ASSERT_FALSE(res.Err) << res.Err->Message();

    clientKey_ = pki_utils::testing::NewEd25519Blob();
    // The reply is built when the request arrives, not here, so a test can still change
    // signerKeyItemType_ after SetUp and see it take effect.
    duz_->Route("GET", "/ssh-cert-issuer-access-creds", [this](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      // The first request gets sign-cred-1 and later ones sign-cred-2, which lets a test tell from
      // the credential whether an exchange ran before or after a refresh.
      return Reply::Json(200,
                         json::Marshal(reply(credsServed_++ == 0 ? "sign-cred-1" : "sign-cred-2")).value());
    });
  }

  // Both the parameters sent to the client and the bytes behind the message come from here. The
  // values are constants, so repeated calls agree and a refreshed reply describes the same
  // certificate.
  duz::SSHCertIssuerParams params() {
    duz::SSHCertIssuerParams p;
    p.CertType = 1;
    p.Nonce = Bytes(16, 0x42);
    p.SignaturePubKey = B64(IssuerSshBlob());
    p.Serial = 981;
    p.ValidAfter = 1700000000;
    p.ValidBefore = 4102444800;
    p.KeyId = "platform-key-id";
    p.ValidPrincipals = {"ubuntu"};  // narrower than what was asked for
    p.CriticalOptions = {{"source-address", "10.0.0.0/8"}};
    p.Extensions = {{"permit-pty", ""}, {"permit-agent-forwarding", ""}};
    return p;
  }

  // The certificate the platform has in mind, unsigned.
  pki_utils::SshCertificate expected() {
    // These assignments mirror those in signSSHCertificateWithQmxKey. A field copied on one side
    // only would change the signed bytes as soon as it holds something other than its default, and
    // the client's closing signature check would fail.
    const auto p = params();
    pki_utils::SshCertificate c;
    c.Nonce = p.Nonce;
    c.Key = pki_utils::ParsePublicKey(clientKey_).value();
    c.Serial = p.Serial;
    c.CertType = p.CertType;
    c.KeyId = p.KeyId;
    c.ValidPrincipals = p.ValidPrincipals;
    c.ValidAfter = p.ValidAfter;
    c.ValidBefore = p.ValidBefore;
    c.CriticalOptions = p.CriticalOptions;
    c.Extensions = p.Extensions;
    c.SignatureKey = pki_utils::ParsePublicKey(IssuerSshBlob()).value();
    return c;
  }

  duz::CertIssuerAccessCredsReplyObj reply(const std::string& credential) {
    duz::CertIssuerAccessCredsReplyObj r;
    r.ItemName = "/ssh/issuer";
    r.ItemId = 77;
    r.SignerKeyItemType = types::ItemType(signerKeyItemType_);
    r.CertParams.ClientPubKeyBase64 = B64(clientKey_);
    r.CertParams.SSHCertIssuerParams = params();
    // The message is made as the client will later verify it: the signed bytes are hashed with
    // SHA-256, and the digest is encoded for PKCS#1 v1.5 under the issuer's modulus. The client
    // never recomputes it before signing; a mismatch shows only when the finished signature is
    // checked.
    const Bytes tbs = expected().SignedBytes().value();
    const Bytes em = Rsa()
                         .MpcPreSignPKCS1v15(IssuerKey().Public().N(), Hash::SHA256,
                                             crypto_ex::HashData(Hash::SHA256, tbs))
                         .value();
    auto& s = r.KeyFragmentsSigningCreds;
    s.Credentials = credential;
    s.Expiry = 4102444800;
    // Hosts are keyed from 1 while the vector counts from 0: kfms_[0] is listed as "1" and
    // kfms_[2] as "3".
    for (size_t i = 0; i < kfms_.size(); ++i) s.KFMsHostsDNSMap[std::to_string(i + 1)] = kfms_[i]->BaseUrl();
    s.RestrictedCipher = B64(em);
    s.PublicValue = IssuerSpkiB64();
    s.ItemType = "RSA2048";
    // The classic details are added on top of the fragment credentials, so only SignerKeyItemType
    // tells the client which road to take.
    if (signerKeyItemType_ == "CLASSIC_KEY") {
      types::ProtectionClassicKeyDetails d;
      d.ClassicKeyItemId = 9;
      d.GatewayUrl = gw_->BaseUrl();
      r.SignerClassicKeyDetails = d;
    }
    return r;
  }

  // The default asks for two users while params() grants only "ubuntu", so a certificate built
  // from the request instead of the reply would be noticed. The legacy flag is set to show that
  // the signature format stays rsa-sha2-256 regardless.
  types::SignSSHCertInput input(const std::string& users = "ubuntu,admin") {
    types::SignSSHCertInput in;
    in.IssuerName = "/ssh/issuer";
    in.Username = users;
    in.ClientPublicKey = clientKey_;
    in.Ttl = 600;
    in.LegacySigningAlgName = true;
    return in;
  }

  // The index matters: server i holds fragment i and appears in the reply under i + 1.
  std::vector<std::unique_ptr<fake::FakeKfmServer>> kfms_;
  Bytes clientKey_;
  std::string signerKeyItemType_ = "RSA2048";
  // Guards credsServed_, which the route handler changes while serving requests.
  std::mutex mu_;
  int credsServed_ = 0;
};

TEST_F(SshCerts, QmxIssuerSignsThroughTheKeyFragmentServers) {
  auto c = newClient();
  auto out = c->SignSSHCert(input());
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  const std::string line(out->Result.begin(), out->Result.end());
  ASSERT_TRUE(line.starts_with("ssh-ed25519-cert-v01@openssh.com ")) << line;
  // The decoding below drops the last character unseen, so the newline is checked first. The type
  // is 32 characters long, which puts the space at index 32; the base64 text starts at 33 and runs
  // for size - 34 characters.
  ASSERT_TRUE(line.ends_with("\n"));

  // The certificate carries the platform's fields, an rsa-sha2-256 signature
  // that verifies with the issuer key over its signed part.
  const Bytes wire =
      crypto_ex::Base64Decode(line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2)).value();
  auto cert = pki_utils::ParseCertificate(wire);
  ASSERT_TRUE(cert.has_value()) << cert.error().Message();
  // The request named ubuntu and admin; the single principal proves that the reply's list was
  // used.
  EXPECT_EQ(cert->ValidPrincipals, std::vector<std::string>{"ubuntu"});
  EXPECT_EQ(cert->KeyId, "platform-key-id");
  EXPECT_EQ(cert->Serial, 981u);
  EXPECT_EQ(cert->ValidBefore, 4102444800u);
  EXPECT_EQ(cert->Extensions, params().Extensions);
  EXPECT_EQ(cert->Key.Blob, clientKey_);
  ASSERT_TRUE(cert->Signature.has_value());
  EXPECT_EQ(cert->Signature->Format, "rsa-sha2-256");
  EXPECT_TRUE(Rsa()
                  .VerifyWithOptions(cert->SignedBytes().value(), cert->Signature->Blob, IssuerKey().Public(),
                                     {false, "SHA256"})
                  .has_value());

  // One credentials request, as asked.
  auto asked = sent(*duz_, "GET", "/ssh-cert-issuer-access-creds");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(query(asked[0], "item_name"), "/ssh/issuer");
  EXPECT_EQ(query(asked[0], "client_pub_key"), B64(clientKey_));
  EXPECT_EQ(asked[0].query.at("cert_username"), (std::vector<std::string>{"ubuntu", "admin"}));
  EXPECT_EQ(query(asked[0], "ttl"), "600");
  // One request per server means that a single exchange was enough and no fragment was asked
  // twice.
  for (auto& k : kfms_) EXPECT_EQ(sent(k->Server(), "GET", "/rsa-fragment-decrypt").size(), 1u);

  // This cross-check with an outside tool comes last because it may skip the test where ssh-keygen
  // is absent; by then the other expectations have already run.
  auto listing = pki_utils::testing::SshKeygenList(line);
  if (!listing) MORVELIN_SKIP_UNLESS_CI("ssh-keygen is not installed");
  ASSERT_EQ(listing->status, 0) << listing->output;
  EXPECT_NE(listing->output.find("Type: ssh-ed25519-cert-v01@openssh.com user certificate"),
            std::string::npos)
      << listing->output;
  EXPECT_NE(listing->output.find("source-address 10.0.0.0/8"), std::string::npos) << listing->output;
  EXPECT_NE(listing->output.find("using rsa-sha2-256"), std::string::npos) << listing->output;
}

TEST_F(SshCerts, StaleFragmentMakesTheSigningAskForCredentialsAgain) {
  // Only the second server refuses, and only once: the queued answer is used up by the first
  // exchange, so the repeated one succeeds.
  kfms_[1]->Server().Enqueue(
      Reply::Json(400, R"({"error":"InvalidActiveFragment","message":"fragment was rotated"})"));
  auto c = newClient();
  auto out = c->SignSSHCert(input());
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  auto asked = sent(*duz_, "GET", "/ssh-cert-issuer-access-creds");
  ASSERT_EQ(asked.size(), 2u);
  // The refresh works on its own copy of the request, so both queries must match to the last
  // character.
  EXPECT_EQ(asked[0].rawQuery, asked[1].rawQuery);
  // The second exchange runs under the refreshed credential.
  auto retried = sent(kfms_[0]->Server(), "GET", "/rsa-fragment-decrypt");
  // The first server had no error queued and is still asked again, since the exchange restarts
  // under the new credential instead of repeating the refused part alone.
  ASSERT_EQ(retried.size(), 2u);
  EXPECT_EQ(retried[1].Header("morvelinkfm-operationcreds"), "sign-cred-2");
}

TEST_F(SshCerts, PrincipalsAreTheCommaSeparatedPiecesAsGiven) {
  auto c = newClient();
  struct Case {
    std::string users;
    std::vector<std::string> principals;
  } cases[] = {
      {"a, b", {"a", " b"}},
      {"", {""}},
      {"a,,b", {"a", "", "b"}},
  };
  // Nothing is trimmed or dropped: "a, b" splits at index 1 into "a" and " b", and an empty string
  // holds no comma, so it gives one empty principal. Signing succeeds in all three cases because
  // the certificate takes its principals from the reply.
  for (const auto& tc : cases) {
    // The client and servers are shared by the cases, so earlier requests must go before the count
    // of one can hold.
    duz_->ClearRequests();
    ASSERT_TRUE(c->SignSSHCert(input(tc.users)).has_value());
    auto asked = sent(*duz_, "GET", "/ssh-cert-issuer-access-creds");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query["cert_username"], tc.principals) << tc.users;
  }
}

TEST_F(SshCerts, ClassicSignerKeyTakesTheGatewayRoad) {
  signerKeyItemType_ = "CLASSIC_KEY";  // the reply still carries QMX signing credentials
  // The gateway returns the finished certificate in base64; the decoded bytes must reach the
  // caller unchanged, newline included.
  gw_->Route("POST", std::string(kSignSSHCertWithClassicKeyPath),
             Reply::Json(200, R"({"cert_bytes":")" + B64(crypto_ex::ToBytes(std::string_view("gw-cert\n"))) +
                                  R"("})"));
  auto c = newClient();
  auto in = input();
  in.OnBehalfIdentity.OnBehalfAccessID = "p-other";
  auto out = c->SignSSHCert(in);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(std::string(out->Result.begin(), out->Result.end()), "gw-cert\n");
  auto reqs = sent(*gw_, "POST", std::string(kSignSSHCertWithClassicKeyPath));
  ASSERT_EQ(reqs.size(), 1u);
  // The whole body is compared, so an added member would fail too. Item id 77 and classic key id 9
  // come from reply(), while the names, key and ttl come from the request.
  EXPECT_EQ(reqs[0].body, R"({"item_name":"/ssh/issuer","client_pub_key":")" + B64(clientKey_) +
                              R"(","username":["ubuntu","admin"],"ttl":600,"item_id":77,)"
                              R"("protection_classic_key_details":{"classic_key_item_id":9,"gateway_url":")" +
                              gw_->BaseUrl() + R"("}})");
  for (auto& k : kfms_) EXPECT_TRUE(sent(k->Server(), "GET", "/rsa-fragment-decrypt").empty());
  // The on-behalf identity went to the account service only.
  EXPECT_EQ(query(sent(*duz_, "GET", "/ssh-cert-issuer-access-creds")[0], "on_behalf_access_id"), "p-other");
}

TEST_F(SshCerts, Failures) {
  auto c = newClient();
  {
    // Takes the place of the fixture's route for this path. The cases further down are not
    // affected, as they pass their reply in directly.
    duz_->Route("GET", "/ssh-cert-issuer-access-creds",
                Reply::Json(403, R"({"error":"Forbidden","message":"not allowed"})"));
    auto out = c->SignSSHCert(input());
    ASSERT_FALSE(out.has_value());
    // The added context must not hide the cause: the ApiError and its code have to remain
    // reachable through the wrapped error.
    ASSERT_NE(As<common::ApiError>(out.error()), nullptr);
    EXPECT_EQ(As<common::ApiError>(out.error())->ErrorCode, common::ErrCodeForbidden);
    EXPECT_NE(out.error().Message().find("failed to obtain a SSH public key certification"),
              std::string::npos)
        << out.error().Message();
  }
  struct Case {
    std::string what;
    std::function<void(duz::CertIssuerAccessCredsReplyObj&)> change;
    std::string message;
  } cases[] = {
      {"client key not base64", [](auto& r) { r.CertParams.ClientPubKeyBase64 = "%%"; },
       "illegal base64 data at input byte 0"},
      {"issuer key not an SSH key",
       [](auto& r) { r.CertParams.SSHCertIssuerParams->SignaturePubKey = "AAAA"; }, "ssh: short read"},
      {"no certificate parameters", [](auto& r) { r.CertParams.SSHCertIssuerParams.reset(); },
       "the issuer access credentials carry no ssh certificate parameters"},
      {"message not base64", [](auto& r) { r.KeyFragmentsSigningCreds.RestrictedCipher = "%%"; },
       "illegal base64 data at input byte 0"},
      {"public value unusable", [](auto& r) { r.KeyFragmentsSigningCreds.PublicValue = "%%"; },
       "failed to extract public key value"},
      // A platform message that is not the digest of the certificate's fields
      // would give a certificate nobody can verify.
      {"message over other fields",
       [](auto& r) { r.CertParams.SSHCertIssuerParams->KeyId = "changed after signing"; },
       "the signed ssh certificate does not verify with the issuer key: "},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    duz::CertIssuerAccessCredsReplyObj r = reply("sign-cred-1");
    // The change comes after reply() has computed the message. With KeyId altered, the fragments
    // still produce a good signature over the old bytes, and only the final check against the
    // rebuilt certificate rejects it.
    tc.change(r);
    // The request serves only to fetch fresh credentials after a stale fragment, which none of
    // these cases reaches, so the issuer name is enough.
    sshCertRequest req;
    req.issuerName = "/ssh/issuer";
    auto out = signSSHCertificateWithQmxKey(*c, req, r);
    ASSERT_FALSE(out.has_value());
    EXPECT_NE(out.error().Message().find(tc.message), std::string::npos) << out.error().Message();
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
