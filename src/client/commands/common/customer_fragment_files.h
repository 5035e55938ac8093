// The temporaries the customer fragments' writes leave beside the file
// they replace, and their sweep: the fragments are key material, and what
// a write cut short left (the program killed between its temporary and the
// rename) holds them.
#pragma once

#include <string>

#include "infra/fsutil/output_file.h"

namespace morvelin::commands {

// The downloaded file's name in the folder given.
inline constexpr const char* kCustomerFragmentsFile = "customer_fragments.json";

// The temporary of a rewrap's write: "customer_fragments-morvelin-tmp-",
// six random letters and digits, ".tmp", whatever the file's name.
inline constexpr fsutil::OutputFile::Naming kRewrapTemporary{"customer_fragments-", "morvelin-tmp-XXXXXX.tmp", true};

// Removes from `folder` the stale temporaries of both writes of customer
// fragments (a download's ".customer_fragments.json.morvelin-tmp-<random>"
// and a rewrap's), as fsutil::RemoveStaleTemporaries removes them: only
// regular files of this account's with one link, written more than a
// minute ago. The writes take no lock: each runs it on the folder its
// temporary is made in, before the rename. A failure to remove one holds
// no write up.
void RemoveStaleCustomerFragmentTemporaries(const std::string& folder);

}  // namespace morvelin::commands
