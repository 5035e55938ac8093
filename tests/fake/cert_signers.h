// Signers for the classic-key certificate issuers, for any test that needs
// real certificates: a local tool run (`Tool`), one text field of a JSON
// body, SSH certificates signed with `ssh-keygen -s` and a user CA made in a
// temporary folder, for the sent user names, valid for an hour; X.509
// certificates issued with `openssl x509` under a CA the caller makes.
// `InstallClassicKeyIssuers` puts both behind a fake gateway that the fake
// account service names for every issuer.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "fake/platform/platform.h"
#include "fake/process.h"

namespace morvelin::fake {

// Runs a tool ("ssh-keygen" is looked up in /usr/bin; a path is run as is).
inline ProcessResult Tool(const std::vector<std::string>& args, const std::string& stdinText = "") {
  ProcessOptions o;
  o.stdinText = stdinText;
  const std::string tool = args[0].find('/') == std::string::npos ? "/usr/bin/" + args[0] : args[0];
  return RunProcess(tool, std::vector<std::string>(args.begin() + 1, args.end()), o);
}

// A text member of a JSON object body; "" when absent or not text.
inline std::string JsonField(const std::string& body, const std::string& key) {
  auto any = json::ParseAny(body);
  if (!any) return "";
  const auto* m = any->As<AnyMap>();
  if (m == nullptr) return "";
  auto it = m->find(key);
  if (it == m->end()) return "";
  const auto* s = it->second.As<std::string>();
  return s != nullptr ? *s : "";
}

class SshCertSigner {
 public:
  // Makes the user CA in `dir` (an RSA key "ssh_ca"); ok() tells whether it worked.
  explicit SshCertSigner(std::string dir) : dir_(std::move(dir)) {
    ok_ = Tool({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", caKey()}).exitCode == 0;
  }
  bool ok() const { return ok_; }
  std::string caKey() const { return dir_ + "/ssh_ca"; }
  // The CA's public line, for TrustedUserCAKeys.
  std::string caPublicLine() const { return ReadAll(caKey() + ".pub"); }
  int Signed() const { return signed_; }
  // The user names of the last certificate, comma-separated as sent.
  std::string LastUsers() const {
    std::lock_guard lock(mu_);
    return lastUsers_;
  }

  // The reply of "/api/sign-ssh-cert-with-classic-key": the base64 key of
  // "client_pub_key" signed for the list "username".
  Reply Sign(const RecordedRequest& r) {
    auto key = urlx::Base64StdDecode(JsonField(r.body, "client_pub_key"));
    if (!key) return Reply::Json(400, "{}");
    std::string users;
    if (auto any = json::ParseAny(r.body)) {
      if (const auto* m = any->As<AnyMap>(); m && m->count("username")) {
        if (const auto* l = m->at("username").As<AnyList>()) {
          for (const auto& u : *l)
            if (const auto* s = u.As<std::string>()) users += (users.empty() ? "" : ",") + *s;
        }
      }
    }
    auto cert = SignKey(*key, users);
    if (cert.empty()) return Reply::Json(500, "{}");
    return Reply::Json(200, R"({"cert_bytes":")" + urlx::Base64StdEncode(cert) + "\"}");
  }

  // The certificate text for a public key line and comma-separated user
  // names; "" when ssh-keygen fails.
  std::string SignKey(std::string line, const std::string& users) {
    const int n = ++signed_;
    const std::string dir = dir_ + "/ssh" + std::to_string(n);
    std::filesystem::create_directories(dir);
    if (!line.starts_with("ssh-")) line = "ssh-rsa " + line;  // the bare key of a two-field line
    std::ofstream(dir + "/k.pub") << line << "\n";
    {
      std::lock_guard lock(mu_);
      lastUsers_ = users;
    }
    auto s = Tool({"ssh-keygen", "-q", "-s", caKey(), "-I", "e2e", "-n", users, "-V", "+1h", dir + "/k.pub"});
    if (s.exitCode != 0) return "";
    return ReadAll(dir + "/k-cert.pub");
  }

 private:
  std::string dir_;
  bool ok_ = false;
  std::atomic<int> signed_{0};
  mutable std::mutex mu_;
  std::string lastUsers_;
};

// The CA of the X.509 signer: "ca.key" and "ca.crt" ("CN=test issuer",
// two days) made with openssl in `dir`; false when openssl fails.
inline bool MakeTestCa(const std::string& dir) {
  return Tool({"openssl", "genrsa", "-out", dir + "/ca.key", "2048"}).exitCode == 0 &&
         Tool({"openssl", "req", "-x509", "-new", "-key", dir + "/ca.key", "-subj", "/CN=test issuer", "-days", "2",
               "-out", dir + "/ca.crt"})
                 .exitCode == 0;
}

// The reply of "/api/sign-pki-cert-with-classic-key": an X.509 certificate
// for the sent public key ("client_pub_key", base64 of PEM) and common name,
// issued for a day under the CA "ca.key"/"ca.crt" in `dir`.
class PkiCertSigner {
 public:
  explicit PkiCertSigner(std::string dir) : dir_(std::move(dir)) {}
  std::string LastBody() const {
    std::lock_guard lock(mu_);
    return lastBody_;
  }
  Reply Sign(const RecordedRequest& r) {
    const int n = ++signed_;
    const std::string dir = dir_ + "/pki" + std::to_string(n);
    std::filesystem::create_directories(dir);
    {
      std::lock_guard lock(mu_);
      lastBody_ = r.body;
    }
    auto key = urlx::Base64StdDecode(JsonField(r.body, "client_pub_key"));
    if (!key) return Reply::Json(400, "{}");
    std::ofstream(dir + "/k.pub") << *key;
    std::string cn = JsonField(r.body, "common_name");
    auto s = Tool({"openssl", "x509", "-new", "-force_pubkey", dir + "/k.pub", "-subj", "/CN=" + (cn.empty() ? "x" : cn),
                   "-CA", dir_ + "/ca.crt", "-CAkey", dir_ + "/ca.key", "-days", "1", "-out", dir + "/c.crt"});
    if (s.exitCode != 0) return Reply::Json(500, R"({"error":")" + s.err.substr(0, 40) + "\"}");
    return Reply::Json(200, R"({"cert_bytes":")" + urlx::Base64StdEncode(ReadAll(dir + "/c.crt")) +
                                      R"(","parent_cert_pem":")" + urlx::Base64StdEncode(ReadAll(dir_ + "/ca.crt")) +
                                      "\"}");
  }

 private:
  std::string dir_;
  std::atomic<int> signed_{0};
  mutable std::mutex mu_;
  std::string lastBody_;
};

// The account service names `gw` as the classic-key signer of every SSH and
// PKI issuer ("/issuer", item 7); `gw` signs with `ssh` and `pki`.
// `onIssuerLookup` sees each issuer lookup first.
inline void InstallClassicKeyIssuers(FakePlatform& platform, FakeServer& gw, SshCertSigner& ssh,
                                     PkiCertSigner& pki,
                                     std::function<void(const RecordedRequest&)> onIssuerLookup = {}) {
  const std::string reply = R"({"item_id":7,"item_name":"/issuer","signer_key_item_type":"CLASSIC_KEY",)"
                            R"("protection_classic_key_details":{"gateway_url":")" +
                            gw.BaseUrl() + R"("}})";
  for (const char* op : {"GetSSHCertIssuerAccessCredentials", "GetPKICertIssuerAccessCredentials"}) {
    platform.Account().SetHandler(op, [reply, onIssuerLookup](const RecordedRequest& r) {
      if (onIssuerLookup) onIssuerLookup(r);
      return Reply::Json(200, reply);
    });
  }
  gw.Route("POST", "/api/sign-ssh-cert-with-classic-key", [&ssh](const RecordedRequest& r) { return ssh.Sign(r); });
  gw.Route("POST", "/api/sign-pki-cert-with-classic-key", [&pki](const RecordedRequest& r) { return pki.Sign(r); });
}

}  // namespace morvelin::fake
