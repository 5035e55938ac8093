/*
 * Runs one AMQP connection over librabbitmq from a single owner thread, started at the end of
 * Dial. Other threads hand it jobs through a locked list and an eventfd; between jobs it polls the
 * socket and turns broker frames into deliveries, channel closes or the loss of the connection.
 * Consumers read from a queue kept per channel, and a one-time notification reports how the
 * connection ended. The channel and consumer tables have no lock, so the methods that use them or
 * call the library must run on the owner thread.
 */
#include "infra/mqueue/rabbitmq/amqp_connection.h"

#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "core/gofmt.h"
#include "core/thread_start.h"
#include "infra/crypto_ex/internal/keys.h"

namespace morvelin::mqueue::rabbitmq {

// The first call decides the outcome and later ones change nothing, so an orderly close after a
// drop does not erase the drop's error. An empty value stands for an orderly close.
void CloseNotify::Deliver(std::optional<Error> err) {
  {
    std::lock_guard lock(mu_);
    if (delivered_) return;
    delivered_ = true;
    err_ = std::move(err);
  }
  cv_.notify_all();
}

// The outer optional tells whether a delivery happened, the inner one carries the error. A stop
// request before delivery gives an empty outer value. The stored error goes to the first caller
// only; later callers get a filled outer value with an empty inner one, which looks the same as an
// orderly close.
std::optional<std::optional<Error>> CloseNotify::Wait(std::stop_token stop) {
  std::unique_lock lock(mu_);
  if (!cv_.wait(lock, stop, [this] { return delivered_; })) return std::nullopt;
  if (consumed_) return std::optional<Error>();
  consumed_ = true;
  return err_;
}

bool CloseNotify::Delivered() const {
  std::lock_guard lock(mu_);
  return delivered_;
}

void DeliveryQueue::Push(Delivery d) {
  {
    std::lock_guard lock(mu_);
    // Once closed, the queue drops new deliveries, so the number left for Pop can only shrink.
    if (closed_) return;
    items_.push_back(std::move(d));
  }
  cv_.notify_one();
}

// Items already queued are kept: Pop still hands them out and returns an empty optional only when
// the queue is both closed and drained.
void DeliveryQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // Every blocked reader has to see the close, whereas Push wakes just one because one item serves
  // one reader.
  cv_.notify_all();
}

std::optional<Delivery> DeliveryQueue::Pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_ || !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  Delivery d = std::move(items_.front());
  items_.pop_front();
  return d;
}

Error BrokerException(int code, std::string_view text) {
  return Errorf("Exception ({}) Reason: {}", code, Q(text));
}

namespace {
// Copies by length, since the library's byte strings carry no terminating zero; the copy also
// stays valid after the library reuses its memory.
std::string bytesOf(const amqp_bytes_t& b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

const amqp_field_value_t* field(const amqp_table_t& t, std::string_view key) {
  for (int i = 0; i < t.num_entries; ++i) {
    if (bytesOf(t.entries[i].key) == key) return &t.entries[i].value;
  }
  return nullptr;
}

// The "count" of the last "rejected" entry of the "x-death" header.
int64_t rejectedCount(const amqp_basic_properties_t& props) {
  // The headers member is meaningful only when its flag is set in the properties.
  if (!(props._flags & AMQP_BASIC_HEADERS_FLAG)) return 0;
  const amqp_field_value_t* deaths = field(props.headers, "x-death");
  if (deaths == nullptr || deaths->kind != AMQP_FIELD_KIND_ARRAY) return 0;
  int64_t count = 0;
  for (int i = 0; i < deaths->value.array.num_entries; ++i) {
    const amqp_field_value_t& entry = deaths->value.array.entries[i];
    if (entry.kind != AMQP_FIELD_KIND_TABLE) continue;
    const amqp_field_value_t* reason = field(entry.value.table, "reason");
    if (reason == nullptr || (reason->kind != AMQP_FIELD_KIND_UTF8 && reason->kind != AMQP_FIELD_KIND_BYTES) ||
        bytesOf(reason->value.bytes) != "rejected") {
      continue;
    }
    const amqp_field_value_t* c = field(entry.value.table, "count");
    // Each matching entry overwrites the result: rejected with 2, expired with 5, rejected with 3
    // gives 3. A count that is absent or not a signed 64-bit integer gives 0.
    count = (c != nullptr && c->kind == AMQP_FIELD_KIND_I64) ? c->value.i64 : 0;
  }
  return count;
}
}  // namespace

namespace {

// The first certificate verification failure of a TLS dial on this thread:
// the library reports only that verification failed.
thread_local int tlsVerifyError = X509_V_OK;

// OpenSSL calls this during chain verification. Returning ok unchanged leaves the verdict alone;
// only the first failure is kept, so later ones do not hide it.
int recordVerifyError(int ok, X509_STORE_CTX* ctx) {
  if (!ok && tlsVerifyError == X509_V_OK) tlsVerifyError = X509_STORE_CTX_get_error(ctx);
  return ok;
}


// The library's context, set up from the settings: roots, client key and
// certificate, and the name check (which the library would make against
// the host as a DNS name, even for an address literal).
Result<void> configureTls(amqp_socket_t* sock, const std::string& host, const AmqpTLS& tls) {
  auto* ctx = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(sock));
  if (ctx == nullptr) return Fail("failed to create the AMQP TLS context");
  // Configured CA certificates take the place of the system's roots; the default paths are loaded
  // only when none are given.
  if (tls.CACertPEM.empty()) {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return Fail("failed to load the system's trusted roots");
  } else {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    BIO* bio = BIO_new_mem_buf(tls.CACertPEM.data(), static_cast<int>(tls.CACertPEM.size()));
    int added = 0;
    // The loop ends at the end of the text or at a block that cannot be read. Either way OpenSSL
    // queues an error, which is cleared below so that it is not taken for the failure of a later
    // call.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      added += X509_STORE_add_cert(store, cert) == 1 ? 1 : 0;
      X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();
    if (added == 0) return Fail("the AMQP TLS CA certificates hold no PEM certificate");
  }
  if (tls.CertPEM.empty() != tls.KeyPEM.empty()) {
    return Fail("the AMQP TLS client certificate and key must be given together");
  }
  if (!tls.CertPEM.empty()) {
    BIO* bio = BIO_new_mem_buf(tls.CertPEM.data(), static_cast<int>(tls.CertPEM.size()));
    // The first certificate in the text is the client's own; those after it are sent as its chain.
    X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    const bool used = leaf != nullptr && SSL_CTX_use_certificate(ctx, leaf) == 1;
    X509_free(leaf);
    while (used) {
      X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      if (extra == nullptr) break;
      // On success the context owns the extra certificate, so it is freed here only on failure.
      // The leaf differs: the context takes its own reference, and the local one is released in
      // both cases.
      if (SSL_CTX_add0_chain_cert(ctx, extra) != 1) X509_free(extra);
    }
    BIO_free(bio);
    if (!used) return Fail("invalid AMQP TLS client certificate: {}", crypto_ex::internal::LastOpenSslError("unknown error"));
    bio = BIO_new_mem_buf(tls.KeyPEM.data(), static_cast<int>(tls.KeyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // The last check compares the key with the certificate loaded above, so a mismatched pair
    // fails here and not during the handshake.
    const bool keyUsed = key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    EVP_PKEY_free(key);
    if (!keyUsed) return Fail("invalid AMQP TLS client key: {}", crypto_ex::internal::LastOpenSslError("unknown error"));
  }
  ERR_clear_error();
  amqp_ssl_socket_set_verify_peer(sock, 1);
  // Switches off the library's own name check. The name or address set on the verification
  // parameters below replaces it, so the two steps belong together.
  amqp_ssl_socket_set_verify_hostname(sock, 0);
  const std::string name = tls.ServerName.empty() ? host : tls.ServerName;
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  in6_addr addr6{};
  in_addr addr4{};
  // An address literal has to match an IP entry of the certificate, any other name a host entry,
  // hence the two setters below.
  const bool literal =
      inet_pton(AF_INET, name.c_str(), &addr4) == 1 || inet_pton(AF_INET6, name.c_str(), &addr6) == 1;
  const int set = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  if (set != 1) return Fail("invalid AMQP TLS server name {}", Q(name));
  // A star may stand for a whole label but not for part of one, as in f*.
  if (!literal) X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  X509_STORE_set_verify_cb(SSL_CTX_get_cert_store(ctx), recordVerifyError);
  return {};
}

}  // namespace

// The order is parse, open, log in, then start the owner thread; until that last step the calling
// thread has the connection to itself. An early return after the object exists releases what was
// built through its destructor.
Result<std::shared_ptr<AmqpConnection>> AmqpConnection::Dial(const std::string& uri, const AmqpConfig& config) {
  // The parser writes into its input and leaves info pointing into it, so the copy must be
  // writable, zero-terminated and alive for as long as info is used.
  std::vector<char> buf(uri.begin(), uri.end());
  buf.push_back('\0');
  amqp_connection_info info{};
  if (amqp_parse_url(buf.data(), &info) != AMQP_STATUS_OK) {
    return std::unexpected(Errorf("invalid AMQP URI: {}", Q(uri)));
  }
  std::shared_ptr<AmqpConnection> c(new AmqpConnection());
  c->conn_ = amqp_new_connection();
  amqp_socket_t* sock = info.ssl ? amqp_ssl_socket_new(c->conn_) : amqp_tcp_socket_new(c->conn_);
  if (sock == nullptr) return std::unexpected(Errorf("failed to create the AMQP socket"));
  if (info.ssl) MORVELIN_TRY_VOID(configureTls(sock, info.host, config.TLS.value_or(AmqpTLS{})));
  timeval dialTimeout{30, 0};
  // Reset first, because the variable is per thread and may still hold the failure of an earlier
  // dial.
  tlsVerifyError = X509_V_OK;
  int rc = amqp_socket_open_noblock(sock, info.host, info.port, &dialTimeout);
  if (rc != AMQP_STATUS_OK) {
    if (!info.ssl) return std::unexpected(Errorf("dial tcp {}:{}: {}", info.host, info.port, amqp_error_string2(rc)));
    const int verify = std::exchange(tlsVerifyError, X509_V_OK);
    ERR_clear_error();
    if (verify != X509_V_OK) {
      return std::unexpected(Errorf("dial tls {}:{}: failed to verify the broker's certificate: {}", info.host,
                                    info.port, X509_verify_cert_error_string(verify)));
    }
    return std::unexpected(Errorf("dial tls {}:{}: {}", info.host, info.port, amqp_error_string2(rc)));
  }
  // A configured user name selects the configured password too, even an empty one, so the two
  // always come from the same source. The vhost is overridden independently.
  const std::string user = config.Username.empty() ? info.user : config.Username;
  const std::string pass = config.Username.empty() ? info.password : config.Password;
  const std::string vhost = config.Vhost.empty() ? info.vhost : config.Vhost;
  amqp_rpc_reply_t r = amqp_login(c->conn_, vhost.c_str(), config.ChannelMax, config.FrameSize,
                                  config.HeartbeatSeconds, AMQP_SASL_METHOD_PLAIN, user.c_str(), pass.c_str());
  if (r.reply_type != AMQP_RESPONSE_NORMAL) {
    if (r.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && r.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
      auto* m = static_cast<amqp_connection_close_t*>(r.reply.decoded);
      return std::unexpected(BrokerException(m->reply_code, bytesOf(m->reply_text)));
    }
    if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
      return std::unexpected(Errorf("AMQP login failed: {}", amqp_error_string2(r.library_error)));
    }
    return std::unexpected(Errorf("AMQP login failed"));
  }
  c->replyTimeout_ = config.ReplyTimeout.ns > 0 ? config.ReplyTimeout : AmqpConfig{}.ReplyTimeout;
  // A timeval needs whole seconds and the remaining microseconds apart: 2.5 s is 2500000 us, which
  // splits into 2 and 500000.
  const int64_t us = c->replyTimeout_.ns / 1000;
  timeval reply{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  amqp_set_rpc_timeout(c->conn_, &reply);
  // In AMQP a negotiated maximum of 0 means no limit, but OpenChannel divides by this value and
  // needs a positive bound.
  c->channelMax_ = static_cast<uint16_t>(amqp_get_channel_max(c->conn_) > 0 ? amqp_get_channel_max(c->conn_) : 2047);
  c->fd_ = amqp_get_sockfd(c->conn_);
  // Created before the thread starts, since the loop polls it. Non-blocking mode keeps a wake-up
  // write or read from stalling its thread.
  c->wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The thread gets a raw pointer on purpose: a shared one would keep the object alive, and the
  // destructor that stops the thread would not run.
  auto owner = StartThread([raw = c.get()] { raw->ownerLoop(); });
  // The connection is closed as it goes (its destructor).
  if (!owner) return std::unexpected(Errorf("AMQP connection: {}", owner.error()));
  c->owner_ = std::move(*owner);
  return c;
}

// The flag is set before the wake-up, so the loop finds it when poll returns. The join must
// precede the release of the connection and the eventfd, both of which the owner uses. The last
// reference must not be dropped inside a job, or the thread would join itself.
AmqpConnection::~AmqpConnection() {
  stopping_ = true;
  if (wake_ >= 0) {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
  if (owner_.joinable()) owner_.join();
  if (conn_ != nullptr) amqp_destroy_connection(conn_);
  if (wake_ >= 0) close(wake_);
}

bool AmqpConnection::IsClosed() const { return closed_.load(); }

void AmqpConnection::enqueue(std::function<void()> job) {
  bool first = false;
  {
    std::lock_guard lock(mu_);
    first = jobs_.empty();
    jobs_.push_back(std::move(job));
  }
  // Jobs that join waiting ones are taken with them: the owner is woken
  // for the first only.
  if (!first) return;
  // The eventfd stays readable until the owner reads it, so a write made just before poll still
  // ends that poll at once.
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

// The atomic exchange lets only the first caller through. Consumer queues are closed before the
// notification goes out, so a waiter that wakes on it finds them already ended.
void AmqpConnection::MarkDropped(Error err) {
  if (closed_.exchange(true)) return;
  for (auto& [ch, q] : consumers_) q->Close();
  consumers_.clear();
  notify_->Deliver(std::move(err));
}

void AmqpConnection::EndConsumer(uint16_t channel) {
  auto it = consumers_.find(channel);
  if (it == consumers_.end()) return;
  it->second->Close();
  consumers_.erase(it);
}

// Shuts the socket down without closing it, so the descriptor stays valid while the owner polls
// it. The poll wakes, the read fails, and readIdleFrames marks the connection as dropped.
void AmqpConnection::CloseNow() {
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

// The state becomes final whatever the broker answers: consumers end, the closed flag is set and
// the empty notification is sent before a failed reply is turned into an error.
Result<void> AmqpConnection::Close() {
  auto fut = Submit<void>([](AmqpConnection& c) -> Result<void> {
    amqp_rpc_reply_t r = amqp_connection_close(c.conn_, AMQP_REPLY_SUCCESS);
    const bool ok = r.reply_type == AMQP_RESPONSE_NORMAL;
    for (auto& [ch, q] : c.consumers_) q->Close();
    c.consumers_.clear();
    c.closed_ = true;
    c.notify_->Deliver(std::nullopt);
    if (!ok) return std::unexpected(Errorf("connection close failed"));
    return {};
  });
  return fut.get();
}

// Each turn takes all waiting jobs with one swap and runs them without the lock, so a job may
// enqueue another. The loop sleeps in poll only after a turn that found no jobs.
void AmqpConnection::ownerLoop() {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(jobs_);
    }
    for (auto& job : batch) job();
    // Frames that arrived for other channels during the jobs' calls.
    if (!closed_ && (amqp_frames_enqueued(conn_) || amqp_data_in_buffer(conn_))) readIdleFrames();
    if (!batch.empty()) continue;
    // Jobs still waiting when the stop arrives are run first; the thread ends only once the list
    // is empty.
    if (stopping_) {
      std::lock_guard lock(mu_);
      if (jobs_.empty()) return;
      continue;
    }
    pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
    // After a close the socket is left out, as a dead one would stay ready and make the loop spin.
    // The eventfd remains, so later jobs are still served.
    const int nfds = closed_ ? 1 : 2;
    // The one-second limit matters on a quiet connection: on a time-out the frame reader is
    // called, which gives the library its chance to send and check heartbeats.
    int n = poll(fds, nfds, 1000);
    if (n > 0 && (fds[0].revents & POLLIN)) {
      uint64_t v;
      (void)!read(wake_, &v, sizeof v);
    }
    // Poll cannot see bytes the library has already taken off the socket, so its own buffers are
    // asked too.
    if (!closed_ && (n == 0 || (nfds == 2 && fds[1].revents != 0) || amqp_data_in_buffer(conn_) ||
                     amqp_frames_enqueued(conn_))) {
      readIdleFrames();
    }
  }
}

// Waits with a zero time-out, so it handles what is ready and returns. A time-out is the normal
// end; any other failure status means the connection is lost.
void AmqpConnection::readIdleFrames() {
  for (;;) {
    amqp_frame_t frame;
    timeval none{0, 0};
    int rc = amqp_simple_wait_frame_noblock(conn_, &frame, &none);
    if (rc == AMQP_STATUS_TIMEOUT) return;
    if (rc != AMQP_STATUS_OK) {
      MarkDropped(Errorf("{}", amqp_error_string2(rc)));
      return;
    }
    if (frame.frame_type == AMQP_FRAME_METHOD) handleAsyncMethod(frame);
    // The handler may have dropped the connection, and no further frame may be read from it then.
    if (closed_) return;
    if (!amqp_data_in_buffer(conn_) && !amqp_frames_enqueued(conn_)) return;
  }
}

void AmqpConnection::handleAsyncMethod(const amqp_frame_t& frame) {
  switch (frame.payload.method.id) {
    case AMQP_CONNECTION_CLOSE_METHOD: {
      auto* m = static_cast<amqp_connection_close_t*>(frame.payload.method.decoded);
      Error err = BrokerException(m->reply_code, bytesOf(m->reply_text));
      amqp_connection_close_ok_t ok{};
      amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
      MarkDropped(std::move(err));
      break;
    }
    // Only this channel ends: the close is acknowledged, the id becomes free, and its consumer's
    // queue is closed while the other channels go on.
    case AMQP_CHANNEL_CLOSE_METHOD: {
      amqp_channel_close_ok_t ok{};
      amqp_send_method(conn_, frame.channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
      open_.erase(frame.channel);
      EndConsumer(frame.channel);
      break;
    }
    case AMQP_BASIC_DELIVER_METHOD: {
      auto* m = static_cast<amqp_basic_deliver_t*>(frame.payload.method.decoded);
      // Copied out before more frames are read, so the tag does not depend on the library's memory
      // behind m.
      const uint64_t tag = m->delivery_tag;
      amqp_message_t msg;
      // The header and body frames follow the method frame on the same channel; this gathers them
      // into one message.
      amqp_rpc_reply_t r = amqp_read_message(conn_, frame.channel, &msg, 0);
      if (r.reply_type != AMQP_RESPONSE_NORMAL) {
        (void)Check(frame.channel, r);
        break;
      }
      Delivery d;
      d.Body = bytesOf(msg.body);
      if (msg.properties._flags & AMQP_BASIC_MESSAGE_ID_FLAG) d.MessageId = bytesOf(msg.properties.message_id);
      d.DeliveryTag = tag;
      d.Channel = frame.channel;
      d.RejectedCount = rejectedCount(msg.properties);
      amqp_destroy_message(&msg);
      // Deliveries are routed by channel alone, so a channel serves one consumer; without one the
      // message is discarded here, unacknowledged.
      if (auto it = consumers_.find(frame.channel); it != consumers_.end()) it->second->Push(std::move(d));
      break;
    }
    case AMQP_BASIC_CANCEL_METHOD:  // the broker cancelled the consumer (its queue was deleted)
      EndConsumer(frame.channel);
      break;
    default:
      break;  // late confirmations and returns of channels already given up
  }
}

// For library calls that return a bare status. Any failure counts as the loss of the whole
// connection, not just of one operation.
Result<void> AmqpConnection::CheckStatus(int status) {
  if (status == AMQP_STATUS_OK) return {};
  Error err = Errorf("{}", amqp_error_string2(status));
  MarkDropped(err);
  return std::unexpected(err);
}

// Sorts failures by reach. A library error or a connection close drops the whole connection, a
// channel close ends only that channel and its consumer, and anything else is returned with the
// state unchanged.
Result<void> AmqpConnection::Check(uint16_t channel, const amqp_rpc_reply_t& reply) {
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return {};
    case AMQP_RESPONSE_LIBRARY_EXCEPTION: {
      // The library has given the connection up after the reply time-out.
      Error err = reply.library_error == AMQP_STATUS_TIMEOUT
                      ? Errorf("the broker did not answer within {}", replyTimeout_.String())
                      : Errorf("{}", amqp_error_string2(reply.library_error));
      MarkDropped(err);
      return std::unexpected(err);
    }
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        auto* m = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
        Error err = BrokerException(m->reply_code, bytesOf(m->reply_text));
        amqp_connection_close_ok_t ok{};
        amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        MarkDropped(err);
        return std::unexpected(err);
      }
      if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        auto* m = static_cast<amqp_channel_close_t*>(reply.reply.decoded);
        Error err = BrokerException(m->reply_code, bytesOf(m->reply_text));
        amqp_channel_close_ok_t ok{};
        amqp_send_method(conn_, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
        open_.erase(channel);
        EndConsumer(channel);
        return std::unexpected(err);
      }
      return std::unexpected(Errorf("unexpected broker method {}", reply.reply.id));
    default:
      return std::unexpected(Errorf("no reply from the broker"));
  }
}

// Builds the AMQP channel error 504 locally, so work on a closed channel fails without a round
// trip to the broker.
Result<void> AmqpConnection::Usable(uint16_t channel) const {
  if (closed_ || !open_.contains(channel)) {
    return std::unexpected(BrokerException(504, "channel/connection is not open"));
  }
  return {};
}

// Searches onward from the last id used, so a freed id is not taken again at once. Ids run from 1
// to channelMax_, as 0 belongs to the connection itself. With a maximum of 3, after 3 comes 3 % 3
// + 1 = 1, then 2.
Result<uint16_t> AmqpConnection::OpenChannel() {
  uint16_t id = 0;
  for (int i = 0; i < channelMax_; ++i) {
    next_ = static_cast<uint16_t>(next_ % channelMax_ + 1);
    if (!open_.contains(next_)) {
      id = next_;
      break;
    }
  }
  if (id == 0) return std::unexpected(Errorf("channel id space exhausted"));
  amqp_channel_open(conn_, id);
  MORVELIN_TRY_VOID(Check(id, amqp_get_rpc_reply(conn_)));
  // Recorded only after the broker has agreed, so a refused open leaves the id free.
  open_.insert(id);
  return id;
}

// The consumer is ended first, so its reader stops even if the broker has already closed the
// channel. Closing a channel that is not open succeeds.
Result<void> AmqpConnection::CloseChannel(uint16_t channel) {
  EndConsumer(channel);
  if (!open_.contains(channel)) return {};
  // Removed before the call, so the channel counts as closed whatever the reply is.
  open_.erase(channel);
  return Check(channel, amqp_channel_close(conn_, channel, AMQP_REPLY_SUCCESS));
}

}  // namespace morvelin::mqueue::rabbitmq
