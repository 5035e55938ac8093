// JWTs and X.509 certificates signed and verified with classic keys on the
// client: an RSA or EC key signs a JWT from the caller's claims and checks a
// token against expected claims; a key that carries a certificate issues a
// certificate for a caller's public key from a template and checks that a
// certificate chains to its own.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/types/classic_keys.h"
#include "sdk/internal/classic_key_crypto.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// Each checks the key reference and a version of at least 1 first, then its
// own inputs, then fetches the key value (ItemId, ItemName, DisplayId,
// Version only). Results: the compact token, the token text unchanged, the
// DER of the new certificate, the DER of the verified certificate.
Result<Bytes> signJWTWithClassicKey(ClientImpl& c, types::ClassicKeyActionsInput in);
Result<Bytes> signJWTWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);
Result<Bytes> verifyJWTWithClassicKey(ClientImpl& c, types::ClassicKeyActionsInput in);
Result<Bytes> verifyJWTWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);
Result<Bytes> signPKICertWithClassicKey(ClientImpl& c, types::ClassicKeyActionsInput in);
Result<Bytes> signPKICertWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);
Result<Bytes> verifyPKICertWithClassicKey(ClientImpl& c, types::ClassicKeyActionsInput in);
Result<Bytes> verifyPKICertWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);

// ---- JWT primitives ----

// The compact token "header.claims.signature" (base64url without padding).
Result<std::string> signJWTTokenWithRSAKey(crypto_ex::ByteView material, const types::UnsignedJWT& token);
Result<std::string> signJWTTokenWithECKey(crypto_ex::ByteView material, const types::UnsignedJWT& token);
// Parses the token into a copy of `expected` (the expected values stay, the
// token's claims fill the rest), checks the signature with the key's public
// half and validates the claims at `nowUnix`; returns the token text.
// Failures: "failed to parse and validate JWT. %v".
Result<std::string> verifyJWTTokenWithRSAKey(crypto_ex::ByteView material, const std::string& token,
                                             const types::JwtClaimsData& expected, int64_t nowUnix);
Result<std::string> verifyJWTTokenWithECKey(crypto_ex::ByteView material, const std::string& token,
                                            const types::JwtClaimsData& expected, int64_t nowUnix);

// ---- certificate primitives ----

// Issues a certificate for `publicKeyPem` from the template, with `parent`
// (the key's own certificate) as issuer; returns its DER.
Result<Bytes> signPKIWithRSAKey(crypto_ex::ByteView material, crypto_ex::ByteView publicKeyPem,
                                const types::X509Certificate& parent, const types::X509Certificate& tmpl);
Result<Bytes> signPKIWithECKey(crypto_ex::ByteView material, crypto_ex::ByteView publicKeyPem,
                               const types::X509Certificate& parent, const types::X509Certificate& tmpl);
// An ML-DSA key issues for a subject key of any algorithm; the library
// builds the TBSCertificate and the signature is made with the ML-DSA
// engine.
Result<Bytes> signPKIWithMlDsaKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                  crypto_ex::ByteView publicKeyPem, const types::X509Certificate& parent,
                                  const types::X509Certificate& tmpl);
// Verifies `certDer` with the key's certificate as the only trust anchor.
Result<Bytes> verifyPKIWithRSAKey(crypto_ex::ByteView material, crypto_ex::ByteView certDer,
                                  const types::X509Certificate& parent);
Result<Bytes> verifyPKIWithECKey(crypto_ex::ByteView material, crypto_ex::ByteView certDer,
                                 const types::X509Certificate& parent);
// The ML-DSA signatures are checked with the ML-DSA engine.
Result<Bytes> verifyPKIWithMlDsaKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                    crypto_ex::ByteView certDer, const types::X509Certificate& parent);

}  // namespace morvelin::sdk::internal
