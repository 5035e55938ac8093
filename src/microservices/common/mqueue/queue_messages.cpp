#include "microservices/common/mqueue/queue_messages.h"

#include <limits>

#include "core/json.h"

namespace morvelin::mqueue {

const Error& ErrEOF() {
  static const Error e("EOF");
  return e;
}

const Error& ErrUnexpectedEOF() {
  static const Error e("unexpected EOF");
  return e;
}

std::string ReportEnvelope::Encode() const {
  std::string out;
  out.reserve(3 + AccountId.size() + Json.size());
  out.push_back(static_cast<char>(ResponseVersion));
  out.push_back(static_cast<char>(HeaderSize >> 8));
  out.push_back(static_cast<char>(HeaderSize & 0xff));
  out += AccountId;
  out += Json;
  return out;
}

namespace {
// A read of `want` bytes from what is left: none at all is "EOF", some but
// not enough is "unexpected EOF". A read of 0 bytes at the end is "EOF" too.
Result<std::string_view> readFull(std::string_view& rest, size_t want) {
  if (rest.empty()) return std::unexpected(ErrEOF());
  if (rest.size() < want) return std::unexpected(ErrUnexpectedEOF());
  std::string_view got = rest.substr(0, want);
  rest.remove_prefix(want);
  return got;
}
}  // namespace

Result<void> ReportEnvelope::Decode(std::string_view data) {
  std::string_view rest = data;
  MORVELIN_TRY(version, readFull(rest, 1));
  MORVELIN_TRY(size, readFull(rest, 2));
  ResponseVersion = static_cast<uint8_t>(version[0]);
  HeaderSize = static_cast<uint16_t>((static_cast<uint8_t>(size[0]) << 8) | static_cast<uint8_t>(size[1]));
  if (ResponseVersion != 0) {
    MORVELIN_TRY(id, readFull(rest, HeaderSize));
    AccountId.assign(id);
  }
  Json.assign(rest);
  return {};
}

namespace {
template <class M, std::string M::*JsonField>
std::string encodeAs(const M& m) {
  return ReportEnvelope{m.ResponseVersion, m.HeaderSize, m.AccountId, m.*JsonField}.Encode();
}

template <class M, std::string M::*JsonField>
Result<void> decodeInto(M& m, std::string_view data) {
  ReportEnvelope e{m.ResponseVersion, m.HeaderSize, m.AccountId, m.*JsonField};
  auto r = e.Decode(data);
  m.ResponseVersion = e.ResponseVersion;
  m.HeaderSize = e.HeaderSize;
  m.AccountId = std::move(e.AccountId);
  m.*JsonField = std::move(e.Json);
  return r;
}

Result<void> checkAccountId(const std::string& accountId) {
  if (accountId.size() > std::numeric_limits<uint16_t>::max()) {
    return std::unexpected(
        Errorf("account id of {} bytes does not fit the message header (at most 65535)", accountId.size()));
  }
  return {};
}

template <class M, std::string M::*JsonField, class R>
Result<M> toMessage(const R& report, const std::string& accountId, const char* what) {
  MORVELIN_TRY_VOID(checkAccountId(accountId));
  auto text = json::Marshal(report);
  if (!text) return std::unexpected(Wrapf(text.error(), "error marshalling {} to json: {}", what));
  M m;
  m.ResponseVersion = 1;
  m.HeaderSize = static_cast<uint16_t>(accountId.size());
  m.AccountId = accountId;
  m.*JsonField = std::move(*text);
  return m;
}
}  // namespace

std::string CertificateAnaylticReportResponseMessage::Encode() const {
  return encodeAs<CertificateAnaylticReportResponseMessage, &CertificateAnaylticReportResponseMessage::ReportJson>(
      *this);
}
Result<void> CertificateAnaylticReportResponseMessage::Decode(std::string_view data) {
  return decodeInto<CertificateAnaylticReportResponseMessage, &CertificateAnaylticReportResponseMessage::ReportJson>(
      *this, data);
}

std::string SecurityHealthPasswordAnalyticsResponseMessage::Encode() const {
  return encodeAs<SecurityHealthPasswordAnalyticsResponseMessage,
                  &SecurityHealthPasswordAnalyticsResponseMessage::ReportDataJson>(*this);
}
Result<void> SecurityHealthPasswordAnalyticsResponseMessage::Decode(std::string_view data) {
  return decodeInto<SecurityHealthPasswordAnalyticsResponseMessage,
                    &SecurityHealthPasswordAnalyticsResponseMessage::ReportDataJson>(*this, data);
}

Result<CertificateAnaylticReportResponseMessage> ToQueueMessage(const ridir::CertificateAnalyticReport& report) {
  return toMessage<CertificateAnaylticReportResponseMessage, &CertificateAnaylticReportResponseMessage::ReportJson>(
      report, report.Aggregation.AccountId, "report");
}

Result<SecurityHealthPasswordAnalyticsResponseMessage> ToQueueMessage(
    const ridir::SecurityHealthPasswordAnalytics& report) {
  return toMessage<SecurityHealthPasswordAnalyticsResponseMessage,
                   &SecurityHealthPasswordAnalyticsResponseMessage::ReportDataJson>(
      report, report.AccountId, "SecurityHealthPasswordAnalyticsResponseMessage");
}

}  // namespace morvelin::mqueue
