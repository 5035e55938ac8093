// The renderer: every template parsed once at start, then rendered at once
// and on every tick of the interval into its destination (a temporary file
// beside it, flushed and renamed over it, so that a reader never sees a
// half-written file). Secret values come from five template functions that
// fetch from the store on every render.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "client/agent/store.h"
#include "client/agent/template/template.h"
#include "core/duration.h"
#include "infra/routines/routines.h"

namespace morvelin::agent {

struct RenderFileConfig {
  std::string SourceFile;
  std::string DestFile;
};

struct RendererConfig {
  std::vector<RenderFileConfig> Files;
  Duration RenderInterval;
  bool AllowMissingKeys = false;
  // The bound of each store call.
  Duration StoreDeadline = Seconds(60);
};

// (message, attribute key, error): logs and records a failure.
using ErrorReporter = std::function<void(const std::string& msg, const std::string& key, const Error& err)>;

// How many destinations one render writes at a time.
inline constexpr size_t kRenderPoolSize = 16;
// The largest template source read (16 MiB); a longer one stops the agent
// at start.
inline constexpr size_t kTemplateMaxSize = size_t{16} << 20;

class Renderer {
 public:
  // A stop asked of `stop` ends the reading and parsing of the templates
  // ("failed to parse template from source file ...: template: <name>:
  // context canceled").
  static Result<std::unique_ptr<Renderer>> New(const RendererConfig& cfg, std::shared_ptr<Store> store,
                                               ErrorReporter logError, std::stop_token stop = {});
  ~Renderer();

  // Renders at once and then every interval, until the returned function is
  // called (it ends the schedule and the renders under way: a template is
  // not started after it, and one being run ends within a few of its nodes,
  // and waits for them).
  Result<std::function<void()>> StartPeriodicRender(Duration interval);
  // Every destination once; returns when all are done.
  void Render();

  // The template functions bound to the store.
  tmpl::Funcs FuncMap();

 private:
  Renderer() = default;
  // One destination: written, or its failure (a fault included) reported.
  void renderOne(const std::string& dest, const tmpl::Template& t);
  std::shared_ptr<Store> store_;
  ErrorReporter logError_;
  std::map<std::string, tmpl::Template> filesToTemplates_;
  bool allowMissingKeys_ = false;
  Duration storeDeadline_;
  routines::Group renders_;
  std::stop_source stop_;
  std::thread loop_;
};

// Runs the template, then writes its output to `dest` by the output-file
// rule: a regular file (or none) is replaced whole through a temporary
// beside it (a new one owner-only, an existing one keeping its permission
// bits); a device or a FIFO with a reader is written in place; a socket or
// block device, or a FIFO nobody reads, is refused. A stop asked of `stop`
// ends the template's run, and nothing is written.
Result<void> ProcessTemplateToFile(const tmpl::Template& t, const std::string& dest, std::stop_token stop = {});

// The parsed option words of the certificate functions.
struct SSHCertIssuerOpts {
  std::string PubKeyData;
  int64_t TTL = 0;
};
struct PKICertIssuerOpts {
  std::string KeyData;
  std::string CsrData;
  int64_t TTL = 0;
};
Result<SSHCertIssuerOpts> ParseSSHCertOptions(const std::vector<std::string>& words);
Result<PKICertIssuerOpts> ParsePKICertOptions(const std::vector<std::string>& words);

// How many times an option file has been read from disk (tests).
int64_t OptionFileReads();

}  // namespace morvelin::agent
