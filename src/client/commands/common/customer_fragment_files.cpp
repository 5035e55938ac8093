/*
 * Sweeps one folder twice, once for each temporary name, and ignores both results.
 */
#include "client/commands/common/customer_fragment_files.h"

#include "infra/fsutil/gate_changes.h"

namespace morvelin::commands {

void RemoveStaleCustomerFragmentTemporaries(const std::string& folder) {
  // An empty folder text stands for the current directory.
  const std::string in = folder.empty() ? "." : folder;
  (void)fsutil::RemoveStaleTemporaries(in, fsutil::kWholeFileTemporary, kCustomerFragmentsFile);
  (void)fsutil::RemoveStaleTemporaries(in, kRewrapTemporary);
}

}  // namespace morvelin::commands
