/*
 * Pins down how ApiError values are built from codes, causes and HTTP replies, and how they are
 * found again in an error chain. The replies are HttpResponse values filled in by hand, so no
 * server is involved. Messages are compared whole, so a change to the wording or punctuation of an
 * error text fails here. Codes, statuses and retry-after values are checked separately from the
 * text.
 */
#include "infra/morvelin_api/common/api_error.h"

#include <gtest/gtest.h>

namespace morvelin::common {
namespace {

TEST(ApiError, NewErrorMessagesAndRetryAfter) {
  Error plain = NewError(ErrCodeBadRequest, "AccessId should be specified to create cluster id");
  EXPECT_EQ(plain.Message(), "AccessId should be specified to create cluster id");
  ASSERT_NE(As<ApiError>(plain), nullptr);
  EXPECT_EQ(As<ApiError>(plain)->ErrorCode, ErrCodeBadRequest);
  EXPECT_EQ(As<ApiError>(plain)->RetryAfter, "");
  EXPECT_EQ(plain.Cause(), nullptr);  // a cause survives as text only

  // The seconds are taken out of the cause's text: "will be released in 10s" gives "10", without
  // the unit.
  Error withCause =
      NewError(ErrCodeTooManyRequests, "Failed to x", Error("slow down, will be released in 10s"));
  EXPECT_EQ(withCause.Message(), "Desc: Failed to x, Error: slow down, will be released in 10s");
  EXPECT_EQ(As<ApiError>(withCause)->RetryAfter, "10");
  EXPECT_EQ(RetryAfterHeader(&withCause), "10");
  // Code 12 without a release time in its text still gets a retry-after value, the fallback "1".
  EXPECT_EQ(As<ApiError>(NewError(ErrCodeTooManyRequests, "no hint"))->RetryAfter, "1");
  // The same release text under another code is ignored, because only code 12 carries a
  // retry-after value.
  EXPECT_EQ(As<ApiError>(NewError(ErrCodeNotFound, "x", Error("will be released in 10s")))->RetryAfter, "");
  EXPECT_EQ(RetryAfterHeader(nullptr), "");

  // Found through a caller's wrapping.
  Error wrapped = Wrapf(NewError(ErrCodeItemLocked, "locked"), "failed to update item: {}");
  ASSERT_NE(As<ApiError>(wrapped), nullptr);
  EXPECT_EQ(As<ApiError>(wrapped)->ErrorCode, ErrCodeItemLocked);
}

TEST(ApiError, ExtractHttpErrorCode) {
  struct Case {
    uint32_t code;
    int status;
  };
  // Codes 15 and 16 both become 412, so a status cannot be turned back into one code. The last
  // four codes have no status of their own and must yield the caller's default; 599 is used for it
  // because no mapped code produces that number.
  for (auto c : std::vector<Case>{{7, 404},
                                  {8, 400},
                                  {9, 401},
                                  {10, 403},
                                  {11, 409},
                                  {12, 429},
                                  {15, 412},
                                  {16, 412},
                                  {0, 599},
                                  {13, 599},
                                  {14, 599},
                                  {3, 599}}) {
    // The error is wrapped first, so the lookup has to walk the chain instead of looking at the
    // outermost error only.
    EXPECT_EQ(ExtractHttpErrorCode(Wrapf(NewError(c.code, "x"), "ctx: {}"), 599), c.status) << c.code;
  }
  // Without an ApiError in the chain the default comes back as well.
  EXPECT_EQ(ExtractHttpErrorCode(Error("plain"), 500), 500);
}

TEST(ApiError, CheckHttpStatusCode) {
  auto reply = [](int status, std::string line, http_ex::Header h = {}) {
    http_ex::HttpResponse r;
    r.status = status;
    r.statusLine = std::move(line);
    r.headers = std::move(h);
    return r;
  };
  EXPECT_TRUE(CheckHttpStatusCode(reply(200, "200 OK"), "", "get item", {200}));
  // The accepted list alone decides: with an empty list even a 200 is a failure. The body "{}" is
  // a valid record without fields, so the message keeps its fixed parts and leaves both values
  // blank.
  auto empty = CheckHttpStatusCode(reply(200, "200 OK"), "{}", "get item", {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(As<ApiError>(empty.error())->ErrorCode, ErrCodeUnexpectedStatus);
  EXPECT_EQ(empty.error().Message(), "Desc: Failed to get item. Status 200 OK, Error: . Message: ");

  // A body that is not a JSON record gives code 3 with the raw body quoted, whatever the status
  // is.
  auto unexpected =
      CheckHttpStatusCode(reply(502, "502 Bad Gateway"), "<html>oops</html>", "get item", {200});
  ASSERT_FALSE(unexpected);
  EXPECT_EQ(
      unexpected.error().Message(),
      "Failed to get item. Status 502 Bad Gateway. Unexpected error reply object, Status: 502 Bad Gateway. "
      "Body: <html>oops</html>");
  EXPECT_EQ(As<ApiError>(unexpected.error())->ErrorCode, ErrCodeUnexpectedErrorReply);

  // An empty Retry-After header does not end up as the value, and "1m30s" gives "1", not 90.
  auto retry =
      CheckHttpStatusCode(reply(429, "429 Too Many Requests", {{"Retry-After", {""}}}),
                          R"({"error":"Limit","message":"will be released in 1m30s"})", "list", {200});
  EXPECT_EQ(As<ApiError>(retry.error())->RetryAfter, "1");
}

// A server's error texts are quoted bounded: their first 1 KiB, cut at a
// character's start, then their whole length.
TEST(ApiError, CheckHttpStatusCodeQuotesLongServerTextsBounded) {
  http_ex::HttpResponse r;
  r.status = 500;
  r.statusLine = "500 Internal Server Error";
  const std::string desc = "Desc: Failed to get item. Status 500 Internal Server Error, Error: ";
  const std::string x1024(1024, 'x');
  // The cut must step back here: a cut after 1024 bytes would keep the first byte of a two-byte
  // character and lose its second, so 1023 bytes are expected.
  std::string accented = "a";  // 1 + 2 * 1000 bytes: byte 1024 is the second of a character
  for (int i = 0; i < 1000; ++i) accented += "\u00e9";
  struct Case {
    std::string body, message;
  };
  // The first case is exactly 1024 bytes long and must stay whole, without a length note. The
  // others go over the limit in the error field, the message field and a body that is not JSON.
  const std::vector<Case> cases = {
      {R"({"error":")" + std::string(1024, 'x') + R"(","message":"m"})", desc + x1024 + ". Message: m"},
      {R"({"error":")" + std::string(5000, 'x') + R"(","message":"m"})",
       desc + x1024 + "... (5000 bytes). Message: m"},
      {R"({"error":"E","message":")" + accented + R"("})",
       desc + "E. Message: " + accented.substr(0, 1023) + "... (2001 bytes)"},
      {std::string(3000, 'x'),
       "Failed to get item. Status 500 Internal Server Error. Unexpected error reply object, "
       "Status: 500 Internal Server Error. Body: " +
           x1024 + "... (3000 bytes)"},
  };
  for (const auto& c : cases) {
    auto got = CheckHttpStatusCode(r, c.body, "get item", {200});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.message) << c.body.substr(0, 60);
  }

  // The release time of a rate limit is read from the whole message.
  r.status = 429;
  r.statusLine = "429 Too Many Requests";
  // The release time stands after 2000 filler bytes, beyond the quoted 1024, yet "45" must be
  // found. The full length is 2000 + 24 = 2024 bytes.
  auto limited = CheckHttpStatusCode(
      r, R"({"error":"Limit","message":")" + std::string(2000, 'y') + R"( will be released in 45s"})", "list",
      {200});
  ASSERT_FALSE(limited);
  EXPECT_EQ(As<ApiError>(limited.error())->RetryAfter, "45");
  EXPECT_EQ(limited.error().Message(),
            "Desc: Failed to list. Status 429 Too Many Requests, Error: Limit. Message: " +
                std::string(1024, 'y') + "... (2024 bytes)");
}

}  // namespace
}  // namespace morvelin::common
