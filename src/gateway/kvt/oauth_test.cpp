/*
 * Tests the OAuth sign-in from metadata discovery to token caching. The first tests call single
 * helpers; the fixture tests talk to a fake authorisation server, mostly through
 * resolveAuthCodeToken. A call without code and state, with no usable token or refresh token, ends
 * in an authorisation-required error; as->Authorize turns that error's URL into a code and state,
 * and a second call redeems them. Pending authorisations and cached tokens belong to the process,
 * so a test calls ResetOAuthStateForTesting to play another instance or start afresh.
 */
#include "gateway/kvt/oauth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "gateway/kvt/testing/oauth_fixture.h"
#include "gateway/kvt/errors.h"
#include "infra/log/testing.h"

namespace morvelin::kvt {
namespace {

using testing::OAuthTest;

const http_ex::CancelContext bg = http_ex::CancelContext::Background();

// The address under the endpoint's path comes first and the root address second; an endpoint
// without a path has just one candidate. A trailing slash is dropped, an escaped %2F stays
// escaped, and the query goes with the first candidate only: /mcp/?a=1&b=2 gives .../mcp?a=1&b=2,
// then the bare root.
TEST(ProtectedResourceMetadataURLs, Addresses) {
  struct Case {
    const char* mcp;
    std::vector<std::string> want;
    // Null means the URL must be accepted and want compared; otherwise the exact error text is
    // compared and want is ignored.
    const char* error;
  } cases[] = {
      {"https://h.example/mcp/?a=1&b=2",
       {"https://h.example/.well-known/oauth-protected-resource/mcp?a=1&b=2",
        "https://h.example/.well-known/oauth-protected-resource"},
       nullptr},
      {"https://h.example?x=y", {"https://h.example/.well-known/oauth-protected-resource?x=y"}, nullptr},
      {"https://h.example:8443/", {"https://h.example:8443/.well-known/oauth-protected-resource"}, nullptr},
      {"https://h.example/a%2Fb", {"https://h.example/.well-known/oauth-protected-resource/a%2Fb",
                                   "https://h.example/.well-known/oauth-protected-resource"}, nullptr},
      {"http://h.example/mcp", {}, "invalid mcp URL: scheme must be https"},
      {"https://h.example/mcp#frag", {}, "invalid mcp URL: fragment not allowed"},
      {"/mcp", {}, "invalid mcp URL: missing scheme or host"},
  };
  for (const auto& c : cases) {
    auto got = protectedResourceMetadataURLs(c.mcp);
    if (c.error) {
      ASSERT_FALSE(got) << c.mcp;
      EXPECT_EQ(got.error().Message(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// A trailing slash, the scheme's case, user info and a fragment make no difference. The path, the
// query and the case of the host do, so H.example does not match h.example, and an empty resource
// matches nothing here.
TEST(OAuthResourceMatches, Normalisation) {
  EXPECT_TRUE(oauthResourceMatches("https://h.example/mcp/", "https://h.example/mcp"));
  EXPECT_TRUE(oauthResourceMatches("HTTPS://user@h.example/mcp#f", "https://h.example/mcp"));
  EXPECT_FALSE(oauthResourceMatches("https://H.example/mcp", "https://h.example/mcp"));
  EXPECT_FALSE(oauthResourceMatches("https://h.example/other", "https://h.example/mcp"));
  EXPECT_FALSE(oauthResourceMatches("", "https://h.example/mcp"));
  EXPECT_FALSE(oauthResourceMatches("https://h.example/mcp?a=1", "https://h.example/mcp"));
}

// 43 characters is the shortest verifier PKCE allows, and the length of 32 bytes in unpadded
// base64url; 22 characters hold 16 bytes in the same way.
TEST(PKCE, VerifierChallengeAndState) {
  auto v = generateCodeVerifier();
  auto s = generateState();
  ASSERT_TRUE(v && s);
  EXPECT_EQ(v->size(), 43u);
  EXPECT_EQ(s->size(), 22u);
  // Lengths alone would also pass for a constant, so two verifiers are compared.
  EXPECT_NE(*v, *generateCodeVerifier());
  // Base64url(SHA-256) without padding, computed elsewhere.
  EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mJ92K3FuOcpEsPEyJOgVR9oyPJw1bg"), "JPnD6e5zjJdiI942Za6GYxeHI8jJqi24qCiAV3ZSh-E");
}

// Google issues a refresh token only for offline access, and prompt=consent makes it do so again
// for a user who has already agreed. The second address shows that upper case, a trailing dot and
// a port do not hide the host. Whole maps are compared, so an extra parameter fails too.
TEST(AddProviderAuthParams, OfflineAccessOnlyForGoogle) {
  for (const char* ep : {"https://accounts.google.com/o/oauth2/v2/auth", "https://ACCOUNTS.google.com.:443/auth"}) {
    urlx::Values p;
    addProviderAuthParams(ep, p);
    EXPECT_EQ(p, (urlx::Values{{"access_type", {"offline"}}, {"prompt", {"consent"}}})) << ep;
  }
  urlx::Values p;
  addProviderAuthParams("https://auth.example/authorize", p);
  EXPECT_TRUE(p.empty());
}

// The zero Time stands for an expiry the server did not state. A token with 60 seconds left must
// still count as valid, which bounds any early-expiry margin.
TEST(TokenExpired, ZeroTimeNeverExpires) {
  EXPECT_FALSE(tokenExpired(Time{}));
  EXPECT_TRUE(tokenExpired(Time::Now().Add(Seconds(-1))));
  EXPECT_FALSE(tokenExpired(Time::Now().Add(Seconds(60))));
}

TEST_F(OAuthTest, DiscoveryFollowsTheDocuments) {
  auto ep = discoverOAuthMetadata(bg, as->McpURL());
  ASSERT_TRUE(ep) << ep.error().Message();
  EXPECT_EQ(ep->tokenEndpoint, as->TokenURL());
  // The issuer's trailing "/" gives one slash before the well-known path.
  auto reqs = as->Server().Requests();
  // One request per document: the resource document under /mcp, then the issuer's. The assertion
  // also guards the indexing below.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/.well-known/oauth-protected-resource/mcp");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  EXPECT_EQ(reqs[1].path, "/.well-known/oauth-authorization-server");

  // Post wins over basic even when basic is listed first. A list with only "none" and an empty
  // list both count as unstated.
  struct Case {
    std::vector<std::string> methods;
    int want;
  } cases[] = {{{"client_secret_basic", "client_secret_post"}, kAuthMethodPost},
               {{"client_secret_basic"}, kAuthMethodBasic},
               {{"none"}, kAuthMethodUnstated},
               {{}, kAuthMethodUnstated}};
  for (const auto& c : cases) {
    // Each round changes the server's answer and discovers again, so a discovery result kept from
    // an earlier round would fail the comparison.
    as->Configure([&](auto& o) { o.authMethods = c.methods; });
    auto got = discoverOAuthMetadata(bg, as->McpURL());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->method, c.want);
  }
}

TEST_F(OAuthTest, SecondCandidateAfterA404AndMismatchedResources) {
  const std::string base = as->BaseURL();
  // No document under the path: the root document names the endpoint with a trailing "/".
  as->Server().Route("GET", "/.well-known/oauth-protected-resource", fake::Reply::Json(200,
      R"({"resource":")" + base + R"(/v1/","authorization_servers":[")" + base + R"("]})"));
  // The 404 for /v1 is logged and the root document tried next. Its resource ends in /v1/, which
  // matches /v1 because the trailing slash is ignored.
  auto meta = discoverOAuthFullMetadata(bg, base + "/v1");
  ASSERT_TRUE(meta) << meta.error().Message();
  EXPECT_EQ(meta->AuthorizationEndpoint, base + "/authorize");
  EXPECT_TRUE(logs->Has("WARN: static MCP: unexpected HTTP 404 from " + base + "/.well-known/oauth-protected-resource/v1"));

  // The same root document answers for /v2 but names /v1/, so falling back to the root does not
  // relax the resource check.
  auto bad = discoverOAuthFullMetadata(bg, base + "/v2");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to fetch oauth-protected-resource from " + base +
                                       "/v2: oauth-protected-resource resource \"" + base + "/v1/\" does not match mcp URL \"" +
                                       base + "/v2\"");
}

TEST_F(OAuthTest, PeersThatSendBadDocuments) {
  const std::string base = as->BaseURL();
  // The text in want may stand anywhere in the message. With its two quotes the huge body is 12
  // bytes over kOAuthMaxReplyBytes.
  struct Case {
    const char* name;
    fake::Reply reply;
    const char* want;  // the end of the error
  } cases[] = {
      {"wrong types", fake::Reply::Json(200, R"({"resource":7})"), "json: cannot unmarshal number into Go struct field"},
      {"malformed", fake::Reply::Json(200, R"({"resource":)"), "unexpected end of JSON input"},
      {"no servers", fake::Reply::Json(200, R"({"resource":")" + base + R"("})"), "no authorization_servers in oauth-protected-resource from"},
      {"huge", fake::Reply::Json(200, "\"" + std::string(kOAuthMaxReplyBytes + 10, 'a') + "\""), ""},
      {"http issuer", fake::Reply::Json(200, R"({"resource":")" + base + R"(","authorization_servers":["http://as.example"]})"),
       "refusing to send credentials to \"http://as.example\": the URL must use https"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The endpoint asked for is the bare base URL, so this route is the only candidate and no
    // second document can hide the failure.
    as->Server().Route("GET", "/.well-known/oauth-protected-resource", c.reply);
    auto got = discoverOAuthFullMetadata(bg, base);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().Message().find(c.want), std::string::npos) << got.error().Message();
  }
}

TEST_F(OAuthTest, SignInThenCodeThenCache) {
  cfg.OAuthScopes.list = {"read", "write"};
  auto need = needSignIn(cfg);
  ASSERT_FALSE(need.State.empty());
  ASSERT_TRUE(need.AuthorizationURL.starts_with(as->BaseURL() + "/authorize?"));
  auto q = urlx::ParseQuery(need.AuthorizationURL.substr(need.AuthorizationURL.find('?') + 1)).value();
  EXPECT_EQ(q["code_challenge_method"], std::vector<std::string>{"S256"});
  // The caller gets the state twice, as a field and inside the URL, and the two must agree for the
  // callback to find its pending authorisation.
  EXPECT_EQ(q["state"], std::vector<std::string>{need.State});
  EXPECT_EQ(q["response_type"], std::vector<std::string>{"code"});
  EXPECT_EQ(q["client_id"], std::vector<std::string>{"client-1"});
  EXPECT_EQ(q["redirect_uri"], std::vector<std::string>{"http://localhost:0/oauth/callback"});
  EXPECT_EQ(q["scope"], std::vector<std::string>{"read write"});
  EXPECT_EQ(q["code_challenge"][0].size(), 43u);

  auto cb = as->Authorize(need.AuthorizationURL);
  auto tok = resolveAuthCodeToken(bg, cfg, cb.code, cb.state, persist);
  ASSERT_TRUE(tok) << tok.error().Message();
  EXPECT_TRUE(tok->starts_with("at-"));
  EXPECT_EQ(persisted, std::vector<std::string>{fake::FakeOAuthServer::kRefreshToken});
  auto calls = as->TokenCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].grantType, "authorization_code");
  // OAuth requires the exchange to repeat the redirect_uri of the authorisation request, here
  // form-encoded.
  EXPECT_TRUE(calls[0].form.find("redirect_uri=http%3A%2F%2Flocalhost%3A0%2Foauth%2Fcallback") != std::string::npos);

  // An equal token alone could come from a new exchange; the unchanged request count shows that it
  // came from the cache.
  size_t requests = as->Server().RequestCount();
  auto cached = resolveAuthCodeToken(bg, cfg, "", "", persist);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *tok);
  EXPECT_EQ(as->Server().RequestCount(), requests);

  // The state was used: bringing it again starts a new sign-in.
  ResetOAuthStateForTesting();
  // A state that is no longer pending leads to a fresh sign-in with a new state, not to a client
  // input error.
  auto again = needSignIn(cfg, cb.code, cb.state);
  EXPECT_NE(again.State, cb.state);
  expectNothingSecretLogged();
}

// A state that is pending for another tenant scope is a client input error. One that is merely too
// old asks the user to sign in again.
TEST_F(OAuthTest, StatesOfOtherItemsAndOldStatesAreRefused) {
  auto need = needSignIn(cfg);
  auto cb = as->Authorize(need.AuthorizationURL);
  StaticMCPConfig other = cfg;
  // Nothing else differs from cfg, so the refusal must come from the tenant scope.
  other.TenantScope = "acc-1|item-2";
  auto r = resolveAuthCodeToken(bg, other, cb.code, cb.state, persist);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "target query client input: invalid or expired OAuth state; please re-authorize");
  EXPECT_TRUE(r.error().Is(ErrTargetQueryClientInput()));
  // The attempt consumed the pending authorisation.
  EXPECT_EQ(localPendingAuthCountForTesting(), 0u);

  // The limit of 600 seconds is inclusive: ages 599 and 600 complete, 601 does not.
  struct Case {
    int ageSeconds;
    bool completes;
  } cases[] = {{599, true}, {600, true}, {601, false}};
  for (const auto& c : cases) {
    ResetOAuthStateForTesting();
    const Time start = Time::Now();
    // Fixing the clock before the sign-in makes the age below exact; with a running clock the
    // 600-second case could slip past the limit. The lambda copies start, so it does not depend on
    // the loop's variable.
    SetOAuthClockForTesting([start] { return start; });
    auto n = needSignIn(cfg);
    auto cb2 = as->Authorize(n.AuthorizationURL);
    const Time later = start.Add(Seconds(c.ageSeconds));
    SetOAuthClockForTesting([later] { return later; });
    auto got = resolveAuthCodeToken(bg, cfg, cb2.code, cb2.state, persist);
    EXPECT_EQ(got.has_value(), c.completes) << c.ageSeconds;
    if (!c.completes) {
      EXPECT_NE(got.error().As<OAuthAuthRequiredError>(), nullptr);
    }
  }
}

TEST_F(OAuthTest, ReaperDropsOldPendingAuthorisations) {
  types::KVTOAuthPendingAuth old, fresh;
  old.State = "old";
  old.CreatedAt = Time::Now().Add(Seconds(-601));
  fresh.State = "fresh";
  fresh.CreatedAt = Time::Now();
  storePendingAuth(old);
  storePendingAuth(fresh);
  // The reaper's pass is called directly with a time, so the test need not wait for a background
  // thread.
  reapPendingAuth(Time::Now());
  EXPECT_EQ(localPendingAuthCountForTesting(), 1u);
  // The count says one is left and this says which; the next line shows that consuming removes it.
  EXPECT_TRUE(consumePendingAuth("fresh").has_value());
  EXPECT_FALSE(consumePendingAuth("fresh").has_value());
}

TEST_F(OAuthTest, RefreshTokenAvoidsTheBrowser) {
  cfg.OAuthRefreshToken = "refresh-0-Vs9Lm4Dq6Z";
  // The server answers the refresh with a new refresh token, and the persister must receive that
  // one, not the one from cfg.
  as->Configure([](auto& o) { o.rotatedRefreshToken = "refresh-rotated"; });
  auto tok = resolveAuthCodeToken(bg, cfg, "", "", persist);
  ASSERT_TRUE(tok) << tok.error().Message();
  EXPECT_EQ(persisted, std::vector<std::string>{"refresh-rotated"});
  auto calls = as->TokenCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The whole form is compared, which also fixes the order of its keys and the client secret's
  // place in the body.
  EXPECT_EQ(calls[0].form, "client_id=client-1&client_secret=s3cret-client&grant_type=refresh_token&refresh_token=refresh-0-Vs9Lm4Dq6Z");

  // A refused refresh falls back to a new sign-in.
  ResetOAuthStateForTesting();
  as->Configure([](auto& o) { o.refuseRefresh = true; });
  // cfg still carries the refresh token, so the refresh is tried first; its refusal reaches the
  // log but not the caller, who gets an ordinary sign-in request.
  needSignIn(cfg);
  EXPECT_TRUE(logs->Has("WARN: OAuth refresh_token flow failed for " + cfg.MCPURL +
                        "; falling back to browser auth: refresh token returned HTTP 400"));
  EXPECT_TRUE(logs->Has("WARN: static MCP: refresh token HTTP 400 from " + as->TokenURL()));
  for (const auto& l : logs->Lines()) EXPECT_EQ(l.find("refresh-0-Vs9Lm4Dq6Z"), std::string::npos) << l;
}

TEST_F(OAuthTest, PersisterFailureOnlyLogs) {
  cfg.OAuthRefreshToken = "refresh-0-Vs9Lm4Dq6Z";
  as->Configure([](auto& o) { o.rotatedRefreshToken = "refresh-rotated"; });
  RefreshTokenPersister failing = [](const http_ex::CancelContext&, const std::string&) -> Result<void> {
    return Fail("store unavailable");
  };
  auto tok = resolveAuthCodeToken(bg, cfg, "", "", failing);
  // The access token is already valid at this point, so a failing persister must not cost the
  // caller the sign-in.
  ASSERT_TRUE(tok);
  EXPECT_TRUE(logs->Has("WARN: failed to persist rotated OAuth refresh_token for " + cfg.MCPURL + ": store unavailable"));
}

TEST_F(OAuthTest, TokenRepliesWithoutAccessTokenOrExpiry) {
  // No access token in a 200 reply: the exchange failed.
  as->Configure([](auto& o) { o.omitAccessToken = true; });
  auto need = needSignIn(cfg);
  auto cb = as->Authorize(need.AuthorizationURL);
  auto r = resolveAuthCodeToken(bg, cfg, cb.code, cb.state, persist);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "OAuth token exchange failed: token exchange returned no access_token");

  // No expiry: kept here for an hour at most.
  as->Configure([](auto& o) {
    o.omitAccessToken = false;
    o.expiresIn.reset();
  });
  // The failed exchange left no token behind, so the flow starts over with a new state and code.
  need = needSignIn(cfg);
  cb = as->Authorize(need.AuthorizationURL);
  auto tok = resolveAuthCodeToken(bg, cfg, cb.code, cb.state, persist);
  ASSERT_TRUE(tok) << tok.error().Message();
  auto entry = getCachedToken(cfg);
  ASSERT_TRUE(entry);
  // The entry keeps the zero time instead of an invented expiry. As tokenExpired never expires a
  // zero time, the one-hour limit checked next has to come from the cache itself.
  EXPECT_TRUE(entry->ExpiresAt.IsZero());
  // One second past the hour, the first whole second at which the entry must be gone.
  const Time inAnHour = Time::Now().Add(Seconds(3601));
  SetOAuthClockForTesting([inAnHour] { return inAnHour; });
  EXPECT_FALSE(getCachedToken(cfg).has_value());
}

TEST_F(OAuthTest, ExpiresInSetsTheExpiry) {
  as->Configure([](auto& o) { o.expiresIn = 3600; });
  auto need = needSignIn(cfg);
  auto cb = as->Authorize(need.AuthorizationURL);
  // The expiry is set somewhere between this reading and the one below. If the seconds read 1000
  // before and 1001 after, 4600 and 4601 are both right.
  const Time before = Time::Now();
  ASSERT_TRUE(resolveAuthCodeToken(bg, cfg, cb.code, cb.state, persist));
  auto entry = getCachedToken(cfg);
  ASSERT_TRUE(entry);
  EXPECT_GE(entry->ExpiresAt.UnixSeconds(), before.UnixSeconds() + 3600);
  EXPECT_LE(entry->ExpiresAt.UnixSeconds(), Time::Now().UnixSeconds() + 3600);
  forgetCachedToken(cfg);
  EXPECT_FALSE(getCachedToken(cfg).has_value());
}

// Two engine instances share one store through the hooks: what the first
// started, the second completes, and its token reaches the first.
TEST_F(OAuthTest, SharedStoreThroughTheHooks) {
  // The hooks below capture these maps by reference, so they may be called only while this test
  // body runs.
  std::map<std::string, types::KVTOAuthPendingAuth> pending;
  std::map<std::string, types::KVTOAuthToken> tokens;
  GatewayDeps().StorePendingAuth = [&](const types::KVTOAuthPendingAuth& p) {
    pending[p.State] = p;
    // True tells the engine that the store took the entry, so it keeps no copy of its own, as the
    // local count of 0 confirms.
    return true;
  };
  // Finding and erasing in one step makes a state good for one redemption, whichever instance
  // asks.
  GatewayDeps().ConsumePendingAuth = [&](const std::string& s) -> std::optional<types::KVTOAuthPendingAuth> {
    auto it = pending.find(s);
    if (it == pending.end()) return std::nullopt;
    auto p = it->second;
    pending.erase(it);
    return p;
  };
  GatewayDeps().StoreToken = [&](const std::string& k, const types::KVTOAuthToken& t) { tokens[k] = t; };
  GatewayDeps().LoadToken = [&](const std::string& k) -> std::optional<types::KVTOAuthToken> {
    auto it = tokens.find(k);
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  };
  auto need = needSignIn(cfg);
  EXPECT_EQ(localPendingAuthCountForTesting(), 0u);
  ASSERT_EQ(pending.size(), 1u);
  ResetOAuthStateForTesting();  // the other instance has nothing of its own
  auto cb = as->Authorize(need.AuthorizationURL);
  auto tok = resolveAuthCodeToken(bg, cfg, cb.code, cb.state, persist);
  ASSERT_TRUE(tok) << tok.error().Message();
  // Both instances must derive the same key from cfg, or the second could never find the first
  // one's token.
  ASSERT_EQ(tokens.count(oauthTokenCacheKey(cfg)), 1u);
  EXPECT_EQ(tokens[oauthTokenCacheKey(cfg)].AccessToken, *tok);
  ResetOAuthStateForTesting();
  size_t requests = as->Server().RequestCount();
  auto shared = resolveAuthCodeToken(bg, cfg, "", "", persist);
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, *tok);
  EXPECT_EQ(as->Server().RequestCount(), requests);
}

// Every pending authorisation the shared store accepts lives there, so this
// process starts no reaper of its own; the first one it must keep itself
// starts it. Each check runs in a fresh process of this binary, where no
// earlier test has started the reaper.
TEST_F(OAuthTest, NoReaperRunsWhileTheSharedStoreAcceptsEveryPendingAuthorisation) {
  // In this style the child process runs the binary again instead of only forking, so it does not
  // inherit a reaper that an earlier test started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit codes: 0 as expected, 1 the reaper is in the wrong state, 2 the
  // flow itself went wrong.
  auto sharedStoreKeepsAll = [this] {
    std::map<std::string, types::KVTOAuthPendingAuth> shared;
    GatewayDeps().StorePendingAuth = [&](const types::KVTOAuthPendingAuth& p) {
      shared[p.State] = p;
      return true;
    };
    auto first = resolveAuthCodeToken(bg, cfg, "", "", persist);
    auto second = resolveAuthCodeToken(bg, cfg, "", "", persist);
    // The results are tested for failure first, because error() may be read only on a failed one.
    const bool asked = !first && !second && first.error().As<OAuthAuthRequiredError>() != nullptr &&
                       second.error().As<OAuthAuthRequiredError>() != nullptr;
    // Two entries in the map also prove that the two sign-ins got different states. _Exit skips
    // destructors and exit handlers, so no teardown can change the exit code.
    if (!asked || shared.size() != 2 || localPendingAuthCountForTesting() != 0) std::_Exit(2);
    std::_Exit(pendingAuthReaperStartedForTesting() ? 1 : 0);
  };
  auto storeRefuses = [this] {
    // A store that refuses leaves the entry to this process, so here a started reaper is the
    // expected outcome and the exit codes swap.
    GatewayDeps().StorePendingAuth = [](const types::KVTOAuthPendingAuth&) { return false; };
    auto r = resolveAuthCodeToken(bg, cfg, "", "", persist);
    if (r || r.error().As<OAuthAuthRequiredError>() == nullptr || localPendingAuthCountForTesting() != 1) std::_Exit(2);
    std::_Exit(pendingAuthReaperStartedForTesting() ? 0 : 1);
  };
  EXPECT_EXIT(sharedStoreKeepsAll(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(storeRefuses(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvelin::kvt
