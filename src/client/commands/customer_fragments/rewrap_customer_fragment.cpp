/*
 * Re-encrypts one fragment of a fragments file under a new HSM key and replaces the file, or stops
 * short of writing on a dry run. PreRun checks the flags; Run opens the HSM, loads the document,
 * has the chosen fragment changed in memory, writes the whole document and keeps a result in
 * `out`; Output prints that result and refuses if Run has not filled it. The HSM, load, re-wrap
 * and file steps go through two process-wide tables of functions, read afresh on each run and each
 * write.
 */
#include "client/commands/customer_fragments/rewrap_customer_fragment.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/context.h"
#include "client/commands/common/customer_fragment_files.h"
#include "core/json.h"
#include "core/strconv.h"

namespace morvelin::commands {

CustomerFragmentFileOps defaultCustomerFragmentFileOps() {
  CustomerFragmentFileOps ops;
  ops.open = [](const std::string& path, fsutil::OutputFile::Failure* failure) {
    // The one road of an own file written whole through a link: the
    // temporary is made in the folder of the file a link leads to, and that
    // folder flushed after the rename.
    return fsutil::OutputFile::Open(path, kRewrapTemporary, 0600, failure,
                                    fsutil::OutputFile::kRegularOnly | fsutil::OutputFile::kThroughLink |
                                        fsutil::OutputFile::kJudgedAsOwn);
  };
  // One call may take fewer bytes than it was given, so the loop drops what was taken and goes on:
  // of 10 bytes with 4 taken, 6 are left. A call cut off by a signal is tried again, and empty
  // data succeeds without a call.
  ops.write = [](int fd, std::string_view data) -> Result<void> {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(Error(fmt::format("write: {}", std::strerror(errno))));
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  };
  ops.commit = [](fsutil::OutputFile& file, fsutil::OutputFile::Failure* failure) {
    return file.Commit(true, failure);
  };
  return ops;
}

CustomerFragmentFileOps& customerFragmentFileOps() {
  // Made on first use and kept for the life of the process. Callers get a reference, so an
  // assignment through it holds for later writes until it is put back.
  static CustomerFragmentFileOps ops = defaultCustomerFragmentFileOps();
  return ops;
}

Result<void> writeCustomerFragmentsAtomic(const std::string& path, const sdk::CustomerFragmentsConfigJson& doc) {
  // The text is made before a file is opened, so a document that cannot be marshalled leaves the
  // disk untouched.
  auto text = json::MarshalIndent(doc, "", "  ");
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal customer fragments: {}"));
  const CustomerFragmentFileOps& ops = customerFragmentFileOps();
  fsutil::OutputFile::Failure failure;
  // The temporary is removed by the file on every way out but a commit.
  auto file = ops.open(path, &failure);
  if (!file) return Fail(Wrapf(file.error(), "failed to create temp customer fragments file: {}"));
  // The file's writes take no lock: each removes what a write cut short
  // left (fragments, which are secrets) in the folder its own temporary
  // went to, that of the file a link at `path` leads to.
  if (!file->InPlace())
    RemoveStaleCustomerFragmentTemporaries(std::filesystem::path(file->Path()).parent_path().string());
  if (auto r = ops.write(file->fd(), *text); !r) {
    return Fail(Wrapf(r.error(), "failed to write temp customer fragments file: {}"));
  }
  // Flushed before the rename, so that a crash never leaves an empty file
  // under the fragments file's name, and the folder after it.
  if (auto r = ops.commit(*file, &failure); !r) {
    // The commit names its failed step in `failure.op`. A step other than "sync" or "close", such
    // as "rename", gets the general message about replacing the file.
    if (failure.op == "sync") return Fail(Wrapf(r.error(), "failed to sync temp customer fragments file: {}"));
    if (failure.op == "close") return Fail(Wrapf(r.error(), "failed to close temp customer fragments file: {}"));
    return Fail(Wrapf(r.error(), "failed to replace customer fragments file: {}"));
  }
  return {};
}

RewrapOps defaultRewrapOps() {
  RewrapOps ops;
  ops.initHsm = [] { return customer_fragment::InitHsmFromEnv(); };
  ops.closeHsm = [] { return customer_fragment::CloseHsmInstance(); };
  ops.load = [](const std::string& path) { return sdk::LoadCustomerFragmentsFromFile(path); };
  ops.rewrap = [](sdk::CustomerFragmentsConfigJson* doc, sdk::RewrapCustomerFragmentInput& in) {
    return sdk::RewrapCustomerFragment(doc, in);
  };
  ops.write = [](const std::string& path, const sdk::CustomerFragmentsConfigJson& doc) {
    return writeCustomerFragmentsAtomic(path, doc);
  };
  return ops;
}

RewrapOps& rewrapOps() {
  static RewrapOps ops = defaultRewrapOps();
  return ops;
}

void rewrapCustomerFragment::Reflect(reflect::Fields& f) {
  f("InputFile", InputFile,
    R"(cli:"input-file" usage:"Path to the existing wrapped customer fragments file" json:"input-file")");
  f("OutputFile", OutputFile,
    R"x(cli:"output-file" usage:"Path to write the re-wrapped customer fragments file (defaults to in-place replace of --input-file)" json:"output-file")x");
  f("HsmProvider", HsmProvider,
    R"x(cli:"hsm-provider" dft:"pkcs11" usage:"The HSM provider to use for re-wrap [pkcs11]" json:"hsm-provider")x");
  f("HsmWrapMode", HsmWrapMode,
    R"x(cli:"hsm-wrap-mode" dft:"encrypt" usage:"The HSM wrap mode; must be encrypt" json:"hsm-wrap-mode")x");
  f("OldKekRef", OldKekRef,
    R"x(cli:"old-kek-ref" usage:"The old HSM key label used to decrypt (defaults to the fragment stored key label)" json:"old-kek-ref")x");
  f("NewKekRef", NewKekRef,
    R"(cli:"new-kek-ref" usage:"The new HSM key label used to re-encrypt the fragment" json:"new-kek-ref")");
  f("CfId", CfId, R"(cli:"cf-id" nonBlank:"true" blankSays:"must provide --cf-id" usage:"Select the target fragment by id" json:"cf-id")");
  f("DryRun", DryRun,
    R"(cli:"dry-run" dft:"false" usage:"Validate decrypt-with-old and encrypt-with-new without writing output" json:"dry-run")");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> rewrapCustomerFragment::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  // A context without an HTTP response means a command line run. Output reads this flag later and
  // prints for that case only.
  cliContext = fctx.HTTPResponse() == nullptr;
  // The first failed check wins: with both --input-file and --new-kek-ref missing, only
  // --input-file is told.
  if (InputFile.empty()) return Fail("must provide --input-file");
  if (NewKekRef.empty()) return Fail("must provide --new-kek-ref");
  if (CfId.empty()) return Fail("must provide --cf-id");
  if (HsmWrapMode != "encrypt") {
    return Fail("unsupported hsm wrap mode {}, only {} is supported for re-wrap", strconv::Quote(HsmWrapMode),
                strconv::Quote("encrypt"));
  }
  // An empty provider passes here, while an empty wrap mode was refused above.
  if (!HsmProvider.empty() && HsmProvider != "pkcs11") {
    return Fail("unsupported hsm provider {}, only {} is supported", strconv::Quote(HsmProvider),
                strconv::Quote("pkcs11"));
  }
  return {};
}

client::RunResult rewrapCustomerFragment::Run(const client::RunContext&, sdk::Client*, bool) {
  const RewrapOps& ops = rewrapOps();
  auto hsm = ops.initHsm();
  if (!hsm) return Wrapf(hsm.error(), "failed to initialize hsm for re-wrap customer fragment: {}");
  // The HSM may be null though its set-up succeeded. The run then goes on, and the re-wrap is the
  // step that reports the lack of one.
  if (*hsm) customer_fragment::SetHsmInstance(*hsm);
  // Made once the set-up has succeeded, so the HSM is closed on each return below, failures and
  // dry runs included. A destructor has no result to give, so a failed close goes to stderr and
  // the outcome of the run stands.
  struct closeHsm {
    const RewrapOps& ops;
    ~closeHsm() {
      if (auto r = ops.closeHsm(); !r) std::cerr << "failed to close hsm context: " << r.error().Message() << "\n";
    }
  } release{ops};

  auto doc = ops.load(InputFile);
  if (!doc) return doc.error();
  // A load can succeed and still give a null document; the dereferences below rely on this check.
  if (!*doc) return Error(fmt::format("failed to load customer fragments from file {}. error: empty document", InputFile));
  sdk::RewrapCustomerFragmentInput in;
  in.CfId = CfId;
  in.OldKekRef = OldKekRef;
  in.NewKekRef = NewKekRef;
  auto cf = ops.rewrap(doc->get(), in);
  if (!cf) return Wrapf(cf.error(), "failed to re-wrap customer fragment: {}");
  rewrapCustomerFragmentOutput result;
  result.FragmentId = (*cf)->Id;
  // Taken from `in` after the call and not from the flag: with --old-kek-ref left out, the re-wrap
  // fills in the stored label, so the output can name kek-a where the flag was empty.
  result.OldKekRef = in.OldKekRef;
  result.NewKekRef = NewKekRef;
  result.DryRun = DryRun;
  // The re-wrap has already run on the document in memory, so a dry run meets the same key errors
  // as a real one and skips only the write. Its OutPath stays empty.
  if (!DryRun) {
    const std::string path = OutputFile.empty() ? InputFile : OutputFile;
    if (auto r = ops.write(path, **doc); !r) return r.error();
    result.OutPath = path;
  }
  // Reached only when the steps above have passed; a failed run leaves `out` as it was.
  out = std::move(result);
  return client::RunResult::Of(*out);
}

Result<void> rewrapCustomerFragment::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  if (out->DryRun) {
    // The id and the labels come from the file or the flags, so they are escaped to keep control
    // characters off the terminal.
    fctx.Printf("Dry-run: customer fragment {} can be re-wrapped from {} to {} (no output written)\n",
                strconv::EscapeUnprintable(out->FragmentId), strconv::EscapeUnprintable(out->OldKekRef),
                strconv::EscapeUnprintable(out->NewKekRef));
    return {};
  }
  fctx.String("WARNING: It is the client's responsibility to back up the customer fragment.\n");
  fctx.String(
      "The re-wrapped customer fragment supersedes the previous ciphertext; keep a backup until the new file is "
      "deployed.\n");
  fctx.Printf("Customer fragment {} was re-wrapped from {} to {} and written to {}\n",
              strconv::EscapeUnprintable(out->FragmentId), strconv::EscapeUnprintable(out->OldKekRef),
              strconv::EscapeUnprintable(out->NewKekRef), strconv::EscapeUnprintable(out->OutPath));
  return {};
}

}  // namespace morvelin::commands
