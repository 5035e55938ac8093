// The importers' test runner: the four consumers and the run, compiled once
// for every importer test.
#include "importers/testing/runner_testing.h"

#include <future>
#include <memory>
#include <vector>

namespace morvelin::importer::testing {

namespace {

template <class T>
std::future<std::vector<T>> drainQueue(std::shared_ptr<Queue<T>> q) {
  return std::async(std::launch::async, [q] {
    std::vector<T> out;
    for (auto r = q->Receive(); r.value; r = q->Receive()) out.push_back(std::move(*r.value));
    return out;
  });
}

}  // namespace

// Consumers on all four queues, then Fetch, then the queues closed.
Drained RunAndDrain(Fetcher& f, FetcherInput in) {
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
