#include "client/commands/uid_tokens/uid_token_commands.h"

#include <utility>

#include "client/client_cache.h"
#include "client/client_from_profile.h"
#include "client/commands/common/cert_files.h"
#include "client/commands/common/state.h"
#include "client/commands/common/util.h"
#include "client/config/profile.h"
#include "client/uid_auto_rotate/clients.h"
#include "client/uid_auto_rotate/rotation.h"
#include "client/handed_over.h"
#include "client/relay.h"
#include "client/runner.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/auth/creds_manager.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

Result<void> printable(bool done, cli::Context& fctx) {
  if (!done) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  return {};
}

// The caller's profile and whether it is a universal-identity one.
Result<std::pair<config::ClientProfile, bool>> callerProfile(client::Profile& p, bool curl) {
  auto profile = p.ClientProfile(curl);
  if (!profile) return Fail(Wrapf(profile.error(), "failed to get client profile: {}"));
  const bool uid = profile->AccessType == config::kUniversalIdentity;
  return std::pair{std::move(*profile), uid};
}

constexpr const char* kAuthMethodNameTag =
    R"(cli:"n,auth-method-name" prefixed:"true" usage:"The universal identity auth method name, required only when uid-token is not provided" json:"auth-method-name")";

}  // namespace

// ---- uid-generate-token ---------------------------------------------------------------

void uidGenerateToken::Reflect(reflect::Fields& f) {
  f("AuthMethodName", AuthMethodName,
    R"(cli:"*n,auth-method-name" nonBlank:"true" prefixed:"true" usage:"The universal identity auth method name" json:"auth-method-name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult uidGenerateToken::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto r = client->GenUniversalIdentityToken(types::GenUniversalIdentityTokenInput{.AuthMethodName = AuthMethodName});
  if (!r) return Error(Wrapf(r.error(), "failed to generate universal identity token: {}"));
  out = uidTokenOutput{.Token = r->Token};
  return client::RunResult::Of(*out);
}

Result<void> uidGenerateToken::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("{} {}\n", fctx.Color().Bold("Token:"), strconv::EscapeUnprintable(out->Token));
  return {};
}

// ---- uid-create-child-token --------------------------------------------------------------

void uidCreateChildToken::Reflect(reflect::Fields& f) {
  f("ChildDenyRotate", ChildDenyRotate,
    R"(cli:"child-deny-rotate" dft:"false" usage:"Deny from new child to rotate" json:"child-deny-rotate")");
  f("ChildDenyInheritance", ChildDenyInheritance,
    R"(cli:"child-deny-inheritance" dft:"false" usage:"Deny from new child to create their own children" json:"child-deny-inheritance")");
  f("ChildTTL", ChildTTL, R"(cli:"child-ttl" dft:"0" usage:"New child token ttl" json:"child-ttl")");
  f("AuthMethodName", AuthMethodName, kAuthMethodNameTag);
  f("UIDTokenID", UIDTokenID,
    R"(cli:"uid-token-id,tid" nonBlank:"true" usage:"The ID of the uid-token, required only when uid-token is not provided" json:"uid-token-id")");
  f.Embed("TargetDescription", static_cast<client::TargetDescription&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult uidCreateChildToken::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  MORVELIN_TRY(caller, callerProfile(*this, curl));
  types::UniversalIdentityCreateChildTokenInput in;
  if (caller.second) {
    in.AuthMethodAccessID = caller.first.AccessId;
    in.Token = UIDToken;
  } else {
    if (AuthMethodName.empty()) return Error("auth-method-name is required");
    if (UIDTokenID.empty()) return Error("uid-token-id is required.");
    in.Token = UIDTokenID;
  }
  in.ChildDenyRotate = ChildDenyRotate;
  in.ChildDenyInheritance = ChildDenyInheritance;
  in.ChildTTL = ChildTTL;
  in.Comment = GetDescription();
  in.AuthMethodName = AuthMethodName;
  auto r = client->UniversalIdentityCreateChildToken(in);
  if (!r) return Error(Wrapf(r.error(), "failed to create universal identity child token: {}"));
  out = uidTokenOutput{.Token = r->ChildToken};
  return client::RunResult::Of(*out);
}

Result<void> uidCreateChildToken::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("{} {}\n", fctx.Color().Bold("Child Token:"), strconv::EscapeUnprintable(out->Token));
  return {};
}

// ---- uid-list-children ------------------------------------------------------------------

void uidListChildren::Reflect(reflect::Fields& f) {
  f("AuthMethodName", AuthMethodName, kAuthMethodNameTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult uidListChildren::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  MORVELIN_TRY(caller, callerProfile(*this, curl));
  types::UniversalIdentityListChildrenInput in;
  in.AuthMethodName = AuthMethodName;
  if (caller.second) {
    if (AuthMethodName.empty()) {
      in.Token = UIDToken;
      in.AuthMethodAccessID = caller.first.AccessId;
    }
  } else {
    if (AuthMethodName.empty()) return Error("auth-method-name is required");
    in.Token = UIDToken;
  }
  auto r = client->UniversalIdentityListChildren(in);
  if (!r) return Error(Wrapf(r.error(), "failed to list universal identity children: {}"));
  return client::RunResult::Of(r->List.value_or(types::UniversalIdentityDetails{}));
}

// ---- uid-revoke-token --------------------------------------------------------------------

void uidRevokeToken::Reflect(reflect::Fields& f) {
  f("RevokeType", RevokeType,
    R"x(cli:"*r,revoke-type" usage:"revokeSelf/revokeAll (delete only this token/this token and his children)" json:"revoke-type")x");
  f("RevokeToken", RevokeToken,
    R"(cli:"*t,revoke-token" nonBlank:"true" usage:"the universal identity token/token-id to revoke" json:"revoke-token")");
  f("AuthMethodName", AuthMethodName,
    R"(cli:"n,auth-method-name" nonBlank:"true" prefixed:"true" usage:"The universal identity auth method name" json:"auth-method-name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult uidRevokeToken::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  MORVELIN_TRY(caller, callerProfile(*this, curl));
  types::UniversalIdentityRevokeTokenInput in;
  in.RevokeToken = RevokeToken;
  in.RevokeType = types::UIDRevokeType(RevokeType);
  in.AuthMethodName = AuthMethodName;
  if (caller.second) {
    in.AuthMethodAccessID = caller.first.AccessId;
  } else if (AuthMethodName.empty()) {
    return Error("auth-method-name is required");
  }
  if (auto r = client->UniversalIdentityRevokeToken(in); !r)
    return Error(Wrapf(r.error(), "failed to revoke universal identity token: {}"));
  done = true;
  return client::RunResult::Of(uidRevokeTokenOutput{});
}

Result<void> uidRevokeToken::Output(const client::RunContext&, cli::Context& fctx) {
  return printable(done, fctx);
}

// ---- uid-rotate-token --------------------------------------------------------------------

void uidRotateToken::Reflect(reflect::Fields& f) {
  // Relayed under its JSON key "uid-token" (relayName): under "token" the relay
  // would replace it with the caller's own token.
  f("UIDToken", UIDToken, R"(cli:"t,uid-token,token" usage:"The Universal identity token" json:"uid-token")");
  f("Fork", Fork, R"(cli:"fork" dft:"false" usage:"Create a new child token with default parameters " json:"fork")");
  f("SendManualAckToken", SendManualAckToken,
    R"x(cli:"send-manual-ack-token" usage:"The new rotated token to send manual ack for (with uid-token=the-orig-token)" json:"send-manual-ack-token")x");
  f("WithManualAck", WithManualAck,
    R"(cli:"with-manual-ack" dft:"false" usage:"Disable automatic ack " json:"with-manual-ack")");
  f("OutputFile", OutputFile, R"(cli:"o,output-file" usage:"Path to the output file." json:"-")");
  f("InputFile", InputFile, R"(cli:"i,input-file" usage:"Path to the input file." json:"-")");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<std::shared_ptr<sdk::AdminClient>> uidRotateToken::Client(bool, std::vector<sdk::ClientOption> opts) {
  auto profile = config::GetClientUidProfile(UIDToken);
  if (!profile) return Fail(Wrapf(profile.error(), "failed to load UID token : {}"));
  return client::CreateClientFromProfile(&*profile, opts);
}

Result<std::string> uidRotateToken::GetSecretCacheKey(sdk::Client* client) {
  if (client != nullptr) {
    if (auto mgr = client->GetCredsManager(); mgr != nullptr) {
      auto creds = mgr->GetDUZCredsWithoutValidation();
      if (creds && !creds->empty()) {
        auto claims = auth::ParseUnvalidatedClaimsFromJWT(*creds);
        if (claims && !claims->AccessId.empty() && !claims->SubjectParams.empty())
          return claims->AccessId + "_" + client::Md5Hex(claims->SubjectParams);
      }
    }
  }
  if (config::IsValidCurlProfileToken(UIDToken)) return "str-" + UIDToken;
  return Fail(Error("invalid key"));
}

namespace {

// The rotation peer of a rotation relayed to a gateway: each step is a
// relayed command of its own, through the relay the user's command takes
// ("uid-rotate-token" with the manual-acknowledgement flags, and
// "validate-token"). A reply is taken by its status alone.
class relayedRotationPeer : public uid_auto_rotate::Client {
 public:
  explicit relayedRotationPeer(std::string url) : url_(std::move(url)) {}
  Result<void> AckRotation(const http_ex::CancelContext&, const std::string& oldToken,
                           const std::string& newToken) override {
    auto r = relay({{"cmd", Any::Of(std::string("uid-rotate-token"))},
                    {"uid-token", Any::Of(oldToken)},
                    {"send-manual-ack-token", Any::Of(newToken)}});
    if (!r) return Fail(Wrapf(r.error(), "failed to acknowledge the rotated universal identity token: {}"));
    return {};
  }
  Result<std::string> RotateToken(const http_ex::CancelContext&, const std::string& token) override {
    auto r = relay({{"cmd", Any::Of(std::string("uid-rotate-token"))},
                    {"uid-token", Any::Of(token)},
                    {"with-manual-ack", Any::Of(std::string("true"))}});
    if (!r) return Fail(Wrapf(r.error(), "failed to rotate universal identity token: {}"));
    MORVELIN_TRY(parsed, parseUidRotateTokenCurlOut(*r));
    return parsed.Token;
  }
  Result<void> ValidateToken(const http_ex::CancelContext&, const std::string& token) override {
    auto r = relay({{"cmd", Any::Of(std::string("validate-token"))}, {"token", Any::Of(token)}});
    if (!r) return Fail(Wrapf(r.error(), "token validation failed: {}"));
    return {};
  }

 private:
  // The reply's response where its status is "success".
  Result<Any> relay(AnyMap body) const {
    body["proxy"] = Any::Of(std::string("1"));
    MORVELIN_TRY(payload, json::Marshal(Any::Of(std::move(body))));
    MORVELIN_TRY(answer, client::doCURLRequest(false, "POST", url_, payload));
    client::CurlOutput reply;
    if (auto r = json::Unmarshal(answer, reply); !r) return Fail(r.error());
    if (reply.Status != "success")
      return Fail("the gateway answered with status {}: {}", Q(CutServerText(reply.Status)),
                  CutServerLines(ReceivedV(reply.Response)));
    return std::move(reply.Response);
  }
  std::string url_;
};

}  // namespace

Result<void> uidRotateToken::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (curl && (!InputFile.empty() || !OutputFile.empty()))
    return Fail(Error("Files are not availiable in curl context"));
  auto readInput = [&]() -> Result<void> {
    if (InputFile.empty()) return {};
    auto content = fsutil::ReadNamedFile(InputFile, utils::kKeyFileMaxSize);
    if (!content)
      return Fail(Wrapf(content.error(), "failed to read universal identity token input file '{}': {}", InputFile));
    UIDToken = findUIDToken(*content);
    return {};
  };
  // The road the command takes (a relay in effect, else the platform):
  // every settling and rotation of a token file goes through it.
  const std::string roadURL = client::GetRunnerHooks().gatewayURL();
  const uid_auto_rotate::PeerFn peerOfRoad = [url = roadURL]() -> std::unique_ptr<uid_auto_rotate::Client> {
    if (url.empty()) return std::make_unique<uid_auto_rotate::directClient>();
    return std::make_unique<relayedRotationPeer>(url);
  };
  // An input file a rotation ended before its end left with the old token
  // kept for it: the pair is settled under the file's lock, as a rotation
  // settles it, and the token rotated is the one the platform takes. The
  // lock is let go before the output file's is taken: a run never holds
  // both, so that runs of -i F -o G and -i G -o F never wait on each other.
  auto settleInput = [&]() -> Result<bool> {
    if (InputFile.empty()) return false;
    bool lockFailed = false;
    auto settled = uid_auto_rotate::SettleLeftPair(http_ex::CancelContext::Background(), InputFile, peerOfRoad,
                                                   &lockFailed);
    if (!settled && lockFailed)
      return Fail(Wrapf(settled.error(), "failed to read universal identity token input file '{}': {}", InputFile));
    if (!settled) return Fail(settled.error());
    if (!*settled) return false;
    UIDToken = std::move(**settled);
    return true;
  };
  if (OutputFile.empty() || !storesThePair()) {
    MORVELIN_TRY(settled, settleInput());
    if (!settled) MORVELIN_TRY_VOID(readInput());
    // The new token is the reply's alone: where it is to go is checked first.
    if (!OutputFile.empty()) return checkOutputFile(OutputFile);
    return {};
  }
  MORVELIN_TRY_VOID(checkOutputFile(OutputFile));
  // An input file that is another file than the output file is settled
  // under its own lock first; one that is the output file, under the output
  // file's, below.
  bool inputSettled = false;
  if (!InputFile.empty() && !universal_identity::SameTokenFile(InputFile, OutputFile)) {
    MORVELIN_TRY(settled, settleInput());
    inputSettled = settled;
  }
  // The output file is stored under its lock before the new token is
  // acknowledged, and the input is read under it (it may be the same file,
  // which another run rotates meanwhile). A pair an earlier run left for
  // the output file is settled first; where the input file is the output
  // file, the settled token is the one rotated.
  auto lock = uid_auto_rotate::LockTokenFile(OutputFile);
  if (!lock) return Fail(Wrapf(lock.error(), "failed to write universal identity child token to file: {}"));
  outputLock.emplace(std::move(*lock));
  if (!inputSettled) MORVELIN_TRY_VOID(readInput());
  if (universal_identity::FindKeptToken(outputLock->File())) {
    const std::unique_ptr<uid_auto_rotate::Client> peer = peerOfRoad();
    auto settled = uid_auto_rotate::SettleTokenFile(http_ex::CancelContext::Background(), *peer, *outputLock);
    if (!settled) return Fail(settled.error());
    // The input file is the output file by device and inode (a link, a
    // bind mount of either on another name).
    if (!InputFile.empty() && universal_identity::SameTokenFile(InputFile, OutputFile)) UIDToken = *settled;
  }
  // Relayed to a gateway (the runner's rule: a relay URL in effect), every
  // step goes through it: the settling, the rotation with manual
  // acknowledgement, and the acknowledgement once the file holds the new
  // token.
  relayURL = roadURL;
  if (relayURL.empty()) return {};
  if (UIDToken.empty()) return Fail("failed to load UID token : no universal identity token to rotate");
  // The old token is kept beside the file before the relay asks for the
  // rotation, which is relayed with manual acknowledgement: PostRun writes
  // the file and only then relays the acknowledgement.
  auto begun = uid_auto_rotate::FileRotation::Begin(*outputLock, UIDToken);
  if (!begun) return Fail(Wrapf(begun.error(), "failed to write universal identity child token to file: {}"));
  relayedRotation = std::make_shared<uid_auto_rotate::FileRotation>(std::move(*begun));
  WithManualAck = true;
  return {};
}

namespace {

// The rotation peer of a rotation whose new token goes to a file: the
// command's own client (authenticated with the token rotated) rotates and
// acknowledges; a token is validated by a client of its own.
class fileRotationPeer : public uid_auto_rotate::Client {
 public:
  explicit fileRotationPeer(sdk::Client* client) : client_(client) {}
  Result<void> AckRotation(const http_ex::CancelContext&, const std::string&, const std::string& newToken) override {
    types::UniversalIdentityRotateTokenInput in;
    in.Token = newToken;
    in.SendManuaAck = true;
    if (auto r = client_->UniversalIdentityRotateToken(in); !r)
      return Fail(Wrapf(r.error(), "failed to acknowledge the rotated universal identity token: {}"));
    return {};
  }
  Result<std::string> RotateToken(const http_ex::CancelContext&, const std::string& token) override {
    types::UniversalIdentityRotateTokenInput in;
    in.Token = token;
    in.WithManualAck = true;
    auto r = client_->UniversalIdentityRotateToken(in);
    if (!r) return Fail(Wrapf(r.error(), "failed to rotate universal identity token: {}"));
    return r->NewToken;
  }
  Result<void> ValidateToken(const http_ex::CancelContext& ctx, const std::string& token) override {
    return validator_.ValidateToken(ctx, token);
  }

 private:
  sdk::Client* client_;
  uid_auto_rotate::directClient validator_;
};

}  // namespace

client::RunResult uidRotateToken::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (Fork) {
    types::UniversalIdentityCreateChildTokenInput in;
    in.Token = UIDToken;
    auto r = client->UniversalIdentityCreateChildToken(in);
    if (!r) return Error(Wrapf(r.error(), "failed to create universal identity child token: {}"));
    out = uidTokenOutput{.Token = r->ChildToken};
    return client::RunResult::Of(*out);
  }
  if (outputLock) {
    // Stored before it is acknowledged: the old token beside the file, the
    // new one in it, then the acknowledgement, then the old one gone.
    const auto ctx = http_ex::CancelContext::Background();
    // The new token is held as soon as the platform gives it, so that a
    // failure after it prints it (it can still be acknowledged by hand).
    fileRotationPeer peer(client);
    bool written = false;
    auto stored = uid_auto_rotate::RotateLockedFile(
        ctx, peer, *outputLock, UIDToken,
        [&](const std::string& old) {
          auto fresh = peer.RotateToken(ctx, old);
          if (!fresh) return fresh;
          // A reply without a token of its form fails by the command's
          // hand-over check, as on every other road, and replaces nothing.
          const uidTokenOutput got{.Token = *fresh};
          if (auto held = client::CheckHandedOver(Name(), Any::Of(got), false); !held)
            return Result<std::string>(Fail(held.error()));
          out = got;
          return fresh;
        },
        &written);
    storedByRun = true;
    if (!stored) {
      // Not in the file: never acknowledged, the token rotated stays the
      // valid one.
      if (out && !written) return Error(Wrapf(stored.error(), "failed to write universal identity child token to file: {}"));
      return Error(stored.error());
    }
    out = uidTokenOutput{.Token = std::move(*stored)};
    return client::RunResult::Of(*out);
  }
  types::UniversalIdentityRotateTokenInput in;
  in.Token = SendManualAckToken.empty() ? UIDToken : SendManualAckToken;
  in.SendManuaAck = !SendManualAckToken.empty();
  in.WithManualAck = WithManualAck;
  auto r = client->UniversalIdentityRotateToken(in);
  if (!r) return Error(Wrapf(r.error(), "failed to rotate universal identity token: {}"));
  out = uidTokenOutput{.Token = r->NewToken};
  return client::RunResult::Of(*out);
}

Result<uidTokenOutput> parseUidRotateTokenCurlOut(const Any& response) {
  if (const auto* m = response.As<AnyMap>()) {
    uidTokenOutput parsed;
    MORVELIN_TRY_VOID(convertMapToStruct(*m, parsed));
    return parsed;
  }
  if (const auto* list = response.As<AnyList>(); list != nullptr && !list->empty()) {
    uidTokenOutput parsed;
    for (const Any& line : *list) {
      const auto* text = line.As<std::string>();
      if (text == nullptr) return Fail(Error(ReceivedV(response)));
      if (std::string token = findUIDToken(*text); !token.empty()) parsed.Token = std::move(token);
    }
    return parsed;
  }
  return Fail(Error(ReceivedV(response)));
}

client::RunResult uidRotateToken::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    // A reply that cannot be read or holds no token rotated nothing this
    // run can store: the rotation begun is given up at once (the old token
    // kept beside the file goes, the file never changed) before the
    // failure is told.
    auto parsed = parseUidRotateTokenCurlOut(reply->Response);
    if (!parsed) {
      relayedRotation.reset();
      return Error(parsed.error());
    }
    out = std::move(*parsed);
    // No file is written from a reply without a token.
    if (auto held = client::CheckHandedOver(Name(), HandedOver(), false); !held) {
      relayedRotation.reset();
      return held.error();
    }
    if (relayedRotation) {
      // The rotation was asked for with manual acknowledgement: the file
      // takes the new token, then the acknowledgement is relayed, then the
      // kept old token goes.
      relayedRotationPeer peer(relayURL);
      bool written = false;
      auto stored = relayedRotation->Finish(http_ex::CancelContext::Background(), peer, out->Token, &written);
      relayedRotation.reset();
      storedByRun = true;
      if (!stored) {
        if (!written) return Wrapf(stored.error(), "failed to write universal identity child token to file: {}");
        return stored.error();
      }
      out = uidTokenOutput{.Token = std::move(*stored)};
    }
  }
  if (!out) return Error(client::ErrCommandNotExecuted());
  if (!OutputFile.empty() && !storedByRun) {
    // The token is a credential: owner-only, and written whole or not at all.
    // The token is printed all the same: the runner keeps what the command
    // hands over (HandedOver) beside the error.
    if (auto r = fsutil::WriteNamedFile(OutputFile, out->Token, 0600); !r)
      return Wrapf(r.error(), "failed to write universal identity child token to file: {}");
  }
  return client::RunResult::Of(*out);
}

Result<void> uidRotateToken::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), fctx));
  fctx.Printf("ROTATED TOKEN: [{}]\n", strconv::EscapeUnprintable(out->Token));
  return {};
}

}  // namespace morvelin::commands
