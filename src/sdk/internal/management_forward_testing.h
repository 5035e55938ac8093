// Test support shared by the tests of the forwarded operation families: a
// client with static credentials in front of the fake account service, and
// one table-driven check per row (the request the client sends, the result
// it hands back, the service's error passed on unchanged).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "fake/duz/fake_duz.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/client.h"

namespace morvelin::sdk::internal::forwardtest {

// The account-service credentials every request must carry.
inline constexpr const char* kDuzCreds = "duz-creds-for-tests";

// A result as JSON text: "" for none (an operation returning only an error),
// "null" for an absent record.
template <class R>
Result<std::string> AsJson(Result<R> r) {
  if (!r) return Fail(std::move(r).error());
  if constexpr (std::is_void_v<R>) {
    return std::string();
  } else {
    return json::Marshal(*r);
  }
}

struct ForwardCase {
  std::string name;
  std::string op;  // the account-service operation the row calls
  std::function<Result<std::string>(AdminClient&)> call;
  std::string method, path, query;
  // The request body, checked when set (a GET carries none).
  std::optional<std::string> body;
  // What the fake answers (with the operation's first accepted status) and
  // pieces of the result's JSON that show the reply came through (none: the
  // operation has no result).
  std::string reply;
  std::vector<std::string> want;
};

inline Credentials StaticCreds() {
  Credentials c;
  c.AuthAccessCredentials = "auth-creds";
  c.DUZAccessCredentials = kDuzCreds;
  c.KFMsAccessCredentials = "kfm-creds";
  c.Expiry = 4102444800;  // 2100
  return c;
}

class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = fake::FakeDuz::Start();
    ASSERT_NE(duz_, nullptr);
    auto c = NewClient(NewConfig(duz_->BaseUrl(), {WithStaticCreds(StaticCreds(), "p-static"),
                                                   WithAuthURL("http://127.0.0.1:9")}));
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    client_ = *c;
  }

  void Run(const std::vector<ForwardCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const duz::OpInfo* op = duz::FindOperation(c.op);
      ASSERT_NE(op, nullptr) << c.op;
      duz_->Server().ClearRequests();
      duz_->Server().Enqueue(fake::Reply::Json(op->accepted.front(), c.reply));
      auto got = c.call(*client_);
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      if (c.want.empty()) {
        EXPECT_EQ(*got, "");
      }
      for (const auto& part : c.want) EXPECT_NE(got->find(part), std::string::npos) << *got << " lacks " << part;

      auto reqs = duz_->Server().Requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].method, c.method);
      EXPECT_EQ(reqs[0].path, c.path);
      EXPECT_EQ(reqs[0].rawQuery, c.query);
      if (c.body) {
        EXPECT_EQ(reqs[0].body, *c.body);
      }
      std::string_view header = duz::AuthHeader(op->auth);
      if (!header.empty()) {
        EXPECT_EQ(reqs[0].Header(header), kDuzCreds);
      }

      // The service's refusal comes back as the service client reports it.
      duz_->Server().Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"not for you"})"));
      auto refused = c.call(*client_);
      ASSERT_FALSE(refused.has_value());
      EXPECT_NE(As<common::ApiError>(refused.error()), nullptr);
      EXPECT_NE(refused.error().Message().find("not for you"), std::string::npos) << refused.error().Message();
    }
  }

  std::unique_ptr<fake::FakeDuz> duz_;
  std::shared_ptr<AdminClient> client_;
};

// A client whose credentials cannot be had: nothing may be sent.
inline std::shared_ptr<AdminClient> ClientWithoutCredentials(const std::string& duzURL) {
  auto c = NewClient(NewConfig(duzURL, {WithAuthURL("http://127.0.0.1:9")}));
  return c ? *c : nullptr;
}

}  // namespace morvelin::sdk::internal::forwardtest
