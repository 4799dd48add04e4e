/*
 * Pins the strings that secrets() reports for an Auth with no credential, with a header credential
 * and with AWS credentials, in the order they come back.
 */
#include "assistant/credentials/auth.hpp"

#include <gtest/gtest.h>

namespace rudivedava::assistant::credentials {
namespace {

using Secrets = std::vector<std::string_view>;

TEST(Auth, SecretsOfEachForm) {
  EXPECT_EQ(Auth{}.secrets(), Secrets{});
  Auth bearer{{}, HeaderCredential{"authorization", sys::SecretBuffer("Bearer sk-1 2"), std::nullopt}};
  // The value is listed whole and again without "Bearer "; the space inside the token does not
  // split it further.
  EXPECT_EQ(bearer.secrets(), (Secrets{"Bearer sk-1 2", "sk-1 2"}));
  Auth key{{}, HeaderCredential{"x-api-key", sys::SecretBuffer("sk-ant"), std::nullopt}};
  EXPECT_EQ(key.secrets(), Secrets{"sk-ant"});
  Auth aws{{}, AwsCredential{AwsCredentials{"AKID", sys::SecretBuffer("secret"), std::nullopt}, "us-east-1"}};
  EXPECT_EQ(aws.secrets(), (Secrets{"AKID", "secret"}));
  std::get<AwsCredential>(aws.credential).credentials.session_token.emplace("token");
  EXPECT_EQ(aws.secrets(), (Secrets{"AKID", "secret", "token"}));
}

}  // namespace
}  // namespace rudivedava::assistant::credentials
