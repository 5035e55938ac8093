// The certificate commands over a stand-in platform: the path rule of
// certificate files, relayed replies, the Kubernetes credential cache,
// certificate items checked locally, revocation and the challenge flags
// (certificate values, renewal with provisioning and the challenge requests
// are in certificate_values_test.cpp).
#include "client/commands/certificates/certificate_commands_test_support.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

using testing::ReadAll;
using testing::Mode;
using testing::JsonTexts;
using testing::Sh;
using testing::M;
using testing::Reply;
using testing::CertPlatform;
using testing::CertCommand;

// ---- pure rules ----

TEST(CertFilePath, BesideTheInputFile) {
  // Each pair is an input path and the certificate path expected for it. "-cert" goes in front of
  // the extension, or at the end when the file name has none. The dot in "/k.d/key" belongs to the
  // folder and does not count. In "a.pub.pub" the suffix goes before the first ".pub", not the
  // last.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/.ssh/id_rsa.pub", "/home/u/.ssh/id_rsa-cert.pub"},
      {"id_ed25519.pub", "id_ed25519-cert.pub"},
      {"./keys/client.pem", "./keys/client-cert.pem"},
      {"/k/key", "/k/key-cert"},
      {"/k.d/key", "/k.d/key-cert"},
      {"a.pub.pub", "a-cert.pub.pub"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(getCertFileFullPath(in), want) << in;
}

TEST(PemDashes, MissingDashesRestored) {
  // Three leading dashes are brought up to five, and a line that already has five must come back
  // unchanged, so the repair can be applied to any header line.
  EXPECT_EQ(FixDashesAtSingleLine("---BEGIN CERTIFICATE-----"), "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(FixDashesAtSingleLine("-----BEGIN CERTIFICATE-----"), "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(FixDashesAtSingleLine("---END CERTIFICATE-----"), "-----END CERTIFICATE-----");
  // The second helper repairs every header that follows a line break, here both BEGIN and END, and
  // leaves the ordinary lines "a" and "b" alone.
  EXPECT_EQ(FixDashesAfterNewline("a\n---BEGIN X-----\nb\n---END X-----"), "a\n-----BEGIN X-----\nb\n-----END X-----");
  // Empty text counts as found. The accepted four characters cut down to three do not.
  EXPECT_TRUE(derParentFound(""));
  EXPECT_TRUE(derParentFound("TUlJ"));
  EXPECT_FALSE(derParentFound("TUl"));
}


TEST(RelayedReplies, SshCertificate) {
  // The certificate is picked out by its content, not its position: it is the second of three
  // lines here, and the lines around it are dropped.
  auto arr = parseGetSSHCertificateCurlOut(Reply(R"(["line", "rsa-sha2-256-cert-v01@openssh.com AAA", "x"])"));
  ASSERT_TRUE(arr) << arr.error().Message();
  EXPECT_EQ(arr->Data, "rsa-sha2-256-cert-v01@openssh.com AAA");
  // A reply that is already a record is decoded field by field, so Path survives as well. The list
  // form has no place for it.
  auto obj = parseGetSSHCertificateCurlOut(Reply(R"({"data":"ssh-rsa-cert x","path":"/p"})"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->Path, "/p");
  auto one = parseGetSSHCertificateCurlOut(Reply(R"(["ssh-rsa-cert x"])"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Data, "ssh-rsa-cert x");
  // Lines without a certificate line, and no reply, decode as a record
  // without one (which the command's hand-over check refuses).
  for (const char* none : {R"(["ok"])", "null", "[]"}) {
    auto empty = parseGetSSHCertificateCurlOut(Reply(none));
    ASSERT_TRUE(empty) << none;
    EXPECT_EQ(empty->Data, "") << none;
  }
  // One element that is not text spoils the whole list, even beside a valid text, and a bare
  // number is neither a list nor a record.
  EXPECT_FALSE(parseGetSSHCertificateCurlOut(Reply(R"(["a", 3])")));
  EXPECT_FALSE(parseGetSSHCertificateCurlOut(Reply("7")));
}

TEST(RelayedReplies, PkiCertificate) {
  // In this two-line form the second element has no "Parent certificate:" label, yet it must still
  // be recognised as the parent and not be joined to the certificate.
  const std::string parent = urlx::Base64StdEncode("DER");
  auto two = parseGetPkiCertificateCurlOut(
      Reply(R"(["PKI certificate successfully created: -----BEGIN CERTIFICATE-----", ")" + parent + "\"]"));
  ASSERT_TRUE(two) << two.error().Message();
  EXPECT_EQ(two->Data, "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(two->ParentCert, parent);

  // In the labelled form the lines before the label are joined with line breaks into Data, and the
  // label's own text and the lines after it into ParentCert. So "P" and "Q" become "P\nQ", and the
  // three dashes before END become five on the way.
  auto lines = parseGetPkiCertificateCurlOut(
      Reply(R"(["PKI certificate successfully created: A", "---END C-----", "Parent certificate: P", "Q"])"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->Data, "A\n-----END C-----");
  EXPECT_EQ(lines->ParentCert, "P\nQ");

  // The display ID is cut out of the sentence, whether that sentence is the first line or follows
  // the "Successfully requested" heading as in the next case.
  auto pending = parseGetPkiCertificateCurlOut(Reply(R"(["Certificate with display ID abc-1 is pending"])"));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->CertDisplayID, "abc-1");
  auto requested = parseGetPkiCertificateCurlOut(Reply(
      R"(["Successfully requested PKI certificate creation", "Certificate with display ID d-9 is pending validation"])"));
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->CertDisplayID, "d-9");

  // These replies carry nothing usable: no lines, a line that is not text, a request without a
  // display ID, a parent without its certificate, and a value that is not a list. Each must be an
  // error, not an empty result.
  for (const char* bad : {"[]", "[1]", R"(["Successfully requested PKI certificate creation"])",
                          R"(["Parent certificate: P"])", "7"})
    EXPECT_FALSE(parseGetPkiCertificateCurlOut(Reply(bad))) << bad;
}

TEST(RelayedReplies, Renewal) {
  // A public CA renewal is only acknowledged, so success with no certificate is valid here. The
  // record has to serialise as "{}", with no empty members.
  auto pub = parseRenewCertificateCurlOut(Reply(R"(["Successfully requested PKI public CA certificate renewal "])"));
  ASSERT_TRUE(pub);
  EXPECT_EQ(json::Marshal(*pub).value(), "{}");
  auto pending = parseRenewCertificateCurlOut(Reply(
      R"(["Successfully requested PKI certificate creation", "Certificate with display ID d-7 is pending validation"])"));
  ASSERT_TRUE(pending) << pending.error().Message();
  EXPECT_EQ(pending->CertDisplayID, "d-7");
  // Renewal replies use the same line layout as creation, but the certificate lands in Cert here,
  // where the creation output has Data.
  auto cert = parseRenewCertificateCurlOut(
      Reply(R"(["PKI certificate successfully created: C", "---END C-----", "Parent certificate: P"])"));
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->Cert, "C\n-----END C-----");
  EXPECT_EQ(cert->ParentCert, "P");
  // After the creation heading a display ID line must follow. "x" holds none, so the reply is
  // refused and not reported as pending.
  EXPECT_FALSE(parseRenewCertificateCurlOut(Reply(R"(["Successfully requested PKI certificate creation", "x"])")));
}

// ---- the Kubernetes credential cache ----

std::string CertExpiringIn(long seconds) {
  // Builds a self-signed certificate in memory, so a test can choose the expiry to the second. A
  // negative number of seconds gives one that has already expired.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* x = X509_new();
  // X.509 versions are counted from zero in the encoding, so 2 means version 3.
  X509_set_version(x, 2);
  // The start lies an hour back, so that even the case of -11 seconds has a start before its end.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), seconds);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("k"), -1, -1, 0);
  // Issuer and subject are the same name, and the key signs its own certificate. Signing has to
  // come last, since the signature covers all the fields set above.
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_sign(x, key, EVP_sha256());
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // BIO_get_mem_data returns a pointer into the BIO's own buffer, so the text must be copied
  // before BIO_free.
  std::string pem(data, n);
  BIO_free(b);
  X509_free(x);
  EVP_PKEY_free(key);
  return pem;
}

TEST(KubeCache, KeyIsMd5OfTheKeyBytes) {
  // The MD5 of "abc" is a well-known test value, so this pins the hash, the lower-case hex and the
  // "v2-" prefix together. The result names the cache file, and a change in any of them would
  // leave existing files unfound.
  EXPECT_EQ(calcKubeCtlExecCertCacheKey("abc"), "v2-900150983cd24fb0d6963f7d28e17f72");
}

TEST(KubeCache, CertificateExpiringWithinTenSecondsIsRenewed) {
  struct Case {
    long expiresIn;
    bool used;
  };
  // An entry with 60 seconds left is still served, while one with 5 seconds left is refused
  // although it has not expired yet. The margin leaves a caller time to use what it gets.
  for (const auto& c : std::vector<Case>{{3600, true}, {60, true}, {5, false}, {-5, false}, {-11, false}}) {
    // The key contains the number of seconds, so each case has a cache file of its own. The file
    // of "key-60" is used again after the loop.
    const std::string key = "key-" + std::to_string(c.expiresIn);
    saveCachedKubeCtlExecCert(key, clientData{CertExpiringIn(c.expiresIn), key, ""});
    auto got = loadCachedKubeCtlExecCert(key);
    EXPECT_EQ(static_cast<bool>(got), c.used) << c.expiresIn;
    if (!c.used) {
      EXPECT_EQ(got.error().Message(), "certificate is expired");
    }
  }
  const std::string file = config::GetTmpKubeCtlExecCredsPath(calcKubeCtlExecCertCacheKey("key-60"));
  // The cached entry can hold a private key, so only its owner may read or write the file.
  EXPECT_EQ(Mode(file), 0600);
  // The temporary stream truncates the file, writes and closes it within this one statement, so
  // the broken JSON is on disk before the next load.
  std::ofstream(file) << "{";
  EXPECT_TRUE(loadCachedKubeCtlExecCert("key-60").error().Message().starts_with(
      "failed to unmarshal temp kubectl creds from cache: "));
  // A key that was never saved fails at reading, with a text different from that of a damaged
  // file.
  EXPECT_TRUE(loadCachedKubeCtlExecCert("none").error().Message().starts_with(
      "failed to read temp kubectl creds from cache: "));
}

TEST_F(CertCommand, SshKeyTextSentAsTheRuleSays) {
  struct Case {
    std::string given, sent;
  };
  const std::vector<Case> cases = {
      {"ssh-rsa AAAAB3Nza", "AAAAB3Nza"},                          // name and bare key: the name dropped
      {"ssh-rsa AAAAB3Nza me@host", "ssh-rsa AAAAB3Nza me@host"},  // a full line unchanged
      {"ssh-ed25519 AAAAC3Nz", "ssh-ed25519 AAAAC3Nz"},            // other algorithms unchanged
  };
  for (const auto& c : cases) {
    auto r = Run({"get-ssh-certificate", "-c", "/ssh", "-s", "u", "--public-key-data", c.given, "--ttl", "60"});
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, "SSH certificate file successfully created:\nssh-rsa-cert-v01@openssh.com AAAA\n");
    EXPECT_EQ(std::string(platform->sshIn->ClientPublicKey.begin(), platform->sshIn->ClientPublicKey.end()), c.sent);
    EXPECT_EQ(platform->sshIn->Ttl, 60);
    // Without the legacy flag an explicit false is sent, not an unset value.
    EXPECT_EQ(platform->sshIn->LegacySigningAlgName, std::optional<bool>(false));
  }
  // The switch comes after the local runs because it holds for the runs that follow. The path is
  // then refused as such, whether or not the file exists.
  Relayed();
  auto relayed = Run({"get-ssh-certificate", "-c", "/ssh", "-p", "/k.pub"});
  ASSERT_TRUE(relayed.err);
  EXPECT_EQ(relayed.err->Message(), "Files are not availiable in curl context");
}

TEST_F(CertCommand, PendingPublicCaTextsAndFollowUpLine) {
  // A display ID with no certificate in the platform's answer is what leads the command to the
  // pending texts.
  platform->pki.CertDisplayID = "d-42";
  platform->pki.ReadingToken = "tok";
  const std::string csr = Tmp("pending.csr");
  // No common name is passed on the command line, so the "site" checked below can only have come
  // from this request file.
  Sh("openssl req -new -key " + M().path("a.key") + " -subj /CN=site -out " + csr);
  auto r = Run({"get-pki-certificate", "-c", "/public", "--csr-file-path", csr});
  ASSERT_FALSE(r.err) << r.err->Message();
  // The follow-up command repeats the display ID, the token and the issuer, with the issuer in
  // quotes, so that it can be copied as printed.
  EXPECT_EQ(r.out,
            "Successfully requested PKI certificate creation\n"
            "Certificate with display ID d-42 is pending validation\n"
            "\nUse with issuance token tok to monitor certificate status\n"
            "\nOnce issued, retrieve the certificate with:\n"
            "  morvelin get-certificate-value --display-id d-42 --issuance-token tok --cert-issuer-name '/public' "
            "--certificate-file-output <output-file>\n");
  ASSERT_TRUE(platform->pkiIn);
  EXPECT_EQ(platform->pkiIn->CommonName, "site");
  // An unset path length must stay unset. The next test sends 0, which is a real limit in X.509
  // (no further CA below) and must not be mixed up with "not given".
  EXPECT_FALSE(platform->pkiIn->MaxPathLen.has_value());
}

TEST_F(CertCommand, PkiKeyTextPrintsAndWritesTheChosenFile) {
  const std::string pem = "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n";
  platform->pki.CertPEM = types::Bytes(pem.begin(), pem.end());
  const std::string out = Tmp("chosen.pem");
  // The key goes in as base64 of the whole PEM file, so no key path exists that a default output
  // name could be taken from. The -o flag names the file instead.
  auto r = Run({"get-pki-certificate", "-c", "/pki", "--key-data-base64",
                urlx::Base64StdEncode(ReadAll(M().path("a.key"))), "-o", out, "--max-path-len", "0"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // The certificate is both printed and written to the file, byte for byte the same.
  EXPECT_EQ(r.out, pem);
  EXPECT_EQ(ReadAll(out), pem);
  EXPECT_EQ(Mode(out), 0600);
  EXPECT_EQ(platform->pkiIn->MaxPathLen, std::optional<int64_t>(0));
  // The private key travels with its public key.
  EXPECT_FALSE(platform->pkiIn->ClientPrivateKey.empty());
}

TEST_F(CertCommand, PkiRelayedRunRefusesFiles) {
  Relayed();
  // A relayed run is refused as soon as a key path is given; "/x" need not exist.
  auto r = Run({"get-pki-certificate", "-c", "/pki", "-k", "/x"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "Files are not availiable in curl context");
  // Key text instead of a key file gets past the first refusal, so this message comes from the
  // separate check on the extensions file.
  auto e = Run({"get-pki-certificate", "-c", "/pki", "--key-data-base64", "eA==", "--extra-extensions-file-path", "/x"});
  ASSERT_TRUE(e.err);
  EXPECT_EQ(e.err->Message(), "files not allowed in curl context");
}

// ---- certificate items ----

TEST_F(CertCommand, CertificateItemFormatRules) {
  // A crt file holding PEM: read as PEM and sent as text.
  const std::string crt = Tmp("a.crt");
  // The scratch folder is shared by the tests of this program, so the copy replaces a file that
  // may already be there.
  std::filesystem::copy_file(M().path("a.pem"), crt, std::filesystem::copy_options::overwrite_existing);
  auto r = Run({"create-certificate", "-n", "c1", "-c", crt});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "A new certificate named c1 was successfully created\n");
  ASSERT_TRUE(platform->created);
  EXPECT_EQ(platform->created->Body->CertificateFormat.str(), "pem");
  // Since the content turned the format from "crt" to "pem", the body carries the decoded text and
  // not base64.
  EXPECT_EQ(platform->created->Body->CertificatePem, ReadAll(M().path("a.pem")));
  EXPECT_EQ(platform->created->Body->CertificateChain.size(), 1u);

  // Upper-case extension accepted; DER sent as base64.
  const std::string der = Tmp("a.CER");
  Sh("openssl x509 -in " + M().path("a.pem") + " -outform DER -out " + der);
  auto d = Run({"create-certificate", "-n", "c2", "-c", der});
  ASSERT_FALSE(d.err) << d.err->Message();
  EXPECT_EQ(platform->created->Body->CertificateFormat.str(), "cer");
  // DER does not decode as PEM, so the format stays "cer" and the bytes are sent as base64.
  EXPECT_EQ(platform->created->Body->CertificatePem, urlx::Base64StdEncode(ReadAll(der)));

  const std::string noExt = Tmp("certificate");
  std::filesystem::copy_file(M().path("a.pem"), noExt, std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each case stops at a different check: a file name without an extension, "key" against "pem", a
  // --format value that is not lower-cased the way an extension is, no certificate at all, and
  // text that is not base64.
  const std::vector<Case> cases = {
      {{"create-certificate", "-n", "x", "-c", noExt}, R"(format "" is not valid)"},
      {{"create-certificate", "-n", "x", "-c", M().path("a.pem"), "-p", M().path("a.key")},
       "--certificate and --private-key files should have the same format"},
      {{"create-certificate", "-n", "x", "--certificate-data", "eA==", "--format", "PEM"}, R"(invalid format: "PEM")"},
      {{"create-certificate", "-n", "x"}, "must provide either --certificate or --certificate-data"},
      {{"create-certificate", "-n", "x", "--certificate-data", "!!"}, "error decoding certificate data: "},
  };
  for (const auto& c : cases) {
    auto f = Run(c.args);
    ASSERT_TRUE(f.err) << c.err;
    // Only the start is compared, because the decoding error has its cause appended.
    EXPECT_TRUE(f.err->Message().starts_with(c.err)) << f.err->Message();
  }
}

TEST_F(CertCommand, KeyOfAnotherCertificateAndBlankLineAfterPemRefused) {
  // Cleared first, so that the check after the two refused runs proves that neither of them
  // reached the platform.
  platform->created.reset();
  // Both files are well formed and simply do not belong together, so it is the comparison of key
  // and certificate that refuses them.
  auto other = Run({"create-certificate", "-n", "x", "--certificate-data", urlx::Base64StdEncode(ReadAll(M().path("a.pem"))),
                    "--key-data", urlx::Base64StdEncode(ReadAll(M().path("b.key")))});
  EXPECT_TRUE(other.err);
  // The file already ends in a line break, so one more makes a blank line after the END line.
  auto blank = Run({"create-certificate", "-n", "x", "--certificate-data",
                    urlx::Base64StdEncode(ReadAll(M().path("a.pem")) + "\n")});
  EXPECT_TRUE(blank.err);
  EXPECT_FALSE(platform->created);
  // The same certificate with its own key passes, which shows that the refusals above come from
  // the changed input and not from the way it is passed.
  auto ok = Run({"create-certificate", "-n", "x", "--certificate-data", urlx::Base64StdEncode(ReadAll(M().path("a.pem"))),
                 "--key-data", urlx::Base64StdEncode(ReadAll(M().path("a.key")))});
  ASSERT_FALSE(ok.err) << ok.err->Message();
  EXPECT_EQ(platform->created->PrivateKeyPem, ReadAll(M().path("a.key")));
}

TEST_F(CertCommand, Pkcs12WithPassphraseWarnsAndRelayedRunCannotPrompt) {
  const std::string p12 = Tmp("bundle.p12");
  // The bundle must really exist for the rest to mean anything, so the result of the tool is
  // checked here.
  ASSERT_EQ(Sh("openssl pkcs12 -export -in " + M().path("a.pem") + " -inkey " + M().path("a.key") +
               " -passout pass:s3cret -out " + p12),
            0);
  // The format comes from the ".p12" extension. Giving the passphrase as a flag is what brings up
  // the warning line.
  auto r = Run({"update-certificate-value", "-n", "c", "-c", p12, "--passphrase", "s3cret", "--keep-prev-version",
                "true"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "[Warning] Using credentials on the command line interface can be insecure\n"
            "Certificate named c was successfully updated\n");
  ASSERT_TRUE(platform->updated);
  // The container is sent whole as base64, with the key still inside it, and no separate key was
  // given.
  EXPECT_EQ(platform->updated->Body->CertificatePem, urlx::Base64StdEncode(ReadAll(p12)));
  // Keeping the previous version is expressed to the platform as creating a new one.
  EXPECT_EQ(platform->updated->CreateNewVersion, std::optional<bool>(true));
  EXPECT_TRUE(platform->updated->Body->SetOnlyPrivateKey);

  Relayed();
  // With data instead of a path there is no extension, so --format names the type. The passphrase
  // is left out, and a relayed run has nobody to ask, so it must fail and not wait for input.
  auto relayed = Run({"create-certificate", "-n", "c", "--certificate-data", urlx::Base64StdEncode(ReadAll(p12)),
                      "--format", "p12"});
  ASSERT_TRUE(relayed.err);
  EXPECT_EQ(relayed.err->Message(), "missing passphrase");
}

TEST_F(CertCommand, RevokeRules) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A name or an item ID picks an item, so a version is needed as well. A serial number picks one
  // certificate by itself and cannot be combined with a name.
  const std::vector<Case> cases = {
      {{"revoke-certificate"}, "certificate name, item id or certificate serial number are required"},
      {{"revoke-certificate", "-n", "c", "-s", "10"},
       "only one of certificate name, item id or certificate serial number are required"},
      {{"revoke-certificate", "-n", "c"}, "must provide version"},
      {{"revoke-certificate", "-I", "4"}, "must provide version"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_EQ(r.err->Message(), c.err);
  }
  // A serial number that names nothing is refused, not taken for one not
  // given (which would leave the name to choose what is revoked).
  const std::vector<std::vector<std::string>> blankSerials = {
      {"revoke-certificate", "-n", "c", "--version", "1", "-s", ""},
      {"revoke-certificate", "-s", " \xE2\x80\x8B"},
  };
  for (const auto& args : blankSerials) {
    auto r = Run(args);
    ASSERT_TRUE(r.err);
    // The text is searched for, not compared whole, so the message may carry more around it.
    EXPECT_NE(r.err->Message().find("--serial-number is empty or blank: it names nothing; nothing was done"),
              std::string::npos)
        << r.err->Message();
  }
  // Two hex digits make one byte, so 42 digits are 21 bytes, one more than the 20 that X.509
  // allows for a serial number.
  EXPECT_TRUE(Run({"revoke-certificate", "-s", std::string(42, 'f')}).err);  // 21 bytes
  // Nothing recorded so far means that all the refused runs above stopped before the platform was
  // called.
  EXPECT_FALSE(platform->revoked);
  auto ok = Run({"revoke-certificate", "-s", "0a:1b"});
  ASSERT_FALSE(ok.err) << ok.err->Message();
  // The serial number is sent as typed, with its colon.
  EXPECT_EQ(platform->revoked->SerialNumber, "0a:1b");
}

// ---- challenges ----

TEST_F(CertCommand, ValidateChallengeFlags) {
  EXPECT_EQ(Run({"validate-certificate-challenge"}).err->Message(), "either --name or --cert-display-id is required");
  EXPECT_EQ(Run({"validate-certificate-challenge", "-n", "a", "-d", "b"}).err->Message(),
            "only one of --name or --cert-display-id should be provided, not both");
  // The equals sign ties -5 to its flag, so it cannot be read as a flag of its own.
  EXPECT_EQ(Run({"validate-certificate-challenge", "-d", "b", "--timeout=-5"}).err->Message(),
            "timeout must be at least 1 second");
  auto r = Run({"validate-certificate-challenge", "-d", "b", "--timeout", "0"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // Zero counts as "not given" and is replaced by the default, while the negative value above is
  // an error.
  EXPECT_EQ(platform->validated->Timeout, 120);
  EXPECT_EQ(r.out, "\n✓ Certificate validated and issued successfully!\n\n");
  auto text = parseValidateCertificateChallengeCurlOut(Reply(R"(["done"])"));
  EXPECT_EQ(text->Status, "issued");
}

}  // namespace
}  // namespace morvelin::commands
