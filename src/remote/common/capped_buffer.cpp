#include "remote/common/capped_buffer.h"

namespace morvelin::remote {

size_t CappedBuffer::Write(std::string_view data) {
  std::lock_guard<std::mutex> lock(mu_);
  if (Max <= 0) {
    buf_.append(data);
    return data.size();
  }
  long long room = Max - static_cast<long long>(buf_.size());
  if (static_cast<long long>(data.size()) > room) {
    truncated_ = true;
    if (room > 0) buf_.append(data.substr(0, static_cast<size_t>(room)));
    return data.size();
  }
  buf_.append(data);
  return data.size();
}

std::string CappedBuffer::String() const {
  std::lock_guard<std::mutex> lock(mu_);
  return buf_;
}

bool CappedBuffer::Truncated() const {
  std::lock_guard<std::mutex> lock(mu_);
  return truncated_;
}

}  // namespace morvelin::remote
