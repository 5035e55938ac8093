// The shared check of a Google Cloud service-account key in its JSON form,
// made before the key is handed to the Google client code.
#pragma once

#include <string_view>

#include "core/error.h"

namespace morvelin::authentication::gcp_auth {

// Refuses text that is not a JSON object ("failed to parse service account
// JSON: %v"); warns through the process logger, without refusing, when any of
// "auth_uri", "token_uri", "auth_provider_x509_cert_url" and
// "client_x509_cert_url" is absent, not a string or blank.
Result<void> ValidateServiceAccountJSON(std::string_view key);

}  // namespace morvelin::authentication::gcp_auth
