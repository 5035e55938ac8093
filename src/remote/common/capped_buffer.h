// A thread-safe output buffer with a size limit: the standard output and
// standard error copiers of a remote command write into it from two threads
// while a third reads. Output past the limit is dropped and remembered.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace morvelin::remote {

class CappedBuffer {
 public:
  // The most bytes held; 0 or less means no limit. Set before the first write.
  long long Max = 0;

  // Appends what fits. A write that does not fit whole sets Truncated and
  // still reports every byte as written, so a copier never stops on it.
  size_t Write(std::string_view data);
  std::string String() const;
  bool Truncated() const;

 private:
  mutable std::mutex mu_;
  std::string buf_;
  bool truncated_ = false;
};

}  // namespace morvelin::remote
