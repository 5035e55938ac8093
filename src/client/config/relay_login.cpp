#include "client/config/relay_login.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "client/config/fsutil.h"
#include "client/config/weburl.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/common/clients.h"
#include "infra/utils/validators.h"

namespace morvelin::config {

namespace {

std::string TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(kSpace);
  return std::string(s.substr(b, e - b + 1));
}

Result<std::string> ReadServiceAccountJWT(const std::string& path) {
  // The default token is the system's (mounted into the pod); a path the
  // profile names is one of the user's own files.
  MORVELIN_TRY(text, path.empty() ? fsutil::ReadSystemFile(std::string(kDefaultK8STokenPath), utils::kKeyFileMaxSize)
                                  : fsutil::ReadOwnFile(path, utils::kKeyFileMaxSize));
  return TrimSpace(text);
}

RelayIdentitySources DefaultSources() {
  RelayIdentitySources s;
  s.awsIam = []() -> Result<std::string> { return Fail("no aws_iam identity source is installed"); };
  s.aliCloud = []() -> Result<std::string> { return Fail("no alicloud identity source is installed"); };
  s.azureAD = [](const std::string&) -> Result<std::string> {
    return Fail("no azure_ad identity source is installed");
  };
  s.gcp = [](const std::string&) -> Result<std::string> {
    return Fail("no gcp identity source is installed");
  };
  s.k8sServiceAccountJWT = ReadServiceAccountJWT;
  return s;
}

std::shared_mutex g_sourcesMu;
RelayIdentitySources& Sources() {
  static RelayIdentitySources s = DefaultSources();
  return s;
}

RelayIdentitySources CurrentSources() {
  std::shared_lock lock(g_sourcesMu);
  return Sources();
}

// IPv4 (also IPv4-mapped) or IPv6 address that is not unspecified,
// loopback, multicast, link-local or the broadcast address.
std::string GlobalUnicastText(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {0};
  auto v4 = [&](uint32_t ip, const in_addr& addr) -> std::string {
    const bool skip =
        ip == 0 || (ip >> 24) == 127 || (ip >> 28) == 0xE || (ip >> 16) == 0xA9FE || ip == 0xFFFFFFFFu;
    if (skip) return "";
    inet_ntop(AF_INET, &addr, buf, sizeof(buf));
    return buf;
  };
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return v4(ntohl(in->sin_addr.s_addr), in->sin_addr);
  }
  if (sa->sa_family == AF_INET6) {
    const auto& addr = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&addr)) {
      in_addr a4{};
      std::memcpy(&a4, &addr.s6_addr[12], 4);
      return v4(ntohl(a4.s_addr), a4);
    }
    if (IN6_IS_ADDR_UNSPECIFIED(&addr) || IN6_IS_ADDR_LOOPBACK(&addr) || IN6_IS_ADDR_MULTICAST(&addr) ||
        IN6_IS_ADDR_LINKLOCAL(&addr)) {
      return "";
    }
    inet_ntop(AF_INET6, &addr, buf, sizeof(buf));
    return buf;
  }
  return "";
}

}  // namespace

RelayIdentitySources SetRelayIdentitySources(RelayIdentitySources sources) {
  std::unique_lock lock(g_sourcesMu);
  RelayIdentitySources& s = Sources();
  RelayIdentitySources previous = s;
  if (sources.awsIam) s.awsIam = std::move(sources.awsIam);
  if (sources.aliCloud) s.aliCloud = std::move(sources.aliCloud);
  if (sources.azureAD) s.azureAD = std::move(sources.azureAD);
  if (sources.gcp) s.gcp = std::move(sources.gcp);
  if (sources.k8sServiceAccountJWT) s.k8sServiceAccountJWT = std::move(sources.k8sServiceAccountJWT);
  return previous;
}

Result<std::map<std::string, std::string>> buildCurlAccessParams(ClientProfile& p) {
  const AccessType& type = p.AccessType;
  std::map<std::string, std::string> m{{"access-type", type}};
  RelayIdentitySources sources = CurrentSources();
  // A failed fetch still lets every key be set; the call fails afterwards.
  std::optional<Error> fetchErr;
  auto fetchCloudId = [&](const std::function<Result<std::string>()>& fetch) {
    if (!p.CloudIdentityToken.empty()) return;
    auto token = fetch();
    if (!token) {
      fetchErr = token.error();
      return;
    }
    p.CloudIdentityToken = urlx::Base64StdEncode(*token);
  };

  if (type == kAccessKey) {
    m["access-id"] = p.AccessId;
    m["access-key"] = p.AccessKey;
  } else if (type == kPassword) {
    if (p.AccessPass.empty()) return Fail(Wrapf(ErrSessionExpired(), "{}: {}", p.ProfileName));
    m["admin-email"] = p.AccessEmail;
    m["admin-password"] = p.AccessPass;
    if (!p.AccountId.empty()) m["account-id"] = p.AccountId;
  } else if (type == kAwsIam || type == kAliCloud || type == kAzureAD) {
    if (type == kAwsIam) {
      fetchCloudId(sources.awsIam);
    } else if (type == kAliCloud) {
      fetchCloudId(sources.aliCloud);
    } else {
      const std::string cloud = p.AzureADParams.AzureCloud;
      fetchCloudId([&] { return sources.azureAD(cloud); });
    }
    m["access-id"] = p.AccessId;
    m["cloud-id"] = p.CloudIdentityToken;
  } else if (type == kGCP) {
    std::string audience =
        p.GCPParams.GCPAudience.empty() ? std::string(kDefaultGCPAudience) : p.GCPParams.GCPAudience;
    fetchCloudId([&] { return sources.gcp(audience); });
    m["access-id"] = p.AccessId;
    m["cloud-id"] = p.CloudIdentityToken;
    m["gcp-audience"] = p.GCPParams.GCPAudience;
  } else if (type == kJWT) {
    m["access-id"] = p.AccessId;
    m["jwt"] = p.JWTParams.JWT;
  } else if (type == kK8S) {
    if (p.K8SServiceAccountToken.empty()) {
      auto token = sources.k8sServiceAccountJWT(p.K8SAuthParams.K8SAuthTokenPath);
      if (token) {
        p.K8SServiceAccountToken = *token;
      } else {
        fetchErr = token.error();
      }
    }
    m["access-id"] = p.AccessId;
    m["k8s-auth-config-name"] = p.K8SAuthParams.K8SAuthConfigName;
    m["k8s-service-account-token"] = urlx::Base64StdEncode(p.K8SServiceAccountToken);
  } else if (type == kCert) {
    m["access-id"] = p.AccessId;
    m["cert-data"] = urlx::Base64StdEncode(p.CertAuthParams.Cert);
    m["key-data"] = urlx::Base64StdEncode(p.CertAuthParams.Key);
    m["signed-cert-challenge"] = p.CertAuthParams.SignedCertChallengeB64;
    m["cert-challenge"] = p.CertAuthParams.CertChallengeB64;
  } else if (type == kLDAP) {
    m["access-id"] = p.AccessId;
    m["username"] = p.LdapParams.Username;
    m["password"] = p.LdapParams.Password;
  } else if (type == kKerberos) {
    m["access-id"] = p.AccessId;
    m["krb5conf-file-data"] = p.KerberosAuthParams.Krb5ConfData;
    m["keytab-file-data"] = p.KerberosAuthParams.KeytabData;
  } else if (type == kUniversalIdentity) {
    m["access-id"] = p.AccessId;
    m["uid_token"] = p.UniversalIdentityParams.UIDInitToken;
  } else if (type == kOIDC || type == kSAML) {
    return Fail("access type: {}, is not supported in remote mode", std::string(type));
  } else {
    return Fail("invalid type {}", std::string(type));
  }
  if (fetchErr) return Fail(*fetchErr);
  return m;
}

Result<CurlLoginResult> GetCredsfromCURLWithProfile(const std::string& gatewayURL, ClientProfile& profile,
                                                    bool debug, const std::string& otp) {
  auto params = buildCurlAccessParams(profile);
  if (!params) return Fail(Wrapf(params.error(), "failed to build curl access params: {}"));
  (*params)["proxy"] = "1";
  (*params)["cmd"] = "auth";
  (*params)["otp"] = otp;
  if (debug) (*params)["debug"] = "true";
  auto body = json::Marshal(*params);
  if (!body) return Fail(Wrapf(body.error(), "failed to parse curl access params: {}"));
  auto replyBody = SendCURLRequest("POST", gatewayURL, *body);
  if (!replyBody) return Fail(Wrapf(replyBody.error(), "failed to send curl request: {}"));
  AuthCurlResponse reply;
  if (auto parsed = json::Unmarshal(*replyBody, reply); !parsed) {
    return Fail(Wrapf(parsed.error(), "failed to parse curl response: {}"));
  }
  if (!reply.RequiredMFA.empty()) {
    Credentials mfa;
    mfa.RequiredMFA = types::MFAType(reply.RequiredMFA);
    return CurlLoginResult{"", mfa};
  }
  // A login succeeds on the status "success" with a token alone.
  if (reply.Status == "failure") return Fail(Error(ReceivedV(reply.Response)));
  if (reply.Status != "success") {
    std::string message = "the relayed login failed: the gateway answered the status " + QuoteReceived(reply.Status);
    if (!reply.Response.IsNil()) message += ": " + ReceivedV(reply.Response);
    return Fail(Error(std::move(message)));
  }
  CurlLoginResult out{reply.Token, std::nullopt};
  if (debug) {
    if (const auto* lines = reply.Response.As<AnyList>()) {
      auto creds = DecodeCreds(*lines);
      if (!creds) {
        std::string message = fmt::format("failed to decode creds: {}", creds.error().Message());
        return Fail(Error::WithPayload(std::move(message), CurlLoginToken{reply.Token}, creds.error()));
      }
      out.creds = std::move(*creds);
    }
  }
  if (reply.Token.empty()) return Fail("the relayed login's reply holds no token");
  if (std::any_of(reply.Token.begin(), reply.Token.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return Fail("the relayed login's reply holds no token: the one it holds has control bytes");
  return out;
}

Result<CurlLoginResult> GetCredsfromCURLWithMFA(const std::string& gatewayURL, ClientProfile& profile,
                                                bool debug, Prompter& prompter) {
  auto otp = prompter.PromptBasic("OTP Code:", true);
  if (!otp) return Fail(Wrapf(otp.error(), "failed to get OTP code: {}"));
  return GetCredsfromCURLWithProfile(gatewayURL, profile, debug, *otp);
}

Result<Credentials> DecodeCreds(const AnyList& lines) {
  for (const Any& line : lines) {
    const auto* text = line.As<std::string>();
    if (text == nullptr) return Fail("unexpected debug line of type {}", gofmt::TypeName(line));
    if (!text->starts_with("Creds")) continue;
    size_t start = text->find(' ');
    if (start == std::string::npos) return Fail("credentials line without credentials");
    size_t end = text->find(' ', start + 1);
    std::string field =
        text->substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    Credentials creds;
    MORVELIN_TRY_VOID(json::Unmarshal(field, creds));
    return creds;
  }
  return Fail("Creds not found");
}

Result<std::string> SendCURLRequest(const std::string& method, const std::string& url,
                                    const std::string& body) {
  return doCURLRequest(*common::DefaultHTTPClient(), method, url, body);
}

Result<std::string> doCURLRequest(http_ex::HttpClient& client, const std::string& method,
                                  const std::string& url, const std::string& body) {
  if (auto u = ParseWebURL(url); !u)
    return Fail("failed to create a request. error: {}", u.error().Message());
  http_ex::HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.headers = {{"Content-Type", "application/json"},
                 {"X-Forwarded-For", getIP()},
                 {"Morvelinclienttype", "cli"},
                 {"Connection", "close"}};
  auto res = client.Do(http_ex::CancelContext::Background(), req);
  if (!res) return Fail("failed to send a request to the gateway. error: {}", res.error().Message());
  if (res->bodyError) return Fail("read body failed. error: {}", res->bodyError->Message());
  return std::move(res->body);
}

std::string getIP() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    log::Errorf("Error retrieving IP address: {}", ErrnoText(errno));
    return "";
  }
  std::string found;
  for (auto* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
    found = GlobalUnicastText(a->ifa_addr);
  }
  freeifaddrs(list);
  return found;
}

RelayLogin GatewayRelayLogin() {
  return [](const std::string& gatewayURL, ClientProfile& profile, bool debug) -> Result<Credentials> {
    MORVELIN_TRY(login, GetCredsfromCURLWithProfile(gatewayURL, profile, debug, ""));
    // Without debug lines there is nothing to keep (the cache refuses it).
    return login.creds.value_or(Credentials{});
  };
}

}  // namespace morvelin::config
