#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/http.h"
#include "core/testing/refused_syscalls.h"

namespace morvelin::cli {
namespace {

struct GetArgs {
  Helper helper;
  std::string Name;
  int64_t Count = 0;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"*n,name" usage:"Secret name")");
    f("Count", Count, R"(cli:"count" dft:"3")");
  }
};

std::shared_ptr<Command> Node(std::string name, CommandFunc fn) {
  auto c = std::make_shared<Command>();
  c->Name = std::move(name);
  c->Fn = std::move(fn);
  return c;
}

CommandFunc Print(std::string text) {
  return [text](Context& ctx) -> Result<void> {
    ctx.String(text);
    return {};
  };
}

std::shared_ptr<Command> ServedTree() {
  auto root = std::make_shared<Command>();
  auto get = Node("get-secret-value", [](Context& ctx) -> Result<void> {
    auto* a = ctx.Argv().As<GetArgs>();
    ctx.Printf("name={} count={}\n", a->Name, a->Count);
    return {};
  });
  get->Desc = "Get a secret value";
  get->Argv = [] { return MakeArgv(std::make_shared<GetArgs>()); };
  get->HTTPRouters = {"/v1/get"};
  MustRegister(*root, get);
  auto alpha = Node("alpha", nullptr);
  MustRegister(*root, alpha);
  MustRegister(*alpha, Node("beta", Print("alpha beta\n")));
  auto post = Node("post-only", Print("posted\n"));
  post->HTTPMethods = {"POST", "PUT"};
  MustRegister(*root, post);
  MustRegister(*root, Node("fail", [](Context& ctx) -> Result<void> {
    ctx.String("partial ");
    return Fail("boom");
  }));
  return root;
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ServedTree();
    ASSERT_TRUE(root_->RegisterHTTP());
    auto l = Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(l);
    listener_ = *l;
    server_ = std::thread([this] { served_ = root_->Serve({listener_}); });
  }
  void TearDown() override {
    listener_->Close();
    server_.join();
    ASSERT_FALSE(served_);
    EXPECT_EQ(served_.error().Message(), "serve on " + listener_->Address() + ": listener closed");
  }
  httplib::Client Client() { return httplib::Client("127.0.0.1", listener_->Port()); }

  std::shared_ptr<Command> root_;
  std::shared_ptr<Listener> listener_;
  std::thread server_;
  Result<void> served_ = {};
};

TEST_F(ServeTest, RequestsRunCommands) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/get-secret-value?name=x", 200, "name=x count=3\n"},
      {"GET", "/get-secret-value?n=x&n=y&count=7", 200, "name=y count=7\n"},
      {"GET", "/v1/get?name=routed", 200, "name=routed count=3\n"},
      {"GET", "/alpha/beta/", 200, "alpha beta\n"},
      {"GET", "/alpha/beta", 200, "alpha beta\n"},
      {"GET", "/nope", 404, "ERR! command nope not found"},
      {"GET", "/alpha/bet", 404, "ERR! command alpha bet not found\nDid you mean alpha beta?"},
      {"GET", "/", 404, "ERR! command  not found"},
      {"GET", "/x%1B%5D0;T%07", 404, R"(ERR! command x\x1b]0;T\a not found)"},
      {"GET", "/post-only", 405, "ERR! method GET not allowed"},
      {"PUT", "/post-only", 200, "posted\n"},
      {"GET", "/fail", 500, "partial boom"},
      {"GET", "/get-secret-value", 500, "ERR! required parameter --name missing"},
      {"GET", "/get-secret-value?h=true", 200,
       "Get a secret value\n\nOptions:\n\n"
       "  -h, --help        display help information\n"
       "  -n, --name       *Secret name\n"
       "      --count[=3]   \n"},
      {"GET", "/get-secret-value?name=%zz", 200, ""},  // a form that does not parse: nothing written
  };
  auto client = Client();
  for (const Case& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.target;
    auto res = client.send(req);
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res->body, c.body) << c.method << " " << c.target;
  }
}

TEST_F(ServeTest, FormBodies) {
  auto client = Client();
  auto res =
      client.Post("/get-secret-value?count=1", "name=from+body&count=9", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "name=from body count=1\n");  // the query's value comes last
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

// A client's connection to the served port, closed when dropped.
class rawConnection {
 public:
  explicit rawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  rawConnection(rawConnection&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  rawConnection(const rawConnection&) = delete;
  ~rawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  bool Send(std::string_view text) const {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Whether the server has written or closed within `ms`.
  bool Answered(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // Everything the server writes until it closes; "reset" where it resets.
  std::string ReadToEnd() const {
    std::string got;
    char buf[4096];
    while (true) {
      const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return got + (errno == ECONNRESET ? "reset" : "recv failed");
      if (n == 0) return got;
      got.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
};

// Slow clients fill the workers and the connections waiting for one; a
// connection past those is closed at once, while the slow ones still hold
// the pool, and every slow one is then served.
TEST_F(ServeTest, AConnectionPastTheWaitingOnesIsClosedAtOnce) {
  // One request served first, alone: the HTTP library sets up tables of
  // its own on the first request it reads (a function's statics, whose
  // guard its code reads unseen by the thread checker, which is not built
  // into the library). Served later by many workers at once, that set-up
  // would read to the checker as a race of the library's.
  {
    rawConnection first(listener_->Port());
    ASSERT_TRUE(first.Send("GET /alpha/beta HTTP/1.1\r\nHost: served\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(first.ReadToEnd().ends_with("\r\n\r\nalpha beta\n"));
    // Its worker takes the pool's lock once more after closing the socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<rawConnection> held;
  size_t firstClosed = 0;
  for (;;) {
    ASSERT_LT(held.size(), 2000u) << "no connection was closed";
    rawConnection c(listener_->Port());
    ASSERT_TRUE(c.Connected()) << std::strerror(errno);
    // A request begun but never ended: its worker waits for the rest.
    ASSERT_TRUE(c.Send("GET /alpha/beta HTTP/1.1\r\n"));
    const bool answered = c.Answered(10);
    held.push_back(std::move(c));
    if (answered) {
      firstClosed = held.size() - 1;
      break;
    }
  }
  // One seen closed late may come before it: the accepting thread takes
  // the connections in turn, so the closed ones are those from the first
  // closed on.
  while (firstClosed > 0 && held[firstClosed - 1].Answered(0)) --firstClosed;
  // The least pool: 8 workers and as many waiting.
  EXPECT_GE(firstClosed, 16u);
  for (size_t i = firstClosed; i < held.size(); ++i) {
    const std::string got = held[i].ReadToEnd();
    EXPECT_TRUE(got.empty() || got == "reset") << i << ": " << got;
  }
  for (size_t i = 0; i < firstClosed; ++i) {
    ASSERT_TRUE(held[i].Send("Host: served\r\nConnection: close\r\n\r\n")) << i;
  }
  for (size_t i = 0; i < firstClosed; ++i) {
    const std::string got = held[i].ReadToEnd();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << i << ": " << got;
    EXPECT_TRUE(got.ends_with("\r\n\r\nalpha beta\n")) << i << ": " << got;
  }
  // The pool is free again.
  auto res = Client().Get("/alpha/beta");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "alpha beta\n");
}

// What a dripping client sends first, then a byte every half second: a
// request begun in its headers, or one whose headers are whole and promise
// a large body.
constexpr std::string_view kDripsItsHead = "GET /alpha/beta HTTP/1.1\r\nX-Drip: ";
constexpr std::string_view kDripsItsBody =
    "POST /alpha/beta HTTP/1.1\r\nHost: served\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Content-Length: 1000000\r\n\r\nname=";

// Clients that each begin a request, then send the rest of it a byte at a
// time, on a thread of their own until Stop; each one's connection, once
// the server answers or closes it, is counted.
class drippingClients {
 public:
  drippingClients(int port, size_t count, std::string_view opening) {
    for (size_t i = 0; i < count; ++i) {
      conns_.emplace_back(port);
      if (conns_.back().Connected()) conns_.back().Send(opening);
    }
    thread_ = std::thread([this] {
      std::vector<bool> closed(conns_.size(), false);
      while (!stop_) {
        for (size_t i = 0; i < conns_.size(); ++i) {
          if (closed[i]) continue;
          if (conns_[i].Answered(0) || !conns_[i].Send("a")) {
            closed[i] = true;
            ++closedCount_;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  }
  ~drippingClients() { Close(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Stops, and closes every connection.
  void Close() {
    Stop();
    conns_.clear();
  }
  size_t Closed() const { return closedCount_; }
  // Waits, at most `cap`, for the server to have answered or closed every
  // connection; whether it has.
  bool AllClosedWithin(std::chrono::seconds cap) const {
    const auto by = std::chrono::steady_clock::now() + cap;
    while (closedCount_ < conns_.size() && std::chrono::steady_clock::now() < by)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return closedCount_ == conns_.size();
  }

 private:
  std::vector<rawConnection> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> closedCount_{0};
  std::thread thread_;
};

// The library's first request, served alone: the HTTP library sets up
// tables of its own on the first request it reads (see above).
void ServeAFirstRequest(int port) {
  rawConnection first(port);
  ASSERT_TRUE(first.Send("GET /alpha/beta HTTP/1.1\r\nHost: served\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(first.ReadToEnd().ends_with("\r\n\r\nalpha beta\n"));
}

// Thirty clients that drip their requests, in their headers or in their
// body, hold every worker for no longer than a request may take: the
// server closes them, and a client that sends its request whole is
// answered beside them.
TEST_F(ServeTest, ClientsThatDripTheirRequestsAreClosedAndOthersAnswered) {
  ServeAFirstRequest(listener_->Port());
  for (std::string_view opening : {kDripsItsHead, kDripsItsBody}) {
    drippingClients drips(listener_->Port(), 30, opening);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!answered && std::chrono::steady_clock::now() < end) {
      auto client = Client();
      client.set_connection_timeout(std::chrono::seconds(2));
      client.set_read_timeout(std::chrono::seconds(30));
      auto res = client.Get("/alpha/beta");
      answered = res && res->status == 200 && res->body == "alpha beta\n";
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(answered) << "a whole request was never answered beside the clients that drip: " << opening;
    EXPECT_TRUE(drips.AllClosedWithin(std::chrono::seconds(120)))
        << drips.Closed() << " of 30 closed; the server kept the others: " << opening;
  }
}

// A command that holds its worker until the test lets it go.
struct heldCommand {
  std::mutex mu;
  std::condition_variable cv;
  size_t entered = 0;
  bool released = false;

  CommandFunc Fn() {
    return [this](Context& ctx) -> Result<void> {
      std::unique_lock lock(mu);
      ++entered;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
      ctx.String("held\n");
      return {};
    };
  }
  // Whether `count` requests have entered it within `cap`.
  bool Entered(size_t count, std::chrono::seconds cap) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, cap, [&] { return entered >= count; });
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// A client whose whole request waited in the queue, behind workers held
// longer than a request may take, is answered once a worker takes it: its
// time counts from then, and what had arrived is read. Every worker is
// held first (the server has the larger of 8 and one fewer than the
// processors), and the queued client has nothing to read until one is let
// go.
TEST(Serve, AQueuedClientWhoseRequestArrivedIsAnswered) {
  auto root = ServedTree();
  heldCommand held;
  MustRegister(*root, Node("held", held.Fn()));
  ASSERT_TRUE(root->RegisterHTTP());
  auto l = Listener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(l);
  std::shared_ptr<Listener> listener = *l;
  Result<void> served = {};
  std::thread server([&] { served = root->Serve({listener}); });
  ServeAFirstRequest(listener->Port());

  // A request that holds a worker for each worker, each taken before the
  // next is sent (however slow the machine): every worker is held.
  const unsigned processors = std::thread::hardware_concurrency();
  const size_t workers = std::max<size_t>(8, processors > 0 ? processors - 1 : 0);
  const std::string heldRequest = "GET /held HTTP/1.1\r\nHost: served\r\nConnection: close\r\n\r\n";
  std::vector<rawConnection> holders;
  while (holders.size() < workers) {
    holders.emplace_back(listener->Port());
    ASSERT_TRUE(holders.back().Send(heldRequest));
    ASSERT_TRUE(held.Entered(holders.size(), std::chrono::seconds(60)))
        << "worker " << holders.size() << " of " << workers << " never took its request";
  }
  rawConnection queued(listener->Port());
  ASSERT_TRUE(queued.Send("GET /alpha/beta HTTP/1.1\r\nHost: served\r\nConnection: close\r\n\r\n"));
  // Longer than a request may take, counted from its arrival: the client
  // waits in the queue, unanswered, and no worker beyond those held took
  // a request.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  EXPECT_FALSE(queued.Answered(0)) << "the queued client was answered while every worker was held";
  EXPECT_FALSE(held.Entered(workers + 1, std::chrono::seconds(0)));
  held.Release();

  const std::string got = queued.ReadToEnd();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\nalpha beta\n")) << got;
  for (size_t i = 0; i < holders.size(); ++i) {
    const std::string answer = holders[i].ReadToEnd();
    EXPECT_TRUE(answer.ends_with("\r\n\r\nheld\n")) << i << ": " << answer;
  }
  listener->Close();
  server.join();
  EXPECT_FALSE(served);
}

// A stop ends the serve while clients still drip their requests, whatever
// part of them: their connections are closed, and the serve returns. How
// long it took is told, not judged.
TEST(Serve, AStopEndsWhileClientsStillDrip) {
  auto root = ServedTree();
  ASSERT_TRUE(root->RegisterHTTP());
  auto l = Listener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(l);
  std::shared_ptr<Listener> listener = *l;
  Result<void> served = {};
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::thread server([&] {
    served = root->Serve({listener});
    ended.set_value();
  });
  ServeAFirstRequest(listener->Port());
  drippingClients heads(listener->Port(), 15, kDripsItsHead);
  drippingClients bodies(listener->Port(), 15, kDripsItsBody);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto began = std::chrono::steady_clock::now();
  listener->Close();
  const bool endedWhileDripping = end.wait_for(std::chrono::seconds(180)) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - began;
  const bool headsClosed = heads.AllClosedWithin(std::chrono::seconds(30));
  const bool bodiesClosed = bodies.AllClosedWithin(std::chrono::seconds(30));
  // A serve that did not end sees its clients go.
  heads.Close();
  bodies.Close();
  server.join();
  EXPECT_TRUE(endedWhileDripping) << "the serve went on while its clients dripped";
  EXPECT_TRUE(headsClosed) << heads.Closed() << " of 15";
  EXPECT_TRUE(bodiesClosed) << bodies.Closed() << " of 15";
  EXPECT_FALSE(served);
  RecordProperty("stop_to_end_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST(RegisterHTTP, RepeatedRouter) {
  auto root = std::make_shared<Command>();
  auto a = Node("a", nullptr);
  a->HTTPRouters = {"/x", "/y"};
  auto b = Node("b", nullptr);
  b->HTTPRouters = {"/y"};
  MustRegister(*root, a);
  MustRegister(*a, b);
  auto r = root->RegisterHTTP();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "router /y repeat");
  ASSERT_NE(As<routerRepeatError>(r.error()), nullptr);
  EXPECT_EQ(As<routerRepeatError>(r.error())->router, "/y");
}

// Where the system grants no thread, the serve fails with the refusal and
// the process lives on.
TEST(Serve, WithoutThreadsTheServeFailsNeverTheProcess) {
  const std::string got = test_env::InFreshRunRefusingThreads([](const auto& refuseThreads) {
    auto root = ServedTree();
    if (auto r = root->RegisterHTTP(); !r) return r.error().Message();
    auto l = Listener::Listen("127.0.0.1", 0);
    if (!l) return l.error().Message();
    if (std::string err = refuseThreads(); !err.empty()) return err;
    auto served = root->Serve({*l});
    const std::string address = (*l)->Address();
    std::string out = served ? std::string("served") : served.error().Message();
    if (out.starts_with("serve on " + address + ": ")) out = "serve on <address>: " + out.substr(address.size() + 11);
    return out;
  });
  EXPECT_EQ(got, "serve on <address>: cannot start a thread: Resource temporarily unavailable");
}

TEST(ListenAndServeHTTP, AddressFailures) {
  auto root = ServedTree();
  EXPECT_EQ(root->ListenAndServeHTTP("nonsense").error().Message(),
            "listen tcp: address nonsense: missing port in address");
  EXPECT_EQ(root->ListenAndServeHTTP("127.0.0.1:99999").error().Message(),
            "listen tcp: address 127.0.0.1:99999: invalid port");
}

TEST(RPC, SendsFormValuesAndCopiesTheReply) {
  httplib::Server server;
  httplib::Request seen;
  server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req;
    res.status = 500;  // the status is not examined
    res.set_content("reply body", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  auto root = std::make_shared<Command>();
  auto group = Node("secrets", nullptr);
  MustRegister(*root, group);
  std::string hostPort = "127.0.0.1:" + std::to_string(port);
  auto get = Node("get", [&](Context& ctx) -> Result<void> { return ctx.Command()->RPC(hostPort, ctx); });
  get->Argv = [] { return MakeArgv(std::make_shared<GetArgs>()); };
  MustRegister(*group, get);

  std::ostringstream out;
  auto r = root->RunWith({"secrets", "get", "-n", "a b&c"}, &out, nullptr, {});
  server.stop();
  t.join();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(out.str(), "reply body");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/secrets/get");
  EXPECT_EQ(seen.body, "--count=3&-n=a+b%26c");
  EXPECT_EQ(seen.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.get_header_value("User-Agent"), "cli-RPC");
}

TEST(RPC, SendFailure) {
  // Find a port nobody listens on.
  int port = 0;
  {
    auto l = Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(l);
    port = (*l)->Port();
  }
  auto root = std::make_shared<Command>();
  auto get = Node("get", nullptr);
  get->HTTPMethods = {"GET"};
  MustRegister(*root, get);
  Result<void> rpc = {};
  get->Fn = [&](Context& ctx) -> Result<void> {
    rpc = ctx.Command()->RPC("127.0.0.1:" + std::to_string(port), ctx);
    return {};
  };
  ASSERT_TRUE(root->Run({"get"}));
  ASSERT_FALSE(rpc);
  EXPECT_EQ(rpc.error().Message().substr(0, 24), "Get \"http://cli-rpc/get\"");
}

}  // namespace
}  // namespace morvelin::cli
