/*
 * Runs a message queue over one current AMQP connection. Library calls are handed to the
 * connection as closures through Run or Submit, so most operations get a channel from getChannel,
 * submit their work and close the channel again. A reconnect thread waits for the connection's
 * close notice and dials anew while holding mux_ exclusively, which makes getChannel callers wait
 * and retry. Each consumer has its own channel and thread. Messages without Reliable go through a
 * bounded job queue to the send workers once that queue exists; others use a temporary channel.
 * Destroy drains consumers before it closes the connection and joins the threads last.
 */
#include "infra/mqueue/rabbitmq/rabbitmq.h"

#include <amqp.h>

#include <chrono>
#include <future>

#include "core/gofmt.h"
#include "core/thread_start.h"
#include "core/uuid.h"
#include "infra/log/structured_log_ex.h"
#include "infra/mqueue/rabbitmq/oauth/oauth.h"
#include "infra/utils/random.h"

namespace morvelin::mqueue::rabbitmq {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string elapsedSince(SteadyClock::time_point start) {
  return Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count()).String();
}

// Borrows the string's memory and makes no copy, so `s` must outlive the library call that reads
// it. The const_cast is needed because amqp_bytes_t holds a plain void pointer.
amqp_bytes_t bytes(const std::string& s) {
  amqp_bytes_t b;
  b.len = s.size();
  b.bytes = const_cast<char*>(s.data());
  return b;
}

// An AMQP table over `t`'s own strings; valid while `t` and the result live.
struct AmqpTable {
  // table.entries points into this vector's buffer, so the vector must not grow once the
  // constructor has run.
  std::vector<amqp_table_entry_t> entries;
  amqp_table_t table{0, nullptr};
  explicit AmqpTable(const Table& t) {
    entries.reserve(t.size());
    for (const auto& [k, v] : t) {
      amqp_table_entry_t e{};
      e.key = bytes(k);
      if (const auto* b = std::get_if<bool>(&v)) {
        e.value.kind = AMQP_FIELD_KIND_BOOLEAN;
        e.value.value.boolean = *b ? 1 : 0;
      } else if (const auto* i = std::get_if<int64_t>(&v)) {
        e.value.kind = AMQP_FIELD_KIND_I64;
        e.value.value.i64 = *i;
      } else if (const auto* d = std::get_if<double>(&v)) {
        e.value.kind = AMQP_FIELD_KIND_F64;
        e.value.value.f64 = *d;
      } else {
        // The last branch takes it that the value is a string: std::get throws for any other
        // alternative, so a new type in the variant needs its own branch above.
        e.value.kind = AMQP_FIELD_KIND_UTF8;
        e.value.value.bytes = bytes(std::get<std::string>(v));
      }
      entries.push_back(e);
    }
    table.num_entries = static_cast<int>(entries.size());
    table.entries = entries.empty() ? nullptr : entries.data();
  }
};

// A queue declaration. With noWait the broker sends no answer: the name is
// the one asked for, and a refusal closes the channel afterwards, which
// the next call on the channel reports (or nobody, when none follows).
struct QueueFlags {
  bool durable = false, exclusive = false, autoDelete = false, noWait = false;
};
Result<std::string> declareQueue(AmqpConnection& c, uint16_t id, const std::string& name, QueueFlags f,
                                 const Table& args) {
  MORVELIN_TRY_VOID(c.Usable(id));
  AmqpTable t(args);
  auto* st = c.state();
  if (f.noWait) {
    // The raw method is sent because amqp_queue_declare waits for an answer, which does not come
    // with nowait set.
    amqp_queue_declare_t m{};
    m.queue = bytes(name);
    m.durable = f.durable;
    m.exclusive = f.exclusive;
    m.auto_delete = f.autoDelete;
    m.nowait = 1;
    m.arguments = t.table;
    MORVELIN_TRY_VOID(c.CheckStatus(amqp_send_method(st, id, AMQP_QUEUE_DECLARE_METHOD, &m)));
    return name;
  }
  auto* ok = amqp_queue_declare(st, id, bytes(name), 0, f.durable, f.exclusive, f.autoDelete, t.table);
  // The check comes before `ok` is read, because the library returns null when the call fails.
  MORVELIN_TRY_VOID(c.Check(id, amqp_get_rpc_reply(st)));
  // The broker's answer is returned and not `name`, as the broker picks a name when asked for an
  // empty one. The bytes belong to the library and carry no terminator, hence the copy by length.
  return std::string(static_cast<const char*>(ok->queue.bytes), ok->queue.len);
}

// CreateQueue, DeleteQueue and NewVisibilityPublishDef meet through these names. The queue
// "orders" gives "orders-visibility-exchange" and "orders-dlx-exchange". After a change of suffix,
// exchanges already on a broker would no longer be found.
std::string visibilityExchange(const std::string& q) { return q + "-visibility-exchange"; }
std::string dlxExchange(const std::string& q) { return q + "-dlx-exchange"; }

}  // namespace

// ---- publish definitions ----------------------------------------------------

BasicPublish NewBasicPublishDef(const std::string& routingKey, const std::string& exchange, std::string body,
                                bool reliable, std::optional<Duration> ttl) {
  const Duration live = ttl.value_or(kDefaultMessageTTL);
  BasicPublish p;
  p.Publishing_.ContentType = "text/plain";
  // Delivery mode 2 marks the message as persistent in AMQP, so it can survive a broker restart in
  // a durable queue.
  p.Publishing_.DeliveryMode = 2;
  p.Publishing_.Timestamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  p.Publishing_.Body = std::move(body);
  // AMQP carries the expiration as a decimal string of milliseconds: a ttl of 30 seconds becomes
  // "30000".
  p.Publishing_.Expiration = std::to_string(live.Milliseconds());
  // A failed UUID gives an empty id, which publishOn leaves out of the properties; the message is
  // still sent.
  p.Publishing_.MessageId = morvelin::NewUUIDv4().value_or("");
  p.Exchange = exchange;
  p.RoutingKey = routingKey;
  p.Reliable = reliable;
  return p;
}

// Builds the message as for a direct send and then redirects it to the queue's delayed exchange,
// which CreateQueue declares when Visibility is set. With "orders" and a delay of 5000 it goes to
// "orders-visibility-exchange", which holds it for five seconds before routing it to the queue.
BasicPublish NewVisibilityPublishDef(const std::string& queueName, std::string body, int64_t delayMs, bool reliable,
                                     std::optional<Duration> ttl) {
  BasicPublish p = NewBasicPublishDef(queueName, "", std::move(body), reliable, ttl);
  p.Publishing_.Headers = {{"x-delay", FieldValue(delayMs)}};
  p.Exchange = visibilityExchange(queueName);
  // The routing key repeats the exchange name because CreateQueue binds the queue with that key,
  // and the exchange routes on an exact match.
  p.RoutingKey = visibilityExchange(queueName);
  return p;
}

// ---- options ------------------------------------------------------------------

Option WithAmqpURI(std::string uri) {
  // The string is copied into the config and not moved, so the same Option can be applied more
  // than once.
  return [uri = std::move(uri)](Config& c) { c.amqpURI = uri; };
}
Option WithLogger(std::shared_ptr<log::LoggerI> logger) {
  return [logger = std::move(logger)](Config& c) { c.logger = logger; };
}
Option WithReconnectMaxAttempt(int64_t n) {
  return [n](Config& c) { c.reconnectMaxAttempt = n; };
}
Option WithMaxChannelsOnSend(int64_t n) {
  // A value below 1 keeps the pool from being created, and SendMessage then uses a temporary
  // channel for each message.
  return [n](Config& c) { c.maxChannelsForSendMsg = n; };
}
Option WithLazySendPoolStart(bool lazy) {
  // When lazy, the pool starts after the first successful CreateQueue. Otherwise NewMessageQueue
  // starts it and replaces the ramp's batch size with the full number of channels.
  return [lazy](Config& c) { c.lazySendPoolStart = lazy; };
}
Option WithSendPoolRamp(int64_t batchSize, Duration interval) {
  return [batchSize, interval](Config& c) {
    // Each value is judged on its own: a batch of 0 with an interval of two seconds changes just
    // the interval.
    if (batchSize > 0) c.sendPoolRampBatchSize = batchSize;
    if (interval.ns > 0) c.sendPoolRampInterval = interval;
  };
}
Option WithChannelOpenTimeout(Duration d) {
  return [d](Config& c) {
    // A value outside one to ten seconds is ignored, not clamped: 500 milliseconds leaves the
    // earlier timeout in place.
    if (d.ns >= Seconds(1).ns && d.ns <= Seconds(10).ns) c.channelOpenTimeout = d;
  };
}
Option WithMetricsEnabled(bool on) {
  return [on](Config& c) { c.metricsEnabled = on; };
}
Option WithMetricsQueue(std::string queue) {
  return [queue = std::move(queue)](Config& c) { c.metricsQueue = queue; };
}
Option WithReconnectIntervalForTests(Duration d) {
  return [d](Config& c) { c.reconnectInterval = d; };
}

// Applies the options in order, so a later one wins over an earlier one for the same field.
Config ConfigOf(const std::vector<Option>& options) {
  Config c;
  c.logger = std::make_shared<log::NoOpLog>();
  for (const auto& o : options) o(c);
  // WithLogger may have stored a null pointer, and the methods below use the logger without
  // checking it.
  if (!c.logger) c.logger = std::make_shared<log::NoOpLog>();
  return c;
}

// ---- construction, connection, reconnect -------------------------------------

Result<std::shared_ptr<MessageQueue>> NewMessageQueue(AmqpConfig rabbitmqConf, const std::vector<Option>& options) {
  // Held by a shared_ptr from the start, as publishViaTempChannel relies on shared_from_this.
  std::shared_ptr<MessageQueueImpl> q(new MessageQueueImpl());
  q->config_ = ConfigOf(options);
  q->randomId_ = utils::RandomAlphaNumeric(8).value_or("");
  q->rabbitmqConf_ = std::move(rabbitmqConf);
  q->logger_ = q->config_.logger;
  // The first dial runs on the calling thread without retries, so a failure is returned before any
  // thread has been started.
  MORVELIN_TRY(notify, q->connect());
  if (q->config_.metricsEnabled) {
    // Created before the reconnect thread, which reads metrics_ without a lock.
    q->metrics_ = std::make_unique<ClientMetrics>(q.get(), q->config_.metricsQueue, q->rabbitmqConf_.Vhost);
  }
  // The thread gets a raw pointer. A shared one would keep the queue alive for as long as the loop
  // runs, and the destructor that stops the loop would not be reached.
  auto reconnect = StartThread([raw = q.get(), notify] { raw->reconnectLoop(notify); });
  // The connection is closed as the queue goes (its destructor).
  if (!reconnect) return Fail("rabbitmq: {}", reconnect.error());
  q->reconnectTask_ = std::move(*reconnect);
  if (!q->config_.lazySendPoolStart) {
    // With the batch equal to the pool size the ramp adds its workers in one round and skips the
    // pauses between batches: 10 channels make one batch of 10.
    q->config_.sendPoolRampBatchSize = q->config_.maxChannelsForSendMsg;
    q->startSendWorkerPool();
  }
  return std::shared_ptr<MessageQueue>(q);
}

MessageQueueImpl::~MessageQueueImpl() {
  (void)Destroy();
  // Destroying a std::thread that is still joinable would terminate the process, so this catches a
  // thread Destroy did not join.
  if (reconnectTask_.joinable()) reconnectTask_.join();
}

// Dials with connMu_ free and takes it just for the swap, so Connection() is not held up by a slow
// dial. Channels opened earlier keep their own pointer to the old connection. The returned
// notifier is what reconnectLoop waits on next.
Result<std::shared_ptr<CloseNotify>> MessageQueueImpl::connect() {
  auto start = SteadyClock::now();
  MORVELIN_TRY(conn, AmqpConnection::Dial(config_.amqpURI, rabbitmqConf_));
  {
    std::lock_guard lock(connMu_);
    amqpConn_ = conn;
  }
  logger_->Debugf(fmt::format("Method connect time: {}", elapsedSince(start)));
  return conn->Notifier();
}

// The caller gets its own shared pointer: a reconnect may replace the connection meanwhile, but
// the object stays alive, though perhaps closed.
std::shared_ptr<AmqpConnection> MessageQueueImpl::Connection() {
  std::lock_guard lock(connMu_);
  return amqpConn_;
}

int64_t MessageQueueImpl::Reconnects(const std::string& reason) const {
  if (reason == "channel_open_timeout") return reconnectsTimeout_.load();
  if (reason == "connection_dropped") return reconnectsDropped_.load();
  return 0;
}

// Follows one connection after another: a successful step replaces `notify` with the new
// connection's notifier. The loop ends on a graceful close, on destruction or when the attempts
// are used up, and after that no further reconnect takes place.
void MessageQueueImpl::reconnectLoop(std::shared_ptr<CloseNotify> notify) {
  logger_->Infof(fmt::format("{} start reconnect", randomId_));
  std::optional<Error> failure;
  for (;;) {
    if (!notify) break;
    auto got = notify->Wait(poolStop_.get_token());
    if (!got) return;  // the object is being destroyed
    // A close forced by tryGetChannel can arrive without an error, just as a graceful one does;
    // this flag tells the two apart.
    const uint32_t forced = closeWasForcedDueToIoTimeout_.load();
    if (!got->has_value() && forced == 0) {
      logger_->Infof(fmt::format("{} connection was closed gracefully ", randomId_));
      return;
    }
    logger_->Warnf(fmt::format("{} rabbitmq connection dropped  (isDueToIoTimeout={}).  err: {} ", randomId_, forced,
                               got->has_value() ? (*got)->Message() : "<nil>"));
    auto step = reconnectStep(forced == 1, notify, failure);
    if (step == StepResult::Stop) return;
    if (step == StepResult::Failed) break;
  }
  logger_->Errorf(fmt::format("{} rabbitmq connection failed to reconnect. error: {}", randomId_,
                              failure ? failure->Message() : "<nil>"));
}

// Dials until a connection stands, holding mux_ exclusively through the attempts and the pauses
// between them. tryGetChannel needs a shared lock on mux_, so no channel is opened while the
// connection is being replaced.
MessageQueueImpl::StepResult MessageQueueImpl::reconnectStep(bool forced, std::shared_ptr<CloseNotify>& notify,
                                                             std::optional<Error>& err) {
  std::unique_lock lock(mux_);
  if (destroyed_) return StepResult::Stop;
  logger_->Warnf(fmt::format("{} rabbitmq connection - reconnecting", randomId_));
  // Cleared before dialling, as the reason was already passed in as `forced`. Left at 1, it would
  // make a later graceful close look like a drop.
  closeWasForcedDueToIoTimeout_ = 0;
  const Context poolCtx = context::Background().WithStop(poolStop_.get_token());
  err.reset();
  for (int64_t attempt = 1;; ++attempt) {
    if (attempt > config_.reconnectMaxAttempt) return err ? StepResult::Failed : StepResult::Reconnected;
    if (poolCtx.Done()) return StepResult::Stop;
    auto r = connect();
    if (r) {
      notify = *r;
      // On a stop during the dial, Destroy is already waiting for mux_. It closes the new
      // connection itself, because connect() has stored it.
      if (poolCtx.Done()) return StepResult::Stop;
      logger_->Warnf(fmt::format("{} rabbitmq connection Reconnected", randomId_));
      (forced ? reconnectsTimeout_ : reconnectsDropped_).fetch_add(1);
      if (metrics_) metrics_->reconnected(forced);
      return StepResult::Reconnected;
    }
    notify = nullptr;
    err = r.error();
    logger_->Warnf(fmt::format("{} rabbitmq connection failed to reconnect (attempt {}). error: {}", randomId_, attempt,
                               r.error().Message()));
    // The pause also ends on a stop request, so Destroy does not have to sit out the whole
    // interval.
    if (!poolCtx.SleepFor(config_.reconnectInterval)) return StepResult::Stop;
  }
}

// Makes one attempt, which can last about twice the channel-open limit: once for the lock and once
// for the broker's answer. A limit of 5 seconds thus allows about 10.
Result<MessageQueueImpl::Channel> MessageQueueImpl::tryGetChannel() {
  // A reconnect step holds the lock while it dials; a caller waits for it at
  // most the channel-open limit, so that nobody hangs while the broker is away.
  const auto timeout = std::chrono::nanoseconds(config_.channelOpenTimeout.ns);
  std::shared_lock lock(mux_, std::defer_lock);
  if (!lock.try_lock_for(timeout)) return Fail("connection is closed");
  log::Debugf("[rabbitmq-pool][debug] {} on getChannel", randomId_);
  auto conn = Connection();
  if (!conn || conn->IsClosed()) return Fail("connection is closed");
  const auto openStart = SteadyClock::now();
  auto waited = [&] {
    return Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - openStart).count());
  };
  // The open runs on the connection's side, and the future lets this thread give up while that
  // call is still blocked.
  auto fut = conn->Submit<uint16_t>([](AmqpConnection& c) { return c.OpenChannel(); });
  if (fut.wait_for(timeout) == std::future_status::ready) {
    if (metrics_) metrics_->channelOpened(waited());
    auto id = fut.get();
    if (!id) return std::unexpected(id.error());
    return Channel{conn, *id};
  }
  if (metrics_) metrics_->channelOpenTimedOut(waited());
  logger_->Warnf(fmt::format("[rabbitmq-pool] {} get channel - timed out ", randomId_));
  // Set before the close, because the close wakes reconnectLoop, which reads the flag to choose
  // between reconnecting and ending.
  closeWasForcedDueToIoTimeout_ = 1;
  conn->CloseNow();
  logger_->Warnf(fmt::format("[rabbitmq-pool] {} force close connection : {} ", randomId_, "<nil>"));
  return Fail("connection is closed");
}

// Makes up to six attempts with pauses of 100 milliseconds, so callers do not notice a short
// reconnect. No context is consulted: a send or a health check may block through all the attempts
// before it gets an error.
Result<MessageQueueImpl::Channel> MessageQueueImpl::getChannel() {
  auto ch = tryGetChannel();
  for (int attempt = 0; !ch && attempt < 5; ++attempt) {
    logger_->Warnf(fmt::format("{} get channel failed to reconnect(attempt {}). error: {}", randomId_, attempt,
                               ch.error().Message()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ch = tryGetChannel();
  }
  return ch;
}

// Uses the connection the channel was opened on and not the current one, since after a reconnect
// the same id may belong to another channel. A failure on a closed connection is not logged, as
// its channels went with it.
void MessageQueueImpl::closeChannel(const Channel& ch, const std::string& queue) {
  auto r = ch.conn->Run<void>([id = ch.id](AmqpConnection& c) { return c.CloseChannel(id); });
  if (!r && !ch.conn->IsClosed()) {
    log::Warnf("{} failed to close channel in queue: {}, error: {}", randomId_, queue, r.error().Message());
  }
}

// Judges health by opening and closing a real channel. It can therefore block as long as
// getChannel does, and a broker that does not answer in time leads to a forced reconnect.
bool MessageQueueImpl::IsHealthy() {
  auto ch = getChannel();
  if (!ch) return false;
  closeChannel(*ch, "");
  return true;
}

Result<void> MessageQueueImpl::Destroy() {
  auto start = SteadyClock::now();
  // Requested before mux_ is taken: a reconnect step may hold mux_ through its retries and lets go
  // once it sees the stop.
  poolStop_.request_stop();
  Result<void> result;
  {
    std::unique_lock lock(mux_);
    // A repeated call, such as the destructor's after an explicit Destroy, ends here with success.
    if (destroyed_) return {};
    destroyed_ = true;
    if (metrics_) metrics_->stop();
    if (auto pool = jobQueue()) {
      {
        std::lock_guard jobs(pool->mu);
        // Set under the pool's own mutex, so a sender has either queued its job before this point
        // or sees the flag.
        pool->closed = true;
      }
      pool->cv.notify_all();
      pool->space.notify_all();
    }
    std::map<std::string, std::vector<Channel>> all;
    {
      std::lock_guard consumers(consumersMu_);
      // A copy is walked, because drainChannels takes consumersMu_ itself and erases the queue
      // from the map.
      all = channelsByQueue_;
    }
    // Consumers are drained while the connection is open, so that handlers still at work can
    // acknowledge their messages.
    for (const auto& [queue, channels] : all) (void)drainChannels(queue, channels);
    if (auto conn = Connection(); conn && !conn->IsClosed()) {
      auto r = conn->Close();
      if (!r) result = std::unexpected(Errorf("AMQP connection close error: {}", r.error().Message()));
    }
    if (result) logger_->Debugf(fmt::format("Method Destroy time: {}", elapsedSince(start)));
  }
  // Joined after mux_ is released, since reconnectStep may be waiting for it. The id check is
  // there because a thread cannot join itself.
  if (reconnectTask_.joinable() && reconnectTask_.get_id() != std::this_thread::get_id()) reconnectTask_.join();
  std::vector<std::thread> tasks;
  {
    std::lock_guard lock(consumersMu_);
    tasks.swap(consumerTasks_);
  }
  // The ramp's thread is in poolTasks_ too and may add workers while it is being joined, so the
  // list is taken again until it comes back empty. The joins run without poolTasksMu_, which
  // addWorker needs.
  for (;;) {
    std::vector<std::thread> pool;
    {
      std::lock_guard lock(poolTasksMu_);
      pool.swap(poolTasks_);
    }
    if (pool.empty()) break;
    for (auto& t : pool) {
      if (t.joinable()) t.join();
    }
  }
  for (auto& t : tasks) {
    if (t.joinable()) t.join();
  }
  return result;
}

// The std::any holds a std::shared_ptr<AmqpConnection>, and std::any_cast must name exactly that
// type.
std::any MessageQueueImpl::GetClient() { return Connection(); }

// The queue name plays no part: the result is the broker's URI for any queue.
Result<std::string> MessageQueueImpl::GetQueueUrl(const Context&, const std::string&) { return config_.amqpURI; }

Result<std::string> MessageQueueImpl::GetReceiveMessageAccess(const Context&, const QueueRecord& request) {
  return oauth::GetReceiveMessageAccess(request);
}

// ---- unsupported and not yet available ---------------------------------------

Result<void> MessageQueueImpl::DeleteMessage(const Context&, const std::string&, const std::string&) {
  return std::unexpected(ProgrammingError("not implemented!"));
}
Result<std::vector<Message>> MessageQueueImpl::ReceiveMessage(const Context&, const std::string&) {
  return std::unexpected(ProgrammingError("not implemented!"));
}
Result<void> MessageQueueImpl::PutMessageAside(const Context&, const std::string&, const std::string&, int64_t) {
  return std::unexpected(ProgrammingError("should be implemented!"));
}
// ---- consumers ---------------------------------------------------------------

Result<Broadcast> MessageQueueImpl::ReceiveMessageStream(const Context&, const QueueRecord& record,
                                                         ProcessMessages process) {
  const auto* consume = record.As<BasicConsume>();
  if (consume == nullptr) return std::unexpected(ProgrammingError("Casting Error: expected BasicConsume struct"));
  return receiveMessageStreamInner(*consume, [this, process](const BasicConsume& c, const Delivery& d, int) {
    // Each delivery is handed over as a batch of one and settled from the result before this
    // consumer takes its next. Without a callback the message counts as processed.
    std::vector<Message> batch = {Message{d.Body, d.MessageId, ""}};
    Result<void> r = process ? process(batch) : Result<void>{};
    CompleteMessage(r ? std::nullopt : std::optional<Error>(r.error()), c, d);
  });
}

Result<Broadcast> MessageQueueImpl::ReceiveMessageStreamAckByCaller(const std::string& queue, int consumers,
                                                                    int prefetch, ProcessMessagesAckByCaller process) {
  // hardware_concurrency may itself return 0; receiveMessageStreamInner then starts one worker.
  if (consumers == 0) consumers = static_cast<int>(std::thread::hardware_concurrency());
  BasicConsume consume;
  consume.Queue = queue;
  // The tag is the queue name because drainChannels cancels consumers by that tag.
  consume.ConsumerTag = queue;
  consume.NumberOfWorkers = consumers;
  consume.PrefetchCount = prefetch;
  return receiveMessageStreamInner(consume, std::move(process));
}

// Starts the workers one after another, each with a channel, a delivery queue and a thread that
// feeds the handler. A worker that cannot register or gets no thread is logged and skipped. A
// channel that cannot be opened ends the call with an error, while workers started before it run
// on until Close or Destroy.
Result<Broadcast> MessageQueueImpl::receiveMessageStreamInner(const BasicConsume& consume, Handler handler) {
  const auto start = SteadyClock::now();
  const int workers = consume.NumberOfWorkers == 0 ? 1 : consume.NumberOfWorkers;
  std::shared_ptr<WaitGroup> wg;
  {
    std::lock_guard lock(consumersMu_);
    // Calls for the same queue share one WaitGroup, so Close waits for the consumers of all of
    // them.
    auto& slot = channelsWGByQueue_[consume.Queue];
    if (!slot) slot = std::make_shared<WaitGroup>();
    wg = slot;
  }
  for (int i = 0; i < workers; ++i) {
    auto ch = getChannel();
    if (!ch) {
      return Fail("failed to open channelsByQueue for queue: {}. Error: {}", consume.Queue, ch.error().Message());
    }
    {
      std::lock_guard lock(consumersMu_);
      channelsByQueue_[consume.Queue].push_back(*ch);
    }
    auto deliveries = std::make_shared<DeliveryQueue>();
    auto started = ch->conn->Run<void>([&, id = ch->id](AmqpConnection& c) -> Result<void> {
      auto* st = c.state();
      // The prefetch limit goes ahead of the consume call, because RabbitMQ applies it to
      // consumers started afterwards on the channel. An error from it is not returned here; a
      // channel closed by it is caught by Usable below.
      if (consume.PrefetchCount > 0) {
        amqp_basic_qos(st, id, 0, static_cast<uint16_t>(consume.PrefetchCount), 0);
        (void)c.Check(id, amqp_get_rpc_reply(st));
      }
      MORVELIN_TRY_VOID(c.Usable(id));
      AmqpTable args(consume.Arguments);
      if (consume.NoWait) {
        // No answer comes: the consumer is registered before the first
        // delivery can be read, and a refusal closes the channel, which
        // ends the consumer.
        amqp_basic_consume_t m{};
        m.queue = bytes(consume.Queue);
        m.consumer_tag = bytes(consume.ConsumerTag);
        m.no_local = consume.NoLocal;
        m.no_ack = consume.AutoAck;
        m.exclusive = consume.Exclusive;
        m.nowait = 1;
        m.arguments = args.table;
        MORVELIN_TRY_VOID(c.CheckStatus(amqp_send_method(st, id, AMQP_BASIC_CONSUME_METHOD, &m)));
        c.AddConsumer(id, deliveries);
        return {};
      }
      amqp_basic_consume(st, id, bytes(consume.Queue), bytes(consume.ConsumerTag), consume.NoLocal, consume.AutoAck,
                         consume.Exclusive, args.table);
      MORVELIN_TRY_VOID(c.Check(id, amqp_get_rpc_reply(st)));
      // Registered in the same closure as the consume call, so that deliveries for this channel
      // have a queue to go to.
      c.AddConsumer(id, deliveries);
      return {};
    });
    if (!started) {
      logger_->Errorf(fmt::format("error opening consumer {} out of {}: {}", i, workers, started.error().Message()));
      continue;
    }
    // Counted before the thread starts, since a consumer that ended at once would otherwise call
    // Done ahead of Add.
    wg->Add(1);
    std::lock_guard lock(consumersMu_);
    auto t = StartThread([this, consume, handler, deliveries, wg, channel = *ch, i] {
      while (auto d = deliveries->Pop()) handler(consume, *d, i);
      // Reached when Pop yields nothing more. The channel is dealt with before Done, so whoever
      // waits on the group does not run ahead of that close.
      closeChannel(channel, consume.Queue);
      wg->Done();
    });
    // A consumer that gets no thread is closed; the others serve.
    if (!t) {
      logger_->Errorf(fmt::format("error starting consumer {} out of {}: {}", i, workers, t.error()));
      closeChannel(*ch, consume.Queue);
      wg->Done();
      continue;
    }
    consumerTasks_.push_back(std::move(*t));
  }
  logger_->Debugf(fmt::format("Method ReceiveMessageStream time: {}", elapsedSince(start)));
  return Broadcast(wg);
}

// With AutoAck the broker treats a message as settled when it sends it, and acknowledging it again
// would be a channel error. A failed acknowledgement is logged and does not reach the caller.
void MessageQueueImpl::ackMessage(const BasicConsume& consume, const Delivery& d) {
  if (consume.AutoAck) return;
  auto conn = Connection();
  Result<void> r = conn ? conn->Run<void>([&](AmqpConnection& c) -> Result<void> {
    MORVELIN_TRY_VOID(c.Usable(d.Channel));
    // Delivery tags count per channel, so the acknowledgement names the channel that delivered the
    // message. The final 0 limits it to this one tag and leaves earlier ones open.
    return c.CheckStatus(amqp_basic_ack(c.state(), d.Channel, d.DeliveryTag, 0));
  })
                        : Result<void>(Fail("connection is closed"));
  if (!r) log::Warnf("Error acknowledging message: {}", r.error().Message());
}

// Decides what becomes of a message after processing. Success acknowledges it, failure with Retry
// rejects it until its tries are used up, and failure without Retry acknowledges it too, so that
// it is not delivered again.
void MessageQueueImpl::CompleteMessage(const std::optional<Error>& err, const BasicConsume& consume,
                                       const Delivery& d) {
  if (!err) return ackMessage(consume, d);
  if (consume.Retry) {
    // With MaxRetries 3, a RejectedCount of 0 or 1 leads to another rejection, while 2 is
    // acknowledged and the message dropped.
    if (d.RejectedCount < consume.Retry->MaxRetries - 1) {
      log::Errorf("Rejecting (retrying) message due to process message failure: {}", err->Message());
      auto conn = Connection();
      Result<void> r = conn ? conn->Run<void>([&](AmqpConnection& c) -> Result<void> {
        MORVELIN_TRY_VOID(c.Usable(d.Channel));
        // The final 0 means no requeue: the broker dead-letters the message if the queue is set up
        // for it and discards it otherwise. Retrying therefore depends on the arguments the queue
        // was declared with.
        return c.CheckStatus(amqp_basic_reject(c.state(), d.Channel, d.DeliveryTag, 0));
      })
                            : Result<void>(Fail("connection is closed"));
      if (!r) log::Errorf("failed to reject message: {}", r.error().Message());
      return;
    }
    log::Errorf("Max number of retries reached, dropping the message: {}", err->Message());
    return ackMessage(consume, d);
  }
  log::Errorf("failed to process message: {}", err->Message());
  ackMessage(consume, d);
}

// Cancels the queue's consumers and waits until they have finished. A failed cancel returns at
// once with the queue still registered, so a later Close can try again.
Result<void> MessageQueueImpl::drainChannels(const std::string& queue, const std::vector<Channel>& channels) {
  for (const auto& ch : channels) {
    auto r = ch.conn->Run<void>([&, id = ch.id](AmqpConnection& c) -> Result<void> {
      if (!c.Usable(id)) return {};  // its consumer already ended with the channel
      // Cancelling goes by a tag equal to the queue name. ReceiveMessageStreamAckByCaller sets it;
      // a BasicConsume record has to bring the same tag to be reached.
      amqp_basic_cancel(c.state(), id, bytes(queue));
      MORVELIN_TRY_VOID(c.Check(id, amqp_get_rpc_reply(c.state())));
      // Lets the consumer's Pop loop finish; the Wait below depends on it.
      c.EndConsumer(id);
      return {};
    });
    if (!r) return Fail("consumer cancel failed: {}", r.error().Message());
  }
  std::shared_ptr<WaitGroup> wg;
  {
    std::lock_guard lock(consumersMu_);
    wg = channelsWGByQueue_[queue];
    channelsByQueue_.erase(queue);
  }
  // Waits without consumersMu_, so other queues can be opened and closed while a slow handler
  // finishes. A handler must not close its own queue, as it would then wait for itself.
  if (wg) wg->Wait();
  logger_->Infof("AMQP shutdown OK");
  return {};
}

// An empty name or a queue without registered channels counts as success. The channel list is
// copied so that consumersMu_ is free again when drainChannels takes it.
Result<void> MessageQueueImpl::Close(const std::string& queue) {
  if (queue.empty()) return {};
  std::vector<Channel> channels;
  {
    std::lock_guard lock(consumersMu_);
    auto it = channelsByQueue_.find(queue);
    if (it == channelsByQueue_.end()) return {};
    channels = it->second;
  }
  return drainChannels(queue, channels);
}

// ---- queues ---------------------------------------------------------------------

Result<std::string> MessageQueueImpl::CreateQueue(const Context&, const QueueRecord& record) {
  const auto* d = record.As<QueueDeclare>();
  if (d == nullptr) return std::unexpected(ProgrammingError("Casting Error: expected QueueDeclare struct"));
  MORVELIN_TRY(ch, getChannel());
  // The whole topology is declared in one closure on one channel. The first error ends the
  // sequence, and what was declared before it stays on the broker. AMQP accepts a repeated
  // declaration with equal settings, so the call can be made again.
  auto r = ch.conn->Run<std::string>([&, id = ch.id](AmqpConnection& c) -> Result<std::string> {
    auto* st = c.state();
    MORVELIN_TRY(name, declareQueue(c, id, d->QueueName, {d->Durable, d->Exclusive, d->AutoDelete, d->NoWait},
                                    d->Arguments));
    auto declareExchange = [&](const std::string& exch, const std::string& kind, const Table& args) -> Result<void> {
      // In AMQP a refused declaration closes the channel, so each step looks at the channel before
      // using it.
      MORVELIN_TRY_VOID(c.Usable(id));
      AmqpTable t(args);
      // The flags after the type are passive, durable, auto-delete and internal: the exchange is
      // created if missing and outlives a broker restart.
      amqp_exchange_declare(st, id, bytes(exch), bytes(kind), 0, 1, 0, 0, t.table);
      return c.Check(id, amqp_get_rpc_reply(st));
    };
    auto bind = [&](const std::string& queue, const std::string& exch, const std::string& key) -> Result<void> {
      MORVELIN_TRY_VOID(c.Usable(id));
      amqp_queue_bind(st, id, bytes(queue), bytes(exch), bytes(key), amqp_empty_table);
      return c.Check(id, amqp_get_rpc_reply(st));
    };
    if (!d->ExchangeName.empty()) {
      MORVELIN_TRY_VOID(declareExchange(d->ExchangeName, d->ExchangeType, {}));
      // The binding key is empty: a fanout exchange ignores it, while a direct one passes on just
      // messages with an empty routing key.
      if (auto b = bind(d->QueueName, d->ExchangeName, ""); !b) {
        return Fail("failed to bind queue {} to exchange {}. Error: {}", d->QueueName, d->ExchangeName,
                    b.error().Message());
      }
    }
    if (d->DLXQueueDeclare) {
      // Both queues get a fanout exchange of their own. For "orders" and "orders-retry" these are
      // "orders-dlx-exchange" and "orders-retry-dlx-exchange". Which queue dead-letters into which
      // exchange is left to the Arguments of the two records. A fanout exchange ignores the "#"
      // key.
      const auto& r = *d->DLXQueueDeclare;
      MORVELIN_TRY_VOID(declareQueue(c, id, r.QueueName, {r.Durable, r.Exclusive, r.AutoDelete, r.NoWait}, r.Arguments));
      MORVELIN_TRY_VOID(declareExchange(dlxExchange(d->QueueName), "fanout", {}));
      MORVELIN_TRY_VOID(declareExchange(dlxExchange(r.QueueName), "fanout", {}));
      MORVELIN_TRY_VOID(bind(r.QueueName, dlxExchange(r.QueueName), "#"));
      MORVELIN_TRY_VOID(bind(d->QueueName, dlxExchange(d->QueueName), "#"));
    }
    if (d->Visibility) {
      const std::string vex = visibilityExchange(d->QueueName);
      // The x-delayed-message type comes from a RabbitMQ plugin, and a broker without it refuses
      // the declaration. x-delayed-type makes the exchange route like a direct one once the delay
      // is over.
      if (auto e = declareExchange(vex, "x-delayed-message", {{"x-delayed-type", FieldValue(std::string("direct"))}});
          !e) {
        return Fail("failed to declare visibility exchange: {}. Error: {}", d->QueueName, e.error().Message());
      }
      if (auto b = bind(d->QueueName, vex, vex); !b) {
        return Fail("failed to bind visibility exchange: {}. Error: {}", d->QueueName, b.error().Message());
      }
    }
    return name;
  });
  closeChannel(ch, d->QueueName);
  // In lazy mode the first success starts the pool; further calls have no effect because of the
  // once flag.
  if (r) startSendWorkerPool();
  return r;
}

Result<void> MessageQueueImpl::DeleteQueue(const Context&, const std::string& queue) {
  auto ch = getChannel();
  if (!ch) return Fail("failed to open channel on delete queue, for queue: {}. Error: {}", queue, ch.error().Message());
  // The result rests on the queue itself. The retry queue and the exchanges are removed afterwards
  // by name, and a failure there is logged without failing the call.
  auto r = ch->conn->Run<uint32_t>([&, id = ch->id](AmqpConnection& c) -> Result<uint32_t> {
    auto* st = c.state();
    // The two zeros are if-unused and if-empty: the queue is deleted even with consumers attached
    // or messages inside.
    auto* ok = amqp_queue_delete(st, id, bytes(queue), 0, 0);
    if (auto e = c.Check(id, amqp_get_rpc_reply(st)); !e) {
      return Fail("failed to delete queue: {}. Error: {}", queue, e.error().Message());
    }
    // Copied at once, since `ok` points to library memory that later calls may reuse.
    const uint32_t purged = ok->message_count;
    auto deleteExchange = [&](const std::string& exch) {
      // If an earlier step closed the channel, this one makes no library call and just logs the
      // error.
      Result<void> e = c.Usable(id);
      if (e) {
        amqp_exchange_delete(st, id, bytes(exch), 0);
        e = c.Check(id, amqp_get_rpc_reply(st));
      }
      if (!e) log::Errorf("failed to delete queue exchange: {}. Error: {}", exch, e.error().Message());
    };
    deleteExchange(visibilityExchange(queue));
    {
      Result<void> e = c.Usable(id);
      if (e) {
        // The retry queue is found by its suffix: "orders" leads to "orders-retry". A
        // DLXQueueDeclare with a name of another form is not covered here. The temporary string
        // lives until the call returns, as bytes() requires.
        amqp_queue_delete(st, id, bytes(queue + "-retry"), 0, 0);
        e = c.Check(id, amqp_get_rpc_reply(st));
      }
      if (!e) logger_->Warnf(fmt::format("failed to delete retry queue for: {}. error: {}", queue, e.error().Message()));
    }
    deleteExchange(queue + "-retry");
    deleteExchange(dlxExchange(queue + "-retry"));
    deleteExchange(dlxExchange(queue));
    return purged;
  });
  closeChannel(*ch, queue);
  if (!r) return std::unexpected(r.error());
  logger_->Infof(fmt::format("{} messages purged while deleting queue: {}", *r, queue));
  return {};
}

Result<QueueInfo> MessageQueueImpl::GetQueueStat(const Context&, const std::string& queue) {
  MORVELIN_TRY(ch, getChannel());
  auto r = ch.conn->Run<QueueInfo>([&, id = ch.id](AmqpConnection& c) -> Result<QueueInfo> {
    auto* st = c.state();
    // The 1 makes the declaration passive: the broker reports on an existing queue and creates
    // nothing. A missing queue is a channel error.
    auto* ok = amqp_queue_declare(st, id, bytes(queue), 1, 0, 0, 0, amqp_empty_table);
    MORVELIN_TRY_VOID(c.Check(id, amqp_get_rpc_reply(st)));
    return QueueInfo{true, ok->message_count, ok->consumer_count};
  });
  closeChannel(ch, queue);
  // A missing queue is reported as a default QueueInfo and not as an error. The test reads the
  // error text, so Check has to keep the broker's NOT_FOUND in its message.
  if (!r && r.error().Message().find("NOT_FOUND") != std::string::npos) return QueueInfo{};
  return r;
}

// ---- sending ----------------------------------------------------------------------

Result<std::string> MessageQueueImpl::SendMessage(const Context& ctx, const std::string& queue,
                                                  const QueueRecord& message) {
  const auto* def = message.As<BasicPublish>();
  if (def == nullptr) return std::unexpected(ProgrammingError("Casting Error: expected BasicPublish struct"));
  // A message that needs its confirmation goes on a temporary channel in
  // confirm mode: pool channels do not wait for confirmations.
  if (!def->Reliable) {
    // In lazy mode there is no pool before the first successful CreateQueue, and the message then
    // takes the temporary channel.
    if (auto pool = jobQueue()) return sendThroughPool(ctx, queue, *def, pool);
  }
  return sendMessageWithTempChannel(ctx, queue, *def);
}

// ---- the send pool ------------------------------------------------------------

std::shared_ptr<MessageQueueImpl::JobQueue> MessageQueueImpl::jobQueue() const {
  // The caller gets its own shared pointer and can use the queue after the lock is gone. Null
  // means that no pool was created.
  std::shared_lock lock(poolMu_);
  return publishChan_;
}

bool MessageQueueImpl::WasSendWorkerPoolInitialized() const { return jobQueue() != nullptr; }

int64_t MessageQueueImpl::QueuedMessages() const {
  auto pool = jobQueue();
  if (!pool) return 0;
  std::lock_guard lock(pool->mu);
  // Counts the jobs still waiting; one that a worker has taken is no longer included.
  return static_cast<int64_t>(pool->jobs.size());
}

void MessageQueueImpl::startSendWorkerPool() {
  // call_once counts as done even when the closure returns early, so a start skipped for a stop
  // request or a limit below 1 is not tried again.
  std::call_once(startPoolOnce_, [this] {
    if (poolStop_.stop_requested() || config_.maxChannelsForSendMsg < 1) return;
    std::unique_lock lock(poolMu_);
    if (publishChan_) return;
    log::Infof("[rabbitmq-pool] {} init {} workers, batch {} every {}, lazy start {}, channel open timeout {}", randomId_,
               config_.maxChannelsForSendMsg, config_.sendPoolRampBatchSize, config_.sendPoolRampInterval.String(),
               config_.lazySendPoolStart, config_.channelOpenTimeout.String());
    publishChan_ = std::make_shared<JobQueue>();
    std::lock_guard tasks(poolTasksMu_);
    // Without the ramp's thread no worker starts: each send opens its own channel.
    auto t = StartThread([this, n = config_.maxChannelsForSendMsg] { runSendPoolRamp(n); });
    if (!t) {
      log::Errorf("[rabbitmq-pool] {} the send workers cannot start: {}", randomId_, t.error());
      return;
    }
    poolTasks_.push_back(std::move(*t));
  });
}

// Starts workers in batches and goes on when those already started have their channels. With n 5
// and a batch of 2 it adds 2, waits for 2 live workers, adds 2, waits for 4 and adds the last one.
void MessageQueueImpl::runSendPoolRamp(int64_t n) {
  const Context poolCtx = context::Background().WithStop(poolStop_.get_token());
  const auto start = SteadyClock::now();
  // At least 1, since a batch of 0 would add no worker and the outer loop would not end.
  const int64_t batch = std::max<int64_t>(config_.sendPoolRampBatchSize, 1);
  int64_t started = 0;
  while (started < n) {
    for (int64_t i = 0; i < batch && started < n; ++i, ++started) addWorker();
    while (started < n) {
      // At least one interval passes between batches, and a worker still without a channel holds
      // back the next batch.
      if (!poolCtx.SleepFor(config_.sendPoolRampInterval)) return;
      if (liveSendWorkers_.load() >= started) break;
    }
  }
  while (liveSendWorkers_.load() < n) {
    if (!poolCtx.SleepFor(Seconds(1))) return;
  }
  const Duration took(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count());
  log::Infof("[rabbitmq-pool] {} ready: {} workers in {}", randomId_, n, took.String());
  if (metrics_) metrics_->rampCompleted(took);
}

void MessageQueueImpl::addWorker() {
  std::lock_guard lock(poolTasksMu_);
  // The thread outlives a single channel: when workerRoutine returns because a channel failed or
  // was given up, the next run opens a fresh one. A stop request ends the thread.
  auto t = StartThread([this] {
    const Context poolCtx = context::Background().WithStop(poolStop_.get_token());
    // One run per tick of a one-second ticker, the first one second after the add.
    while (poolCtx.SleepFor(Seconds(1))) workerRoutine();
  });
  // The pool goes on with the workers it has.
  if (!t) {
    log::Warnf("[rabbitmq-pool] {} a send worker cannot start: {}", randomId_, t.error());
    return;
  }
  poolTasks_.push_back(std::move(*t));
}

// Serves jobs over one channel until that channel has to be replaced or the pool ends. A job taken
// from the list has its promise set once, with the context's error or with the handler's result.
void MessageQueueImpl::workerRoutine() {
  log::Infof("[rabbitmq-pool] {} on worker start", randomId_);
  auto ch = getChannel();
  if (!ch) {
    log::Warnf("[rabbitmq-pool] {} failed to open channel. Error: {}", randomId_, ch.error().Message());
    return;
  }
  // Raised after the channel is open, because the ramp reads this number as workers ready to send.
  liveSendWorkers_++;
  auto pool = jobQueue();
  for (;;) {
    std::optional<PublishJob> job;
    {
      std::unique_lock lock(pool->mu);
      while (!pool->closed && pool->jobs.empty() && !poolStop_.stop_requested()) {
        // The wait is cut into slices of 100 milliseconds, since a stop request alone does not
        // signal the condition variable.
        pool->cv.wait_for(lock, std::chrono::milliseconds(100));
      }
      // Jobs left in a closed pool are still taken; the worker leaves when the list is empty.
      if (pool->jobs.empty()) break;  // closed or stopping
      job = std::move(pool->jobs.front());
      pool->jobs.pop_front();
    }
    pool->space.notify_one();
    // A job whose caller has run out of time while it was queued is answered without being
    // published.
    if (auto err = job->ctx.Err()) {
      job->res->set_value(std::unexpected(*err));
      continue;
    }
    auto [replace, result] = workerPoolJobHandler(job->ctx, *ch, job->publish);
    job->res->set_value(std::move(result));
    if (replace) break;
  }
  liveSendWorkers_--;
  log::Warnf("[rabbitmq-pool] {} on worker stop ", randomId_);
}

// Publishes one job on the worker's channel. The bool tells workerRoutine to leave that channel,
// and the Result goes to the sender. A publish that failed there but went through on a temporary
// channel gives true together with success.
std::pair<bool, Result<void>> MessageQueueImpl::workerPoolJobHandler(const Context& ctx, const Channel& ch,
                                                                      const BasicPublish& def) {
  busySendWorkers_++;
  // The guard lowers the busy count again on whichever return is taken below.
  struct Busy {
    std::atomic<int32_t>& n;
    ~Busy() { n--; }
  } busy{busySendWorkers_};
  const auto start = SteadyClock::now();
  // The closure copies `def` and `ch`, since it may still run after the wait below has timed out
  // and this method has returned.
  auto fut = ch.conn->Submit<std::string>([this, def, ch](AmqpConnection& c) -> Result<std::string> {
    auto r = publishOn(c, ch.id, def, "");
    if (!r && !c.IsClosed()) {
      log::Warnf(
          "[rabbitmq-pool] {} failed to send msg on channel (likely stale due to a broker-side reconnect/migration), "
          "will close it and retry via a fresh channel. error: {}",
          randomId_, r.error().Message());
      log::Warnf("[rabbitmq-pool] {} close channel ", randomId_);
      if (auto closed = c.CloseChannel(ch.id); !closed) {
        log::Warnf("[rabbitmq-pool] {} failed to close channel, error: {}", randomId_, closed.error().Message());
      }
    }
    return r;
  });
  // A timeout is reported without a second try: the first publish may still go through, and the
  // message could then arrive twice.
  if (fut.wait_for(std::chrono::nanoseconds(channelNotifyTimeout_.ns)) != std::future_status::ready) {
    if (metrics_) metrics_->fellBack("publish_timeout");
    logger_->Warnf(fmt::format("[rabbitmq-pool] {} message delivery to exchange/queue - timed out", randomId_));
    return {true, Fail("message delivery to exchange/queue - timed out")};
  }
  auto r = fut.get();
  if (metrics_) {
    metrics_->published(
        "pool", Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count()),
        !r);
  }
  if (r) return {false, Result<void>{}};
  if (r.error().Is(http_ex::ErrCanceled()) || r.error().Is(http_ex::ErrDeadlineExceeded())) {
    return {false, std::unexpected(r.error())};
  }
  if (metrics_) metrics_->fellBack("publish_error");
  log::Warnf("[rabbitmq-pool] {} send msg via temp channel", randomId_);
  // The empty name affects just logs and error texts; the destination is in `def`.
  auto temp = sendMessageWithTempChannel(ctx, "", def);
  if (!temp) {
    log::Warnf("[rabbitmq-pool] {} failed to send msg with temp channel. error: {}", randomId_, temp.error().Message());
    return {true, std::unexpected(temp.error())};
  }
  return {true, Result<void>{}};
}

// Queues the message and waits for a worker's answer. Success gives an empty string, as a job's
// result carries no message id. The error "context timed out" does not prove that nothing was
// sent, since a worker may be publishing at that moment.
Result<std::string> MessageQueueImpl::sendThroughPool(const Context& ctx, const std::string& queue,
                                                      const BasicPublish& def, const std::shared_ptr<JobQueue>& pool) {
  // The promise is shared with the job, so a worker can still set it after this call has given up.
  auto res = std::make_shared<std::promise<Result<void>>>();
  auto fut = res->get_future();
  {
    std::unique_lock lock(pool->mu);
    for (;;) {
      if (pool->closed) return Fail("send pool is closed");
      if (pool->jobs.size() < JobQueue::kCapacity) break;
      if (ctx.Done()) {
        if (metrics_) metrics_->fellBack("context_timeout");
        logger_->Warnf(fmt::format("[rabbitmq-pool] {} send pool queue full until deadline {}", randomId_, queue));
        return Fail("context timed out");
      }
      // Waits in short slices, because the end of the context does not signal the condition
      // variable.
      pool->space.wait_for(lock, std::chrono::milliseconds(10));
    }
    pool->jobs.push_back(PublishJob{def, ctx, res});
  }
  pool->cv.notify_one();
  while (fut.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (ctx.Done()) {
      if (metrics_) metrics_->fellBack("context_timeout");
      logger_->Warnf(fmt::format("[rabbitmq-pool] {} context timed out {}", randomId_, queue));
      return Fail("context timed out");
    }
  }
  auto r = fut.get();
  if (!r) return std::unexpected(r.error());
  return std::string();
}

Result<std::string> MessageQueueImpl::sendMessageWithTempChannel(const Context& ctx, const std::string& queue,
                                                                 const BasicPublish& def) {
  const auto start = SteadyClock::now();
  // The measured time includes opening the channel with its retries, whereas the "pool" figure
  // starts with a channel already open.
  auto r = publishViaTempChannel(ctx, queue, def);
  if (metrics_) {
    metrics_->published(
        "temp", Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count()),
        !r);
  }
  return r;
}

Result<std::string> MessageQueueImpl::publishViaTempChannel(const Context& ctx, const std::string& queue,
                                                           const BasicPublish& def) {
  auto ch = getChannel();
  if (!ch) return Fail("failed to open channel for queue: {}. Error: {}", queue, ch.error().Message());
  // getChannel does not look at the context, which may have ended meanwhile, so it is checked
  // before anything is published.
  if (auto e = ctx.Err()) {
    closeChannel(*ch, queue);
    return std::unexpected(*e);
  }
  // The publish (and its confirmation) runs on the connection's owner; the
  // caller waits for it only while its context lasts. A send given up on
  // closes its channel after the publish, without the caller.
  auto self = shared_from_this();
  // `self` keeps the queue alive for a closure that may outlast the caller, and `def` and `queue`
  // are copied for the same reason.
  auto fut = ch->conn->Submit<std::string>(
      [self, def, queue, id = ch->id](AmqpConnection& c) -> Result<std::string> {
        return self->publishOn(c, id, def, queue);
      });
  while (fut.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (auto e = ctx.Err()) {
      ch->conn->Submit<void>([id = ch->id](AmqpConnection& c) { return c.CloseChannel(id); });
      return std::unexpected(*e);
    }
  }
  auto r = fut.get();
  closeChannel(*ch, queue);
  return r;
}

// Runs inside a closure on the connection, as it uses the library state directly. Without Reliable
// it returns once the message is written, which does not show that the broker took it. With
// Reliable it reads frames until the broker confirms, refuses or returns the message, or the time
// is up.
Result<std::string> MessageQueueImpl::publishOn(AmqpConnection& c, uint16_t id, const BasicPublish& def,
                                                const std::string& queue) {
  const auto notifyTimeout = std::chrono::nanoseconds(channelNotifyTimeout_.ns);
  {
    auto* st = c.state();
    MORVELIN_TRY_VOID(c.Usable(id));
    if (def.Reliable) {
      logger_->Debugf("enabling publishing confirmation");
      // Confirm mode must be on before the publish, or no acknowledgement would come and the loop
      // below would run into its timeout.
      amqp_confirm_select(st, id);
      if (auto e = c.Check(id, amqp_get_rpc_reply(st)); !e) {
        return Fail("channel could not be put into confirm mode: {}", e.error().Message());
      }
    }
    const Publishing& p = def.Publishing_;
    // Kept as a local until the publish is done, because props.headers borrows its entries.
    AmqpTable headers(p.Headers);
    amqp_basic_properties_t props{};
    // The library sends a property when its flag is set, so an empty string is left out and not
    // sent as an empty value.
    auto text = [&](amqp_flags_t flag, amqp_bytes_t& field, const std::string& v) {
      if (v.empty()) return;
      props._flags |= flag;
      field = bytes(v);
    };
    text(AMQP_BASIC_CONTENT_TYPE_FLAG, props.content_type, p.ContentType);
    text(AMQP_BASIC_CONTENT_ENCODING_FLAG, props.content_encoding, p.ContentEncoding);
    text(AMQP_BASIC_CORRELATION_ID_FLAG, props.correlation_id, p.CorrelationId);
    text(AMQP_BASIC_REPLY_TO_FLAG, props.reply_to, p.ReplyTo);
    text(AMQP_BASIC_EXPIRATION_FLAG, props.expiration, p.Expiration);
    text(AMQP_BASIC_MESSAGE_ID_FLAG, props.message_id, p.MessageId);
    text(AMQP_BASIC_TYPE_FLAG, props.type, p.Type);
    text(AMQP_BASIC_USER_ID_FLAG, props.user_id, p.UserId);
    text(AMQP_BASIC_APP_ID_FLAG, props.app_id, p.AppId);
    if (!p.Headers.empty()) {
      props._flags |= AMQP_BASIC_HEADERS_FLAG;
      props.headers = headers.table;
    }
    // Zero stands for not set, here and for the priority and timestamp below.
    if (p.DeliveryMode != 0) {
      props._flags |= AMQP_BASIC_DELIVERY_MODE_FLAG;
      props.delivery_mode = p.DeliveryMode;
    }
    if (p.Priority != 0) {
      props._flags |= AMQP_BASIC_PRIORITY_FLAG;
      props.priority = p.Priority;
    }
    if (p.Timestamp != 0) {
      props._flags |= AMQP_BASIC_TIMESTAMP_FLAG;
      props.timestamp = static_cast<uint64_t>(p.Timestamp);
    }
    MORVELIN_TRY_VOID(c.CheckStatus(amqp_basic_publish(st, id, bytes(def.Exchange), bytes(def.RoutingKey),
                                                       def.Mandatory, def.Immediate, &props, bytes(p.Body))));
    if (!def.Reliable) return p.MessageId;
    // One fixed deadline covers the whole wait, so frames for other channels cannot extend it.
    const auto deadline = SteadyClock::now() + notifyTimeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now()).count();
      if (left < 0) left = 0;
      // With 1500000 microseconds left this gives 1 second and 500000 microseconds. With nothing
      // left the call polls once without blocking.
      timeval tv{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
      amqp_frame_t frame;
      int rc = amqp_simple_wait_frame_noblock(st, &frame, &tv);
      if (rc == AMQP_STATUS_TIMEOUT) {
        logger_->Warnf(fmt::format("{} message delivery confirmation to exchange/queue: {} - timed out", randomId_,
                                   queue));
        return Fail("message delivery confirmation to exchange/queue: {} - timed out", queue);
      }
      MORVELIN_TRY_VOID(c.CheckStatus(rc));
      // Other frame types do not fill payload.method, which the code below reads.
      if (frame.frame_type != AMQP_FRAME_METHOD) continue;
      // The connection is shared, so methods for other channels arrive here too and are passed on
      // to the connection. One of them may close it, hence the check.
      if (frame.channel != id) {
        c.HandleAsyncMethod(frame);
        if (c.IsClosed()) return Fail("connection is closed");
        continue;
      }
      switch (frame.payload.method.id) {
        case AMQP_BASIC_ACK_METHOD:
          return p.MessageId;
        case AMQP_BASIC_NACK_METHOD: {
          auto* m = static_cast<amqp_basic_nack_t*>(frame.payload.method.decoded);
          return Fail("failed delivery of delivery tag: {}", m->delivery_tag);
        }
        // The broker returns a message it could not route when Mandatory is set, and sends the
        // return ahead of the acknowledgement. Waiting for the acknowledgement alone would report
        // success.
        case AMQP_BASIC_RETURN_METHOD: {
          auto* m = static_cast<amqp_basic_return_t*>(frame.payload.method.decoded);
          std::string info = fmt::format(
              "{{ReplyCode:{} ReplyText:{} Exchange:{} RoutingKey:{}}}", m->reply_code,
              std::string(static_cast<const char*>(m->reply_text.bytes), m->reply_text.len),
              std::string(static_cast<const char*>(m->exchange.bytes), m->exchange.len),
              std::string(static_cast<const char*>(m->routing_key.bytes), m->routing_key.len));
          amqp_message_t returned;
          // The returned message follows as header and body frames, which are read off here so
          // that they do not turn up in a later read. It is destroyed just after a normal reply,
          // when there is a message to free.
          amqp_rpc_reply_t rr = amqp_read_message(st, id, &returned, 0);
          if (rr.reply_type == AMQP_RESPONSE_NORMAL) amqp_destroy_message(&returned);
          return Fail("failed to deliver message to exchange/queue: {}, info: {}", queue, info);
        }
        default:
          c.HandleAsyncMethod(frame);
          // If the method handled was the broker closing this channel, its error is returned now
          // and not after the full timeout.
          if (auto u = c.Usable(id); !u) return std::unexpected(u.error());
      }
    }
  }
}

}  // namespace morvelin::mqueue::rabbitmq
