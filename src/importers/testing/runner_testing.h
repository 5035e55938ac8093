// A test runner for importers, tests only: a log that keeps its lines, and a
// run that drains the four queues into lists while Fetch runs, then closes
// them as the migration runner does.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "importers/importer.h"

namespace morvelin::importer::testing {

class RecordingLog final : public ExternalLog {
 public:
  void Errorf(std::string_view line) override { add("ERROR " + std::string(line)); }
  void Infof(std::string_view line) override { add("INFO " + std::string(line)); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::string Joined() {
    std::string out;
    for (const auto& l : Lines()) out += l + "\n";
    return out;
  }

 private:
  void add(std::string l) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(l));
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
};

struct Drained {
  Result<void> result;
  std::vector<Secret> secrets;
  std::vector<types::CreateRotatedSecretInput> rotated;
  std::vector<Target> targets;
  std::vector<types::CreateCertificateInput> certificates;
};

template <class T>
std::future<std::vector<T>> drainQueue(std::shared_ptr<Queue<T>> q) {
  return std::async(std::launch::async, [q] {
    std::vector<T> out;
    for (auto r = q->Receive(); r.value; r = q->Receive()) out.push_back(std::move(*r.value));
    return out;
  });
}

// Consumers on all four queues, then Fetch, then the queues closed.
inline Drained RunAndDrain(Fetcher& f, FetcherInput in) {
  auto s = drainQueue(in.Secrets);
  auto r = drainQueue(in.RotatedChan);
  auto t = drainQueue(in.TargetsChan);
  auto c = drainQueue(in.CertificatesChan);
  Drained d{.result = f.Fetch(in)};
  CloseQueues(in);
  d.secrets = s.get();
  d.rotated = r.get();
  d.targets = t.get();
  d.certificates = c.get();
  return d;
}

}  // namespace morvelin::importer::testing
