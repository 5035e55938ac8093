// ApiError: the error of every platform service client — a code that
// callers test, a retry-after value (429 only) and the message.
//
//   auto reply = common::Request(...);
//   if (reply.Err) {
//     if (auto* api = As<common::ApiError>(*reply.Err); api && api->ErrorCode == common::ErrCodeNotFound) ...
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::common {

inline constexpr uint32_t ErrCodeSendFailed = 0;
inline constexpr uint32_t ErrCodeUnmarshal = 1;
inline constexpr uint32_t ErrCodeMarshal = 2;
inline constexpr uint32_t ErrCodeUnexpectedErrorReply = 3;
inline constexpr uint32_t ErrCodeReadBody = 5;
inline constexpr uint32_t ErrCodeUnexpectedReplyType = 6;
inline constexpr uint32_t ErrCodeNotFound = 7;
inline constexpr uint32_t ErrCodeBadRequest = 8;
inline constexpr uint32_t ErrCodeUnauthorized = 9;
inline constexpr uint32_t ErrCodeForbidden = 10;
inline constexpr uint32_t ErrCodeConflict = 11;
inline constexpr uint32_t ErrCodeTooManyRequests = 12;
inline constexpr uint32_t ErrCodeUnexpectedStatus = 13;
inline constexpr uint32_t ErrCodeExpectationFailed = 14;
inline constexpr uint32_t ErrCodeItemLocked = 15;
inline constexpr uint32_t ErrCodePreconditionFailed = 16;

// The payload of a service error (find it with As<ApiError>(err)). The
// message is the Error's message; a cause given to NewError survives only as
// text.
struct ApiError {
  uint32_t ErrorCode = 0;
  std::string RetryAfter;  // decimal seconds, code 12 only
  std::string message;

  const std::string& Error() const { return message; }
  const std::string& RetryAfterHeader() const { return RetryAfter; }
};

// The message is the description, or "Desc: %v, Error: %v" with a cause. For
// code 12 RetryAfter is the seconds found after "will be released in" in the
// message, else "1".
morvelin::Error NewError(uint32_t code, std::string_view description);
morvelin::Error NewError(uint32_t code, std::string_view description, const morvelin::Error& cause);
morvelin::Error NewError(uint32_t code, std::string_view description, std::string_view causeText);
// The cause's own message as the description, the cause kept inspectable
// (a deadline stays Is(ErrDeadlineExceeded()) behind the code).
morvelin::Error NewErrorCausedBy(uint32_t code, const morvelin::Error& cause);
// The same message as NewError with a cause, the cause kept inspectable
// (As<ApiError> on the cause finds the inner code).
morvelin::Error NewWrappedError(uint32_t code, std::string_view description, const morvelin::Error& cause);
// Code 3: "%v. Unexpected error reply object, Status: %v. Body: %v".
morvelin::Error NewUnexpectedErrorReplyObj(std::string_view statusLine, std::string_view body,
                                           std::string_view description);

// No error when the reply's status is accepted; otherwise the ApiError for
// it, built from the JSON error record in the body:
//   "Desc: Failed to get item. Status 404 Not Found, Error: X. Message: Y"
Result<void> CheckHttpStatusCode(const http_ex::HttpResponse& reply, std::string_view body,
                                 std::string_view description, const std::vector<int>& accepted);

// The HTTP status of the first ApiError in the chain (404, 400, 401, 403,
// 409, 429, 412), else `def`.
int ExtractHttpErrorCode(const morvelin::Error& err, int def);
// The peer refused the credentials: the status of the chain's ApiError is
// 401 or 403 (never the words of a message).
bool RefusedCredentials(const morvelin::Error& err);

// The retry-after text of the ApiError in the chain; "" when there is none.
std::string RetryAfterHeader(const morvelin::Error* err);

}  // namespace morvelin::common
