// Tests of the identity checks: keys made by the openssl program and JWTs
// minted and verified by PyJWT, an implementation independent of ours.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "infra/pki_utils/test_certs_testing.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::authentication::testing {

// The command's output without its last line break.
inline std::string Shell(const std::string& cmd) {
  std::string out = pki_testing::RunCommand(cmd).first;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline bool HavePyJwt() { return Shell("/usr/bin/python3 -c 'import jwt; print(1)' 2>/dev/null") == "1"; }

// Keys "rsa", "rsa2" (RSA 2048) and "ec" (P-256), as PEM files.
class JwtPeer {
 public:
  JwtPeer() {
    dir_ = test_env::NewScratchFolder("jwt-peer");
    for (const char* rsa : {"rsa", "rsa2"})
      Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + Path(std::string(rsa) + ".pem") +
            " 2>/dev/null");
    Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Path("ec.pem") + " 2>/dev/null");
    std::ofstream(dir_ / "peer.py") << R"(import json, sys, jwt
from jwt.algorithms import RSAAlgorithm, ECAlgorithm
from cryptography.hazmat.primitives import serialization
mode = sys.argv[1]
raw = open(sys.argv[2], 'rb').read()
if mode == 'verify':
    key = serialization.load_pem_public_key(raw)
    print(json.dumps(jwt.decode(sys.argv[3], key, algorithms=['RS256'], options={'verify_aud': False, 'verify_exp': False})))
    sys.exit(0)
key = serialization.load_pem_private_key(raw, None)
if mode == 'mint':
    alg, kid, claims = sys.argv[3], sys.argv[4], json.loads(sys.argv[5])
    headers = {'kid': kid} if kid != '-' else None
    print(jwt.encode(claims, key, algorithm=alg, headers=headers))
elif mode == 'pub':
    print(key.public_key().public_bytes(serialization.Encoding.PEM,
          serialization.PublicFormat.SubjectPublicKeyInfo).decode(), end='')
else:
    algo = RSAAlgorithm if sys.argv[3] == 'RSA' else ECAlgorithm
    jwk = json.loads(algo.to_jwk(key.public_key()))
    if sys.argv[4] != '-':
        jwk['kid'] = sys.argv[4]
    print(json.dumps(jwk))
)";
  }
  ~JwtPeer() { std::filesystem::remove_all(dir_); }
  JwtPeer(const JwtPeer&) = delete;
  JwtPeer& operator=(const JwtPeer&) = delete;

  std::string Path(const std::string& n) const { return (dir_ / n).string(); }
  std::string PrivatePem(const std::string& key) const { return Shell("cat " + Path(key + ".pem")); }
  std::string PublicPem(const std::string& key) const { return Py("pub " + Path(key + ".pem")) + "\n"; }

  std::string Mint(const std::string& key, const std::string& alg, const nlohmann::json& claims,
                   const std::string& kid = "-") const {
    return Py("mint " + Path(key + ".pem") + " " + alg + " " + kid + " '" + claims.dump() + "'");
  }
  nlohmann::json Jwk(const std::string& key, const std::string& kid = "-") const {
    return nlohmann::json::parse(Py("jwk " + Path(key + ".pem") + " " + (key == "ec" ? "EC" : "RSA") + " " + kid));
  }
  // The claims of an RS256 token verified with a public key file; the error
  // text when PyJWT refuses it.
  std::string Verify(const std::string& publicPemFile, const std::string& token) const {
    return Py("verify " + publicPemFile + " '" + token + "'");
  }

 private:
  std::string Py(const std::string& args) const { return Shell("/usr/bin/python3 " + Path("peer.py") + " " + args); }
  std::filesystem::path dir_;
};

}  // namespace morvelin::authentication::testing
