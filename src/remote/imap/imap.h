// The mailbox connection a certificate-authority client keeps beside its REST
// client: IMAP over TLS, logged in. OpenSSL stays in the .cpp file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::remote::imap {

class ImapConnection {
 public:
  ~ImapConnection();
  ImapConnection(const ImapConnection&) = delete;
  ImapConnection& operator=(const ImapConnection&) = delete;

  std::string Address;
  std::string Port;
  std::string User;
  std::string Password;  // kept in memory only

  // Sends LOGOUT and closes the session.
  void Close();

 private:
  friend Result<std::unique_ptr<ImapConnection>> NewImap(std::string_view, std::string_view, std::string_view,
                                                         std::string_view);
  ImapConnection() = default;
  Result<void> login();
  struct Session;
  std::unique_ptr<Session> session_;
};

// Opens TLS to address:port (10 seconds to connect; the system's roots, the
// address as server name) and logs in. Errors: "failed to connect to IMAP
// server <address>. Error: <reason>", "unable to login to imap server
// <address>:<port>. Error: <reason>".
Result<std::unique_ptr<ImapConnection>> NewImap(std::string_view address, std::string_view port,
                                                std::string_view user, std::string_view password);

// The value of a "token=" parameter in a message text: six digits, or 32
// letters, digits or underscores.
std::optional<std::string> FindToken(std::string_view text);

}  // namespace morvelin::remote::imap
