// A count of the file writes this process has made through the file helpers.
#pragma once

#include <cstdint>

namespace morvelin::fsutil {

// Moves on with every write, removal or rename of a file through
// WriteFileAtomic, WriteFileAtomicOrInPlace (fsutil.h) and the removals and
// renames of gate_changes.h, whatever its outcome:
// what a reader kept of a file is stale once the count has moved.
uint64_t WriteGeneration();

}  // namespace morvelin::fsutil
