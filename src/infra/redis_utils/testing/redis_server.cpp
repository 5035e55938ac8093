/*
 * Runs real Redis and Sentinel processes for tests, and makes the temporary folders and
 * certificates they use. Start settles the port and leaves the rest to startOnce, which builds the
 * command line, forks, and polls until the server answers or its process has exited. pid_ tells
 * the other methods whether there is a process to signal, and returns to -1 once the child has
 * been reaped. port_ outlives Stop, so a restarted server keeps its address and its work folder.
 * The openssl and redis-cli commands go through runCapture, which waits for each to end.
 */
#include "infra/redis_utils/testing/redis_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/testing/local_server.h"

namespace morvelin::redis_testing {

namespace {

// Runs argv, waits, returns its standard output (empty on failure).
std::string runCapture(const std::vector<std::string>& argv, bool* ok = nullptr) {
  // A command that prints something and then exits non-zero still has its output returned; only
  // `ok` tells the two cases apart.
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process, and status 127 turns `ok` false.
    _exit(127);
  }
  // While the parent holds its copy of the write end, read would never report end of file. The
  // output is drained before waitpid because a child that fills the pipe blocks until someone
  // reads.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

// Whether the port answers in the Redis protocol: another process that took
// the port first (a test's HTTP server, say) accepts connections too, and
// the server we started has then exited on its failed bind.
bool answersResp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Limits the read to one second, for a listener that accepts and then stays silent.
  timeval timeout{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char first = 0;
  // A server with a password answers this PING with "-NOAUTH ...", one without with "+PONG", so
  // either sign will do; an HTTP reply starts with 'H' and is turned down.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && write(fd, "PING\r\n", 6) == 6 &&
            read(fd, &first, 1) == 1 && (first == '+' || first == '-');
  close(fd);
  return ok;
}

// Whether the server's log says it listens (a TLS port answers no plain ping).
bool logSaysReady(const std::string& log) {
  std::ifstream f(log);
  std::string line;
  while (std::getline(f, line)) {
    if (line.find("Ready to accept connections") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mv-redis-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in NUL. A failure
  // gives an empty path, which RemoveAll ignores.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

void RemoveAll(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

bool CanConnect(int port) { return local_server::Accepts(port); }

int FreePort() { return local_server::FreePort(); }

bool MakeTLSFiles(const std::string& dir, TLSFiles& out) {
  out.ca = dir + "/ca.pem";
  out.serverCert = dir + "/server.pem";
  out.serverKey = dir + "/server.key";
  out.clientCert = dir + "/client.pem";
  out.clientKey = dir + "/client.key";
  std::string caKey = dir + "/ca.key";
  std::string ext = dir + "/san.ext";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\n";
  bool ok = true;
  // `ok` stays false after the first failure, though the later commands still run. Each command
  // has ended before the next starts, which matters because signing reads the CA and request files
  // made earlier.
  auto run = [&](std::vector<std::string> argv) {
    bool r = false;
    runCapture(argv, &r);
    ok = ok && r;
  };
  run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", caKey,
       "-out", out.ca, "-days", "2", "-subj", "/CN=test-ca"});
  for (auto [cert, key, cn, withSan] : {std::tuple{out.serverCert, out.serverKey, "127.0.0.1", true},
                                        std::tuple{out.clientCert, out.clientKey, "client", false}}) {
    std::string csr = key + ".csr";
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out",
         csr, "-subj", std::string("/CN=") + cn});
    std::vector<std::string> sign{"openssl", "x509", "-req", "-in", csr, "-CA", out.ca, "-CAkey", caKey,
                                  "-CAcreateserial", "-out", cert, "-days", "2"};
    if (withSan) sign.insert(sign.end(), {"-extfile", ext});
    run(sign);
  }
  return ok;
}

RedisServer::RedisServer(std::string dir, ServerOptions opts) : dir_(std::move(dir)), opts_(std::move(opts)) {}

RedisServer::~RedisServer() { Stop(); }

bool RedisServer::Start() {
  if (pid_ > 0) return true;
  // After a Stop the old port is used again, so clients holding Address() can reconnect.
  if (port_ != 0) return startOnce();
  // A free port may be taken by another process before the server binds it:
  // a few tries on fresh ports.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    if (startOnce()) return true;
  }
  return false;
}

bool RedisServer::startOnce() {
  std::string name = (opts_.sentinel ? "sentinel-" : "redis-") + std::to_string(port_);
  std::string work = dir_ + "/" + name;
  std::filesystem::create_directories(work);
  std::vector<std::string> argv;
  if (opts_.sentinel) {
    std::string conf = work + "/sentinel.conf";
    // Sentinel rewrites its configuration file with what it learns, so a restart must find that
    // file and not a fresh one. The monitor line comes first because the later lines refer to the
    // master by name. With a quorum of 1 this one Sentinel can declare the master down, after
    // 60000 ms (one minute) without a valid reply.
    if (!std::filesystem::exists(conf)) {
      std::ofstream f(conf);
      f << "port " << port_ << "\nbind 127.0.0.1\nprotected-mode no\ndir " << work << "\n"
        << "requirepass " << opts_.password << "\n"
        << "sentinel monitor " << opts_.masterName << " " << opts_.masterAddress << " 1\n"
        << "sentinel auth-pass " << opts_.masterName << " " << opts_.password << "\n"
        << "sentinel down-after-milliseconds " << opts_.masterName << " 60000\n";
    }
    argv = {"redis-sentinel", conf, "--logfile", work + "/log"};
  } else {
    // Nothing is saved to disk, so a restarted server has lost its keys. The same password serves
    // as masterauth, which lets a replica log in to a primary started with equal options.
    argv = {"redis-server", "--bind", "127.0.0.1", "--save", "", "--appendonly", "no", "--dir", work,
            "--logfile", work + "/log", "--requirepass", opts_.password, "--masterauth", opts_.password,
            "--protected-mode", "no"};
    if (opts_.tls) {
      argv.insert(argv.end(), {"--port", "0", "--tls-port", std::to_string(port_), "--tls-cert-file",
                               opts_.tls->serverCert, "--tls-key-file", opts_.tls->serverKey, "--tls-ca-cert-file",
                               opts_.tls->ca, "--tls-auth-clients", opts_.tlsAuthClients ? "yes" : "no"});
    } else {
      argv.insert(argv.end(), {"--port", std::to_string(port_)});
    }
    if (!opts_.replicaOf.empty()) argv.insert(argv.end(), {"--replicaof", opts_.replicaOf});
  }
  pid_t pid = local_server::ForkTiedToTest();
  if (pid == 0) {
    // A process group of its own keeps a Ctrl-C typed at the terminal for the test from reaching
    // the server too.
    setpgid(0, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return false;
  pid_ = pid;
  // 200 rounds with 25 ms of sleep make about 5 seconds, plus the time the probes take.
  for (int i = 0; i < 200; ++i) {
    if (CanConnect(port_) && (opts_.tls ? logSaysReady(work + "/log") : answersResp(port_))) return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // This waitpid has already reaped the child, so its number may be given to another process;
      // clearing pid_ keeps Stop from signalling that one.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  Stop();
  return false;
}

void RedisServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGCONT);
  kill(pid_, SIGKILL);
  int status;
  // Reaps the killed child so that no zombie stays behind, and returns only once the process is
  // gone.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void RedisServer::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void RedisServer::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

std::string RedisServer::Cli(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"redis-cli", "-h", "127.0.0.1", "-p", std::to_string(port_), "-a", opts_.password,
                                "--no-auth-warning"};
  // The arguments reach redis-cli without a shell, so spaces and quotes in them need no escaping.
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out = runCapture(argv);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace morvelin::redis_testing
