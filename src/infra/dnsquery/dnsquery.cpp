/*
 * Runs SRV and TXT queries through the C resolver and turns the reply into plain records. The
 * public functions hand the work to the look-up pool; on a worker, lookupSRV or lookupTXT calls
 * query, which sets up a fresh resolver state, sends the question and passes each matching answer
 * record to a decoding callback. The one thing look-ups share here is the atomic test port.
 */
#include "infra/dnsquery/dnsquery.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <atomic>
#include <cstdlib>

#include "infra/dnsquery/lookup_pool.h"
#include "infra/routines/pooled_wait.h"

namespace morvelin::dnsquery {
namespace {

// 0: the configured name servers.
std::atomic<int> testPort{0};

// A resolver state of one look-up, closed when it goes.
class State {
 public:
  State() { ok_ = res_ninit(&st_) == 0; }
  // res_nclose may only run on a state that res_ninit has set up, hence the flag.
  ~State() {
    if (ok_) res_nclose(&st_);
  }
  // A copy would share the resolver's sockets and memory, and both would release them.
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  bool ok() const { return ok_; }
  res_state get() { return &st_; }

 private:
  struct __res_state st_ {};
  bool ok_ = false;
};

// The answer records of `type` for `name`; none when the name or the record
// does not exist.
template <class Fn>
Result<void> query(const std::string& name, int type, const char* typeName, Fn&& onRecord) {
  // onRecord returns false for record data it cannot decode, which fails the whole look-up;
  // records decoded before it are then not returned.
  State st;
  if (!st.ok()) return Fail("lookup {} {}: the resolver cannot be set up", typeName, name);
  res_state r = st.get();
  r->options &= ~static_cast<unsigned long>(RES_DNSRCH | RES_DEFNAMES);
  if (const int port = testPort.load(); port != 0) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // IPv6 servers of resolv.conf sit in the extension, which would win.
    for (auto*& six : r->_u._ext.nsaddrs) {
      // The entry is nulled because res_nclose frees what remains in this list, and a stale
      // pointer would be freed twice.
      std::free(six);
      six = nullptr;
    }
    r->nsaddr_list[0] = sin;
    r->nscount = 1;
    // Two tries of one second each, so a silent test server is given up after about two seconds.
    r->retrans = 1;
    r->retry = 2;
  }
  // The largest size a DNS message can have, as its length over TCP is a 16-bit number.
  std::vector<unsigned char> answer(65535);
  const int n = res_nquery(r, name.c_str(), ns_c_in, type, answer.data(), static_cast<int>(answer.size()));
  if (n < 0) {
    switch (r->res_h_errno) {
      // An unknown name and a name without this record type both count as success; onRecord has
      // not run, so the caller's list stays empty.
      case HOST_NOT_FOUND:
      case NO_DATA:
        return {};
      case TRY_AGAIN:
        return Fail("lookup {} {}: no answer from the name server (server failure or time-out)", typeName, name);
      default:
        return Fail("lookup {} {}: the name server refused the query", typeName, name);
    }
  }
  ns_msg msg;
  if (ns_initparse(answer.data(), n, &msg) != 0) return Fail("lookup {} {}: malformed reply", typeName, name);
  const int count = ns_msg_count(msg, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr rr;
    if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) return Fail("lookup {} {}: malformed reply", typeName, name);
    if (ns_rr_type(rr) != type || ns_rr_class(rr) != ns_c_in) continue;  // a CNAME on the way, say
    if (!onRecord(msg, rr)) return Fail("lookup {} {}: malformed {} record", typeName, name, typeName);
  }
  return {};
}

Result<std::vector<SRVRecord>> lookupSRV(const std::string& name) {
  std::vector<SRVRecord> out;
  MORVELIN_TRY_VOID(query(name, ns_t_srv, "SRV", [&](const ns_msg& msg, const ns_rr& rr) {
    const unsigned char* p = ns_rr_rdata(rr);
    const int len = ns_rr_rdlen(rr);
    // Three 16-bit numbers take six bytes and the shortest target, the root name, one more.
    // Priority 0, weight 5 and port 27017 arrive as 00 00 00 05 69 89.
    if (len < 7) return false;
    SRVRecord rec;
    rec.priority = static_cast<uint16_t>(ns_get16(p));
    rec.weight = static_cast<uint16_t>(ns_get16(p + 2));
    rec.port = static_cast<uint16_t>(ns_get16(p + 4));
    char target[NS_MAXDNAME];
    // The target may be compressed, pointing back to an earlier name, so the bounds of the whole
    // message are needed and not just the record's.
    if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), p + 6, target, sizeof target) < 0) return false;
    rec.target = target;
    while (!rec.target.empty() && rec.target.back() == '.') rec.target.pop_back();
    out.push_back(std::move(rec));
    return true;
  }));
  return out;
}

Result<std::vector<std::string>> lookupTXT(const std::string& name) {
  std::vector<std::string> out;
  MORVELIN_TRY_VOID(query(name, ns_t_txt, "TXT", [&](const ns_msg&, const ns_rr& rr) {
    const unsigned char* p = ns_rr_rdata(rr);
    const unsigned char* end = p + ns_rr_rdlen(rr);
    std::string text;
    while (p < end) {
      const size_t n = *p++;
      // Checked before reading: a length byte of 5 with 3 bytes left is malformed. The data 02 'a'
      // 'b' 01 'c' gives "abc".
      if (static_cast<size_t>(end - p) < n) return false;
      text.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
    out.push_back(std::move(text));
    return true;
  }));
  return out;
}

}  // namespace

Result<std::vector<SRVRecord>> LookupSRV(const http_ex::CancelContext& ctx, const std::string& name) {
  // The lambda holds its own copy of the name, since the look-up may still run after the caller
  // has gone.
  return routines::WaitOnPool<std::vector<SRVRecord>>(LookupPool(), ctx, "SRV look-up",
                                                      [name](const http_ex::CancelContext&) { return lookupSRV(name); });
}

Result<std::vector<std::string>> LookupTXT(const http_ex::CancelContext& ctx, const std::string& name) {
  return routines::WaitOnPool<std::vector<std::string>>(
      LookupPool(), ctx, "TXT look-up", [name](const http_ex::CancelContext&) { return lookupTXT(name); });
}

// Applies to the whole process and is read when a look-up starts on its worker, so one still
// queued sees the change. Zero means the same as nullopt.
void SetNameServerPortForTesting(std::optional<uint16_t> port) { testPort = port.value_or(0); }

}  // namespace morvelin::dnsquery
