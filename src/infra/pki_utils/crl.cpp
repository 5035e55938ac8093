/*
 * Checks a request for a revocation list, builds its DER piece by piece and returns the signed
 * result as PEM text. SignCrl turns the key type and value into a key and hands over to
 * SignCrlrWithSigner, which validates the input, encodes the revoked entries, joins them with the
 * issuer name, dates and extensions, and signs the whole. IssuerOf supplies the issuer fields that
 * are checked and encoded. A failed step returns its error at once, so no partial list comes back.
 */
#include "infra/pki_utils/crl.h"

#include "infra/crypto_ex/bigint.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/pki_utils/cert_builder.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/types/keys.h"

namespace morvelin::pki_utils {

namespace {

const Oid kOidAuthorityKeyId{2, 5, 29, 35};
const Oid kOidCRLNumber{2, 5, 29, 20};
const Oid kOidReasonCode{2, 5, 29, 21};

// An INTEGER of a decimal big integer; the magnitude is returned too.
Result<std::pair<Bytes, Bytes>> BigIntegerDER(const types::BigInt& v) {
  std::string_view dec = v.decimal;
  const bool negative = !dec.empty() && dec[0] == '-';
  // The sign goes to IntegerFromMagnitude separately, so the parser sees bare digits: "-5" gives
  // magnitude 05 with negative set.
  if (negative) dec.remove_prefix(1);
  MORVELIN_TRY(n, crypto_ex::BigInt::FromDecimal(dec));
  Bytes magnitude = n.ToBytes();
  return std::pair{der::IntegerFromMagnitude(magnitude, negative), magnitude};
}

// The issuer fields a CRL needs, from the DER certificate when the record
// carries it, else from the record's own members.
Result<CertificateTemplate> IssuerOf(const types::X509Certificate& cert) {
  if (!cert.Raw.empty()) return ParentFromDER(cert.Raw);
  CertificateTemplate out;
  out.RawSubject = cert.RawSubject;
  out.Subject = cert.Subject;
  out.SubjectKeyId = cert.SubjectKeyId;
  out.KeyUsage = cert.KeyUsage;
  return out;
}

}  // namespace

Result<std::string> SignCrlrWithSigner(const types::SignCrlInput& input, const Signer& signer) {
  if (!input.Template) return Fail("x509: template can not be nil");
  if (!input.SignerCert) return Fail("x509: issuer can not be nil");
  const auto& tmpl = *input.Template;
  MORVELIN_TRY(issuer, IssuerOf(*input.SignerCert));
  if ((issuer.KeyUsage & types::kKeyUsageCRLSign) == 0) {
    return Fail("x509: issuer must have the crlSign key usage bit set");
  }
  if (issuer.SubjectKeyId.empty()) return Fail("x509: issuer certificate doesn't contain a subject key identifier");
  if (tmpl.NextUpdate.Before(tmpl.ThisUpdate)) return Fail("x509: template.ThisUpdate is after template.NextUpdate");
  if (!tmpl.Number) return Fail("x509: template contains nil Number field");
  MORVELIN_TRY(params, signingParamsForPublicKey(signer.Public(), tmpl.SignatureAlgorithm.value));
  MORVELIN_TRY(number, BigIntegerDER(*tmpl.Number));
  // The limit applies to the encoded content, not the magnitude. A 20-byte magnitude whose top bit
  // is set needs a leading zero octet in DER: 2^159 starts with 0x80 and would take 21 octets,
  // while 2^159 - 1 fits in 20.
  if (number.second.size() > 20 || (number.second.size() == 20 && (number.second[0] & 0x80) != 0)) {
    return Fail("x509: CRL number exceeds 20 octets");
  }

  std::vector<Bytes> revoked;
  for (const auto& entry : tmpl.RevokedCertificateEntries) {
    if (!entry.SerialNumber) return Fail("x509: revoked certificate entry without serial number");
    MORVELIN_TRY(serial, BigIntegerDER(*entry.SerialNumber));
    Bytes content = serial.first;
    der::Append(content, der::Timestamp(entry.RevocationTime));
    // Code 0 means no reason is given, and the entry then carries no extensions at all.
    if (entry.ReasonCode != 0) {
      Bytes reason = der::Integer(entry.ReasonCode);
      // ENUMERATED has the same content encoding as INTEGER, so swapping the tag byte is enough:
      // 02 01 01 becomes 0a 01 01.
      reason[0] = der::kEnumerated;
      der::Append(content, MarshalExtensions({Extension{kOidReasonCode, false, reason}}));
    }
    revoked.push_back(der::TLV(der::kSequence, content));
  }

  MORVELIN_TRY(issuerName, subjectBytes(issuer));
  const std::vector<Extension> extensions{
      {kOidAuthorityKeyId, false, der::Sequence({der::TLV(der::kContext | 0, issuer.SubjectKeyId)})},
      {kOidCRLNumber, false, number.first},
  };
  // Versions count from zero, so 1 means version 2. The algorithm written here must equal the one
  // in the outer envelope, which is why both come from params.
  Bytes tbs = der::Concat({der::Integer(1), params.AlgorithmIdentifier, issuerName, der::Timestamp(tmpl.ThisUpdate)});
  if (!tmpl.NextUpdate.IsZero()) der::Append(tbs, der::Timestamp(tmpl.NextUpdate));
  // The standard wants the revoked list left out when it has no entries, not written as an empty
  // sequence.
  if (!revoked.empty()) der::Append(tbs, der::Sequence(revoked));
  der::Append(tbs, der::TLV(der::kContext | der::kConstructed | 0, MarshalExtensions(extensions)));
  // The signature covers the sequence header too, so the wrapping has to come before SignTBS.
  tbs = der::TLV(der::kSequence, tbs);

  MORVELIN_TRY(signature, SignTBS(tbs, params, signer));
  return crypto_ex::internal::EncodePem("X509 CRL", SignedEnvelope(tbs, params.AlgorithmIdentifier, signature));
}

Result<std::string> SignCrl(const types::SignCrlInput& input, const KeyValueParser& parseKey) {
  MORVELIN_TRY(key, parseKey(input.KeyType, input.KeyValue));
  return SignCrlrWithSigner(input, KeySigner(key));
}

}  // namespace morvelin::pki_utils
