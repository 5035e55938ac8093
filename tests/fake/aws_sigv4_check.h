// The SigV4 checks of the AWS fakes: a request signed in its Authorization
// header, and a presigned GET URL, each recomputed with the signer of
// infra/aws_sigv4 and the fake's own credentials.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/aws_sigv4/aws_sigv4.h"

namespace morvelin::fake::aws {

// The lower-case canonical form "X-Amz-Date" of a header name.
inline std::string CanonicalName(std::string name) {
  for (size_t i = 0; i < name.size(); ++i)
    name[i] = static_cast<char>(i == 0 || name[i - 1] == '-' ? std::toupper(name[i]) : std::tolower(name[i]));
  return name;
}

inline std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  for (size_t p = 0, n; p <= s.size(); p = n + 1) {
    n = s.find(sep, p);
    if (n == std::string::npos) n = s.size();
    out.push_back(s.substr(p, n - p));
  }
  return out;
}

inline int64_t ParseAmzDate(const std::string& d) {
  std::tm tm{};
  if (strptime(d.c_str(), "%Y%m%dT%H%M%SZ", &tm) == nullptr) return -1;
  return timegm(&tm);
}

// The region of the signature's scope once the Authorization header is
// recomputed with `creds` for `service` and found equal; none otherwise.
inline std::optional<std::string> SignedRegion(const RecordedRequest& r, const aws_sigv4::Credentials& creds,
                                               const std::string& service) {
  const std::string auth = r.Header("Authorization");
  const size_t cred = auth.find("Credential=");
  const size_t signedAt = auth.find("SignedHeaders=");
  if (cred == std::string::npos || signedAt == std::string::npos) return std::nullopt;
  const auto parts = Split(auth.substr(cred + 11, auth.find(',', cred) - cred - 11), '/');
  if (parts.size() != 5 || parts[0] != creds.AccessKeyID || parts[3] != service) return std::nullopt;
  aws_sigv4::Request req;
  req.method = r.method;
  req.url = "https://" + r.Header("Host") + r.target;
  for (const auto& name : Split(auth.substr(signedAt + 14, auth.find(',', signedAt) - signedAt - 14), ';'))
    if (name != "host") req.headers[CanonicalName(name)] = {r.Header(name)};
  req.body = r.body;
  if (!aws_sigv4::SignV4(req, creds, parts[2], service, ParseAmzDate(r.Header("X-Amz-Date")))) return std::nullopt;
  if (req.headers["Authorization"].at(0) != auth) return std::nullopt;
  return parts[2];
}

// The query of a presigned GET URL whose signature, recomputed with `creds`
// for `service` and the `headers` it names, is found equal; none otherwise.
inline std::optional<urlx::Values> VerifyPresigned(const std::string& url, const http_ex::Header& headers,
                                                   const aws_sigv4::Credentials& creds,
                                                   const std::string& service) {
  const size_t q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  auto values = urlx::ParseQuery(url.substr(q + 1));
  if (!values || !values->contains("X-Amz-Signature") || !values->contains("X-Amz-Credential")) return std::nullopt;
  const auto scope = Split((*values)["X-Amz-Credential"][0], '/');
  if (scope.size() != 5 || scope[0] != creds.AccessKeyID || scope[3] != service) return std::nullopt;
  // The URL as it was before the signing added its parameters.
  std::string base;
  for (const auto& kv : Split(url.substr(q + 1), '&'))
    if (!kv.starts_with("X-Amz-")) base += (base.empty() ? "" : "&") + kv;
  aws_sigv4::Request r{"GET", url.substr(0, q) + "?" + base, headers, ""};
  const int64_t expires = std::stoll((*values)["X-Amz-Expires"].at(0));
  auto again = aws_sigv4::PresignV4(r, creds, scope[2], service, ParseAmzDate((*values)["X-Amz-Date"][0]), expires);
  if (!again || *again != url) return std::nullopt;
  return *values;
}

// The query of a presigned GET URL whose X-Amz-Signature is the one
// recomputed with `creds` for `service` over its other parameters and the
// `headers` it names, whatever the order of the URL's parameters; none
// otherwise.
inline std::optional<urlx::Values> VerifyPresignedSignature(const std::string& url, const http_ex::Header& headers,
                                                            const aws_sigv4::Credentials& creds,
                                                            const std::string& service) {
  const size_t q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  auto values = urlx::ParseQuery(url.substr(q + 1));
  if (!values) return std::nullopt;
  for (const char* key : {"X-Amz-Signature", "X-Amz-Credential", "X-Amz-Date", "X-Amz-Expires"})
    if (!values->contains(key) || (*values)[key].size() != 1) return std::nullopt;
  const auto scope = Split((*values)["X-Amz-Credential"][0], '/');
  if (scope.size() != 5 || scope[0] != creds.AccessKeyID || scope[3] != service) return std::nullopt;
  std::string base;
  for (const auto& kv : Split(url.substr(q + 1), '&'))
    if (!kv.starts_with("X-Amz-")) base += (base.empty() ? "" : "&") + kv;
  int64_t expires = 0;
  try {
    expires = std::stoll((*values)["X-Amz-Expires"][0]);
  } catch (...) {
    return std::nullopt;
  }
  aws_sigv4::Request r{"GET", url.substr(0, q) + "?" + base, headers, ""};
  auto again = aws_sigv4::PresignV4(r, creds, scope[2], service, ParseAmzDate((*values)["X-Amz-Date"][0]), expires);
  if (!again) return std::nullopt;
  auto signedAgain = urlx::ParseQuery(again->substr(again->find('?') + 1));
  if (!signedAgain || (*signedAgain)["X-Amz-Signature"] != (*values)["X-Amz-Signature"]) return std::nullopt;
  return *values;
}

}  // namespace morvelin::fake::aws
