/*
 * Turns template files into destination files, once or on a schedule, with values fetched from a
 * Store. New parses each source with the functions of FuncMap bound in; Render shares the parsed
 * templates out among threads, and ProcessTemplateToFile runs one and writes its destination. A
 * failed destination is reported through the callback and leaves the others going. One stop source
 * reaches the store calls, the queued jobs and the schedule, and once asked it stays asked, so a
 * stopped renderer cannot be started again. The threads use the renderer's members, so its
 * destructor waits for them.
 */
#include "client/agent/renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "client/agent/agent_log.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/thread_start.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/output_file.h"
#include "infra/utils/validators.h"

namespace morvelin::agent {

// ---- option files -------------------------------------------------------------------

namespace {

struct fileCacheEntry {
  int64_t mtimeNanos = 0;
  std::string data;
};

// One cache per option kind, keyed by the path as written in the template.
class fileCache {
 public:
  Result<std::string> Read(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return Fail(Wrapf(fsutil::PathError("stat", path, errno), "failed to stat file {}: {}", path));
    // The time is taken before the content is read. If the file changes in between, the new
    // content is stored under the old time, and the next call sees a different time and reads
    // again.
    int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    {
      std::lock_guard lk(mu_);
      auto it = entries_.find(path);
      // Compared for equality, not for newer, so a file put back with an older time is read again
      // as well.
      if (it != entries_.end() && it->second.mtimeNanos == mtime) return it->second.data;
    }
    // Read without the lock, so a slow file does not hold up calls for other paths. Two threads
    // that miss together both read, and the later store stands.
    auto data = fsutil::ReadNamedFile(path, utils::kKeyFileMaxSize);
    if (!data) return Fail(Wrapf(data.error(), "failed to read file {}: {}", path));
    reads_.fetch_add(1);
    std::lock_guard lk(mu_);
    entries_[path] = fileCacheEntry{mtime, *data};
    return *data;
  }
  // Shared by the three caches, so the count covers all option kinds; a cache hit or a failed read
  // does not add to it.
  static std::atomic<int64_t> reads_;

 private:
  std::mutex mu_;
  std::unordered_map<std::string, fileCacheEntry> entries_;
};
std::atomic<int64_t> fileCache::reads_{0};

fileCache sshPubKeyCache, pkiKeyCache, pkiCsrCache;

// The words as long options (--name=value or --name value); words that do
// not begin with a dash are skipped.
Result<std::map<std::string, std::string>> parseOptionWords(const std::vector<std::string>& words,
                                                             const std::vector<std::string>& known) {
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w.size() < 2 || w[0] != '-') continue;
    // One dash or two mean the same: "-ttl=5" and "--ttl=5" both give the name "ttl". A bare "--"
    // leaves an empty name and is refused below, while a lone "-" was skipped above.
    w.remove_prefix(w[1] == '-' ? 2 : 1);
    std::string name(w.substr(0, w.find('=')));
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: {}", words[i]);
    if (std::find(known.begin(), known.end(), name) == known.end())
      return Fail("flag provided but not defined: -{}", name);
    // Split at the first '=', so the value may hold more of them: "--key-file-path=/a=b" gives
    // "/a=b". When an option is repeated, the last value stands.
    if (size_t eq = w.find('='); eq != std::string_view::npos) {
      out[name] = std::string(w.substr(eq + 1));
    } else {
      if (i + 1 >= words.size()) return Fail("flag needs an argument: -{}", name);
      // The next word is taken as the value whatever it looks like, even with a leading dash, and
      // the loop then steps over it.
      out[name] = words[++i];
    }
  }
  return out;
}

Result<int64_t> ttlOption(const std::map<std::string, std::string>& opts) {
  auto it = opts.find("ttl");
  if (it == opts.end()) return int64_t{0};
  int64_t v = 0;
  const std::string& s = it->second;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // The whole text must be a decimal number that fits 64 bits: "60" passes, while "60s" leaves an
  // unread "s" and fails, as does an empty value. An absent option was answered with 0 above.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
    return Fail("invalid value {} for flag -ttl: parse error", Q(s));
  return v;
}

}  // namespace

int64_t OptionFileReads() { return fileCache::reads_.load(); }

Result<SSHCertIssuerOpts> ParseSSHCertOptions(const std::vector<std::string>& words) {
  MORVELIN_TRY(opts, parseOptionWords(words, {"pub-key-file-path", "ttl"}));
  SSHCertIssuerOpts out;
  // Checked before the key file is touched, so a bad ttl fails without a read.
  MORVELIN_TRY(ttl, ttlOption(opts));
  out.TTL = ttl;
  if (auto it = opts.find("pub-key-file-path"); it != opts.end() && !it->second.empty()) {
    MORVELIN_TRY(data, sshPubKeyCache.Read(it->second));
    out.PubKeyData = std::move(data);
  }
  return out;
}

Result<PKICertIssuerOpts> ParsePKICertOptions(const std::vector<std::string>& words) {
  MORVELIN_TRY(opts, parseOptionWords(words, {"key-file-path", "csr-file-path", "ttl"}));
  PKICertIssuerOpts out;
  MORVELIN_TRY(ttl, ttlOption(opts));
  out.TTL = ttl;
  // An empty path counts as not given and leaves KeyData empty. The key and the CSR are
  // independent: either, both or neither may be named.
  if (auto it = opts.find("key-file-path"); it != opts.end() && !it->second.empty()) {
    MORVELIN_TRY(data, pkiKeyCache.Read(it->second));
    out.KeyData = std::move(data);
  }
  if (auto it = opts.find("csr-file-path"); it != opts.end() && !it->second.empty()) {
    MORVELIN_TRY(data, pkiCsrCache.Read(it->second));
    out.CsrData = std::move(data);
  }
  return out;
}

// ---- the template functions ---------------------------------------------------------

namespace {

// Gives the results of the five functions one shape, a map whose single key is Data.
Any wrapData(Any v) { return Any::Of(AnyMap{{"Data", std::move(v)}}); }

// With `more` false, `least` is the exact count; with it true, the minimum. The callers rely on
// this check when they index the first arguments and skip past them.
Result<std::vector<std::string>> textArgs(const char* fn, const std::vector<Any>& args, size_t least, bool more) {
  if (args.size() < least || (!more && args.size() > least))
    return Fail("wrong number of args for {}: want {}{} got {}", fn, more ? "at least " : "", least, args.size());
  std::vector<std::string> out;
  for (const auto& a : args) {
    auto s = a.As<std::string>();
    if (!s) return Fail("wrong type for value; expected string; got {}", gofmt::TypeName(a));
    out.push_back(*s);
  }
  return out;
}

}  // namespace

tmpl::Funcs Renderer::FuncMap() {
  // The functions capture copies of the store pointer, the deadline and a stop token rather than
  // `this`, so they keep the store alive by themselves.
  auto store = store_;
  Duration deadline = storeDeadline_;
  // Each call is bounded, and ends when the renderer is stopped.
  auto ctx = [deadline, stop = stop_.get_token()] {
    return Context::Background().WithStop(stop).WithTimeout(deadline);
  };
  tmpl::Funcs f;
  f["secret"] = tmpl::Func::Texts(1, false, [store, ctx](const std::vector<Any>& args) -> Result<Any> {
    MORVELIN_TRY(a, textArgs("secret", args, 1, false));
    MORVELIN_TRY(text, store->GetSecretValue(ctx(), a[0]));
    // A text that parses as a JSON object becomes a map, so that its fields can be reached under
    // Data: {"user":"a"} gives a map with user. Anything else, such as an array, a broken object
    // or one after a leading space, stays plain text.
    if (!text.empty() && text[0] == '{') {
      if (auto parsed = json::ParseAny(text); parsed && parsed->As<AnyMap>()) return wrapData(*parsed);
    }
    return wrapData(Any::Of(text));
  });
  f["rotatedSecret"] = tmpl::Func::Texts(1, false, [store, ctx](const std::vector<Any>& args) -> Result<Any> {
    MORVELIN_TRY(a, textArgs("rotatedSecret", args, 1, false));
    MORVELIN_TRY(v, store->GetRotatedSecretValue(ctx(), a[0]));
    return wrapData(Any::Of(std::move(v)));
  });
  f["dynamicSecret"] = tmpl::Func::Texts(1, false, [store, ctx](const std::vector<Any>& args) -> Result<Any> {
    MORVELIN_TRY(a, textArgs("dynamicSecret", args, 1, false));
    MORVELIN_TRY(v, store->GetDynamicSecretValue(ctx(), a[0]));
    return wrapData(Any::Of(std::move(v)));
  });
  f["sshCertificate"] = tmpl::Func::Texts(2, true, [store, ctx](const std::vector<Any>& args) -> Result<Any> {
    MORVELIN_TRY(a, textArgs("sshCertificate", args, 2, true));
    // The first two arguments are positional and the rest are option words; textArgs has made sure
    // that there are at least two, so begin() + 2 is in range.
    auto opts = ParseSSHCertOptions(std::vector<std::string>(a.begin() + 2, a.end()));
    if (!opts) return Fail(Wrapf(opts.error(), "failed to extract SSH cert options: {}"));
    MORVELIN_TRY(cert, store->GetSSHCertificate(ctx(), a[0], a[1], opts->PubKeyData, opts->TTL));
    return wrapData(Any::Of(std::move(cert)));
  });
  f["pkiCertificate"] = tmpl::Func::Texts(1, true, [store, ctx](const std::vector<Any>& args) -> Result<Any> {
    MORVELIN_TRY(a, textArgs("pkiCertificate", args, 1, true));
    auto opts = ParsePKICertOptions(std::vector<std::string>(a.begin() + 1, a.end()));
    if (!opts) return Fail(Wrapf(opts.error(), "failed to parse PKI cert options: {}"));
    MORVELIN_TRY(cert, store->GetPKICertificate(ctx(), a[0], opts->KeyData, opts->CsrData, opts->TTL));
    return wrapData(Any::Of(std::move(cert)));
  });
  return f;
}

// ---- the renderer -------------------------------------------------------------------

Result<std::unique_ptr<Renderer>> Renderer::New(const RendererConfig& cfg, std::shared_ptr<Store> store,
                                                ErrorReporter logError, std::stop_token stop) {
  // The constructor is private, which std::make_unique could not call.
  std::unique_ptr<Renderer> r(new Renderer());
  r->store_ = std::move(store);
  r->logError_ = std::move(logError);
  r->allowMissingKeys_ = cfg.AllowMissingKeys;
  r->storeDeadline_ = cfg.StoreDeadline;
  // FuncMap copies store_ and storeDeadline_, so both must be set before this.
  auto funcs = r->FuncMap();
  for (const auto& f : cfg.Files) {
    auto text = fsutil::ReadNamedFile(f.SourceFile, kTemplateMaxSize);
    if (!text) return Fail(Wrapf(text.error(), "failed to read source file {}: {}", Q(f.SourceFile)));
    // `stop` is the caller's token and covers the parsing alone; later renders listen to the
    // renderer's own stop_.
    auto t = tmpl::Template::Parse(f.SourceFile, *text, funcs, stop);
    if (!t) return Fail(Wrapf(t.error(), "failed to parse template from source file {}: {}", Q(f.SourceFile)));
    t->SetMissingKeyError(!cfg.AllowMissingKeys);
    // When two entries name the same destination the later one wins, so a single render never has
    // two jobs writing one file.
    r->filesToTemplates_.insert_or_assign(f.DestFile, std::move(*t));
  }
  if (r->filesToTemplates_.empty()) LogWarn("No files to render...");
  return r;
}

Renderer::~Renderer() {
  stop_.request_stop();
  // Joined before the wait on renders_, because the loop is what adds renders there; the other way
  // round, one could be added after the wait. There is nothing to join when no schedule ran or its
  // stop function already joined.
  if (loop_.joinable()) loop_.join();
  renders_.Wait();
}

void Renderer::Render() {
  struct progress {
    // Points into filesToTemplates_, which must therefore stay unchanged once New has filled it.
    std::vector<std::pair<const std::string*, const tmpl::Template*>> jobs;
    std::mutex mu;
    std::condition_variable done;
    size_t next = 0, finished = 0;
  };
  // Shared with the helpers, because one may get going after the last job is done and Render has
  // returned; it then finds next at the end and leaves.
  auto p = std::make_shared<progress>();
  for (const auto& [dest, t] : filesToTemplates_) p->jobs.emplace_back(&dest, &t);
  if (p->jobs.empty()) return;
  auto work = [this, p] {
    const auto& jobs = p->jobs;
    for (;;) {
      size_t i;
      {
        std::lock_guard lk(p->mu);
        if (p->next >= jobs.size()) return;
        i = p->next++;
      }
      // Every way out of a job counts it, a fault included.
      struct counted {
        progress& p;
        // Render waits for finished to reach the job count, so one uncounted job would block it
        // forever. Counting under the mutex also keeps the last wake from slipping between
        // Render's check and its sleep.
        ~counted() {
          std::lock_guard lk(p.mu);
          if (++p.finished == p.jobs.size()) p.done.notify_all();
        }
      } count{*p};
      // Once stopped, no template is started.
      if (stop_.stop_requested()) continue;
      renderOne(*jobs[i].first, *jobs[i].second);
    }
  };
  // This thread takes jobs too, so that every job is done even where no
  // helper thread could be started.
  static_assert(kStoreCallThreads >= kRenderPoolSize, "a render's fetches would wait for each other");
  // One less than the jobs taken at a time, as the calling thread is the last worker: 5 jobs get 4
  // helpers, 40 get 15. The early return for no jobs keeps this subtraction from wrapping around.
  size_t helpers = std::min(kRenderPoolSize, p->jobs.size()) - 1;
  for (size_t w = 0; w < helpers; ++w) {
    if (!renders_.Go(work)) break;
  }
  work();
  std::unique_lock lk(p->mu);
  // The return of work() means that no job is left to take, but helpers may still be busy with
  // theirs.
  p->done.wait(lk, [&] { return p->finished == p->jobs.size(); });
}

void Renderer::renderOne(const std::string& dest, const tmpl::Template& t) {
  Error failed("");
  // A thrown fault is turned into an ordinary failure of this destination, so the worker goes on
  // to its next job.
  try {
    LogDebug("Rendering file", {{"file", dest}});
    auto r = ProcessTemplateToFile(t, dest, stop_.get_token());
    if (r) return;
    failed = r.error();
  } catch (const std::bad_alloc&) {
    failed = Errorf("failed to render template file {}: out of memory", dest);
  } catch (const std::exception& e) {
    failed = Errorf("failed to render template file {}: {}", dest, e.what());
  } catch (...) {
    failed = Errorf("failed to render template file {}: unknown fault", dest);
  }
  try {
    logError_("file template rendering failed", "error", failed);
  } catch (...) {
    // The report itself ran out of memory: nothing more can be said.
  }
}

Result<std::function<void()>> Renderer::StartPeriodicRender(Duration interval) {
  // Here the render runs on the caller's thread and is over before the return, so the function
  // handed back has nothing to stop.
  if (interval <= Duration()) {
    LogInfo("Got interval <= 0, will render once");
    Render();
    return std::function<void()>([] {});
  }
  // Owned by both the loop and the returned function, so it lasts until the later of them lets go.
  auto ticker = std::make_shared<routines::Ticker>(interval);
  auto token = stop_.get_token();
  auto loop = StartThread([this, ticker, token] {
    auto ctx = Context::Background().WithStop(token);
    // A render still running when the next one is due runs beside it; the
    // renames keep each destination whole. One that gets no thread of its
    // own runs here.
    const auto render = [this] {
      if (!renders_.Go([this] { Render(); })) Render();
    };
    render();
    while (ticker->WaitTick(ctx)) render();
  });
  if (!loop) return Fail(Error(loop.error()));
  // Assigning over a std::thread that is still joinable ends the process, so a renderer takes one
  // schedule in its life.
  loop_ = std::move(*loop);
  return std::function<void()>([this, ticker] {
    // Asked first, so that the join and the wait below meet templates that are already ending. The
    // function uses the renderer and must not be called after its destruction; a second call
    // before that finds the thread joined and does no harm.
    stop_.request_stop();
    ticker->Stop();
    if (loop_.joinable()) loop_.join();
    renders_.Wait();
  });
}

// ---- writing a destination ----------------------------------------------------------

namespace {
// The temporary beside a destination: ".render-<name>.morvelin-tmp-<random>".
constexpr fsutil::OutputFile::Naming kRenderNaming{".render-", ".morvelin-tmp-XXXXXX"};
}  // namespace

Result<void> ProcessTemplateToFile(const tmpl::Template& t, const std::string& dest, std::stop_token stop) {
  // The secrets are fetched first: the temporary exists only while the
  // finished bytes are written, and is removed by a terminating signal too.
  auto out = t.Execute(std::move(stop));
  if (!out) return Fail("failed to render template file: {}", out.error().Message());
  // A new destination holds secrets: owner-only. An existing one keeps its
  // bits; a device or FIFO is written in place, never replaced.
  fsutil::OutputFile::Failure failure;
  auto file = fsutil::OutputFile::Open(dest, kRenderNaming, 0600, &failure,
                                       fsutil::OutputFile::kKeepMode | fsutil::OutputFile::kNoWaitForReader);
  if (!file) {
    // A failure to create the temporary concerns the folder, so the message names that; a bare
    // name such as "app.conf" has no parent and is shown as ".".
    if (failure.op == "createtemp") {
      std::string dir = std::filesystem::path(dest).parent_path().string();
      return Fail("failed to create temp file in {}: {}", dir.empty() ? "." : dir,
                  fsutil::PathError("open", fsutil::OutputFile::TempPattern(dest, kRenderNaming), failure.err).Message());
    }
    return Fail("failed to open destination file {}: {}", dest, file.error().Message());
  }
  std::string_view rest = *out;
  while (!rest.empty()) {
    // A write may take part of the bytes: of 10000, 4096 may go, and the loop carries on with the
    // remaining 5904. An interrupted call is repeated from the same place.
    ssize_t n = ::write(file->fd(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("failed to render template file: {}", fsutil::PathError("write", file->Path(), errno).Message());
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Copied before Commit, so that the messages below name the file the bytes were written to.
  const std::string written = file->Path();
  // The failed step is told by failure.op, and whatever is neither sync nor rename is reported as
  // a close.
  if (auto r = file->Commit(true, &failure); !r) {
    if (failure.op == "sync")
      return Fail("failed to sync temp file {}: {}", written, fsutil::PathError("sync", written, failure.err).Message());
    if (failure.op == "rename")
      return Fail("failed to replace destination file {}: {}", dest,
                  Errorf("rename {} {}: {}", written, dest, fsutil::ErrnoText(failure.err)).Message());
    return Fail("failed to close temp file {}: {}", written, fsutil::PathError("close", written, failure.err).Message());
  }
  return {};
}

}  // namespace morvelin::agent
