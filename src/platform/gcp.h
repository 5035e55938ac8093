// Google Cloud: application default credentials and identity tokens (signed
// JWTs naming an audience) for them, from a service-account key or from the
// metadata server of the instance the program runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::platform::gcp {

struct Credentials {
  // "service_account", "authorized_user", ... as the key file says, or
  // "metadata" for the instance's own service account.
  std::string type;
  std::string clientEmail;
  std::string privateKeyId;
  std::string privateKey;  // PEM
  std::string tokenURI;    // "https://oauth2.googleapis.com/token" when the file names none
  std::string projectId;   // the file's "project_id", when it names one
};

// The file named by GOOGLE_APPLICATION_CREDENTIALS; else the well-known file
// of the gcloud tool (CLOUDSDK_CONFIG, else ~/.config/gcloud) when it exists;
// else the metadata server, when it answers.
Result<Credentials> FindDefaultCredentials();
// A key file's JSON.
Result<Credentials> CredentialsFromJSON(std::string_view json);
// Whether a Google credentials JSON can serve the given OAuth scope: a JSON
// object of a credential type that Google's credential readers know (a
// service-account key, an authorized user, an external account...). Nothing
// is fetched.
Result<void> CheckCredentialsForScope(std::string_view json, std::string_view scope);

// An identity token for the audience: a service account signs a JWT
// assertion and exchanges it at its token URI; the instance asks its metadata
// server. Other credential types cannot obtain one.
Result<std::string> IDToken(const Credentials& creds, std::string_view audience, int64_t unixTime);

// The assertion a service account exchanges for an identity token.
Result<std::string> IDTokenAssertion(const Credentials& creds, std::string_view audience, int64_t unixTime);

// An OAuth access token for the scope, from a service account's JWT bearer
// grant at its token URI.
struct AccessToken {
  std::string token;
  int64_t expiresIn = 0;  // seconds
};
Result<std::string> AccessTokenAssertion(const Credentials& creds, std::string_view scope, int64_t unixTime);
Result<AccessToken> FetchAccessToken(const Credentials& creds, std::string_view scope, int64_t unixTime);

// The instance's own access token from its metadata server.
Result<AccessToken> MetadataAccessToken();

// The scope that covers every Google Cloud service.
inline constexpr const char* kCloudPlatformScope = "https://www.googleapis.com/auth/cloud-platform";

// The access tokens of a service account (or of the instance) for the
// scope, fetched anew when the held one is within a minute of its end; safe
// to call from several threads.
std::function<Result<std::string>()> TokenSource(Credentials creds, std::string scope);

// The "exp" claim of a JWT, 0 when it has none or is not a JWT.
int64_t JwtExpiry(std::string_view jwt);

}  // namespace morvelin::platform::gcp
