// Factories of the standard engine set, used by the adapter.
#pragma once

#include <memory>

#include "infra/crypto_ex/adapter.h"

namespace morvelin::crypto_ex::internal {

std::unique_ptr<AesGcmEngine> NewAesGcmEngine(std::shared_ptr<RandEngine> nonces);
std::unique_ptr<AesSivEngine> NewAesSivEngine();
std::unique_ptr<AesCbcEngine> NewAesCbcEngine();
std::unique_ptr<HkdfEngine> NewHkdfEngine();
std::unique_ptr<HmacEngine> NewHmacEngine();
std::unique_ptr<RsaEngine> NewRsaEngine();
std::unique_ptr<ECDSAEngine> NewECDSAEngine();

// Uniform integer in [0, max) drawn as Go's crypto/rand.Int does (so the
// same source bytes give the same value). max must be > 0.
Result<BigInt> RandInt(RandSource& src, const BigInt& max);

}  // namespace morvelin::crypto_ex::internal
