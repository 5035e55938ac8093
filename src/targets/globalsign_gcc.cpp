/*
 * Posts one SOAP query for certificate orders with the account's login and judges the account by
 * the reply. getCertificateOrders fills the envelope, sends it and walks the XML down to the
 * response header, which handleQueryApiError turns into a pass or an error.
 * validateGlobalSignConnectivity is the way in and puts one prefix on whatever fails. The orders
 * themselves are not read.
 */
#include "targets/globalsign_gcc.h"

#include "core/strconv.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "platform/common.h"
#include "platform/xml.h"

namespace morvelin::targets::gcc {

namespace {

// Caps how much of a failed reply's body goes into the error text, at 1048576 bytes; it does not
// limit what is received.
constexpr size_t kErrorBodyLimit = 1 << 20;

std::string envelope(const std::string& service, const types::GlobalSignGCCTargetDetails& d) {
  using platform::xml::Escape;
  // Values are escaped because they land inside markup: a password "a&b<c" must travel as
  // "a&amp;b&lt;c", or the request would no longer be well-formed XML.
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:ns=")" +
         Escape(service) + R"(" xmlns:tns=")" + Escape(service) +
         R"(" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><SOAP-ENV:Body>)"
         "<GetCertificateOrders><Request><QueryRequestHeader><AuthToken><UserName>" +
         Escape(d.Username) + "</UserName><Password>" + Escape(d.Password) +
         "</Password></AuthToken></QueryRequestHeader></Request></GetCertificateOrders>"
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The reply's header: success code 0, or the errors it lists.
Result<void> handleQueryApiError(const platform::xml::Element& header) {
  const std::string code = platform::TrimSpace(header.ChildText("SuccessCode"));
  if (code.empty() || code == "0") return {};
  // The parse only tells a number from other text; its value is not used further.
  if (!strconv::ParseInt(code, 10, 64)) return Fail("invalid SuccessCode {} in the reply", strconv::Quote(code));
  const auto* errors = header.Child("Errors");
  if (errors == nullptr) return {};
  std::string text = "error(s) occurred: ";
  int n = 0;
  for (const auto* e : errors->Children("Error")) {
    // Numbering starts at 1 and absent parts are left out: code 5 with message "bad" and no field
    // gives "error(s) occurred: error 1:Error Code: 5. Error Message: bad".
    text += "error " + std::to_string(++n) + ":";
    if (e->Child("ErrorCode")) text += "Error Code: " + e->ChildText("ErrorCode") + ". ";
    if (e->Child("ErrorField")) text += "Error Field: " + e->ChildText("ErrorField") + ". ";
    if (e->Child("ErrorMessage")) text += "Error Message: " + e->ChildText("ErrorMessage");
  }
  // The text is wrapped as a finished Error rather than passed as a format, since braces in the
  // service's message would be read as placeholders.
  return Fail(Error(text));
}

Result<void> getCertificateOrders(const types::GlobalSignGCCTargetDetails& d) {
  const std::string url = GASServiceURL();
  http_ex::HttpClient client(http_ex::ClientOptions{.timeout = Seconds(60), .tls = http_ex::GetHttpTransportTlsConf()});
  http_ex::HttpRequest req{.method = "POST", .url = url};
  req.headers = {{"Content-Type", "text/xml"}, {"SOAPAction", "/GetCertificateOrders"}};
  // The request's own address doubles as the XML namespace, so a changed host changes both.
  req.body = envelope(url, d);
  MORVELIN_TRY(reply, client.Do(http_ex::CancelContext::Background(), req));
  // Tested before the body is parsed: SOAP 1.1 sends its faults with status 500, so they end here
  // with the body quoted.
  if (reply.status != 200) {
    return Fail("{}: {}", strconv::Quote(reply.statusLine),
                strconv::Quote(std::string_view(reply.body).substr(0, kErrorBodyLimit)));
  }
  if (reply.bodyError) return Fail(*reply.bodyError);
  auto doc = platform::xml::Parse(reply.body);
  if (!doc) return Fail(doc.error());
  const platform::xml::Element* header = nullptr;
  // Each level is looked up only if the one above exists; a gap anywhere leaves header null.
  if (doc->name == "Envelope") {
    if (const auto* body = doc->Child("Body")) {
      if (const auto* op = body->Child("GetCertificateOrdersResponse")) {
        if (const auto* resp = op->Child("Response")) header = resp->Child("QueryResponseHeader");
      }
    }
  }
  // A reply without the header tells nothing of the account: not a pass.
  if (header == nullptr) return Fail("the reply holds no GetCertificateOrders response header");
  return handleQueryApiError(*header);
}

}  // namespace

std::string ServiceHost() {
  // Trailing slashes go so that the path appended by GASServiceURL does not start with "//"; a
  // value of only slashes falls back to the public host.
  std::string host = platform::TrimSpace(platform::Getenv("MORVELIN_GLOBALSIGN_GCC_URL"));
  while (host.ends_with('/')) host.pop_back();
  return host.empty() ? "https://system.globalsign.com" : host;
}

std::string GASServiceURL() { return ServiceHost() + "/kb/ws/v1/GASService"; }

Result<void> validateGlobalSignConnectivity(const types::GlobalSignGCCTargetDetails& d) {
  if (auto r = getCertificateOrders(d); !r) return Fail(Wrapf(r.error(), "failed to connect to GlobalSign: {}"));
  return {};
}

}  // namespace morvelin::targets::gcc
