// The report messages services put on queues: the certificate analytics
// report and the password security-health report. Both travel in one byte
// envelope:
//
//   offset 0   1 byte      version (1; 0 means no account id follows)
//   offset 1   2 bytes     length of the account id, big-endian
//   offset 3   that many   the account id
//   then       the rest    the report JSON
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/morvelin_api/ridir/ridir.h"

namespace morvelin::mqueue {

// The reader's end-of-input errors: nothing left ("EOF"), or a field cut
// short ("unexpected EOF").
const Error& ErrEOF();
const Error& ErrUnexpectedEOF();

// The envelope's fields; the two report messages below differ only in the
// name of their JSON field.
struct ReportEnvelope {
  uint8_t ResponseVersion = 0;
  uint16_t HeaderSize = 0;
  std::string AccountId;
  std::string Json;

  std::string Encode() const;
  // Fills the fields from `data`. With version 0 the account id is not read
  // and keeps its value. A version other than 0 needs HeaderSize bytes of
  // account id after the header.
  Result<void> Decode(std::string_view data);
};

struct CertificateAnaylticReportResponseMessage {
  uint8_t ResponseVersion = 0;
  uint16_t HeaderSize = 0;
  std::string AccountId;
  std::string ReportJson;
  std::string Encode() const;
  Result<void> Decode(std::string_view data);
};

struct SecurityHealthPasswordAnalyticsResponseMessage {
  uint8_t ResponseVersion = 0;
  uint16_t HeaderSize = 0;
  std::string AccountId;
  std::string ReportDataJson;
  std::string Encode() const;
  Result<void> Decode(std::string_view data);
};

// Version 1 messages carrying the report's JSON (map keys sorted, times in
// RFC 3339 with fractional seconds). An account id of 65,536 bytes or more
// does not fit the header and is refused.
Result<CertificateAnaylticReportResponseMessage> ToQueueMessage(const ridir::CertificateAnalyticReport& report);
Result<SecurityHealthPasswordAnalyticsResponseMessage> ToQueueMessage(
    const ridir::SecurityHealthPasswordAnalytics& report);

}  // namespace morvelin::mqueue
