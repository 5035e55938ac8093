// The stdio transport of the engine's MCP client.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/child_environment.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/thread_start.h"
#include "gateway/kvt/mcp_client.h"
#include "infra/utils/no_sigpipe.h"
#include "platform/mcp/jsonrpc.h"

namespace morvelin::kvt {

namespace {

// The line of one reply the stdio server may write at most.
constexpr size_t kMaxLine = size_t{16} << 20;

// Writes one line; a program that has gone away gives EPIPE as an error,
// never a SIGPIPE that would end the gateway (the signal is held back on
// this thread, and the one that write raised consumed).
Result<void> writeLine(mcp::LineWriter& w, const std::string& line) {
  utils::NoSigPipe guard;
  int err = 0;
  auto written = w.WriteLine(line, &err);
  if (!written) guard.NoteWriteError(err);
  return written;
}

class stdioConn : public rpcMCPConn {
 public:
  ~stdioConn() override { (void)Close(); }

  Result<void> Start(const http_ex::CancelContext& ctx, const StdioMCPOptions& o) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return Fail("pipe: {}", std::strerror(errno));
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return Fail("pipe: {}", std::strerror(errno));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv = {o.command};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    std::vector<char*> av;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    child_env::Environment env(child_env::ForChildrenWith(o.env));
    int rc = posix_spawnp(&pid_, o.command.c_str(), &fa, nullptr, av.data(), env.Envp());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
      close(in[1]);
      close(out[0]);
      pid_ = -1;
      return Fail("exec: {}: {}", Q(o.command), std::strerror(rc));
    }
    writeFd_ = in[1];
    readFd_ = out[0];
    reader_ = std::make_unique<mcp::LineReader>(readFd_, -1, kMaxLine);
    writer_ = std::make_unique<mcp::LineWriter>(writeFd_);
    // The program lives no longer than the caller's context.
    // It signals the child it was given, and Close stops it before the
    // child is reaped, so it never signals a process id the system has
    // handed to another process.
    auto watcher = StartThread([this, ctx, pid = pid_] {
      std::unique_lock lock(watchMu_);
      while (!stopWatch_) {
        if (ctx.Done()) {
          kill(pid, SIGKILL);
          return;
        }
        watchCv_.wait_for(lock, std::chrono::milliseconds(50));
      }
    });
    // Nothing would end the program with the context: it is not used (Close
    // ends it).
    if (!watcher) return Fail(Error(watcher.error()));
    watcher_ = std::move(*watcher);
    const std::string params = initializeParams();
    MORVELIN_TRY(res, request(ctx, "initialize", params));
    (void)res;
    std::lock_guard lock(ioMu_);
    return send("notifications/initialized", mcp::EncodeNotification("notifications/initialized", "{}"));
  }


  Result<void> Close() override {
    if (closed_.exchange(true)) return {};
    {
      std::lock_guard lock(watchMu_);
      stopWatch_ = true;
    }
    watchCv_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    if (writeFd_ >= 0) close(writeFd_);
    writeFd_ = -1;
    if (pid_ > 0) {
      // A server ends when its input closes; one that does not is killed.
      int status = 0;
      bool reaped = false;
      for (int i = 0; i < 20 && !reaped; ++i) {
        reaped = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (!reaped) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
      }
      pid_ = -1;
    }
    if (readFd_ >= 0) close(readFd_);
    readFd_ = -1;
    return {};
  }

 private:
  // Writes one message (ioMu_ held). A server that has exited takes its
  // input and its output with it; which of the two the client meets first
  // is a matter of timing, so a write refused while the output has ended
  // too is the one fault "closed its output", whichever came first.
  Result<void> send(const std::string& method, const std::string& line) {
    auto w = writeLine(*writer_, line);
    if (w) return w;
    if (outputEnded()) return Fail("{}: the MCP server closed its output", method);
    return Fail("{}: {}", method, w.error().Message());
  }

  // Whether the server's output reaches its end within a short wait; what
  // it still wrote answers nothing the client is waiting for.
  bool outputEnded() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      auto line = reader_->Next(std::chrono::milliseconds(50));
      if (line) continue;
      if (line.error() == mcp::LineReader::End::Eof) return true;
      if (line.error() != mcp::LineReader::End::TimedOut) return false;
    }
    return false;
  }

  Result<Any> request(const http_ex::CancelContext& ctx, const std::string& method,
                      const std::string& params) override {
    std::lock_guard lock(ioMu_);
    if (closed_) return Fail("the MCP connection is closed");
    if (auto e = ctx.Err()) return Fail(*e);
    const std::string id = std::to_string(++nextId_);
    MORVELIN_TRY_VOID(send(method, mcp::EncodeRequest(id, method, params)));
    while (true) {
      if (auto e = ctx.Err()) return Fail(*e);
      auto line = reader_->Next(std::chrono::milliseconds(100));
      if (!line) {
        if (line.error() == mcp::LineReader::End::TimedOut) continue;
        if (auto e = ctx.Err()) return Fail(*e);  // stopped with the context
        return Fail("{}: the MCP server closed its output", method);
      }
      if (line->truncated) return Fail("{}: an answer of more than {} bytes", method, kMaxLine);
      auto m = mcp::ParseMessage(line->text);
      if (!m) return Fail("{}: unreadable answer: {}", method, m.error().error.message);
      if (m->kind != mcp::Message::Kind::Response) continue;  // the server's notifications and requests
      if (m->id != id) continue;
      if (m->error) return Fail("{}: {} (code {})", method, m->error->message, m->error->code);
      return m->result;
    }
  }

  pid_t pid_ = -1;
  int writeFd_ = -1, readFd_ = -1;
  std::unique_ptr<mcp::LineReader> reader_;
  std::unique_ptr<mcp::LineWriter> writer_;
  std::mutex ioMu_;
  std::atomic<bool> closed_{false};
  int64_t nextId_ = 0;
  std::thread watcher_;
  std::mutex watchMu_;
  std::condition_variable watchCv_;
  bool stopWatch_ = false;
};

}  // namespace

Result<std::unique_ptr<MCPServerConn>> ConnectStdioMCP(const http_ex::CancelContext& ctx, const StdioMCPOptions& opts) {
  auto conn = std::make_unique<stdioConn>();
  if (auto r = conn->Start(ctx, opts); !r) {
    (void)conn->Close();
    return Fail(r.error());
  }
  return std::unique_ptr<MCPServerConn>(std::move(conn));
}

}  // namespace morvelin::kvt
