// Encrypt/decrypt functions for the tests: a real AES-GCM pair with a test
// key, a recorder of the values passed, and one that fails on its n-th call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/any.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"

namespace morvelin::voduv::testing {

// AES-256-GCM under a fixed test key; output is base64(nonce|ciphertext|tag).
EncDecFunc AesGcmEncrypt();
EncDecFunc AesGcmDecrypt();

// Records each value it is given and returns it with a marker prefix.
struct Recorder {
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  std::string prefix = "enc:";
  EncDecFunc Func() const {
    auto c = calls;
    auto p = prefix;
    return [c, p](const std::string& in) {
      c->push_back(in);
      return EncDecOut{p + in, std::nullopt};
    };
  }
};

// Fails on call n (1-based) with the error "boom", returning "failed".
EncDecFunc FailOnCall(int n, std::shared_ptr<std::vector<std::string>> calls = nullptr);

inline Any StoredBytes(std::string_view json) { return Any::Of(Bytes(json.begin(), json.end())); }

}  // namespace morvelin::voduv::testing
