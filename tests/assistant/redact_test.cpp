#include "assistant/http/redact.hpp"

#include <gtest/gtest.h>

#include "assistant/http/provider_error.hpp"

namespace rudivedava::assistant::http {
namespace {

TEST(RedactText, ReplacesTheRequestsSecretsInEveryForm) {
  const std::vector<std::string_view> secrets = {"Bearer key/with+plus", "key/with+plus", "tok/en9"};
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"bad key key/with+plus here", "bad key <redacted> here"},
      {"echo key%2Fwith%2Bplus", "echo <redacted>"},
      {"echo key%2fwith%2bplus", "echo <redacted>"},
      {"auth: Bearer key/with+plus", "auth: <redacted>"},
      {"line\nbreak\tand\x7f" "del", "linebreakanddel"},
      {"json \\\"tok\\/en9\\\"", "<redacted>"},  // only an unescaping pass shows it
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.text, secrets), c.expected) << c.text;
}

TEST(RedactText, HidesWhatLooksLikeACredentialAndCutsLongTexts) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string jwt = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJl";
  const Case cases[] = {
      {"key sk-abcdefghijklmnopqrstu1 bad", "key <redacted> bad"},
      {"key sk-short ok", "key sk-short ok"},
      {"AIza" + std::string(35, 'x') + " end", "<redacted> end"},
      {"token " + jwt, "token <redacted>"},
      {std::string(79, 'a') + "B", "<redacted>"},
      {std::string(100, 'a'), std::string(100, 'a')},
      {"Authorization: bearer abc.def, next", "Authorization: bearer <redacted>, next"},
      {"BEARER   {\"x\":1} rest", "BEARER   <redacted>\"x\":1} rest"},
      {"Bearer", "Bearer"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.text, {}), c.expected) << c.text;
  EXPECT_EQ(redact_text(std::string(400, 'a') + " x", {}).size(), 300u);
  std::string wide;
  for (int i = 0; i < 301; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(redact_text(wide, {}).size(), 600u);
}

TEST(ProviderErrorDetails, PassTheMessageThroughRedaction) {
  ProviderError e;
  e.kind = ProviderErrorKind::auth;
  e.status = 401;
  e.provider_message = "Invalid key sk-abcdefghijklmnopqrstuvwx";
  const json::Value d = e.details();
  EXPECT_EQ(d["provider_message"], "Invalid key <redacted>");
  EXPECT_EQ(d["kind"], "auth");
  EXPECT_TRUE(d["retry_after_s"].is_null());
}

}  // namespace
}  // namespace rudivedava::assistant::http
