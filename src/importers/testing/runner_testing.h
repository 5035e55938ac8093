// A test runner for importers, tests only: a log that keeps its lines, and a
// run that drains the four queues into lists while Fetch runs, then closes
// them as the migration runner does.
#pragma once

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

// Consumers on all four queues, then Fetch, then the queues closed.
Drained RunAndDrain(Fetcher& f, FetcherInput in);

}  // namespace morvelin::importer::testing
