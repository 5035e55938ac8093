#include "fake/platform/uid_tokens.h"

#include "core/json.h"
#include "core/urlx.h"
#include "fake/platform/credentials.h"
#include "fake/platform/replies.h"
#include "infra/morvelin_api/auth/records.h"
#include "infra/types/identity_proofs.h"

namespace morvelin::fake {

namespace {

using platform::Query;
using platform::Refuse;

std::string MakeToken(const std::string& id) {
  std::string payload("\x02\x00\x00\x00\x00\x00\x00\x00", 8);
  // 45 bytes in all, so that the token is "u-" and 60 characters as the
  // platform's are.
  std::string secret = platform::RandomHex(16);
  if (id.size() < 36) secret.resize(36 - id.size());
  payload += id + "." + secret;
  return "u-" + urlx::Base64StdEncode(payload);
}

// "p-<id>" of a token made as above; "" when the text is not one.
std::string AccessIdOf(const std::string& token) {
  if (!token.starts_with("u-")) return "";
  auto payload = urlx::Base64StdDecode(token.substr(2));
  if (!payload || payload->size() <= 8) return "";
  const std::string rest = payload->substr(8);
  const size_t dot = rest.find('.');
  return dot == std::string::npos ? "" : "p-" + rest.substr(0, dot);
}

}  // namespace

FakeUidTokens::FakeUidTokens(FakeDuz& duz, FakeAuthService& auth, CallerCheck checkCaller,
                             std::function<void(const std::string&)> registerAccess)
    : auth_(auth), checkCaller_(std::move(checkCaller)), registerAccess_(std::move(registerAccess)) {
  duz.SetHandler("UniversalIdentityOp", [this](const RecordedRequest& r) { return Operation(r); });
  duz.SetHandler("GenUniversalIdentityToken", [this](const RecordedRequest& r) { return Generate(r); });
  duz.SetHandler("GetGatewayJWT", [this](const RecordedRequest& r) { return GatewayJwt(r); });
  auth.Server().Route("POST", "/universal-identity-rotate", [this](const RecordedRequest& r) { return Rotate(r); });
}

FakeUidTokens::Root FakeUidTokens::NewRoot(int32_t ttlMinutes, const std::string& expiredDate) {
  const std::string id = platform::RandomHex(6);
  Root root{"p-" + id, MakeToken(id)};
  {
    std::lock_guard lk(mu_);
    trees_[root.accessId] = Tree{root.token, ttlMinutes, expiredDate, {}};
  }
  auth_.AddToken(root.accessId, root.token);
  registerAccess_(root.accessId);
  return root;
}

std::string FakeUidTokens::ForgedToken(const std::string& accessId) {
  return MakeToken(accessId.starts_with("p-") ? accessId.substr(2) : accessId);
}

std::string FakeUidTokens::RootToken(const std::string& accessId) const {
  std::lock_guard lk(mu_);
  auto it = trees_.find(accessId);
  return it == trees_.end() ? "" : it->second.root;
}

std::vector<FakeUidTokens::Child> FakeUidTokens::Children(const std::string& accessId) const {
  std::lock_guard lk(mu_);
  auto it = trees_.find(accessId);
  return it == trees_.end() ? std::vector<Child>{} : it->second.children;
}

std::vector<std::pair<std::string, std::string>> FakeUidTokens::Generated() const {
  std::lock_guard lk(mu_);
  return generated_;
}

int FakeUidTokens::Revocations() const {
  std::lock_guard lk(mu_);
  return revocations_;
}

int FakeUidTokens::Rotations() const {
  std::lock_guard lk(mu_);
  return rotations_;
}

int FakeUidTokens::Acknowledgements() const {
  std::lock_guard lk(mu_);
  return acknowledgements_;
}

std::vector<std::string> FakeUidTokens::Unacknowledged(const std::string& accessId) const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& [fresh, old] : rotatedTo_) {
    if (AccessIdOf(old) == accessId) out.push_back(fresh);
  }
  return out;
}

void FakeUidTokens::RefuseAcknowledgements(bool refuse) {
  std::lock_guard lk(mu_);
  refuseAcks_ = refuse;
}

void FakeUidTokens::SetJwtDelay(std::chrono::milliseconds delay) {
  std::lock_guard lk(mu_);
  jwtDelay_ = delay;
}

FakeUidTokens::Tree* FakeUidTokens::TreeOfLocked(const std::string& token, std::string* accessId) {
  *accessId = AccessIdOf(token);
  auto it = trees_.find(*accessId);
  if (it == trees_.end()) return nullptr;
  Tree& tree = it->second;
  if (tree.root == token) return &tree;
  for (const auto& c : tree.children) {
    if (c.token == token) return &tree;
  }
  return nullptr;
}

Reply FakeUidTokens::Operation(const RecordedRequest& r) {
  if (auto refused = checkCaller_(r)) return *refused;
  auth::UniversalIdentityOpReqParams p;
  if (auto ok = json::Unmarshal(r.body.empty() ? std::string("{}") : r.body, p); !ok)
    return Refuse(400, "BadRequest", ok.error().Message());
  const std::string op = Query(r, "universal_identity_operation");
  std::lock_guard lk(mu_);
  std::string accessId;
  Tree* tree = nullptr;
  if (p.UIDToken.empty() && !p.AuthMethodName.empty() && op == "listChildID") {
    // A listing by auth method alone: the tree of the method's latest root.
    for (auto it = generated_.rbegin(); it != generated_.rend() && tree == nullptr; ++it) {
      if (it->first != p.AuthMethodName) continue;
      accessId = AccessIdOf(it->second);
      if (auto t = trees_.find(accessId); t != trees_.end()) tree = &t->second;
    }
    if (tree == nullptr) return Refuse(404, "NotFound", "no universal identity token of auth method " + p.AuthMethodName);
  } else {
    tree = TreeOfLocked(p.UIDToken, &accessId);
  }
  // The token names its tree; an access id given must be the tree's.
  const std::string askedFor = Query(r, "access_id");
  if (tree == nullptr || (!askedFor.empty() && accessId != askedFor))
    return Refuse(401, "Unauthorized", "unknown universal identity token");
  auth::UniversalIdentityOpReplyObj out;
  if (op == "listChildID") {
    types::UniversalIdentityDetails d;
    d.NumberOfTokens = 1 + static_cast<int64_t>(tree->children.size());
    d.MaxDepth = tree->children.empty() ? 1 : 2;
    d.Root.Depth = 1;
    d.Root.ID = accessId;
    d.Root.TTL = tree->ttl;
    d.Root.ExpiredDate = tree->expiredDate;
    for (size_t i = 0; i < tree->children.size(); ++i) {
      types::UIDTokenDetails c;
      c.Depth = 2;
      c.Comment = tree->children[i].comment;
      c.TTL = tree->children[i].ttl;
      c.DenyInheritance = tree->children[i].denyInheritance;
      d.Root.Children["child-" + std::to_string(i + 1)] = c;
    }
    out.UIDDetails = std::move(d);
  } else if (op == "createChildToken") {
    if (tree->root != p.UIDToken) return Refuse(403, "Forbidden", "only the root token makes children");
    Child c{MakeToken(accessId.substr(2)), p.ChildComment, p.ChildTTL, p.ChildDenyInheritance};
    tree->children.push_back(c);
    auth_.AcceptToken(accessId, c.token);
    out.NewToken = c.token;
  } else if (op == "revokeToken") {
    // revokeSelf ends the token alone, revokeAll a root with its children.
    ++revocations_;
    if (tree->root == p.UIDToken) {
      auth_.DropToken(accessId, tree->root);
      tree->root.clear();
      if (p.RevokeType == "revokeAll") {
        for (const auto& c : tree->children) auth_.DropToken(accessId, c.token);
        tree->children.clear();
      }
    } else {
      std::erase_if(tree->children, [&](const Child& c) { return c.token == p.UIDToken; });
      auth_.DropToken(accessId, p.UIDToken);
    }
    return Reply::Json(200, "{}");
  } else {
    return Refuse(400, "BadRequest", "unsupported universal identity operation " + op);
  }
  return platform::JsonReply(200, out);
}

Reply FakeUidTokens::Generate(const RecordedRequest& r) {
  if (auto refused = checkCaller_(r)) return *refused;
  const std::string method = Query(r, "auth_method_name");
  if (method.empty()) return Refuse(400, "BadRequest", "auth method name is missing");
  Root root = NewRoot(60, "2099-01-01 00:00:00 UTC");
  std::lock_guard lk(mu_);
  generated_.push_back({method, root.token});
  return Reply::Json(201, R"({"universal_identity_token":")" + root.token + R"("})");
}

Reply FakeUidTokens::RotateFor(const std::string& operation, const std::string& token) {
  RecordedRequest r;
  r.method = "POST";
  r.path = "/universal-identity-rotate";
  r.query["universal_identity_rotate_type"] = {operation};
  r.body = "{\"uid_token\":" + json::QuoteString(token) + "}";
  return Rotate(r);
}

bool FakeUidTokens::Takes(const std::string& token) {
  std::lock_guard lk(mu_);
  std::string accessId;
  return TreeOfLocked(token, &accessId) != nullptr;
}

Reply FakeUidTokens::Rotate(const RecordedRequest& r) {
  auth::UniversalIdentityRotateReqParams p;
  if (auto ok = json::Unmarshal(r.body.empty() ? std::string("{}") : r.body, p); !ok)
    return Refuse(400, "BadRequest", ok.error().Message());
  const std::string op = Query(r, "universal_identity_rotate_type");
  std::lock_guard lk(mu_);
  if (op == "rotateAck") {
    if (refuseAcks_) return Refuse(500, "InternalServerError", "the acknowledgement was refused");
    // The new token takes the old one's place in its tree, and the old one
    // ends; a rotation of the same token not acknowledged is void.
    auto it = rotatedTo_.find(p.UidToken);
    if (it == rotatedTo_.end()) return Refuse(404, "NotFound", "no rotation to acknowledge");
    const std::string fresh = it->first, old = it->second;
    std::erase_if(rotatedTo_, [&](const auto& e) { return e.second == old; });
    std::string accessId;
    Tree* tree = TreeOfLocked(old, &accessId);
    if (tree == nullptr) return Refuse(401, "Unauthorized", "unknown universal identity token");
    if (tree->root == old) {
      tree->root = fresh;
    } else {
      for (auto& c : tree->children) {
        if (c.token == old) c.token = fresh;
      }
    }
    auth_.AcceptToken(accessId, fresh);
    auth_.DropToken(accessId, old);
    ++acknowledgements_;
    return Reply::Json(200, "{}");
  }
  if (op != "RotateToken") return Refuse(400, "BadRequest", "unsupported rotation " + op);
  // The token rotated stays the current one, and the new one logs in
  // nowhere, until the new one is acknowledged.
  std::string accessId;
  if (TreeOfLocked(p.UidToken, &accessId) == nullptr)
    return Refuse(401, "Unauthorized", "unknown universal identity token");
  const std::string fresh = MakeToken(accessId.substr(2));
  rotatedTo_[fresh] = p.UidToken;
  ++rotations_;
  auth::UniversalIdentityRotateReplyObj out;
  out.NewToken = fresh;
  return platform::JsonReply(200, out);
}

Reply FakeUidTokens::GatewayJwt(const RecordedRequest& r) {
  if (auto refused = checkCaller_(r)) return *refused;
  const std::string cluster = Query(r, "cluster_identity");
  if (cluster.empty()) return Refuse(400, "BadRequest", "cluster identity is missing");
  std::lock_guard lk(mu_);
  Reply reply = Reply::Json(200, R"({"credential":"gw-jwt-)" + std::to_string(++jwts_) + R"(","expiry":)" +
                                     std::to_string(platform::UnixNow() + 3600) + "}");
  reply.delay = jwtDelay_;
  return reply;
}

}  // namespace morvelin::fake
