// A count of the file writes this process has made through the file helpers.
#pragma once

#include <cstdint>

namespace morvelin::fsutil {

// Moves on with every write or removal of a file through WriteFileAtomic,
// WriteFileAtomicOrInPlace and RemoveFile (fsutil.h), whatever its outcome:
// what a reader kept of a file is stale once the count has moved.
uint64_t WriteGeneration();

}  // namespace morvelin::fsutil
