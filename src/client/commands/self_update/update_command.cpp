#include "client/commands/self_update/update_command.h"

#include <iostream>
#include <tuple>

#include "cli/context.h"
#include "client/config/self_update.h"
#include "client/config/startup_tls.h"
#include "client/config/version.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "infra/log/std_output_log.h"

namespace morvelin::commands {

void update::Reflect(reflect::Fields& f) {
  f("Version", Version,
    R"x(cli:"v,version" dft:"latest" usage:"The CLI version to install (default: the latest)" json:"version")x");
  f("ShowChangelog", ShowChangelog,
    R"x(cli:"s,show-changelog" dft:"false" usage:"Show the changelog between the installed version and the latest one" json:"show-changelog")x");
  f("ArtifactRepository", ArtifactRepository,
    R"x(cli:"r,artifact-repository" usage:"Base URL of an alternative artifact repository" json:"artifact-repository")x");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

std::optional<std::string> update::newerVersion(std::string* unchecked) const {
  // A refresh that fails is told where no newer version is found; a
  // version that cannot be read is not newer.
  const auto refreshed = config::DownloadLastVersionInfo(false, ArtifactRepository);
  auto [newer, latest] = config::CheckVersion(ArtifactRepository);
  if (newer) return latest;
  if (!refreshed) {
    *unchecked = refreshed.error().Message();
    return std::nullopt;
  }
  // The version this run keeps; where it keeps none, or none could be
  // fetched within the hour, ask for it now.
  auto text = config::CachedLatestVersion();
  if (!text) text = config::FetchLatestVersion(ArtifactRepository);
  if (!text) {
    *unchecked = text.error().Message();
    return std::nullopt;
  }
  if (!config::IsVersionNumber(*text)) {
    *unchecked = "the reply is no version file: " + QuoteReceived(*text);
    return std::nullopt;
  }
  std::tie(newer, latest) = config::NewerThanBuild(*text);
  if (!newer) return std::nullopt;
  return latest;
}

Result<void> update::install(const std::string& version) const {
  config::UpdateRequest req;
  req.version = version;
  req.repoURL = ArtifactRepository;
  req.relayURL = config::GetMorvelinGatewayUrlEnv();
  // Progress goes to standard error: standard output holds only the outcome.
  auto r = config::DownloadNewVersion(req, std::cerr);
  if (r) return {};
  if (const auto* kept = r.error().As<config::UpdateNotInstalled>()) {
    std::cout << "Please copy " << strconv::EscapeUnprintable(kept->download) << " to "
              << strconv::EscapeUnprintable(kept->program) << std::endl;
  }
  return Fail(Wrapf(r.error(), "failed to update cli: {}"));
}

client::RunResult update::Run(const client::RunContext&, sdk::Client*, bool) {
  updateOutput result;
  if (ShowChangelog) {
    (void)config::DownloadLastVersionInfo(true, ArtifactRepository);
    auto changelog = config::GetCLIChangelog(ArtifactRepository);
    if (!changelog) return Wrapf(changelog.error(), "failed to show CLI version changelog: {}");
    result.Changelog = config::GetCLIChangelogByVersion(*changelog, config::BuildVersion());
  } else if (Version.empty() || Version == "latest") {
    // Only a strictly newer build is installed; otherwise nothing is
    // downloaded and the installed version is reported up to date.
    std::string unchecked;
    auto latest = newerVersion(&unchecked);
    if (!latest) {
      // The up-to-date line stands; standard error says the check failed.
      if (!unchecked.empty())
        (void)log::WarnWithoutWaiting("the latest version could not be checked: " + CutServerText(unchecked));
      result.Latest = config::BuildVersion();
    } else {
      if (auto r = install(""); !r) return r.error();
      result.Updated = true;
      result.Latest = *latest;
    }
  } else {
    if (auto r = install(Version); !r) return r.error();
    result.Updated = true;
    result.Latest = Version;
  }
  out = std::move(result);
  return client::RunResult::Of(*out);
}

Result<void> update::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!out->Changelog.empty()) {
    fctx.String(out->Changelog);
  } else if (out->Updated) {
    fctx.Printf("MORVELIN CLI was successfully updated to version {}\n",
                strconv::EscapeUnprintable(out->Latest));
  } else {
    fctx.Printf("MORVELIN CLI, Version {} is up-to-date\n", strconv::EscapeUnprintable(out->Latest));
  }
  return {};
}

}  // namespace morvelin::commands
