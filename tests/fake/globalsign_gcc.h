// A GCC certificate web service on 127.0.0.1 over HTTPS (test CA): its
// GetCertificateOrders operation answers the one account it knows with an
// order list and any other credentials with a login error. Point the program
// at it with MORVELIN_GLOBALSIGN_GCC_URL = BaseUrl() and trust CaCertPath().
#pragma once

#include <memory>
#include <string>

#include "fake/fake_server.h"

namespace morvelin::fake {

// Serves one canned SOAP operation to tests, so a client's order listing and its login failure can
// both be exercised. Start creates the certificates, then the server that is given them, then the
// route; BaseUrl, CaCertPath and Server dereference what it creates, so call them only after it
// has returned an empty text. Each POST to the route goes to Answer, which keeps no state between
// requests and wraps its result with Soap.
class GccService {
 public:
  static constexpr const char* kUser = "gcc-user";
  static constexpr const char* kPassword = "gcc-Passw0rd";

  // Empty text on success, else why the server did not start.
  std::string Start() {
    auto pki = TestPki::Create();
    if (!pki) return pki.error().Message();
    pki_ = std::make_unique<TestPki>(std::move(*pki));
    server_ = FakeServer::Start({.tls = true, .pki = pki_.get()});
    if (!server_) return "the GCC service did not start";
    // The handler captures nothing, as Answer is static, so it doesn't depend on this object's
    // address.
    server_->Route("POST", "/kb/ws/v1/GASService", [](const RecordedRequest& r) { return Answer(r); });
    return "";
  }
  std::string BaseUrl() const { return server_->BaseUrl(); }
  const std::string& CaCertPath() const { return pki_->caCertPath; }
  FakeServer& Server() { return *server_; }

  static Reply Soap(int status, const std::string& inner) {
    Reply r;
    r.status = status;
    r.contentType = "text/xml; charset=utf-8";
    r.body = R"(<?xml version="1.0" encoding="UTF-8"?>)"
             R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)" +
             inner + "</soap:Body></soap:Envelope>";
    return r;
  }

 private:
  static Reply Answer(const RecordedRequest& r) {
    // SOAPAction is compared whole: a value sent in quotes gets the fault too.
    if (r.Header("SOAPAction") != "/GetCertificateOrders" || !r.Header("Content-Type").starts_with("text/xml")) {
      return Soap(500, "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>unknown operation</faultstring>"
                       "</soap:Fault>");
    }
    const std::string token = std::string("<AuthToken><UserName>") + kUser + "</UserName><Password>" + kPassword +
                              "</Password></AuthToken>";
    // The body is searched as raw text, not parsed: whitespace between these elements, a namespace
    // prefix or another element order counts as a failed login.
    const bool known = r.body.find("<GetCertificateOrders><Request><QueryRequestHeader>" + token) != std::string::npos;
    // A refused login still goes out with HTTP 200; only SuccessCode tells it apart. The second
    // Error carries no code or field.
    std::string header = known ? "<SuccessCode>0</SuccessCode>"
                               : "<SuccessCode>-1</SuccessCode><Errors><Error><ErrorCode>-4001</ErrorCode>"
                                 "<ErrorField>AuthToken</ErrorField><ErrorMessage>Login failed</ErrorMessage></Error>"
                                 "<Error><ErrorMessage>Access denied</ErrorMessage></Error></Errors>";
    std::string orders = known ? "<SearchOrderDetails><SearchOrderDetail><OrderID>CE20260001</OrderID>"
                                 "</SearchOrderDetail></SearchOrderDetails>"
                               : "";
    return Soap(200, "<GetCertificateOrdersResponse><Response><QueryResponseHeader>" + header +
                         "<Timestamp>2026-12-27T00:00:00Z</Timestamp></QueryResponseHeader>" + orders +
                         "</Response></GetCertificateOrdersResponse>");
  }

  // Declared before server_, so it is destroyed after the server that was given its raw pointer.
  std::unique_ptr<TestPki> pki_;
  std::unique_ptr<FakeServer> server_;
};

}  // namespace morvelin::fake
