// morvelin-fake-platform: the fake platform as a program, for end-to-end
// tests and demos. It prints one "name=value" line per service, then
// "ready", and serves until SIGINT or SIGTERM (or, with
// --exit-on-stdin-close, until its standard input ends).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "fake/platform/platform.h"

namespace {

constexpr const char* kUsage =
    "Usage: morvelin-fake-platform [options]\n"
    "\n"
    "Starts the account service, the authentication service and the key-fragment\n"
    "servers on 127.0.0.1 and prints their addresses, one name=value line each\n"
    "(account, auth, kfm1..kfmN, ca with --tls, access_id, access_key when new),\n"
    "then the line \"ready\".\n"
    "\n"
    "Options:\n"
    "  --kfm N                  number of key-fragment servers (default 2)\n"
    "  --tls                    serve HTTPS with certificates of a fresh test CA\n"
    "  --db FILE                keep items, every other object, accesses and secrets in this\n"
    "                           SQLite file\n"
    "  --kfm-delay I=MS         key-fragment server I answers after MS milliseconds\n"
    "  --kfm-fail I=STATUS      key-fragment server I answers every request with STATUS\n"
    "  --creds-lifetime SECONDS lifetime of issued credentials (default 3600)\n"
    "  --throttle N=SECONDS     answer the first N item requests 429 with Retry-After SECONDS\n"
    "  --seed FILE              preload the objects of a JSON list ({\"kind\": \"role\", \"name\": ...})\n"
    "  --fail OP=STATUS         answer the account-service operation OP with STATUS and an error\n"
    "  --item-delay MS          answer every item request of the account service after MS milliseconds\n"
    "  --items-unescaped        write the item listings without HTML escaping (\"<\" as it is)\n"
    "  --exit-on-stdin-close    stop when standard input ends\n"
    "  -h, --help               show this help\n";

// The whole text must be a decimal number: "5x", "+5", " 5" and an empty text are refused, and so
// is a value that does not fit a long. A minus sign is accepted, so callers check the range.
std::optional<long> ParseNumber(std::string_view s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "I=V" with a positive server number.
std::optional<std::pair<int, long>> ParsePair(std::string_view s) {
  // Split at the first "=": "2=500" gives server 2 and value 500, while "0=5", "1=-1" and "1=" are
  // refused.
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto i = ParseNumber(s.substr(0, eq));
  auto v = ParseNumber(s.substr(eq + 1));
  if (!i || !v || *i < 1 || *v < 0) return std::nullopt;
  return std::make_pair(static_cast<int>(*i), *v);
}

// Returns the exit status for a bad command line, so that main can report and leave in one
// statement.
int Usage(const std::string& problem) {
  std::cerr << "morvelin-fake-platform: " << problem << "\n\n" << kUsage;
  return 2;
}

}  // namespace

// Reads the options, blocks the signals, starts the platform and then waits in one poll loop. The
// exit status is 2 for a bad command line, 1 when the descriptor or the platform cannot be set up,
// and 0 after help or a stop.
int main(int argc, char** argv) {
  morvelin::fake::PlatformOptions opts;
  bool stdinStops = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    // Cut at the first "=" only, so "--kfm-fail=2=503" becomes the option "--kfm-fail" with the
    // value "2=503". An option written as "--kfm-fail 2=503" keeps its value in the following
    // argument.
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // Yields the option's value from behind its "=" or from the following argument. In the second
    // case it moves i forward, so each option may call it once at most; a second call would
    // swallow the next option.
    auto next = [&]() -> std::optional<std::string> {
      if (inlineValue) return value;
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--tls") {
      opts.tls = true;
    } else if (arg == "--exit-on-stdin-close") {
      stdinStops = true;
    } else if (arg == "--kfm") {
      auto v = next();
      auto n = v ? ParseNumber(*v) : std::nullopt;
      if (!n || *n < 1 || *n > 16) return Usage("--kfm takes a number from 1 to 16");
      opts.kfmCount = static_cast<int>(*n);
    } else if (arg == "--db") {
      auto v = next();
      if (!v || v->empty()) return Usage("--db takes a file name");
      opts.dbPath = *v;
    } else if (arg == "--kfm-delay" || arg == "--kfm-fail") {
      auto v = next();
      auto p = v ? ParsePair(*v) : std::nullopt;
      if (!p) return Usage(arg + " takes I=VALUE");
      if (arg == "--kfm-delay") {
        opts.kfmDelay[p->first] = std::chrono::milliseconds(p->second);
      } else {
        if (p->second < 100 || p->second > 599) return Usage("--kfm-fail takes an HTTP status");
        opts.kfmFailStatus[p->first] = static_cast<int>(p->second);
      }
    } else if (arg == "--throttle") {
      auto v = next();
      auto p = v ? ParsePair(*v) : std::nullopt;
      // ParsePair requires a count of at least 1 but lets the seconds be 0.
      if (!p) return Usage("--throttle takes N=SECONDS");
      opts.throttleCount = p->first;
      opts.throttleRetryAfter = static_cast<int>(p->second);
    } else if (arg == "--seed") {
      auto v = next();
      if (!v || v->empty()) return Usage("--seed takes a file name");
      opts.seedFile = *v;
    } else if (arg == "--fail") {
      auto v = next();
      // A missing value and a value without "=" both end as npos, and the next line then does not
      // touch *v.
      size_t eq = v ? v->find('=') : std::string::npos;
      auto status = eq == std::string::npos ? std::nullopt : ParseNumber(std::string_view(*v).substr(eq + 1));
      if (!status || *status < 100 || *status > 599) return Usage("--fail takes OP=STATUS");
      const std::string op = v->substr(0, eq);
      // Checked at the start, because a misspelt operation would otherwise match no request and
      // the failure would silently not happen.
      if (!morvelin::fake::IsOperation(op)) return Usage("--fail: unknown operation " + op);
      opts.failStatus[op] = static_cast<int>(*status);
    } else if (arg == "--items-unescaped") {
      opts.itemsUnescaped = true;
    } else if (arg == "--item-delay") {
      auto v = next();
      auto n = v ? ParseNumber(*v) : std::nullopt;
      if (!n || *n < 0) return Usage("--item-delay takes a number of milliseconds");
      opts.itemDelay = std::chrono::milliseconds(*n);
    } else if (arg == "--creds-lifetime") {
      auto v = next();
      auto n = v ? ParseNumber(*v) : std::nullopt;
      if (!n || *n < 1) return Usage("--creds-lifetime takes a number of seconds");
      opts.credsLifetime = std::chrono::seconds(*n);
    } else {
      return Usage("unknown option " + arg);
    }
  }

  // The signals are taken through a descriptor: blocked before any server
  // thread exists, so every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // SIGPIPE is blocked as well, so a write to a connection or pipe whose reader has gone fails
  // with EPIPE instead of ending the program.
  sigaddset(&stopSignals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (sigFd < 0) {
    std::perror("morvelin-fake-platform: signalfd");
    return 1;
  }

  auto platform = morvelin::fake::FakePlatform::Start(opts);
  if (!platform) {
    std::cerr << "morvelin-fake-platform: " << platform.error().Message() << "\n";
    return 1;
  }
  for (const auto& [name, value] : (*platform)->Lines()) std::cout << name << '=' << value << '\n';
  // endl flushes the stream. With the output going to a pipe, a reader waiting for "ready" would
  // otherwise see nothing while the lines sit in the buffer.
  std::cout << "ready" << std::endl;

  pollfd fds[2] = {{sigFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  // Without the option standard input is left out of the poll set, so a program started with its
  // input already closed keeps running.
  const nfds_t count = stdinStops ? 2 : 1;
  for (;;) {
    // Every half minute the recorded requests are dropped, so a long demo
    // does not grow.
    int n = poll(fds, count, 30000);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    // The timeout starts anew with each poll call, so the half minute runs from the last event on
    // a watched descriptor.
    if (n == 0) {
      (*platform)->ClearRequests();
      continue;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      // A SIGPIPE read from the descriptor is dropped and the loop goes on; SIGINT, SIGTERM or a
      // failed read ends it.
      if (read(sigFd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGPIPE) continue;
      break;
    }
    // Tests every event bit, since a closed pipe can report a hang-up without readable data.
    if (count == 2 && fds[1].revents) {
      char buf[4096];
      // The input is read and thrown away. Left unread, it would make each following poll return
      // at once.
      ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
      if (got <= 0) break;  // end of input (or an error): stop
    }
  }
  (*platform)->Stop();
  close(sigFd);
  return 0;
}
