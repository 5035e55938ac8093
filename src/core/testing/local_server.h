// The process and port pieces of the fixtures that run a real server for a
// test: a free 127.0.0.1 port kept from other test processes, one held closed, a check that something accepts on it, a
// child started with its output in a file, optionally under another
// (unprivileged) account for servers that refuse to run as root, the wait
// for its exit code, and a pause of it that returns once it has halted.
//
//   local_server::RunAs as = local_server::UnprivilegedAccount("postgres");
//   pid_t pid = local_server::Spawn({"/usr/lib/.../postgres", "-D", dir}, "", dir + "/log", &as);
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace morvelin::local_server {

namespace detail {

// The lowest port the system hands out by itself (bind to port 0, the local
// end of a connection); 0 when unknown.
inline int EphemeralLow() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  in >> low;
  return in ? low : 0;
}

inline bool Bindable(int type, int port) {
  const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

inline int KernelChosenPort(int type) {
  const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace detail

namespace detail {

inline constexpr const char* kPortLockFolder = "/tmp/morvelin-test-ports";

// The folder of port locks, shared by every test process on the machine, of
// any run and any account: opened, never through a link, and used only when
// it is a folder of root's or of this account's with mode 1777, in a /tmp
// that is root's and sticky, so that no other account can put a file in it
// that it can later swap. Made here when missing. -1 with `why` otherwise.
inline int OpenPortLockFolder(std::string* why) {
  const int tmp = ::open("/tmp", O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (tmp < 0 || ::fstat(tmp, &st) != 0 || st.st_uid != 0 || (st.st_mode & S_ISVTX) == 0) {
    if (tmp >= 0) ::close(tmp);
    *why = "/tmp is not root's sticky folder";
    return -1;
  }
  const char* name = kPortLockFolder + 5;
  (void)::mkdirat(tmp, name, 0700);
  const int dir = ::openat(tmp, name, O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
  ::close(tmp);
  if (dir < 0 || ::fstat(dir, &st) != 0) {
    if (dir >= 0) ::close(dir);
    *why = std::string(kPortLockFolder) + " cannot be opened as a folder";
    return -1;
  }
  const uid_t me = ::geteuid();
  // A folder of this account's own is given the shared mode; one made by
  // root for every account must already have it.
  if (st.st_uid == me && (st.st_mode & 07777) != 01777 && ::fchmod(dir, 01777) == 0) st.st_mode = S_IFDIR | 01777;
  if ((st.st_uid != 0 && st.st_uid != me) || (st.st_mode & 07777) != 01777) {
    ::close(dir);
    *why = std::string(kPortLockFolder) + " belongs to uid " + std::to_string(st.st_uid) + " with mode " +
           std::to_string((st.st_mode >> 9) & 7) + std::to_string((st.st_mode >> 6) & 7) +
           std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) +
           ": only root's or this account's, mode 1777, is trusted";
    return -1;
  }
  return dir;
}

// Who holds the lock of the open file `fd`, from the system's table of
// locks: "process <pid> (<name>) of uid <uid>", or "another process".
inline std::string LockHolder(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return "another process";
  std::ifstream locks("/proc/locks");
  std::string line;
  // The file's device and node as the table writes them ("fd:01:5678"): a
  // node number alone is another file system's too (each /tmp of its own).
  char node[64];
  std::snprintf(node, sizeof node, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"
    if (line.find(" FLOCK ") == std::string::npos || line.find(node) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string n, kind, advisory, mode, pid;
    fields >> n >> kind >> advisory >> mode >> pid;
    if (pid == "0" || pid.empty()) break;
    std::string comm;
    std::ifstream("/proc/" + pid + "/comm") >> comm;
    struct stat proc{};
    const std::string owner = ::stat(("/proc/" + pid).c_str(), &proc) == 0 ? std::to_string(proc.st_uid) : "?";
    return "process " + pid + " (" + (comm.empty() ? "?" : comm) + ") of uid " + owner;
  }
  return "another process";
}

// The lock of one port in the folder of port locks, taken by waiting for it
// at most `within` (none: one try) and held, open, until this process ends.
// The lock file is opened in the judged folder, never through a link, must
// be a regular file with one link, and has its mode made 0666 (so that the
// test processes of every account can open it) only when it is this
// account's own. The descriptor, or -1 with `why`, naming the holder where
// another process held the lock throughout; `untrusted` (when given) is set
// where the folder itself was refused, which no other port's lock mends.
inline int TakePortLock(int port, std::chrono::milliseconds within, std::string* why, bool* untrusted = nullptr) {
  const int dir = OpenPortLockFolder(why);
  if (untrusted != nullptr) *untrusted = dir < 0;
  if (dir < 0) return -1;
  const std::string name = std::to_string(port);
  const std::string path = std::string(kPortLockFolder) + "/" + name;
  const int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  const int openErr = errno;
  ::close(dir);
  if (fd < 0) {
    *why = "the lock " + path + " cannot be opened: " + std::strerror(openErr);
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    *why = "the lock " + path + " is no regular file of one link";
    return -1;
  }
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0666) (void)::fchmod(fd, 0666);
  const auto end = std::chrono::steady_clock::now() + within;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= end) {
      *why = "the lock " + path + " is held by " + LockHolder(fd);
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fd;
}

}  // namespace detail

// A 127.0.0.1 port (TCP, or UDP with SOCK_DGRAM) that nothing is bound to,
// for a server a test starts later. A port merely found free can be taken
// before the server binds it, so the port is picked below the range the
// system hands out by itself (no bind to port 0 and no outgoing connection
// of any program gets it), and its lock (detail::TakePortLock), held until
// this process ends, keeps every other test process from picking it too.
// Where that range is too small, or the folder of locks or a lock cannot be
// trusted, the system chooses.
inline int FreePort(int type = SOCK_STREAM) {
  static std::mutex mu;
  static std::set<int> mine;
  const int high = detail::EphemeralLow();
  constexpr int kLow = 10000;
  if (high < kLow + 2000) return detail::KernelChosenPort(type);
  std::lock_guard lock(mu);
  static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> pick(kLow, high - 1);
  for (int attempt = 0; attempt < 500; attempt++) {
    const int port = pick(rng);
    if (mine.contains(port)) continue;
    std::string why;
    bool untrusted = false;
    const int fd = detail::TakePortLock(port, std::chrono::milliseconds(0), &why, &untrusted);
    if (untrusted) break;
    if (fd < 0) continue;
    if (!detail::Bindable(type, port)) {
      ::close(fd);
      continue;
    }
    // The descriptor stays open: the lock lasts as long as this process.
    mine.insert(port);
    return port;
  }
  return detail::KernelChosenPort(type);
}

// A fixed port a test's server must have (the local gateway's): its lock
// (detail::TakePortLock), taken by waiting for it at most `within` and held
// until this process ends, so that the tests of two runs on the machine that
// need the same port take turns rather than find it in use. "" once taken;
// else why the turn did not come, naming the lock's holder, for the test to
// fail with.
inline std::string TakeFixedPortTurn(int port, std::chrono::seconds within = std::chrono::seconds(120)) {
  static std::mutex mu;
  static std::set<int> held;
  std::lock_guard lock(mu);
  if (held.contains(port)) return "";
  std::string why;
  if (detail::TakePortLock(port, within, &why) < 0) return "port " + std::to_string(port) + ": " + why;
  // The descriptor stays open: the turn lasts as long as this process.
  held.insert(port);
  return "";
}

// fork(), with the child ended (SIGKILL) as soon as the test process ends,
// however it ends: a fixture's server never outlives a killed or crashed
// test. The tie holds across the child's exec; it is made with the forking
// thread, so fork from the thread that outlives the server.
inline pid_t ForkTiedToTest() {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
  }
  return pid;
}

// A TCP socket bound to 127.0.0.1 on a port the OS chooses, with that port.
inline int BindLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A 127.0.0.1 port held bound but not listening for the object's lifetime:
// a connection to it is refused, and no other test can take the port
// meanwhile (a port merely found free can be).
class ClosedPort {
 public:
  ClosedPort() : fd_(BindLoopback(&port_)) {}
  ~ClosedPort() { close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int Port() const { return port_; }

 private:
  int port_ = 0;
  int fd_ = -1;
};

inline bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// The account a child runs as.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

// Only when this process runs as root: the account named by the variable
// MORVELIN_TEST_SERVER_USER, else `fallback` (an account the server's own
// package makes). None when not root; throws when the account is missing.
inline std::optional<RunAs> UnprivilegedAccount(const std::string& fallback) {
  if (geteuid() != 0) return std::nullopt;
  const char* env = std::getenv("MORVELIN_TEST_SERVER_USER");
  const std::string name = env != nullptr && *env != '\0' ? env : fallback;
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr || pw->pw_uid == 0) throw std::runtime_error("no unprivileged account " + name);
  return RunAs{pw->pw_uid, pw->pw_gid, name};
}

// Starts args[0] (searched in PATH unless as is given, which needs a full
// path) with stdin from stdinPath (or /dev/null) and stdout and stderr
// appended to outPath. Under another account the child runs in "/" and
// dies with this process.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& stdinPath = "",
                   const std::string& outPath = "/dev/null", const RunAs* as = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string in = stdinPath.empty() ? "/dev/null" : stdinPath;
  if (as == nullptr) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
  }
  // Opened before the fork, as this account: the child only drops its
  // rights and runs the program.
  int inFd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
  int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (inFd < 0 || outFd < 0 || fchown(outFd, as->uid, as->gid) != 0) {
    if (inFd >= 0) close(inFd);
    if (outFd >= 0) close(outFd);
    throw std::runtime_error("cannot open the files of " + args[0]);
  }
  pid_t pid = ForkTiedToTest();
  if (pid == 0) {
    if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(outFd, 2) < 0) _exit(127);
    if (setgroups(0, nullptr) != 0 || setgid(as->gid) != 0 || setuid(as->uid) != 0) _exit(126);
    // The caller's folder may be closed to that account; paths are absolute.
    if (chdir("/") != 0) _exit(126);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  close(inFd);
  close(outFd);
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// The child's exit code; -1 when a signal ended it.
inline int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stops a child (SIGSTOP) and returns once all its threads have stopped: the
// signal halts a process's threads one after another, and a thread still
// running meanwhile (a while, on a loaded machine) can answer a request sent
// after the signal. False, with the child continued, when it could not be
// seen to stop. SIGCONT resumes it. A child that exited instead is left
// unreaped (WNOWAIT): its owner still signals and waits for its own child,
// never for an id the system may have handed to another process.
inline bool Pause(pid_t pid) {
  if (pid <= 0 || kill(pid, SIGSTOP) != 0) return false;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 && info.si_code == CLD_STOPPED)
    return true;
  kill(pid, SIGCONT);
  return false;
}

// A process this program did not start, held by a pidfd: once it has ended
// its id may be another process's, and neither a signal nor the question
// whether it still runs ever reaches that one. -1 when it is gone already.
inline int HoldProcess(pid_t pid) { return pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1; }

// Whether the held process has ended, waiting up to `ms` for it.
inline bool Ended(int held, int ms = 0) {
  pollfd p{held, POLLIN, 0};
  return held < 0 || ::poll(&p, 1, ms) != 0;
}

// Signals the held process unless it has ended; false when it had.
inline bool Signal(int held, int sig) {
  return held >= 0 && ::syscall(SYS_pidfd_send_signal, held, sig, nullptr, 0) == 0;
}

}  // namespace morvelin::local_server
