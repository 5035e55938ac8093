// libssh behind the engine boundary (see ssh_engine.h). Uses only libssh and
// the standard library.
//
// libssh sessions are not safe across threads: every use of a session holds
// the connection's mutex, and a cancellation only raises a flag that the
// running command polls.
#include "remote/ssh/ssh_engine.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>
#include <memory>
#include <mutex>

namespace morvelin::remote::ssh::engine {
namespace {

Status Failed(std::string text) { return {Status::Failed, std::move(text)}; }

const char* SftpErrorName(int code) {
  // Indexed by the SFTP status code, so the order is fixed by the protocol: code 2 gives "file
  // does not exist". Codes outside 0 to 8, including large ones that turn negative in the cast to
  // int, read as "failure".
  static const char* kNames[] = {"OK", "EOF", "file does not exist", "permission denied", "failure",
                                 "bad message", "no connection", "connection lost", "operation unsupported"};
  return code >= 0 && code < 9 ? kNames[code] : "failure";
}

// The chunk of one SFTP read or write request.
constexpr size_t kSftpChunk = 32768;

// An open remote file with read-ahead and write-behind. Reads go through libssh's asynchronous
// calls, while writes are packets built here and sent on the session's channel, so their replies
// are parsed here too. Replies to one kind have to be cleared before the other kind starts,
// because both arrive on the same channel.
class SftpFileImpl : public SftpFile {
 public:
  SftpFileImpl(std::mutex& mu, sftp_session s, sftp_file f) : mu_(mu), s_(s), f_(f) {}
  // The result is dropped here, so a caller who needs to know that an upload succeeded has to call
  // Close itself and look at its status.
  ~SftpFileImpl() override { (void)Close(); }

  // Reads run ahead: several requests are in flight at once, their replies
  // taken in order. A reply shorter than asked (before the end) drops the
  // requests after it and asks again from where it ended.
  Status Read(char* buf, size_t size, size_t* got) override {
    std::lock_guard lock(mu_);
    *got = 0;
    if (f_ == nullptr) return Failed("sftp: read: file closed");
    if (Status st = awaitWrites(); !st.ok()) return st;
    // The network is used only when the last chunk has been handed out. With a 10000-byte buffer,
    // one 32768-byte chunk serves four calls: three of 10000 bytes and one of 2768.
    if (readPos_ == ready_.size()) {
      ready_.clear();
      readPos_ = 0;
      if (atEnd_) return {};
      while (pending_.size() < kReadAhead) {
        int id = sftp_async_read_begin(f_, kSftpChunk);
        if (id < 0) return Error("read");
        pending_.push_back({id, nextOffset_});
        // Advanced by the full chunk before the reply is known, which is what lets the next
        // request go out without waiting.
        nextOffset_ += kSftpChunk;
      }
      if (pending_.empty()) {
        atEnd_ = true;
        return {};
      }
      const Request r = pending_.front();
      pending_.erase(pending_.begin());
      ready_.resize(kSftpChunk);
      int n = sftp_async_read(f_, ready_.data(), kSftpChunk, static_cast<uint32_t>(r.id));
      if (n < 0) {
        ready_.clear();
        return Error("read");
      }
      ready_.resize(static_cast<size_t>(n));
      // An empty reply marks the end of the file. The requests behind it start even further on, so
      // their replies are taken and thrown away, and atEnd_ makes later calls return zero bytes
      // without asking again.
      if (n == 0) {
        atEnd_ = true;
        drain();
        return {};
      }
      // The later requests assumed a full chunk and would leave a gap. For a 200000-byte file, the
      // request at 196608 returns 3392 bytes, so the position goes back to 196608 + 3392 = 200000
      // and the next refill starts there.
      if (static_cast<size_t>(n) < kSftpChunk && !pending_.empty()) {
        drain();
        nextOffset_ = r.offset + static_cast<uint64_t>(n);
        sftp_seek64(f_, nextOffset_);
      }
    }
    *got = std::min(size, ready_.size() - readPos_);
    std::memcpy(buf, ready_.data() + readPos_, *got);
    readPos_ += *got;
    return {};
  }

  // Writes run ahead as reads do: each chunk goes out as its own write
  // request, up to kWriteAhead of them in flight, and their replies are taken
  // as the window fills and all of them before the file is stat'ed, read or
  // closed. libssh's own write waits for each reply in turn, which made an
  // upload one round trip per chunk. The first refused write fails that call
  // or the next one, and the file's close.
  Status Write(const char* buf, size_t size) override {
    std::lock_guard lock(mu_);
    if (f_ == nullptr) return Failed("sftp: write: file closed");
    // A failure is permanent for this handle: once a chunk has been refused, later ones would
    // leave a hole, so each further call repeats the first error.
    if (writeFailed_) return writeError_;
    // Replies to outstanding reads must be off the channel first. awaitWrite would otherwise meet
    // a packet that is no write status and declare the channel broken.
    if (!pending_.empty()) drain();
    size_t off = 0;
    while (off < size) {
      if (writesInFlight_.size() >= kWriteAhead) {
        Status st = awaitWrite();
        if (!st.ok()) return st;
      }
      size_t n = std::min(size - off, kSftpChunk);
      Status st = sendWrite(buf + off, n);
      if (!st.ok()) return st;
      off += n;
    }
    return {};
  }

  Status Size(uint64_t* size) override {
    std::lock_guard lock(mu_);
    if (f_ == nullptr) return Failed("sftp: stat: file closed");
    // The server may not have handled the latest writes yet; waiting for their replies makes the
    // size cover everything written so far.
    if (Status st = awaitWrites(); !st.ok()) return st;
    sftp_attributes a = sftp_fstat(f_);
    if (a == nullptr) return Error("stat");
    *size = a->size;
    sftp_attributes_free(a);
    return {};
  }

  Status Close() override {
    std::lock_guard lock(mu_);
    if (f_ == nullptr) return {};
    drain();
    // Last chance to learn of a refused write, since Write returns while up to 16 chunks are
    // unanswered. The handle is closed even after a failure, and the write error takes precedence
    // over the result of closing.
    Status written = awaitWrites();
    int rc = sftp_close(f_);
    f_ = nullptr;
    if (!written.ok()) return written;
    return rc == SSH_OK ? Status{} : Error("close");
  }

 private:
  // Reports the last status libssh recorded for the session, which another request would replace.
  // Failures of the hand-built writes are not recorded there, so they make their own text.
  Status Error(const char* op) { return Failed(std::string("sftp: ") + op + ": " + SftpErrorName(sftp_get_error(s_))); }
  // Takes the replies of the requests still in flight, unused.
  void drain() {
    std::vector<char> sink(kSftpChunk);
    // The replies are read and not merely forgotten: left on the channel, they would be in the way
    // of whatever reads from it next.
    for (const auto& r : pending_) (void)sftp_async_read(f_, sink.data(), kSftpChunk, static_cast<uint32_t>(r.id));
    pending_.clear();
  }
  struct Request {
    int id;
    uint64_t offset;
  };
  // One write request (type 6: id, handle, offset, data) on the session's
  // channel, at the file's offset.
  Status sendWrite(const char* data, size_t n) {
    ssh_string h = f_->handle;
    const size_t hlen = ssh_string_len(h);
    // Drawn from libssh's own counter, so that the number does not collide with requests the
    // library sends on this session.
    const uint32_t id = ++s_->id_counter;
    // Type, id, handle length, handle, 64-bit offset, data length, data. With a 4-byte handle and
    // a full chunk that is 1 + 4 + 4 + 4 + 8 + 4 + 32768 = 32793; the leading length field does
    // not count itself, so 32797 bytes are sent.
    const size_t body = 1 + 4 + 4 + hlen + 8 + 4 + n;
    packet_.resize(4 + body);
    char* p = packet_.data();
    p = put32(p, static_cast<uint32_t>(body));
    *p++ = static_cast<char>(kFxpWrite);
    p = put32(p, id);
    p = put32(p, static_cast<uint32_t>(hlen));
    std::memcpy(p, ssh_string_data(h), hlen);
    p += hlen;
    p = put32(p, static_cast<uint32_t>(f_->offset >> 32));
    p = put32(p, static_cast<uint32_t>(f_->offset));
    p = put32(p, static_cast<uint32_t>(n));
    std::memcpy(p, data, n);
    int rc = ssh_channel_write(s_->channel, packet_.data(), static_cast<uint32_t>(packet_.size()));
    // A packet sent in part leaves the server waiting for the remainder, so nothing sent
    // afterwards would be understood; this breaks the channel and does not just fail one write.
    if (rc != static_cast<int>(packet_.size())) return breakWrites(std::string("sftp: write: ") + ssh_get_error(s_->session));
    // Moved on sending, not on the reply, so the next chunk is addressed correctly while this one
    // is still unanswered.
    f_->offset += n;
    writesInFlight_.push_back(id);
    return {};
  }

  // Takes one reply to a write in flight: a status, 0 when the data landed.
  Status awaitWrite() {
    char head[4];
    if (Status st = readExact(head, sizeof head); !st.ok()) return st;
    const uint32_t len = get32(head);
    // A status needs at least 9 bytes: type, id and code, at offsets 0, 1 and 5. The upper bound
    // keeps a garbled length from causing a huge allocation.
    if (len < 9 || len > kMaxReply) return breakWrites("sftp: write: bad message");
    reply_.resize(len);
    if (Status st = readExact(reply_.data(), len); !st.ok()) return st;
    const uint32_t id = get32(reply_.data() + 1);
    // Matched by id, because a server may answer requests in a different order from the one they
    // were sent in.
    auto it = std::find(writesInFlight_.begin(), writesInFlight_.end(), id);
    if (static_cast<uint8_t>(reply_[0]) != kFxpStatus || it == writesInFlight_.end())
      return breakWrites("sftp: write: bad message");
    writesInFlight_.erase(it);
    const uint32_t code = get32(reply_.data() + 5);
    // The server refused the data, but the reply itself was whole. The channel therefore stays
    // usable and only this file is marked as failed.
    if (code != 0) return failWrite(std::string("sftp: write: ") + SftpErrorName(static_cast<int>(code)));
    return {};
  }

  // Every reply still owed is taken, also after a refused write, so that the
  // next request on the session reads its own reply; only a broken channel
  // leaves them.
  Status awaitWrites() {
    while (!broken_ && !writesInFlight_.empty()) (void)awaitWrite();
    // After a break, the ids left over will never be answered; dropping them keeps later calls
    // from waiting.
    writesInFlight_.clear();
    return writeFailed_ ? writeError_ : Status{};
  }

  Status readExact(char* p, size_t n) {
    while (n > 0) {
      int got = ssh_channel_read(s_->channel, p, static_cast<uint32_t>(n), 0);
      if (got < 0) return breakWrites(std::string("sftp: write: ") + ssh_get_error(s_->session));
      // Zero bytes can mean the end of the channel or merely nothing yet, so the channel's state
      // decides between giving up and trying again.
      if (got == 0) {
        if (ssh_channel_is_eof(s_->channel) != 0 || ssh_channel_is_open(s_->channel) == 0)
          return breakWrites("sftp: write: connection lost");
        continue;
      }
      p += got;
      n -= static_cast<size_t>(got);
    }
    return {};
  }

  Status failWrite(std::string text) {
    // Only the first error is kept. Later refusals are usually consequences of it and would hide
    // the cause.
    if (!writeFailed_) {
      writeFailed_ = true;
      writeError_ = Failed(std::move(text));
    }
    return writeError_;
  }

  // The channel no longer carries whole replies: nothing more is read from it.
  Status breakWrites(std::string text) {
    broken_ = true;
    return failWrite(std::move(text));
  }

  // Big-endian, as SSH and SFTP use on the wire, and returns the position after the number so that
  // calls can be chained.
  static char* put32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
    return p + 4;
  }
  static uint32_t get32(const char* p) {
    // Read as unsigned, because a plain char of 0x80 or above may be negative and would spill ones
    // into the higher bytes.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
  }

  static constexpr uint8_t kFxpWrite = 6;
  static constexpr uint8_t kFxpStatus = 101;
  static constexpr uint32_t kMaxReply = 64 * 1024;
  // Sixteen chunks of 32768 bytes make 512 KiB sent but not yet confirmed. A larger window helps
  // on slow round trips but delays the report of a refused write further.
  static constexpr size_t kWriteAhead = 16;
  std::vector<uint32_t> writesInFlight_;
  std::vector<char> packet_;
  std::vector<char> reply_;
  // writeFailed_ means the upload is lost but replies are still read; broken_ also stops the
  // reading. broken_ is never set without writeFailed_, since breakWrites goes through failWrite.
  bool writeFailed_ = false;
  bool broken_ = false;
  Status writeError_;
  static constexpr size_t kReadAhead = 16;
  // Owned by the connection and shared with everything opened on it, so the connection has to
  // outlive this file, and so does the SFTP session in s_.
  std::mutex& mu_;
  sftp_session s_;
  // Null once closed. Read, Write, Size and Close each test it under the lock, which makes a
  // second Close harmless.
  sftp_file f_;
  std::vector<Request> pending_;
  std::vector<char> ready_;
  size_t readPos_ = 0;
  uint64_t nextOffset_ = 0;
  bool atEnd_ = false;
};

// SFTP packets for the POSIX rename extension, which the library does not
// send itself.
constexpr uint8_t kFxpInit = 1, kFxpVersion = 2, kFxpStatus = 101, kFxpExtended = 200;
constexpr const char* kPosixRename = "posix-rename@openssh.com";

void PutU32(std::string& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xff));
}
void PutString(std::string& b, const std::string& v) {
  PutU32(b, static_cast<uint32_t>(v.size()));
  b += v;
}
// The caller has to make sure that four bytes are present at this position; nothing is checked
// here.
uint32_t GetU32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Fills the buffer completely or fails. An end of the channel in the middle counts as failure, so
// no partial packet reaches the parser.
bool ReadFull(ssh_channel ch, char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    int r = ssh_channel_read(ch, out + got, static_cast<uint32_t>(n - got), 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// One packet: its type and the body after the type byte.
bool ReadPacket(ssh_channel ch, uint8_t* type, std::string* body) {
  char len[4];
  if (!ReadFull(ch, len, 4)) return false;
  const uint32_t n = GetU32(std::string(len, 4), 0);
  // Zero leaves no room for the type byte that is read below, and the cap limits what a bad length
  // can make this allocate.
  if (n == 0 || n > 256 * 1024) return false;
  std::string p(n, '\0');
  if (!ReadFull(ch, p.data(), n)) return false;
  *type = static_cast<uint8_t>(p[0]);
  *body = p.substr(1);
  return true;
}

bool WritePacket(ssh_channel ch, uint8_t type, const std::string& body) {
  std::string p;
  // The length covers the type byte as well as the body, hence the extra one.
  PutU32(p, static_cast<uint32_t>(body.size() + 1));
  p.push_back(static_cast<char>(type));
  p += body;
  return ssh_channel_write(ch, p.data(), static_cast<uint32_t>(p.size())) == static_cast<int>(p.size());
}

// Whether a version reply lists the extension.
bool ListsExtension(const std::string& body, const std::string& name) {
  size_t at = 4;  // the version
  // After the 4-byte version come pairs of length-prefixed strings, name and data. The name
  // searched for has 24 characters, so with a one-byte value its pair takes 4 + 24 + 4 + 1 = 33
  // bytes, and the next pair starts at offset 37. A list cut short counts as not having the
  // extension.
  while (at + 4 <= body.size()) {
    const uint32_t n = GetU32(body, at);
    if (at + 4 + n > body.size()) return false;
    const std::string ext = body.substr(at + 4, n);
    at += 4 + n;
    if (at + 4 > body.size()) return false;
    at += 4 + GetU32(body, at);
    if (ext == name) return true;
  }
  return false;
}

// Speaks just enough SFTP for one request on a channel of its own. supported is cleared only when
// the server's version reply lacks the extension; on other failures it keeps the caller's value,
// so those are reported and not retried as a plain rename. The caller must hold the connection's
// mutex.
Status posixRename(ssh_session session, const std::string& from, const std::string& to, bool* supported) {
  ssh_channel ch = ssh_channel_new(session);
  if (ch == nullptr) return Failed(std::string("sftp: rename: ") + ssh_get_error(session));
  // Closes and frees the channel on every return below, so the early failures need no clean-up of
  // their own.
  std::unique_ptr<ssh_channel_struct, void (*)(ssh_channel)> hold(ch, [](ssh_channel c) {
    ssh_channel_close(c);
    ssh_channel_free(c);
  });
  if (ssh_channel_open_session(ch) != SSH_OK || ssh_channel_request_subsystem(ch, "sftp") != SSH_OK) {
    return Failed(std::string("sftp: rename: ") + ssh_get_error(session));
  }
  std::string init;
  // Announces SFTP protocol version 3; the server's version reply carries the list of extensions.
  PutU32(init, 3);
  uint8_t type = 0;
  std::string body;
  if (!WritePacket(ch, kFxpInit, init) || !ReadPacket(ch, &type, &body) || type != kFxpVersion) {
    return Failed("sftp: rename: connection lost");
  }
  if (!ListsExtension(body, kPosixRename)) {
    *supported = false;
    return Failed("sftp: rename: operation unsupported");
  }
  std::string req;
  // A fixed id is enough, as this is the only request ever sent on the channel. The reply must
  // carry the same 1.
  PutU32(req, 1);
  PutString(req, kPosixRename);
  PutString(req, from);
  PutString(req, to);
  if (!WritePacket(ch, kFxpExtended, req) || !ReadPacket(ch, &type, &body) || type != kFxpStatus ||
      body.size() < 8 || GetU32(body, 0) != 1) {
    return Failed("sftp: rename: connection lost");
  }
  const uint32_t code = GetU32(body, 4);
  if (code == 0) return {};
  return Failed(std::string("sftp: rename: ") + SftpErrorName(static_cast<int>(code)));
}

// One SFTP session on a connection. It owns the libssh session but only borrows the mutex, so it
// must be destroyed before the connection and after the files opened through it.
class SftpImpl : public Sftp {
 public:
  SftpImpl(std::mutex& mu, sftp_session s) : mu_(mu), s_(s) {}
  ~SftpImpl() override {
    std::lock_guard lock(mu_);
    sftp_free(s_);
  }

  // The file is handed over as a raw pointer that the caller owns, as WriteFile shows by wrapping
  // it at once. On failure, out is left untouched.
  Status Open(const std::string& path, int flags, int mode, SftpFile** out) override {
    std::lock_guard lock(mu_);
    sftp_file f = sftp_open(s_, path.c_str(), flags, static_cast<mode_t>(mode));
    if (f == nullptr) return Error("open");
    *out = new SftpFileImpl(mu_, s_, f);
    return {};
  }

  // Takes no lock itself: Open, Write and Close each take the same non-recursive mutex, and
  // holding it here would deadlock. Other work on the connection can therefore run between these
  // steps.
  Status WriteFile(const std::string& path, const std::string& data, int mode) override {
    SftpFile* raw = nullptr;
    if (Status st = Open(path, O_WRONLY | O_CREAT | O_TRUNC, mode, &raw); !st.ok()) return st;
    std::unique_ptr<SftpFile> f(raw);
    Status st = f->Write(data.data(), data.size());
    // Called even after a failed write, to collect the remaining replies. For small files it is
    // also where a refusal first appears, because Write can return before any reply has been read.
    Status closed = f->Close();
    return st.ok() ? closed : st;
  }

  Status ReadFile(const std::string& path, std::string* out) override {
    // Held until the whole file has been read, so other users of the connection wait that long.
    std::lock_guard lock(mu_);
    sftp_file f = sftp_open(s_, path.c_str(), O_RDONLY, 0);
    if (f == nullptr) return Error("open");
    char buf[32768];
    for (;;) {
      ssize_t n = sftp_read(f, buf, sizeof buf);
      if (n < 0) {
        sftp_close(f);
        return Error("read");
      }
      if (n == 0) break;
      // Appends to out without clearing it first, and after a read error the bytes received so far
      // remain there.
      out->append(buf, static_cast<size_t>(n));
    }
    sftp_close(f);
    return {};
  }

  Status Remove(const std::string& path) override {
    std::lock_guard lock(mu_);
    return sftp_unlink(s_, path.c_str()) == SSH_OK ? Status{} : Error("remove");
  }

  Status Mkdir(const std::string& path, int mode) override {
    std::lock_guard lock(mu_);
    return sftp_mkdir(s_, path.c_str(), static_cast<mode_t>(mode)) == SSH_OK ? Status{} : Error("mkdir");
  }

  // The plain SFTP rename refuses an existing target on OpenSSH servers, and
  // the library offers no call for the server's POSIX rename extension: it
  // is sent here on a second SFTP channel of the same connection.
  Status Mode(const std::string& path, int* mode, bool* exists) override {
    std::lock_guard lock(mu_);
    sftp_attributes a = sftp_stat(s_, path.c_str());
    if (a == nullptr) {
      // A missing file is an answer and not an error: the status is ok with exists set to false,
      // and mode is left as it was.
      if (sftp_get_error(s_) == SSH_FX_NO_SUCH_FILE) {
        *exists = false;
        return {};
      }
      return Error("stat");
    }
    *exists = true;
    *mode = static_cast<int>(a->permissions & 07777);
    sftp_attributes_free(a);
    return {};
  }

  Status Chmod(const std::string& path, int mode) override {
    std::lock_guard lock(mu_);
    return sftp_chmod(s_, path.c_str(), static_cast<mode_t>(mode)) == SSH_OK ? Status{} : Error("chmod");
  }

  // A server without the extension gets the plain rename, which may refuse
  // an existing target.
  Status Rename(const std::string& from, const std::string& to) override {
    std::lock_guard lock(mu_);
    bool supported = true;
    Status st = posixRename(s_->session, from, to, &supported);
    // Only a server that lacks the extension gets the second attempt. A real refusal, such as a
    // missing source, is final and returned as it is.
    if (supported) return st;
    return sftp_rename(s_, from.c_str(), to.c_str()) == SSH_OK ? Status{} : Error("rename");
  }

 private:
  Status Error(const char* op) { return Failed(std::string("sftp: ") + op + ": " + SftpErrorName(sftp_get_error(s_))); }
  std::mutex& mu_;
  sftp_session s_;
};

// Owns the libssh session and the mutex that guards it. Exec holds that mutex until the command
// ends, so commands and SFTP calls on one connection take turns.
class ConnImpl : public Conn {
 public:
  explicit ConnImpl(ssh_session s) : s_(s) {}
  ~ConnImpl() override {
    // Ends a running command and disconnects; the lock after it waits for any call still inside
    // before the session is freed.
    Close();
    std::lock_guard lock(mu_);
    ssh_free(s_);
  }

  Status Exec(const std::string& command, const std::function<size_t(char*, size_t)>& input,
              const std::function<void(const char*, size_t)>& out, const std::function<void(const char*, size_t)>& err,
              ExitInfo* exit, bool* sessionFailed) override {
    std::lock_guard lock(mu_);
    *sessionFailed = false;
    // closed_ alone may already be set while Close still waits for the mutex, so a new command
    // stops here without touching the session.
    if (closed_ || disconnected_) {
      *sessionFailed = true;
      return Failed("ssh: connection closed");
    }
    ssh_channel ch = ssh_channel_new(s_);
    // sessionFailed separates "no channel, the command never started" from a command that was sent
    // and failed, which a caller may want to treat differently.
    if (ch == nullptr || ssh_channel_open_session(ch) != SSH_OK) {
      std::string why = ssh_get_error(s_);
      if (ch != nullptr) ssh_channel_free(ch);
      *sessionFailed = true;
      return Failed(why.empty() ? "ssh: could not open channel" : why);
    }
    // A command ended by a signal reports the signal instead of a status.
    ssh_channel_callbacks_struct cb{};
    // Records the size of the struct, which libssh uses to tell which callbacks are present, so it
    // has to come before the registration.
    ssh_callbacks_init(&cb);
    cb.userdata = exit;
    cb.channel_exit_signal_function = [](ssh_session, ssh_channel, const char* signal, int, const char* errmsg,
                                         const char*, void* userdata) {
      auto* e = static_cast<ExitInfo*>(userdata);
      e->signal = signal != nullptr ? signal : "";
      e->message = errmsg != nullptr ? errmsg : "";
    };
    // libssh keeps the pointer and makes no copy, so cb has to stay alive on this frame for as
    // long as the channel is in use.
    ssh_set_channel_callbacks(ch, &cb);
    Status st;
    if (ssh_channel_request_exec(ch, command.c_str()) != SSH_OK) {
      st = Failed(std::string("ssh: command ") + command + " failed: " + ssh_get_error(s_));
    } else {
      st = Pump(ch, input, out, err, exit);
    }
    // Once closed_ is raised, Close is about to drop the whole session, so a separate goodbye for
    // this channel is skipped and the mutex is released sooner.
    if (!closed_) ssh_channel_close(ch);
    ssh_channel_free(ch);
    return st;
  }

  Status OpenSftp(Sftp** out) override {
    std::lock_guard lock(mu_);
    if (closed_ || disconnected_) return Failed("ssh: connection closed");
    sftp_session sf = sftp_new(s_);
    if (sf == nullptr) return Failed(ssh_get_error(s_));
    if (sftp_init(sf) != SSH_OK) {
      std::string why = ssh_get_error(s_);
      sftp_free(sf);
      return Failed(why);
    }
    *out = new SftpImpl(mu_, sf);
    return {};
  }

  void Close() override {
    // The flag goes up before the lock is requested. Pump runs with the mutex held and polls this
    // flag; in the other order, Close would wait for the command to finish by itself. A second
    // call finds disconnected_ set and does nothing more.
    closed_ = true;
    std::lock_guard lock(mu_);
    if (!disconnected_) {
      ssh_disconnect(s_);
      disconnected_ = true;
    }
  }

 private:
  Status Pump(ssh_channel ch, const std::function<size_t(char*, size_t)>& input,
              const std::function<void(const char*, size_t)>& out, const std::function<void(const char*, size_t)>& err,
              ExitInfo* exit) {
    char buf[16384];
    bool inputDone = !input;
    // Without input, end-of-file is sent at once, so that a command reading its stdin, such as
    // cat, does not wait forever.
    if (inputDone) ssh_channel_send_eof(ch);
    for (;;) {
      if (closed_) return Failed("ssh: connection closed");
      if (!inputDone) {
        // One buffer of input per round, with output read in between. Sending all of the input
        // first could stall with a command that writes while it reads: its output would fill the
        // channel window and it would stop reading.
        size_t n = input(buf, sizeof buf);
        if (n == 0) {
          ssh_channel_send_eof(ch);
          inputDone = true;
        } else if (ssh_channel_write(ch, buf, static_cast<uint32_t>(n)) == SSH_ERROR) {
          return Failed(ssh_get_error(s_));
        }
      }
      bool any = false;
      for (int stream = 0; stream < 2; stream++) {
        // No waiting while input remains to be sent. After that, each stream waits up to 50 ms, so
        // a silent command goes round about every 100 ms, which bounds how late a raised closed_
        // is noticed.
        int n = ssh_channel_read_timeout(ch, buf, sizeof buf, stream, inputDone ? 50 : 0);
        if (n == SSH_ERROR) return Failed(ssh_get_error(s_));
        if (n > 0) {
          any = true;
          (stream == 0 ? out : err)(buf, static_cast<size_t>(n));
        }
      }
      // Ends only after a round in which neither stream gave data, so output that arrived along
      // with the end-of-file is still delivered.
      if (!any && (ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch))) break;
    }
    // The exit status may trail the end of the output.
    int status = -1;
    // At most 100 polls of 20 ms, about two seconds, so a server that never sends a status cannot
    // hold the connection.
    for (int i = 0; i < 100 && !closed_; i++) {
      status = ssh_channel_get_exit_status(ch);
      if (status != -1 || ssh_channel_is_closed(ch)) break;
      ssh_channel_poll_timeout(ch, 20, 0);
    }
    if (status == -1) status = ssh_channel_get_exit_status(ch);
    if (status == -1 && !exit->signal.empty()) {
      // As a shell reports it: 128 plus the signal's number.
      static const std::pair<const char*, int> kSignals[] = {
          {"HUP", 1},  {"INT", 2},   {"QUIT", 3},  {"ILL", 4},   {"ABRT", 6},  {"FPE", 8},   {"KILL", 9},
          {"USR1", 10}, {"SEGV", 11}, {"USR2", 12}, {"PIPE", 13}, {"ALRM", 14}, {"TERM", 15}};
      // A signal name missing from the table leaves the status at plain 128; TERM gives 128 + 15 =
      // 143.
      status = 128;
      for (const auto& [name, number] : kSignals) {
        if (exit->signal == name) status += number;
      }
    }
    // False when neither a status nor a signal arrived; status is then -1 and is no exit code of
    // the command.
    exit->reported = status != -1;
    exit->status = status;
    return {};
  }

  std::mutex mu_;
  ssh_session s_;
  // Atomic because Close sets it without the lock while a command is running. disconnected_ is
  // only used under the lock and needs no such care.
  std::atomic<bool> closed_{false};
  bool disconnected_ = false;
};

std::string MethodName(AuthMethod::Kind k) {
  switch (k) {
    case AuthMethod::Password:
      return "password";
    case AuthMethod::KeyboardInteractive:
      return "keyboard-interactive";
    case AuthMethod::PublicKey:
      return "publickey";
  }
  return "";
}

// Answers prompts round by round, since a server may ask again after seeing the first answers; the
// loop ends when it reports something other than another request for information.
int KbdInt(ssh_session s, const AuthMethod& m) {
  int rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  while (rc == SSH_AUTH_INFO) {
    int n = ssh_userauth_kbdint_getnprompts(s);
    std::vector<std::string> questions;
    std::vector<bool> echos;
    for (int i = 0; i < n; i++) {
      char echo = 0;
      const char* q = ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
      questions.emplace_back(q != nullptr ? q : "");
      echos.push_back(echo != 0);
    }
    const char* name = ssh_userauth_kbdint_getname(s);
    const char* instr = ssh_userauth_kbdint_getinstruction(s);
    std::vector<std::string> answers =
        m.challenge ? m.challenge(name != nullptr ? name : "", instr != nullptr ? instr : "", questions, echos)
                    : std::vector<std::string>{};
    // Stops a mismatch before the loop below indexes answers by question. Without a challenge
    // function the list is empty, so any prompt leads to denial.
    if (answers.size() != questions.size()) return SSH_AUTH_DENIED;
    for (int i = 0; i < n; i++) ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answers[i].c_str());
    rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  }
  return rc;
}

// Runs the handshake, the host key check and the login on a socket that is already connected. On
// success the session passes to the new ConnImpl; on failure it is released here and out stays
// untouched.
Status Connect(const Handshake& hs, Conn** out) {
  ssh_session s = ssh_new();
  if (s == nullptr) return Failed("ssh: cannot create session");
  int fd = hs.fd;
  long timeout = hs.timeoutSec;
  int noConfig = 0;
  // Keeps libssh from reading ssh configuration files, so the connection depends only on the
  // values in hs and not on the account it runs under.
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
  ssh_options_set(s, SSH_OPTIONS_HOST, hs.host.c_str());
  ssh_options_set(s, SSH_OPTIONS_USER, hs.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_FD, &fd);
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  // Ends and frees the session for the failure paths below, which all have to return through it.
  auto fail = [&](Status st) {
    ssh_disconnect(s);
    ssh_free(s);
    return st;
  };
  if (!hs.hostKeyAlgorithms.empty() && ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, hs.hostKeyAlgorithms.c_str()) < 0) {
    return fail(Failed("ssh: host-key algorithms " + hs.hostKeyAlgorithms + ": " + ssh_get_error(s)));
  }
  if (ssh_connect(s) != SSH_OK) return fail(Failed(std::string("ssh: handshake failed: ") + ssh_get_error(s)));

  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) {
    return fail(Failed(std::string("ssh: handshake failed: ") + ssh_get_error(s)));
  }
  char* b64 = nullptr;
  ssh_pki_export_pubkey_base64(key, &b64);
  ssh_key_free(key);
  std::string keyText = b64 != nullptr ? b64 : "";
  ssh_string_free_char(b64);
  // An empty string means accepted and anything else is the reason for refusal; a missing callback
  // refuses too. This stands before the login so that no password is sent to a server whose key
  // was turned down.
  std::string refusal = hs.hostKey ? hs.hostKey(hs.address, keyText) : "ssh: no host-key callback";
  if (!refusal.empty()) return fail(Failed("ssh: handshake failed: " + refusal));

  // "none" first, as a client learns the methods the server offers.
  int rc = ssh_userauth_none(s, nullptr);
  std::string attempted = "none";
  for (const auto& m : hs.auth) {
    // A denial or a partial success moves on to the next method, which lets a server demand
    // several in turn. If "none" was enough already, no method is tried.
    if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_ERROR) break;
    attempted += " " + MethodName(m.kind);
    switch (m.kind) {
      case AuthMethod::Password:
        rc = ssh_userauth_password(s, nullptr, m.password.c_str());
        break;
      case AuthMethod::KeyboardInteractive:
        rc = KbdInt(s, m);
        break;
      case AuthMethod::PublicKey: {
        ssh_key priv = nullptr;
        if (ssh_pki_import_privkey_base64(m.privateKeyPem.c_str(), nullptr, nullptr, nullptr, &priv) != SSH_OK) {
          // An unusable key or certificate counts as a denial, so the remaining methods still get
          // their turn.
          rc = SSH_AUTH_DENIED;
          break;
        }
        if (!m.certificate.empty()) {
          auto blank = m.certificate.find(' ');
          std::string type = m.certificate.substr(0, blank);
          std::string b64 = blank == std::string::npos ? "" : m.certificate.substr(blank + 1);
          ssh_key cert = nullptr;
          // Joins the certificate to the private key, so that the login offers the certificate and
          // proves it with that key.
          if (ssh_pki_import_cert_base64(b64.c_str(), ssh_key_type_from_name(type.c_str()), &cert) != SSH_OK ||
              ssh_pki_copy_cert_to_privkey(cert, priv) != SSH_OK) {
            ssh_key_free(cert);
            ssh_key_free(priv);
            rc = SSH_AUTH_DENIED;
            break;
          }
          ssh_key_free(cert);
        }
        rc = ssh_userauth_publickey(s, nullptr, priv);
        ssh_key_free(priv);
        break;
      }
    }
  }
  // A transport failure is kept apart from refused credentials: only the case below returns
  // AuthRejected, which tells the caller that the server was reached and said no.
  if (rc == SSH_AUTH_ERROR) return fail(Failed(std::string("ssh: handshake failed: ") + ssh_get_error(s)));
  if (rc != SSH_AUTH_SUCCESS) {
    return fail({Status::AuthRejected, "ssh: handshake failed: ssh: unable to authenticate, attempted methods [" +
                                           attempted + "], no supported methods remain"});
  }
  *out = new ConnImpl(s);
  return {};
}

const Api kApi{&Connect};

}  // namespace
}  // namespace morvelin::remote::ssh::engine

// C linkage gives the symbol a plain name that can be looked up at run time, and default
// visibility exports it even from a library built with hidden symbols. The table is static, so the
// caller must not free the pointer.
extern "C" __attribute__((visibility("default"))) const morvelin::remote::ssh::engine::Api* morvelin_ssh_engine_v1() {
  return &morvelin::remote::ssh::engine::kApi;
}
