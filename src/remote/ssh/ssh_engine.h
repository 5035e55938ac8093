// The boundary between the SSH client and libssh. libssh lives in the module
// libmorvelin_ssh.so (ssh_engine.cpp), opened on first use; only standard
// types cross this boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvelin::remote::ssh::engine {

struct Status {
  enum Kind { Ok = 0, AuthRejected, Failed };
  Kind kind = Ok;
  std::string text;
  bool ok() const { return kind == Ok; }
};

struct AuthMethod {
  enum Kind { Password, KeyboardInteractive, PublicKey };
  Kind kind = Password;
  std::string password;
  std::string privateKeyPem;  // PKCS#8 PEM, unencrypted, for PublicKey
  // With PublicKey: an OpenSSH certificate of that key ("<type> <base64>"),
  // presented in place of the plain key.
  std::string certificate;
  // Keyboard-interactive: one answer per question.
  std::function<std::vector<std::string>(const std::string& name, const std::string& instruction,
                                         const std::vector<std::string>& questions, const std::vector<bool>& echos)>
      challenge;
};

struct Handshake {
  int fd = -1;  // a connected TCP socket, handed to libssh (which closes it)
  std::string host;  // for the host-key check
  std::string address;
  std::string user;
  int timeoutSec = 10;
  // The host-key algorithms offered, in order ("a,b,c"); empty: libssh's own.
  std::string hostKeyAlgorithms;
  std::vector<AuthMethod> auth;
  // "" accepts the server's key (the standard base64 of its wire form), else
  // the refusal's text.
  std::function<std::string(const std::string& address, const std::string& keyBase64)> hostKey;
};

struct ExitInfo {
  bool reported = false;  // an exit status or signal came back
  int status = 0;
  std::string signal;
  std::string message;
};

// An open remote file, read or written in chunks.
class SftpFile {
 public:
  virtual ~SftpFile() = default;
  // Up to `size` bytes; 0 at the end.
  virtual Status Read(char* buf, size_t size, size_t* got) = 0;
  // All of `size` bytes.
  virtual Status Write(const char* buf, size_t size) = 0;
  // The size from the open file's attributes.
  virtual Status Size(uint64_t* size) = 0;
  virtual Status Close() = 0;
};

class Sftp {
 public:
  virtual ~Sftp() = default;
  // `flags` as open(2): O_RDONLY, or O_RDWR|O_CREAT|O_TRUNC and the like.
  virtual Status Open(const std::string& path, int flags, int mode, SftpFile** out) = 0;
  virtual Status WriteFile(const std::string& path, const std::string& data, int mode) = 0;
  virtual Status ReadFile(const std::string& path, std::string* out) = 0;
  virtual Status Remove(const std::string& path) = 0;
  virtual Status Mkdir(const std::string& path, int mode) = 0;
  // Moves `from` to `to`, replacing a file already at `to` in one step.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // The permission bits of a path (07777); `*exists` false when it is missing.
  virtual Status Mode(const std::string& path, int* mode, bool* exists) = 0;
  virtual Status Chmod(const std::string& path, int mode) = 0;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Runs one command on a session of its own. `input` fills the buffer and
  // returns the count (0 at the end); null means no input. The output
  // callbacks receive the remote stdout and stderr as they come.
  // Status::AuthRejected is not used here; a failure to open the session is
  // reported with `sessionFailed` set.
  virtual Status Exec(const std::string& command, const std::function<size_t(char*, size_t)>& input,
                      const std::function<void(const char*, size_t)>& out,
                      const std::function<void(const char*, size_t)>& err, ExitInfo* exit, bool* sessionFailed) = 0;
  virtual Status OpenSftp(Sftp** out) = 0;
  // Safe from any thread: running commands stop soon after and later ones fail.
  virtual void Close() = 0;
};

struct Api {
  Status (*Connect)(const Handshake& hs, Conn** out);
};

}  // namespace morvelin::remote::ssh::engine

// The module's factory: extern "C" const Api* morvelin_ssh_engine_v1();
