// WS-Management as a WinRM host speaks it: the five exchanges of one remote
// command (create shell, command, send input, receive output, delete shell)
// from fixed SOAP templates, over libcurl, with Basic, NTLM or Kerberos
// logins and, on plain HTTP, bodies sealed with the login's keys. Replies are
// read with libxml2.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gss.h"
#include "remote/winrm/ntlm.h"
#include "remote/winrm/winrm.h"

namespace morvelin::winrm::wsman {

struct ClientEndpoint {
  std::string Host;
  int Port = 0;
  bool HTTPS = false;
  bool Insecure = false;  // skip certificate verification
  std::string CA;         // PEM; empty: the system's trusted roots
  std::chrono::milliseconds Timeout{60000};
};

struct Parameters {
  std::string OperationTimeout = "PT20S";
  std::string Locale = "en-US";
  int EnvelopeSize = 153600;
};

enum class Auth { Basic, NTLM, NTLMSealed, Kerberos, KerberosSealed };

// What a Kerberos login needs besides the user name and password.
struct KerberosSettings {
  std::string Realm;          // the user's realm, upper case
  std::string KrbConfigPath;  // krb5.conf naming the realm's KDCs
  std::string SPN;            // "HTTP/" and the host
};

using Sink = std::function<void(std::string_view)>;

class Client {
 public:
  Client(ClientEndpoint ep, std::string user, std::string password, Parameters params, Auth auth,
         KerberosSettings krb = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs one command line in a new shell; output goes to the sinks as it
  // arrives, `input` (when given) to the command's stdin. Returns the exit
  // code. Non-200 replies carry a CommandExecutionError with the body.
  Expected<int> RunWithContextWithInput(const CancelContext& ctx, const std::string& commandLine, const Sink& out,
                                        const Sink& err, const std::optional<std::string>& input);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Seals and unseals the bodies of one logged-in connection with the keys of
// its login (NTLM or Kerberos).
class Sealer {
 public:
  virtual ~Sealer() = default;
  // {sealed message, signature}; the signature goes first on the wire.
  virtual Expected<std::pair<std::string, std::string>> Seal(std::string_view plain) = 0;
  virtual Expected<std::string> Unseal(std::string_view sealed, std::string_view signature) = 0;
};
std::unique_ptr<Sealer> NewNtlmSealer(std::string_view exportedSessionKey, uint32_t flags,
                                      ntlm::Session::Side side);
std::unique_ptr<Sealer> NewGssSealer(std::unique_ptr<platform::gss::SecurityContext> ctx);

// The multipart/encrypted form of a sealed body, both directions.
inline constexpr std::string_view kSealedContentType =
    "multipart/encrypted;protocol=\"application/HTTP-SPNEGO-session-encrypted\";boundary=\"Encrypted Boundary\"";
Expected<std::string> SealBody(Sealer& s, std::string_view soap);
Expected<std::string> UnsealBody(Sealer& s, std::string_view body);

// A parsed SOAP element: local name, attributes by local name, text.
struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::vector<XmlNode> children;
  std::string Attr(std::string_view n) const;
  // Depth-first, every element with this local name.
  void FindAll(std::string_view n, std::vector<const XmlNode*>& out) const;
  const XmlNode* Find(std::string_view n) const;
};
Expected<XmlNode> ParseXml(std::string_view doc);
std::string XmlEscape(std::string_view s);

}  // namespace morvelin::winrm::wsman
