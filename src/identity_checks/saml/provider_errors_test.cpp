#include <gtest/gtest.h>

#include "identity_checks/oidc/userinfo/userinfo.h"
#include "identity_checks/saml/saml.h"

namespace morvelin::authentication {
namespace {

TEST(ProviderErrors, TextsAndIdentity) {
  EXPECT_EQ(userinfo::ErrFailedToGetUserEmail().Message(), "failed to get user email from Github");
  EXPECT_EQ(saml::ErrRedirectNotAllowed().Message(), "idp metadata fetch redirect not allowed");
  // Found through a wrapping error; an equal text is not the same error.
  Error wrapped = Wrapf(saml::ErrRedirectNotAllowed(), "failed to fetch metadata: {}");
  EXPECT_TRUE(Is(wrapped, saml::ErrRedirectNotAllowed()));
  EXPECT_FALSE(Is(Error("idp metadata fetch redirect not allowed"), saml::ErrRedirectNotAllowed()));
  EXPECT_FALSE(Is(wrapped, userinfo::ErrFailedToGetUserEmail()));
}

}  // namespace
}  // namespace morvelin::authentication
