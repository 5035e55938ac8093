#include "infra/mqueue/mqueue.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "infra/utils/fatal_error.h"

namespace morvelin::mqueue {

void WaitGroup::Add(int delta) {
  std::lock_guard lock(mu_);
  count_ += delta;
  if (count_ < 0) count_ = 0;
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return count_ == 0; });
}

int WaitGroup::Count() const {
  std::lock_guard lock(mu_);
  return count_;
}

std::string QueueRecord::TypeName() const {
  if (!v_.has_value()) return "<nil>";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(v_.type().name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(v_.type().name());
}

Error ProgrammingError(std::string text) { return utils::NewFatalError(Error(text), text); }

}  // namespace morvelin::mqueue
