/*
 * Implements the wait counter, whose state sits behind one mutex, and two helpers for naming
 * records and building fatal errors.
 */
#include "infra/mqueue/mqueue.h"

#include <cstdlib>
#include <memory>

#include "core/reflect.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::mqueue {

void WaitGroup::Add(int delta) {
  std::lock_guard lock(mu_);
  count_ += delta;
  // Clamped, so a surplus Done at 0 stays 0 and a later Add(1) gives 1.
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
  return reflect::GoTypeName(v_);
}

Error ProgrammingError(std::string text) { return utils::NewFatalError(Error(text), text); }

}  // namespace morvelin::mqueue
