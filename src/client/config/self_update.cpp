#include "client/config/self_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string_view>

#include "client/config/downloads.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/version.h"
#include "core/urlx.h"

namespace morvelin::config {

namespace {

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

// The first word of a digest file, when it is 64 hexadecimal digits.
std::string DigestOf(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) b++;
  size_t e = b;
  while (e < text.size() && std::isxdigit(static_cast<unsigned char>(text[e]))) e++;
  if (e - b != 64 || (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])))) return "";
  std::string d(text.substr(b, 64));
  for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return d;
}

Result<std::string> RunningProgram() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail("failed to find the running program: {}", ec.message());
  return p.string();
}

// Keeps a checked build the program could not be replaced with, for the
// user to copy: in the download file beside the version cache (below the
// home), else in a new file of the temporary folder, written through the
// descriptor that made it. Its path; a write that fails removes what it
// made.
Result<std::string> KeepDownload(const std::string& program) {
  const std::string beside = GetVersionCachePaths().download;
  if (!beside.empty() && beside != "-bin" && WriteRegularFile(beside, program, 0755)) return beside;
  std::string path;
  const int fd = CreateTempFileNamed("morvelin-update-", &path);
  if (fd < 0) return Fail("failed to create a temporary file: {}", ErrnoText(errno));
  std::string_view left = program;
  int err = 0;
  while (!left.empty() && err == 0) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      left.remove_prefix(static_cast<size_t>(n));
  }
  if (err == 0 && ::fchmod(fd, 0755) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    (void)RemoveTempFile(path);
    return Fail(PathError("write", path, err));
  }
  return path;
}

}  // namespace

std::string ProgramArtifactKey(const std::string& version) {
  std::string key = "cli/latest/cli-linux-amd64";
  if (!version.empty() && version != "latest") key = ReplaceAll(key, "latest", version);
  return key;
}

Result<void> DownloadNewVersion(const UpdateRequest& req, std::ostream& out) {
  const std::string key = ProgramArtifactKey(req.version);
  std::string url;
  std::string query;
  if (!req.relayURL.empty()) {
    out << "Downloading Morvelin CLI From Gateway...\n";
    url = req.relayURL + "/Morvelin_Artifacts/Linux/CLI/morvelin";
    urlx::Values q;
    if (!req.version.empty() && req.version != "latest") q["version"] = {req.version};
    if (!req.repoURL.empty()) q["repo"] = {req.repoURL};
    if (!q.empty()) query = "?" + urlx::Encode(q);
  } else {
    out << "Downloading Morvelin CLI...\n";
    MORVELIN_TRY(u, ArtifactURL(key, req.repoURL));
    url = std::move(u);
  }
  MORVELIN_TRY(program, FetchArtifact(url + query, 0));
  auto published = FetchArtifact(url + ".sha256" + query, 30);
  if (!published) {
    return Fail("the update is refused: no digest is published for {} ({})", url,
                published.error().Message());
  }
  const std::string want = DigestOf(*published);
  if (want.empty())
    return Fail("the update is refused: the digest published for {} is not a SHA-256 digest", url);
  if (Sha256Hex(program) != want) {
    return Fail("the update is refused: the download from {} does not match its published digest", url);
  }

  std::string target = req.programPath;
  if (target.empty()) {
    MORVELIN_TRY(p, RunningProgram());
    target = std::move(p);
  }
  // Written beside the program and renamed over it: the old program stays
  // whole until the new one is complete.
  if (auto r = WriteRegularFile(target, program, 0755); !r) {
    Error failed = Wrapf(r.error(), "failed to replace {}: {}", target);
    auto kept = KeepDownload(program);
    if (!kept)
      return Fail(Errorf("{}; the download could not be kept: {}", failed.Message(), kept.error().Message()));
    return Fail(Error::WithPayload(failed.Message(), UpdateNotInstalled{*kept, target}, failed));
  }
  if (auto v = GetVersionCachePaths().version; !v.empty()) (void)RemoveOwnFile(v);
  return {};
}

}  // namespace morvelin::config
