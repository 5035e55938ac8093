// The DER pieces of the ML-DSA key encodings: PKCS#8 (RFC 5958) and
// SubjectPublicKeyInfo with the ML-DSA algorithm identifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::pq::der {

// One TLV with a single-byte tag and a definite, minimally encoded length.
struct Tlv {
  uint8_t tag;
  ByteView contents;
};
// Reads one TLV off the front of `in`.
std::optional<Tlv> Read(ByteView& in);
Bytes Encode(uint8_t tag, ByteView contents);

struct AlgorithmIdentifier {
  ByteView oid;  // contents of the OBJECT IDENTIFIER
  bool hasParams = false;
};

struct Pkcs8 {
  AlgorithmIdentifier algo;
  ByteView privateKey;  // contents of the OCTET STRING
};
// The outer PrivateKeyInfo / OneAsymmetricKey record; later optional fields
// (attributes, public key) are read over. Error text on failure.
Result<Pkcs8> ReadPkcs8(ByteView der);

struct Spki {
  AlgorithmIdentifier algo;
  ByteView key;  // the BIT STRING's bits (whole bytes)
};
Result<Spki> ReadSpki(ByteView der);

}  // namespace morvelin::crypto_ex::pq::der
