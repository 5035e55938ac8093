// Universal-identity token trees and the gateway JWT on the fake platform.
//
//   auto root = p->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");   // logs in at once
//   ... the gateway lists children, makes a child token, rotates ...
//   EXPECT_EQ(p->Uid().Root(root.accessId), tokenInTheFile);
//
// A token is "u-" and the standard base64 of a version-2 header (eight
// bytes) followed by "<id>.<secret>"; its access id is "p-<id>". Every token
// of a tree carries the root's access id and logs in at the authentication
// service while it is current.
//
// Routes (the account-service ones check the caller's credentials):
// - account service, POST /universal-identity-operation: "listChildID" (the
//   tree of the token given, with the root's TTL and expiry) and
//   "createChildToken" (a child of the current root token) and "revokeToken"
//   (revokeSelf: the token alone; revokeAll: a root with its children);
// - account service, POST /gen-universal-identity: a new root token for the
//   auth method named;
// - authentication service, POST /universal-identity-rotate: "RotateToken"
//   gives a new token for a current one, which stays the current one (it
//   logs in, lists and rotates again) while the new one logs in nowhere;
//   "rotateAck" with the new token puts it in the old one's place and ends
//   the old one (404 for a token no rotation gave, or one whose rotation a
//   later acknowledgement of the same old token made void);
// - account service, GET /gw-creds: a fresh gateway JWT for the
//   "cluster_identity" asked for, after the configured delay.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake/auth/fake_auth.h"
#include "fake/duz/fake_duz.h"

namespace morvelin::fake {

class FakeUidTokens {
 public:
  using CallerCheck = std::function<std::optional<Reply>(const RecordedRequest&)>;
  // `registerAccess` makes the account service accept the new access ids.
  FakeUidTokens(FakeDuz& duz, FakeAuthService& auth, CallerCheck checkCaller,
                std::function<void(const std::string&)> registerAccess);

  struct Root {
    std::string accessId;
    std::string token;
  };
  // A new access with its root token; `expiredDate` as the platform prints
  // it ("2099-01-01 00:00:00 UTC").
  Root NewRoot(int32_t ttlMinutes, const std::string& expiredDate);
  // Another token of the access id that was never issued (it does not log in).
  static std::string ForgedToken(const std::string& accessId);

  struct Child {
    std::string token;
    std::string comment;
    int32_t ttl = 0;
    bool denyInheritance = false;
  };
  // The current root token of the access; "" when none.
  std::string RootToken(const std::string& accessId) const;
  std::vector<Child> Children(const std::string& accessId) const;
  // Rotations answered so far (root and child tokens alike), and the
  // acknowledgements that ended an old token.
  int Rotations() const;
  int Acknowledgements() const;
  // The new tokens of the access's rotations not acknowledged yet.
  std::vector<std::string> Unacknowledged(const std::string& accessId) const;
  // The roots made by POST /gen-universal-identity (a new access each), as
  // (auth method name, token), and the revocations answered.
  std::vector<std::pair<std::string, std::string>> Generated() const;
  int Revocations() const;
  // What the authentication service answers to a rotation request of the
  // token ("RotateToken" or "rotateAck"), as a gateway that relays the
  // request asks it: for a stand-in of such a gateway.
  Reply RotateFor(const std::string& operation, const std::string& token);
  // Whether the token is one of a tree now (it logs in).
  bool Takes(const std::string& token);
  // While set, every "rotateAck" is answered 500 and changes nothing.
  void RefuseAcknowledgements(bool refuse);
  // Every "/gw-creds" reply waits this long.
  void SetJwtDelay(std::chrono::milliseconds delay);

 private:
  struct Tree {
    std::string root;
    int32_t ttl = 0;
    std::string expiredDate;
    std::vector<Child> children;
  };
  Reply Operation(const RecordedRequest& r);
  Reply Rotate(const RecordedRequest& r);
  Reply Generate(const RecordedRequest& r);
  Reply GatewayJwt(const RecordedRequest& r);
  // The tree holding the token as its root or as a child; null when none.
  Tree* TreeOfLocked(const std::string& token, std::string* accessId);

  FakeAuthService& auth_;
  CallerCheck checkCaller_;
  std::function<void(const std::string&)> registerAccess_;
  mutable std::mutex mu_;
  std::map<std::string, Tree> trees_;             // by access id
  std::map<std::string, std::string> rotatedTo_;  // new token -> the one it replaces, until acknowledged
  int rotations_ = 0;
  int acknowledgements_ = 0;
  bool refuseAcks_ = false;
  int revocations_ = 0;
  std::vector<std::pair<std::string, std::string>> generated_;
  int jwts_ = 0;
  std::chrono::milliseconds jwtDelay_{0};
};

}  // namespace morvelin::fake
