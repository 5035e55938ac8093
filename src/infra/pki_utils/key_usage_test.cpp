/*
 * Checks the exact DER, messages and flags that the key usage, extended key usage, basic
 * constraints and extra extension functions give for fixed inputs. Most cases run text through a
 * parser and compare the hex of the returned extension value, so a change in bit order, default
 * handling or OID order shows up as a different string. The failing inputs pin the full error
 * text, spaces included. Configuration-file and command-line grammars are tested apart, because
 * they differ on letter case, separators and path lengths. The tests share no state and can run in
 * any order.
 */
#include "infra/pki_utils/key_usage.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::pki_utils {
namespace {

// Lets a failed comparison print readable DER instead of raw bytes.
std::string Hex(ByteView b) { return crypto_ex::HexEncode(b); }

// Flag 2^n becomes bit n counted from the top of the first byte. For 33 = 1 + 32, bits 0 and 5
// give 0x80 | 0x04 = 0x84 with two unused low bits, hence 03 02 02 84.
TEST(MarshalKeyUsage, BitStringBytes) {
  struct Case {
    int bits;
    bool critical;
    std::string hex;
  } cases[] = {
      {33, true, "03020284"},     // digitalSignature | keyCertSign
      {256, false, "0303070080"},  // decipherOnly alone: two bytes, 7 unused bits
      {0, false, "03020000"},      // no bit: one zero byte, no unused bits
      {1 | 2 | 4, false, "030205e0"},
  };
  for (const auto& c : cases) {
    auto ext = MarshalKeyUsage(c.bits, c.critical);
    // The assertion stops the test here on an error, since the lines below dereference ext.
    ASSERT_TRUE(ext) << c.bits;
    EXPECT_EQ(OidString(ext->Id), "2.5.29.15");
    EXPECT_EQ(ext->Critical, c.critical);
    EXPECT_EQ(Hex(ext->Value), c.hex) << c.bits;
  }
}

TEST(ParseKeyUsage, ConfigurationGrammar) {
  auto ext = parseKeyUsage("critical,digitalSignature, nonRepudiation");
  ASSERT_TRUE(ext) << ext.error().Message();
  EXPECT_TRUE(ext->Critical);
  // digitalSignature is 1 and nonRepudiation is 2, so the text must encode like the number 3. The
  // space after the comma is trimmed from the name.
  EXPECT_EQ(Hex(ext->Value), Hex(MarshalKeyUsage(3, true)->Value));

  // A lone "critical" leaves no names, which is accepted and encodes zero bits. Wholly empty text
  // is instead read as one empty name and refused below.
  auto onlyCritical = parseKeyUsage("critical");
  ASSERT_TRUE(onlyCritical);
  EXPECT_EQ(Hex(onlyCritical->Value), "03020000");

  // "critical" counts as the marker in first place and in lower case; elsewhere it is looked up as
  // a usage name and fails.
  struct Bad {
    std::string value, message;
  } bad[] = {
      {"digitalSignature,critical", "unknown key usage critical"},
      {"Critical,digitalSignature", "unknown key usage Critical"},
      {"", "unknown key usage "},
  };
  for (const auto& b : bad) {
    auto r = parseKeyUsage(b.value);
    ASSERT_FALSE(r) << b.value;
    EXPECT_EQ(r.error().Message(), b.message);
  }
}

TEST(KeyUsageValues, CertificateTypesAndNames) {
  // Types are trimmed and lower-cased before the lookup: ssl-server 4 | ssl-client 1 = 5.
  EXPECT_EQ(*ConvertCertificateValueToKeyUsage("  SSL-Server , ssl-client "), 5);
  EXPECT_EQ(*ConvertCertificateValueToKeyUsage(""), 0);
  EXPECT_EQ(*ConvertCertificateValueToKeyUsage("certificate-signing"), 32);
  // The message quotes the entry as written, with its leading space, so two spaces stand before
  // "web".
  EXPECT_EQ(ConvertCertificateValueToKeyUsage("ssl-client, web").error().Message(),
            "unsupported certificate Type  web");
  // A trailing comma makes an empty last entry, which is an error, although empty text as a whole
  // gives 0.
  EXPECT_EQ(ConvertCertificateValueToKeyUsage("ssl-client,").error().Message(), "unsupported certificate Type ");

  // The same name is refused or mapped to 2 depending on the second argument, while
  // contentCommitment gives 2 without it.
  EXPECT_EQ(parseKeyUsageValues("nonRepudiation", false).error().Message(), "unknown key usage nonRepudiation");
  EXPECT_EQ(*parseKeyUsageValues("nonRepudiation", true), 2);
  EXPECT_EQ(*parseKeyUsageValues("contentCommitment", false), 2);
  EXPECT_EQ(*parseKeyUsageValues(" cRLSign ,keyAgreement", false), 64 | 16);
}

TEST(ParseExtendedKeyUsage, OidsInOrder) {
  // ssl-client is accepted next to serverAuth and yields the client authentication OID. Each OID
  // takes 10 bytes with tag and length, so the sequence length is 20, written 0x14.
  auto ext = ParseExtendedKeyUsage("critical, serverAuth, ssl-client");
  ASSERT_TRUE(ext) << ext.error().Message();
  EXPECT_TRUE(ext->Critical);
  EXPECT_EQ(OidString(ext->Id), "2.5.29.37");
  // SEQUENCE { 1.3.6.1.5.5.7.3.1, 1.3.6.1.5.5.7.3.2 }
  EXPECT_EQ(Hex(ext->Value), "301406082b0601050507030106082b06010505070302");

  // Names are matched with their case, so a capital S is enough to fail.
  EXPECT_EQ(ParseExtendedKeyUsage("ServerAuth").error().Message(), "unknown extended key usage ServerAuth");
  auto empty = ParseExtendedKeyUsage("");
  ASSERT_TRUE(empty);
  // Callers have to test for the empty Id, because empty text is a success and not an error.
  EXPECT_TRUE(empty->Id.empty());
  auto onlyCritical = ParseExtendedKeyUsage("critical");
  ASSERT_TRUE(onlyCritical);
  EXPECT_TRUE(onlyCritical->Critical);
  // Critical without names is still an extension, holding an empty SEQUENCE.
  EXPECT_EQ(Hex(onlyCritical->Value), "3000");
  // Both names stand for 1.3.6.1.5.5.7.3.3, and the OID is written twice: duplicates are kept.
  auto repeated = ParseExtendedKeyUsage("codeSigning,certificate-signing");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(Hex(repeated->Value), "301406082b0601050507030306082b06010505070303");
}

TEST(PrepareCSRExtKeyUsage, CriticalPrefix) {
  EXPECT_EQ(PrepareCSRExtKeyUsage("  serverAuth  ", true), "critical, serverAuth");
  // An existing prefix is recognised in any case and left as typed, so no second one is added.
  EXPECT_EQ(PrepareCSRExtKeyUsage(" CRITICAL,serverAuth ", true), "CRITICAL,serverAuth");
  // The parser takes only the lower-case marker, so the text kept above is then refused as a usage
  // name.
  EXPECT_FALSE(ParseExtendedKeyUsage(PrepareCSRExtKeyUsage(" CRITICAL,serverAuth ", true)));
  EXPECT_EQ(PrepareCSRExtKeyUsage(" serverAuth ", false), "serverAuth");
  // Blank text gets no prefix. With one, it would parse as a critical extension with an empty list
  // instead of one to skip.
  EXPECT_EQ(PrepareCSRExtKeyUsage("   ", true), "");
}

TEST(ExtKeyUsageStringToExtKeyUsage, SmallTable) {
  EXPECT_EQ(ExtKeyUsageStringToExtKeyUsage("  ServerAuth "), types::kExtKeyUsageServerAuth);
  EXPECT_EQ(ExtKeyUsageStringToExtKeyUsage("clientauth"), types::kExtKeyUsageClientAuth);
  EXPECT_EQ(ExtKeyUsageStringToExtKeyUsage("CodeSigning"), types::kExtKeyUsageCodeSigning);
  // This lookup knows fewer names than the configuration grammar; the ssl- forms are not among
  // them.
  EXPECT_FALSE(ExtKeyUsageStringToExtKeyUsage("ssl-server"));
}

TEST(ParseBasicConstraints, ConfigurationGrammar) {
  // CA true is 01 01 ff and a path length of 0 is 02 01 00, together six bytes after 30 06. CA
  // false is the DER default and is left out, yet its path length is still written. A path length
  // of -1 means no limit and is omitted too.
  struct Case {
    std::string value;
    bool critical;
    std::string hex;
  } ok[] = {
      {"critical,CA:true,pathlen:0", true, "30060101ff020100"},
      {"CA:true", false, "30030101ff"},
      {"CA:true,pathlen:-1", false, "30030101ff"},
      {"CA:false", false, "3000"},
      {"CA:false,pathlen:2", false, "3003020102"},
      {" CA : TRUE , pathlen: 5", false, "30060101ff020105"},
  };
  for (const auto& c : ok) {
    auto ext = parseBasicConstraints(c.value);
    ASSERT_TRUE(ext) << c.value << ": " << ext.error().Message();
    EXPECT_EQ(OidString(ext->Id), "2.5.29.19");
    EXPECT_EQ(ext->Critical, c.critical) << c.value;
    EXPECT_EQ(Hex(ext->Value), c.hex) << c.value;
  }
  // The field name must be exactly CA, while its value may be in capitals as above. With too many
  // values the count is reported, not the unknown "x".
  struct Bad {
    std::string value, message;
  } bad[] = {
      {"CA:yes", "strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {"CA:true:1", "invalid format for CA"},
      {"pathlen", "invalid format for pathlen"},
      {"CA:true,pathlen:x", "strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"ca:true", "unexpected value ca:true"},
      {"critical,CA:true,pathlen:1,x", "unexpected number of values"},
  };
  for (const auto& b : bad) {
    auto r = parseBasicConstraints(b.value);
    ASSERT_FALSE(r) << b.value;
    EXPECT_EQ(r.error().Message(), b.message);
  }
}

TEST(ParseExtraExt, IA5StringValues) {
  auto ext = parseExtraExt("1.2.3.4", "critical,IA5STRING:hello");
  ASSERT_TRUE(ext) << ext.error().Message();
  EXPECT_TRUE(ext->Critical);
  EXPECT_EQ(OidString(ext->Id), "1.2.3.4");
  // 0x16 is the IA5String tag and 05 the length of "hello".
  EXPECT_EQ(Hex(ext->Value), "160568656c6c6f");
  // A further comma part does not make the value fail, and without the leading marker the
  // extension is not critical.
  auto plain = parseExtraExt("1.2.3.4", "IA5STRING:x,ignored");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->Critical);

  // The second colon of a URL breaks the type:value split. Text after "critical," is not trimmed,
  // so a space there becomes part of the type name and of the message.
  struct Bad {
    std::string value, message;
  } bad[] = {
      {"IA5STRING:http://example.com", "bad value for OID 1.2.3.4, expecting type:value format"},
      {"critical", "missing value for OID 1.2.3.4"},
      {"UTF8STRING:hello", "unsupported asn1 type UTF8STRING"},
      {"critical, IA5STRING:hello", "unsupported asn1 type  IA5STRING"},
  };
  for (const auto& b : bad) {
    auto r = parseExtraExt("1.2.3.4", b.value);
    ASSERT_FALSE(r) << b.value;
    EXPECT_EQ(r.error().Message(), b.message);
  }
  // The first arc of an OID can be 0, 1 or 2, so 3.1 is refused before an extension is made.
  EXPECT_EQ(parseExtraExt("3.1", "IA5STRING:x").error().Message(), "3.1 is not a valid oid");
}

TEST(ParseBasicConstraintsConfig, CommandLineGrammar) {
  // Blanks separate fields here just as commas do, and field names match in any case, unlike in
  // the configuration grammar.
  auto cfg = ParseBasicConstraintsConfig("critical CA:TRUE,PathLen:2");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_TRUE(cfg->IsSet);
  EXPECT_TRUE(cfg->Critical);
  EXPECT_TRUE(cfg->IsCA);
  EXPECT_EQ(cfg->MaxPathLen, 2);

  auto notCA = ParseBasicConstraintsConfig("CA:false,pathlen:3");
  ASSERT_TRUE(notCA);
  EXPECT_FALSE(notCA->IsCA);
  // A path length given for a non-CA is accepted but dropped, whereas parseBasicConstraints
  // encodes it.
  EXPECT_FALSE(notCA->MaxPathLen);

  auto blank = ParseBasicConstraintsConfig(" \t ");
  ASSERT_TRUE(blank);
  // Blank text succeeds with IsSet false, which lets a caller tell an absent flag from CA:false.
  EXPECT_FALSE(blank->IsSet);

  // In "CA: true" the blank splits the field, and the leftover "true" is reported as the unknown
  // token. A path length of -1 is an error here, not a way to say unlimited.
  struct Bad {
    std::string value;
    BasicConstraintsParseErrorKind kind;
    std::string message;
    std::string token;
  } bad[] = {
      {"critical,critical,CA:true", kBasicConstraintsDuplicateCritical, "basic constraints parse error", ""},
      {"CA:true,CA:false", kBasicConstraintsDuplicateCA, "basic constraints parse error", ""},
      {"CA:true,pathlen:1 pathlen:2", kBasicConstraintsDuplicatePathLen, "basic constraints parse error", ""},
      {"CA: true", kBasicConstraintsUnknownField, "basic constraints parse error", "true"},
      {"pathlen:1", kBasicConstraintsMissingCA, "basic constraints parse error", ""},
      {"CA:maybe", kBasicConstraintsInvalidCA, "invalid boolean literal \"maybe\"", ""},
      {"CA:true,pathlen:x", kBasicConstraintsInvalidPathLen, "strconv.Atoi: parsing \"x\": invalid syntax", ""},
      {"CA:true,pathlen:-1", kBasicConstraintsNegativePathLen, "basic constraints parse error", ""},
  };
  for (const auto& b : bad) {
    auto r = ParseBasicConstraintsConfig(b.value);
    ASSERT_FALSE(r) << b.value;
    EXPECT_EQ(r.error().Message(), b.message) << b.value;
    // The payload is found by type in the error, so callers can switch on Kind without matching
    // message text.
    const auto* payload = r.error().As<BasicConstraintsParseError>();
    ASSERT_NE(payload, nullptr) << b.value;
    EXPECT_EQ(payload->Kind, b.kind) << b.value;
    EXPECT_EQ(payload->Token, b.token) << b.value;
    // Err is set just for the two kinds that wrap a failed value conversion; their message is that
    // of the cause.
    EXPECT_EQ(payload->Err.has_value(), b.kind == kBasicConstraintsInvalidCA || b.kind == kBasicConstraintsInvalidPathLen);
  }
}

}  // namespace
}  // namespace morvelin::pki_utils
