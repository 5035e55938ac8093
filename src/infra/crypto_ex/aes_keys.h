// Helpers for whole AES keys (classic keys): generation, validation, direct
// encryption with raw key material.
#pragma once

#include <string>
#include <vector>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

// keyType is AES128 or AES256 followed directly by GCM, SIV or CBC, as in AES128SIV; other names
// return an error.
Result<std::string> generateBase64EncodedAesKey(std::string_view keyType);
bool validateAesGcmKey(ByteView key);
bool validateAesSivKey(ByteView key);
// Takes the key raw or as base64 text; the GCM and SIV validators pass the bytes on unchanged.
bool validateAesCBCKey(ByteView key);
Result<Bytes> encryptWithAesGcmKey(ByteView key, ByteView data, ByteView aad);
Result<Bytes> decryptWithAesGcmKey(ByteView key, ByteView data, ByteView aad);
Result<Bytes> encryptWithAesSivKey(ByteView key, ByteView data, const std::vector<Bytes>& aad);
Result<Bytes> decryptWithAesSivKey(ByteView key, ByteView data, const std::vector<Bytes>& aad);
Result<Bytes> encryptWithAesCbcKey(ByteView key, ByteView data, ByteView iv, bool padded);
Result<Bytes> decryptWithAesCbcKey(ByteView key, ByteView data, ByteView iv, bool padded);
// False for empty data, so an empty key is never decoded.
bool isBase64(ByteView data);

}  // namespace morvelin::crypto_ex
