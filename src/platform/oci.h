// Oracle Cloud Infrastructure: the API-key configuration (the OCI config
// file), HTTP request signing (RSA-SHA256 over the signed headers) and the
// signed, unsent requests that prove an OCI identity and its groups.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::platform::ociauth {
class OciClient;
}

namespace morvelin::platform::oci {

using Headers = std::map<std::string, std::vector<std::string>>;

struct ApiKeyConfig {
  std::string tenancy, user, fingerprint, region;
  std::string keyPem, passphrase;
  // Set for session tokens ("ST$<token>"); else tenancy/user/fingerprint.
  std::string keyId;
  std::string KeyId() const { return keyId.empty() ? tenancy + "/" + user + "/" + fingerprint : keyId; }
};

// The profile OCI_CLI_PROFILE ("DEFAULT") of the file OCI_CLI_CONFIG_FILE
// (~/.oci/config), its key file read; OCI_CLI_REGION overrides the region.
Result<ApiKeyConfig> LoadApiKeyConfig();

// The resource principal of the OCI service resource the program runs in
// (version 2.2): OCI_RESOURCE_PRINCIPAL_RPST and
// OCI_RESOURCE_PRINCIPAL_PRIVATE_PEM (each the value itself or the absolute
// path of a file holding it), OCI_RESOURCE_PRINCIPAL_PRIVATE_PEM_PASSPHRASE,
// OCI_RESOURCE_PRINCIPAL_REGION; the tenancy is the token's "res_tenant".
Result<ApiKeyConfig> LoadResourcePrincipalConfig();

// The instance principal of the OCI compute instance the program runs on:
// the region and the instance's identity certificates (leaf, its key, the
// intermediate) from the metadata service (<ociMetadata>/opc/v2/, with
// "Authorization: Bearer Oracle"), then a security token for a fresh session
// key from the X.509 federation endpoint (AuthHost(region), path "/v1/x509"),
// the request signed with the instance's own key. The tenancy is the leaf
// certificate's "opc-tenant:" (or "opc-identity:") subject entry.
Result<ApiKeyConfig> LoadInstancePrincipalConfig();

// The signing configuration of an auth type: "apikey", "instance" or
// "resource"; errors read "failed to load oci credentails: ...".
Result<ApiKeyConfig> LoadConfig(std::string_view authType);

// A request to sign and hand over.
struct Request {
  std::string method;  // upper case
  std::string url;     // "https://host/path?query"
  Headers headers;
  std::string body;
};

// Adds "Date" (when absent) and, for POST and PUT, "Content-Length",
// "Content-Type" (when absent) and "X-Content-Sha256", then "Authorization":
// a signature over date, (request-target) and host, and for bodies the three
// body headers.
Result<void> Sign(Request& r, const ApiKeyConfig& cfg, int64_t unixTime);

// The host of OCI's authentication endpoint: the value of
// OCI_SDK_AUTH_CLIENT_REGION_URL whenever that is set (even to ""), else
// "auth.<region>.oraclecloud.com". A value without a scheme gets https.
std::string AuthHost(std::string_view region);

// The signed identity proof: the groups' filterGroupMembership request for
// the principal that OCI's authenticateClient names for this key, addressed
// like the authentication client's requests (platform/ociauth.h). The
// authenticateClient call is the one request sent; it carries a fresh
// "opc-retry-token", the proof none.
struct SignedRequest {
  std::string Url;
  Headers headers;
  std::string Body;
};
Result<SignedRequest> GetCloudIdRequest(std::string_view authType, const std::vector<std::string>& groupOCIDs);
// The JSON of the request ("Url", "Headers", "Body" in base64): the proof.
Result<std::string> GetCloudId(std::string_view authType, const std::vector<std::string>& groupOCIDs);
// The signed authenticateClient request itself, not sent.
Result<SignedRequest> GetSignedAuthRequest(std::string_view authType);

// A fresh "opc-retry-token" value: 32 lower-case hexadecimal characters.
std::string NewRetryToken();

// The headers of the placeholder login "GET https://localhost/auth", built
// and signed by `client` (whose host becomes the placeholder), with "Host"
// and "(request-target)" added.
Result<Headers> SignedLoginHeaders(ociauth::OciClient& client);

}  // namespace morvelin::platform::oci
