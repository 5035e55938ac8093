#include "client/cli/root.h"

#include <algorithm>

#include "client/cli/root_listing.h"
#include "client/runner.h"
#include "core/strconv.h"

namespace morvelin::clientcli {

namespace {

constexpr const char* kUsage =
    "Usage: morvelin [options] <command> [parameters]\n"
    "To view help menu, please run:\n"
    "\n"
    "  morvelin -h, --help\n"
    "  morvelin <command> -h, --help\n";

struct versionOutput {
  std::string Version;
  std::string Latest;
  void Reflect(reflect::Fields& f) {
    f("Version", Version, R"(json:"version")");
    f("Latest", Latest, R"(json:"latest,omitempty")");
  }
};

std::span<const RootListingRow> gRootListing;

// The root's children as listed by rows, with hidden commands shown on
// request, like their nodes.
std::vector<cli::ChildListing> listingOf(std::span<const RootListingRow> rows) {
  const bool hide = client::ListingsHideHidden();
  std::vector<cli::ChildListing> out;
  out.reserve(rows.size());
  for (const RootListingRow& r : rows) {
    out.push_back({r.name, r.desc, {r.aliases.begin(), r.aliases.end()}, r.hidden && hide});
  }
  return out;
}

}  // namespace

void UseRootListing(std::span<const RootListingRow> rows) { gRootListing = rows; }

std::string ProgramVersion() {
  std::string v = MORVELIN_VERSION;
  std::string commit = MORVELIN_COMMIT;
  if (!commit.empty()) v += "." + commit;
  return v;
}

void ShowUpdateMsg(cli::Context& ctx, bool newer, const std::string& version) {
  if (!newer) return;
  const auto& c = ctx.Color();
  ctx.Printf("A new version of Morvelin CLI is available: {} \n",
             c.Yellow(strconv::EscapeUnprintable(version)));
  ctx.Printf("To update, run: {} {} \n", c.Red("morvelin update"), "as an administrator");
}

std::shared_ptr<cli::Command> Root(VersionChecker checkVersion) {
  auto root = std::make_shared<cli::Command>();
  root->Desc = std::string(
                   "The  Morvelin  Command  Line  Interface is a unified tool for managing your account and "
                   "using the encryption keys\n\n") +
               kUsage;
  root->Argv = [] { return cli::MakeArgv(std::make_shared<rootCmd>()); };
  root->Fn = [checkVersion](cli::Context& ctx) -> Result<void> {
    auto* args = ctx.Argv().As<rootCmd>();
    if (args != nullptr && args->Version) {
      auto [newer, latest] = checkVersion ? checkVersion() : std::pair<bool, std::string>{false, ""};
      const auto& native = ctx.NativeArgs();
      if (std::find(native.begin(), native.end(), "--json") != native.end()) {
        versionOutput out{ProgramVersion(), newer ? latest : ""};
        ctx.JSONIndentln(out, "", "  ");
      } else {
        ctx.Printf("Version: {}\n", ProgramVersion());
        ShowUpdateMsg(ctx, newer, latest);
      }
      return {};
    }
    ctx.String(kUsage);
    ctx.String("morvelin: error: the following arguments are required: command\n");
    return {};
  };
  // The command families are built on the first look below the root, which
  // a run of the root's own flags (--version) never takes.
  // Its help lists them from the table of the build when there is one.
  cli::ChildListingFunc listing;
  if (!gRootListing.empty()) listing = [rows = gRootListing] { return listingOf(rows); };
  root->DeferChildren(
      [](cli::Command& self) { cli::MustRegisterTree(self, client::RegisteredCommandTree()); },
      std::move(listing));
  // A run of one command (or its help) makes that command's node alone: the
  // table tells which registered word a typed name or alias stands for.
  if (!gRootListing.empty()) {
    root->ResolveDeferredChildren([rows = gRootListing](std::string_view word) -> std::shared_ptr<cli::Command> {
      for (const RootListingRow& r : rows) {
        if (r.name == word || std::find(r.aliases.begin(), r.aliases.end(), word) != r.aliases.end())
          return client::RegisteredCommandNode(std::string(r.name), r.families);
      }
      return nullptr;
    });
  }
  return root;
}

}  // namespace morvelin::clientcli
