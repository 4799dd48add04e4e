/*
 * Checks where bedrock_chain finds AWS credentials and which message it gives when it finds none.
 * It looks at a named profile first, then the environment keys, then the profile in AWS_PROFILE or
 * the default one. Each test arranges variables and files under a temporary HOME and compares
 * whole messages, because users act on their wording. profile_region reads the config file alone
 * and answers with nothing where the chain would report an error.
 */
#include "aws/chain.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <list>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::aws {
namespace {

// A temporary HOME with every AWS variable cleared.
class Chain : public ::testing::Test {
 protected:
  // Without this, keys or profiles of the person running the tests could decide the outcome.
  // Passing nullopt to set removes a variable.
  Chain() {
    for (const char* v : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE",
                          "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE"})
      set(v, std::nullopt);
    set("HOME", home_.path().string());
    std::filesystem::create_directories(home_.path() / ".aws");
  }
  void set(const char* name, std::optional<std::string> value) { env_.emplace_back(name, std::move(value)); }
  // Replaces the whole file each time. The stream is a temporary, so it is flushed and closed
  // before the next statement reads the file.
  void write(const char* file, const std::string& text) { std::ofstream(home_.path() / ".aws" / file) << text; }
  std::string path(const char* file) const { return (home_.path() / ".aws" / file).string(); }

  // Returns the error text, or "found" and the source on success, so an unexpected success shows
  // up in the comparison and an expected one can be checked the same way.
  static std::string failure(std::optional<std::string_view> profile = std::nullopt) {
    auto r = bedrock_chain(profile);
    if (auto* f = std::get_if<Found>(&r)) return "found " + f->description;
    return std::get<std::string>(r);
  }

  rdv_fixtures::TempDir home_{"aws-home"};
  // Declared after home_, so these are destroyed before the directory is. A list builds each
  // element in place and does not move it later.
  std::list<rdv_fixtures::ScopedEnv> env_;
};

const std::string kNone =
    "no AWS credentials are configured; set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, choose an AWS profile, or "
    "use a Bedrock API key (AWS_BEARER_TOKEN_BEDROCK)";
std::string sso(const char* p) {
  return std::string("AWS profile ") + p +
         " uses SSO or credential_process, which Rudivedava cannot read; export "
         "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY or use a Bedrock API key (AWS_BEARER_TOKEN_BEDROCK).";
}

TEST_F(Chain, EnvironmentKeysComeFirstUnlessAProfileIsNamed) {
  set("AWS_ACCESS_KEY_ID", "AKIDENV");
  // Half a key pair is an error of its own and does not fall through to the profiles.
  EXPECT_EQ(failure(), "AWS_ACCESS_KEY_ID is set without AWS_SECRET_ACCESS_KEY; set both, or unset AWS_ACCESS_KEY_ID "
                       "to use an AWS profile");
  set("AWS_SECRET_ACCESS_KEY", std::string(4096, 's'));
  set("AWS_SESSION_TOKEN", "tok");
  auto r = bedrock_chain(std::nullopt);
  ASSERT_TRUE(std::holds_alternative<Found>(r)) << std::get<std::string>(r);
  const Found& f = std::get<Found>(r);
  EXPECT_EQ(f.description, "AWS_ACCESS_KEY_ID");
  EXPECT_EQ(f.credentials.access_key_id, "AKIDENV");
  EXPECT_EQ(f.credentials.session_token->view(), "tok");

  struct Bad {
    const char* id;
    std::string secret;
    const char* token;
    const char* message;
  };
  // Each row breaks one field and leaves the others valid, so the message shows which check
  // answered. The secret of 4097 bytes is one over the 4096 accepted above.
  const Bad bads[] = {
      {"AKID X", "s", nullptr, "AWS access key ID is empty or invalid"},
      {"AKID", std::string(4097, 's'), nullptr, "AWS secret access key must contain 1..4096 bytes"},
      {"AKID", "s", "a b", "AWS session token must contain 1..16384 printable ASCII characters without whitespace"},
  };
  for (const Bad& b : bads) {
    set("AWS_ACCESS_KEY_ID", b.id);
    set("AWS_SECRET_ACCESS_KEY", b.secret);
    set("AWS_SESSION_TOKEN", b.token ? std::optional<std::string>(b.token) : std::nullopt);
    EXPECT_EQ(failure(), b.message);
  }
  set("AWS_ACCESS_KEY_ID", std::string(129, 'A'));
  // The last row left an invalid session token in place, so this also shows that the key ID is
  // checked before the token.
  EXPECT_EQ(failure(), "AWS access key ID is empty or invalid");
  EXPECT_TRUE(check_session_token(""));
  // A named profile ignores the variables.
  EXPECT_EQ(failure("dev"), "cannot read " + path("credentials") + ": No such file or directory");
}

TEST_F(Chain, ProfilesOfTheSharedFiles) {
  // With no profile chosen and no file present, the answer is the general advice, not a file
  // error.
  EXPECT_EQ(failure(), kNone);
  set("AWS_PROFILE", "has space");
  EXPECT_EQ(failure(), "AWS profile name must contain 1-64 ASCII letters, digits, dots, underscores or hyphens");
  set("AWS_PROFILE", "team.dev_1");
  // The parser has to cope with a CRLF line end, spaces around the equals sign and an indented
  // key. Where a key is repeated, the last value wins, so B is expected.
  write("credentials", "[team.dev_1]\r\naws_access_key_id = A\naws_access_key_id=B\n aws_secret_access_key = S \n");
  auto r = bedrock_chain(std::nullopt);
  ASSERT_TRUE(std::holds_alternative<Found>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<Found>(r).description, "AWS profile team.dev_1 (AWS_PROFILE)");
  EXPECT_EQ(std::get<Found>(r).credentials.access_key_id, "B");
  EXPECT_EQ(std::get<Found>(r).credentials.secret_access_key.view(), "S");
  set("AWS_PROFILE", std::nullopt);

  write("credentials", "[default]\naws_access_key_id = A\n");
  EXPECT_EQ(failure(), "profile [default] in " + path("credentials") + " has no aws_access_key_id and aws_secret_access_key");
  // No default section at all counts as nothing configured. A default section with only half the
  // pair, as just above, is reported as incomplete.
  write("credentials", "[other]\naws_access_key_id = A\n");
  EXPECT_EQ(failure(), kNone);

  // SSO keys in the config file stop static keys; credential_process only
  // turns a missing-key failure into the same message.
  write("credentials", "[dev]\naws_access_key_id = A\naws_secret_access_key = S\n");
  // The static keys for dev are complete, yet the SSO setting wins and stops them.
  write("config", "[profile dev]\nsso_start_url = https://x\n");
  EXPECT_EQ(failure("dev"), sso("dev"));
  write("config", "[profile dev]\ncredential_process = /bin/x\n");
  EXPECT_EQ(failure("dev"), "found AWS profile dev");
  // A profile that was asked for by name but has no section gets the missing-key message, not the
  // general advice.
  EXPECT_EQ(failure("ops"), "profile [ops] in " + path("credentials") + " has no aws_access_key_id and aws_secret_access_key");
  write("config", "[profile ops]\ncredential_process = /bin/x\n");
  EXPECT_EQ(failure("ops"), sso("ops"));

  set("HOME", std::nullopt);
  // The path is built from HOME unless AWS_SHARED_CREDENTIALS_FILE is set. Here both are absent.
  EXPECT_EQ(failure("dev"), "cannot locate the AWS credentials file");
}

TEST_F(Chain, RegionOfAProfile) {
  // The last region wins within a section, so dev gives us-west-2. [profiledev] lacks the space
  // and is a different section. For default, the [profile default] section is used, and the
  // upper-case region of up is rejected.
  write("config", "[profile dev]\nregion = eu-west-1\nregion = us-west-2\n[profiledev]\nregion = xx-1\n"
                  "[default]\nregion=us-east-1\n[profile default]\nregion = ap-south-1\n[profile up]\nregion = US-West-2\n");
  EXPECT_EQ(profile_region("dev"), "us-west-2");
  EXPECT_EQ(profile_region("default"), "ap-south-1");
  EXPECT_FALSE(profile_region("up"));
  EXPECT_FALSE(profile_region("none"));
  set("AWS_CONFIG_FILE", path("elsewhere"));
  // AWS_CONFIG_FILE replaces the file under HOME. The path does not exist, and there is no falling
  // back to the old file.
  EXPECT_FALSE(profile_region("dev"));
}

TEST_F(Chain, FilesMustBeSmallRegularFiles) {
  // A FIFO would block a plain read forever; a device has no end.
  ASSERT_EQ(::mkfifo(path("credentials").c_str(), 0600), 0);
  EXPECT_EQ(failure("dev"), "cannot read " + path("credentials") + ": not a regular file");
  set("AWS_SHARED_CREDENTIALS_FILE", "/dev/zero");
  EXPECT_EQ(failure("dev"), "cannot read /dev/zero: not a regular file");
  // The default profile reports an unreadable file rather than "none".
  EXPECT_EQ(failure(), "cannot read /dev/zero: not a regular file");

  set("AWS_SHARED_CREDENTIALS_FILE", std::nullopt);
  // The FIFO has to go first: opening it for writing would wait for a reader and hang the test.
  std::filesystem::remove(path("credentials"));
  // The keys at the top are valid, so only the size can be the reason for refusal. The padding
  // alone is 64 KiB and the lines before it push the file over.
  write("credentials", "[dev]\naws_access_key_id = A\naws_secret_access_key = S\n#" + std::string(64 * 1024, 'x'));
  EXPECT_EQ(failure("dev"), "cannot read " + path("credentials") + ": larger than 64 KiB");
  set("AWS_CONFIG_FILE", "/dev/zero");
  EXPECT_FALSE(profile_region("dev"));
}

}  // namespace
}  // namespace rudivedava::aws
