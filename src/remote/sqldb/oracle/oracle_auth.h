// The client's half of the password verifier exchange of the Oracle login:
// from the server's challenge (its encrypted session key half and the
// verifier's salt and counts) the client's session key half, the password
// and the derived key encrypted under the combined session key, and the
// check of the server's proof.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace morvelin::sqldb::oracle_auth {

struct Challenge {
  uint32_t verifierType = 0;        // tns::kVerifierSha1 or tns::kVerifierPbkdf2
  std::string sessionKeyHex;        // AUTH_SESSKEY
  std::string saltHex;              // AUTH_VFR_DATA
  std::string mixingSaltHex;        // AUTH_PBKDF2_CSK_SALT (PBKDF2 verifier)
  uint32_t verifierIterations = 0;  // AUTH_PBKDF2_VGEN_COUNT
  uint32_t mixingIterations = 0;    // AUTH_PBKDF2_SDER_COUNT
};

struct Answer {
  std::string sessionKeyHex;  // AUTH_SESSKEY: the client's half, encrypted
  std::string passwordHex;    // AUTH_PASSWORD
  std::string speedyKeyHex;   // AUTH_PBKDF2_SPEEDY_KEY (PBKDF2 verifier only)
  std::string comboKey;       // kept to check the server's proof
};

// Errors name what was wrong with the challenge, never the password.
Result<Answer> Respond(const Challenge& c, const std::string& password);

// The server's AUTH_SVR_RESPONSE proves it holds the verifier.
Result<void> CheckServerResponse(const Answer& a, const std::string& responseHex);

}  // namespace morvelin::sqldb::oracle_auth
