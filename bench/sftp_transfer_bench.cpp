// The SFTP copy of file upload and file download (our SSH client, chunked
// remote files) against OpenSSH's `sftp -b` and `scp` moving the same file
// to and from the same sshd (remote/ssh/sshd_testing.h, 127.0.0.1) with the
// same key, measured in one run. Goal: each direction within 2x of the
// faster OpenSSH client. The peak resident size of this process after a
// 16 MiB and after a 256 MiB round trip shows whether memory grows with the
// file (goal: it does not, and stays under 64 MiB).
//
// Usage: sftp_transfer_bench [MiB]   (default 256)
//
// Not a row of bench/run.sh: it measures the gateway's file transfer to
// remote hosts, not the command-line program, and needs an sshd of its own
// (openssh-server, run as root); run it after a change to remote/ssh.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "remote/ssh/ssh_client.h"
#include "remote/ssh/sshd_testing.h"

namespace ssh = morvelin::remote::ssh;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// One file copied through the chunked API, as the transfer commands do.
bool Upload(ssh::SftpClient& sftp, const std::string& local, const std::string& remote) {
  int fd = ::open(local.c_str(), O_RDONLY);
  if (fd < 0) return false;
  auto f = sftp.Open(remote, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (!f) return false;
  std::vector<uint8_t> buf(32 * 1024);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    if (!(*f)->Write({buf.data(), static_cast<size_t>(n)})) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return (*f)->Close() && ok;
}

bool Download(ssh::SftpClient& sftp, const std::string& remote, const std::string& local) {
  auto f = sftp.Open(remote, O_RDONLY);
  if (!f) return false;
  int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::vector<uint8_t> buf(32 * 1024);
  bool ok = true;
  for (;;) {
    auto n = (*f)->Read(buf);
    if (!n) {
      ok = false;
      break;
    }
    if (*n == 0) break;
    if (::write(fd, buf.data(), *n) != static_cast<ssize_t>(*n)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  ssh::testing::Sshd sshd;
  if (!sshd.error.empty()) {
    std::fprintf(stderr, "sshd: %s\n", sshd.error.c_str());
    return 1;
  }
  const std::string d = sshd.dir();
  const std::string key = d + "/client_key";
  std::ofstream(d + "/known_hosts") << "[127.0.0.1]:" << sshd.port() << " " << sshd.hostKeyLine();
  const std::string opts = " -o UserKnownHostsFile=" + d + "/known_hosts -o BatchMode=yes -o IdentitiesOnly=yes -i " +
                           key + " ";
  const std::string user = std::getenv("USER") ? std::getenv("USER") : "root";

  auto config = ssh::NewClientConfig(user, "", sshd.clientKey(), "", [&](const std::string&, const auto&) {
    return morvelin::Result<void>{};
  });
  if (!config) return 1;
  auto conn = ssh::Dial(morvelin::http_ex::CancelContext::Background(), "127.0.0.1", sshd.port(), *config);
  if (!conn) {
    std::fprintf(stderr, "dial: %s\n", conn.error().Message().c_str());
    return 1;
  }
  auto sftp = (*conn)->SFTP();
  if (!sftp) return 1;

  auto roundTrip = [&](long size, double* up, double* down) {
    const std::string src = d + "/src.bin", remote = d + "/remote.bin", back = d + "/back.bin";
    if (std::system(("head -c " + std::to_string(size << 20) + " /dev/urandom > " + src).c_str()) != 0) return false;
    auto t = Clock::now();
    bool ok = Upload(**sftp, src, remote);
    *up = Seconds(t);
    t = Clock::now();
    ok = ok && Download(**sftp, remote, back);
    *down = Seconds(t);
    return ok && Run("cmp " + src + " " + back);
  };
  double up16 = 0, down16 = 0;
  if (!roundTrip(16, &up16, &down16)) return 1;
  const long peak16 = PeakKiB();
  double up = 0, down = 0;
  if (!roundTrip(mib, &up, &down)) return 1;
  const long peakBig = PeakKiB();

  // OpenSSH on the same file, server and key.
  const std::string src = d + "/src.bin", remote = d + "/remote.bin", back = d + "/back.bin";
  std::ofstream(d + "/put") << "put " << src << " " << remote << "\n";
  std::ofstream(d + "/get") << "get " << remote << " " << back << "\n";
  const std::string target = user + "@127.0.0.1";
  auto timed = [](const std::string& cmd) {
    auto t = Clock::now();
    return Run(cmd) ? Seconds(t) : -1.0;
  };
  const double sftpUp = timed("sftp -P " + sshd.port() + opts + "-b " + d + "/put " + target);
  const double sftpDown = timed("sftp -P " + sshd.port() + opts + "-b " + d + "/get " + target);
  const double scpUp = timed("scp -P " + sshd.port() + opts + src + " " + target + ":" + remote);
  const double scpDown = timed("scp -P " + sshd.port() + opts + target + ":" + remote + " " + back);
  auto faster = [](double a, double b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
  const double bestUp = faster(sftpUp, scpUp), bestDown = faster(sftpDown, scpDown);

  const double rate = static_cast<double>(mib);
  std::printf("upload   %ld MiB: %.2fs (%.0f MiB/s); sftp -b %.2fs, scp %.2fs; ratio %.2fx (goal <= 2x)\n", mib, up,
              rate / up, sftpUp, scpUp, up / bestUp);
  std::printf("download %ld MiB: %.2fs (%.0f MiB/s); sftp -b %.2fs, scp %.2fs; ratio %.2fx (goal <= 2x)\n", mib, down,
              rate / down, sftpDown, scpDown, down / bestDown);
  std::printf("peak resident: %ld KiB after 16 MiB, %ld KiB after %ld MiB (goal: no growth, < 64 MiB)\n", peak16,
              peakBig, mib);
  (void)up16;
  (void)down16;
  return 0;
}
