// AWS Signature Version 4: signing a request in its Authorization header,
// presigning a GET in its query string, and the credentials they take. Used
// by the AWS layers of src/platform (which keep these names) and by the
// services' queues below them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::aws_sigv4 {

struct Credentials {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
};

// Where a signer gets its credentials, asked at each signing under the
// caller's context.
using CredentialsProvider = std::function<Result<Credentials>(const http_ex::CancelContext&)>;

// A provider that always hands out `creds`.
CredentialsProvider StaticCredentials(Credentials creds);

// A request to sign: header names in canonical form; the host is taken
// from the URL and signed without being added to `headers`.
struct Request {
  std::string method;
  std::string url;
  http_ex::Header headers;
  std::string body;
};

// Adds "X-Amz-Date" (when absent), "X-Amz-Security-Token" (with a session
// token) and "Authorization". Every header present is signed, "User-Agent"
// and "Authorization" excepted.
Result<void> SignV4(Request& r, const Credentials& creds, std::string_view region, std::string_view service,
                    int64_t unixTime);

// The request's URL with the query-string signature (X-Amz-Algorithm,
// X-Amz-Credential, X-Amz-Date, X-Amz-Expires, X-Amz-SignedHeaders,
// X-Amz-Security-Token with a session token, X-Amz-Signature) that signs
// `headers` and the host; the body is taken as empty. The signature's
// parameters follow the URL's own query, in the order above.
Result<std::string> PresignV4(const Request& r, const Credentials& creds, std::string_view region,
                              std::string_view service, int64_t unixTime, int64_t expiresSeconds);

// The signed request in the HTTP client's form.
http_ex::HttpRequest ToHttpRequest(Request r);

// RFC 3986 escaping as the signature's canonical forms use it: only
// A-Z a-z 0-9 - _ . ~ (and '/' with keepSlash) stay as they are.
std::string UriEncode(std::string_view s, bool keepSlash);

}  // namespace morvelin::aws_sigv4
