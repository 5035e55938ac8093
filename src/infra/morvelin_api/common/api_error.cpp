#include "infra/morvelin_api/common/api_error.h"

#include <algorithm>

#include "core/json.h"
#include "core/received_text.h"
#include "infra/http_ex/retry.h"

namespace morvelin::common {
namespace {

ApiError Payload(uint32_t code, const std::string& message) {
  ApiError api;
  api.ErrorCode = code;
  api.message = message;
  if (code == ErrCodeTooManyRequests) {
    auto secs = http_ex::ExtractRetryAfterSecondsFromText(message);
    api.RetryAfter = secs ? std::to_string(*secs) : "1";
  }
  return api;
}

morvelin::Error Make(uint32_t code, std::string message) {
  ApiError api = Payload(code, message);
  return morvelin::Error::WithPayload(std::move(message), std::move(api));
}

bool IsJsonObject(std::string_view body) {
  size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
  return i < body.size() && body[i] == '{';
}

}  // namespace

morvelin::Error NewError(uint32_t code, std::string_view description) {
  return Make(code, std::string(description));
}

morvelin::Error NewError(uint32_t code, std::string_view description, const morvelin::Error& cause) {
  return NewError(code, description, cause.Message());
}

morvelin::Error NewError(uint32_t code, std::string_view description, std::string_view causeText) {
  return Make(code, fmt::format("Desc: {}, Error: {}", description, causeText));
}

morvelin::Error NewErrorCausedBy(uint32_t code, const morvelin::Error& cause) {
  ApiError api = Payload(code, cause.Message());
  return morvelin::Error::WithPayload(cause.Message(), std::move(api), cause);
}

morvelin::Error NewWrappedError(uint32_t code, std::string_view description, const morvelin::Error& cause) {
  std::string message = fmt::format("Desc: {}, Error: {}", description, cause.Message());
  ApiError api = Payload(code, message);
  return morvelin::Error::WithPayload(std::move(message), std::move(api), cause);
}

morvelin::Error NewUnexpectedErrorReplyObj(std::string_view statusLine, std::string_view body,
                                           std::string_view description) {
  return NewError(
      ErrCodeUnexpectedErrorReply,
      fmt::format("{}. Unexpected error reply object, Status: {}. Body: {}", description, statusLine, body));
}

Result<void> CheckHttpStatusCode(const http_ex::HttpResponse& reply, std::string_view body,
                                 std::string_view description, const std::vector<int>& accepted) {
  if (std::find(accepted.begin(), accepted.end(), reply.status) != accepted.end()) return {};
  std::string desc = fmt::format("Failed to {}. Status {}", description, reply.statusLine);
  http_ex::ErrorReplyObj record;
  // Only a JSON object is an error record (null, lists and texts are not).
  if (!IsJsonObject(body) || !json::Unmarshal(body, record)) {
    return Fail(NewUnexpectedErrorReplyObj(reply.statusLine, CutServerText(body), desc));
  }
  std::string cause = fmt::format("{}. Message: {}", CutServerText(record.Error), CutServerText(record.Message));
  uint32_t code;
  switch (reply.status) {
    case 400:
      code = ErrCodeBadRequest;
      break;
    case 401:
      code = ErrCodeUnauthorized;
      break;
    case 403:
      code = ErrCodeForbidden;
      break;
    case 404:
      code = ErrCodeNotFound;
      break;
    case 409:
      code = ErrCodeConflict;
      break;
    case 412:
      code = record.Error == "ItemLocked" ? ErrCodeItemLocked : ErrCodePreconditionFailed;
      break;
    case 417:
      code = ErrCodeExpectationFailed;
      break;
    case 429:
      code = ErrCodeTooManyRequests;
      break;
    default:
      code = ErrCodeUnexpectedStatus;
      break;
  }
  morvelin::Error err = NewError(code, desc, cause);
  if (code == ErrCodeTooManyRequests) {
    ApiError api = *err.Payload<ApiError>();
    auto it = reply.headers.find("Retry-After");
    if (it != reply.headers.end()) {
      api.RetryAfter = it->second.empty() || it->second.front().empty() ? "1" : it->second.front();
    } else if (auto secs =
                   http_ex::ExtractRetryAfterSecondsFromText(record.Error + ". Message: " + record.Message)) {
      // The release time of a text longer than its quoted part.
      api.RetryAfter = std::to_string(*secs);
    }
    err = morvelin::Error::WithPayload(err.Message(), std::move(api));
  }
  return Fail(std::move(err));
}

int ExtractHttpErrorCode(const morvelin::Error& err, int def) {
  const ApiError* api = As<ApiError>(err);
  if (api == nullptr) return def;
  switch (api->ErrorCode) {
    case ErrCodeNotFound:
      return 404;
    case ErrCodeBadRequest:
      return 400;
    case ErrCodeUnauthorized:
      return 401;
    case ErrCodeForbidden:
      return 403;
    case ErrCodeConflict:
      return 409;
    case ErrCodeTooManyRequests:
      return 429;
    case ErrCodeItemLocked:
    case ErrCodePreconditionFailed:
      return 412;
    default:
      return def;
  }
}

bool RefusedCredentials(const morvelin::Error& err) {
  const int status = ExtractHttpErrorCode(err, 0);
  return status == 401 || status == 403;
}

std::string RetryAfterHeader(const morvelin::Error* err) {
  if (err == nullptr) return "";
  const ApiError* api = As<ApiError>(*err);
  return api == nullptr ? "" : api->RetryAfter;
}

}  // namespace morvelin::common
