#include "client/config/self_update.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>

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
    // Kept beside the version cache, or in the temporary folder when that
    // cannot take it.
    std::string download = GetVersionCachePaths().download;
    bool kept = !download.empty() && download != "-bin" && WriteRegularFile(download, program, 0755);
    if (!kept) {
      download = NewTempFile("morvelin-update-");
      kept = !download.empty() && WriteRegularFile(download, program, 0755);
    }
    if (!kept) return Fail(failed);
    return Fail(Error::WithPayload(failed.Message(), UpdateNotInstalled{download, target}, failed));
  }
  if (auto v = GetVersionCachePaths().version; !v.empty()) (void)RemoveFile(v);
  return {};
}

}  // namespace morvelin::config
