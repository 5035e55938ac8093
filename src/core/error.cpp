/*
 * Keeps an error's message, cause and payload in one State that copies share, so a copy still
 * counts as the same error in Is.
 */
#include "core/error.h"

namespace morvelin {

struct Error::State {
  std::string message;
  std::unique_ptr<Error> cause;
  std::shared_ptr<const void> payload;
  // Tells As and Payload what the untyped payload may be cast back to; null means there is none.
  const std::type_info* payload_type = nullptr;
};

Error::Error(std::string message) : s_(std::make_shared<State>()) { s_->message = std::move(message); }

Error::Error(std::string message, Error cause) : s_(std::make_shared<State>()) {
  s_->message = std::move(message);
  s_->cause = std::make_unique<Error>(std::move(cause));
}

const std::string& Error::Message() const { return s_->message; }

const Error* Error::Cause() const {
  return s_->cause.get();
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    // Compares States, not text: two errors both saying "boom" differ, an error and its copy
    // match.
    if (e->s_ == target.s_) return true;
  }
  return false;
}

void Error::SetPayload(std::shared_ptr<const void> p, const std::type_info* t) {
  s_->payload = std::move(p);
  s_->payload_type = t;
}
const std::type_info* Error::PayloadType() const { return s_->payload_type; }
const void* Error::PayloadPtr() const { return s_->payload.get(); }

}  // namespace morvelin
