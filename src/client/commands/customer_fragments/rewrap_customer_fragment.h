// rewrap-customer-fragment: decrypts one "hsm_wrap_encrypt" customer
// fragment with the old key-encryption key and encrypts it with the new one
// inside the HSM, then replaces the fragments file atomically. Runs here
// only (no profile, never relayed).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "infra/fsutil/output_file.h"
#include "sdk/config/config.h"
#include "sdk/customer_fragment/customer_fragment.h"

namespace morvelin::commands {

// The file operations of writeCustomerFragmentsAtomic, replaceable by tests.
struct CustomerFragmentFileOps {
  // The new file that replaces `path` once committed (fsutil::OutputFile,
  // owner-only, made beside the file a link at `path` leads to).
  std::function<Result<fsutil::OutputFile>(const std::string& path, fsutil::OutputFile::Failure* failure)> open;
  std::function<Result<void>(int fd, std::string_view data)> write;
  // Flushes the new file, closes it, renames it over the file it replaces
  // and flushes that file's folder.
  std::function<Result<void>(fsutil::OutputFile& file, fsutil::OutputFile::Failure* failure)> commit;
};
CustomerFragmentFileOps& customerFragmentFileOps();
CustomerFragmentFileOps defaultCustomerFragmentFileOps();

// Writes the document (JSON indented by two spaces) to a new owner-only
// "customer_fragments-morvelin-tmp-<random>.tmp" beside the file it replaces (where
// `path` is a link, beside the file the link leads to, and the link stays),
// flushes it, renames it over that file and flushes that folder: a crash
// leaves the old or the new file whole. What stands at `path` and is no
// regular file is refused, and the folders on the way are judged as the
// program's own files' are. No temporary file is left behind on any way
// out.
Result<void> writeCustomerFragmentsAtomic(const std::string& path, const sdk::CustomerFragmentsConfigJson& doc);

// The command's five operations, replaceable by tests.
struct RewrapOps {
  std::function<Result<std::shared_ptr<customer_fragment::Hsm>>()> initHsm;
  std::function<Result<void>()> closeHsm;
  std::function<Result<std::shared_ptr<sdk::CustomerFragmentsConfigJson>>(const std::string&)> load;
  std::function<Result<customer_fragment::CustomerFragmentConfig*>(sdk::CustomerFragmentsConfigJson*,
                                                                   sdk::RewrapCustomerFragmentInput&)>
      rewrap;
  std::function<Result<void>(const std::string&, const sdk::CustomerFragmentsConfigJson&)> write;
};
RewrapOps& rewrapOps();
RewrapOps defaultRewrapOps();

struct rewrapCustomerFragmentOutput {
  std::string FragmentId;
  std::string OldKekRef;
  std::string NewKekRef;
  std::string OutPath;
  bool DryRun = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("FragmentId", FragmentId, R"(json:"fragment_id")");
    f("OldKekRef", OldKekRef, R"(json:"old_kek_ref")");
    f("NewKekRef", NewKekRef, R"(json:"new_kek_ref")");
    f("OutPath", OutPath, R"(json:"out_path,omitempty")");
    f("DryRun", DryRun, R"(json:"dry_run")");
  }
};

struct rewrapCustomerFragment : client::Command<rewrapCustomerFragment>,
                                client::RunnerCommand,
                                client::PreRunner,
                                client::Outputter,
                                client::Cmd {
  std::string InputFile;
  std::string OutputFile;
  std::string HsmProvider = "pkcs11";
  std::string HsmWrapMode = "encrypt";
  std::string OldKekRef;
  std::string NewKekRef;
  std::string CfId;
  bool DryRun = false;
  bool cliContext = true;
  std::optional<rewrapCustomerFragmentOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "rewrap-customer-fragment"; }
  std::string Desc() const override { return "Re-wrap an encrypt-mode customer fragment with a new HSM KEK"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
