// SRV and TXT look-ups through the C library's resolver, with the name
// servers of /etc/resolv.conf (tests point it at their own). The name is
// looked up as given: no search domains are appended. The resolver takes no
// context: each look-up runs on the bounded look-up pool (lookup_pool.h) and
// its caller waits only while `ctx` lasts ("context deadline exceeded" or
// "context canceled" once it ends; the look-up then ends on its worker, its
// answer dropped; "<SRV|TXT> look-up: too many calls in flight" when the
// pool's queue is full).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"

namespace morvelin::dnsquery {

struct SRVRecord {
  uint16_t priority = 0, weight = 0, port = 0;
  std::string target;  // without the final dot
};

// The SRV records of `name`, in the order of the answer. A name that does
// not exist or holds no SRV record gives none; a failed look-up (no answer
// in time, a server failure or refusal, a malformed reply) an error that
// names the look-up.
Result<std::vector<SRVRecord>> LookupSRV(const http_ex::CancelContext& ctx, const std::string& name);

// The TXT records of `name`, each record's strings joined into one text.
// None, or an error, as LookupSRV.
Result<std::vector<std::string>> LookupTXT(const http_ex::CancelContext& ctx, const std::string& name);

// Tests: ask the server at 127.0.0.1:`port` only, instead of the configured
// name servers; nullopt goes back to those.
void SetNameServerPortForTesting(std::optional<uint16_t> port);

}  // namespace morvelin::dnsquery
