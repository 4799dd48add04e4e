#include "assistant/google_token/token.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "assistant/google/adc.hpp"
#include "assistant/google/gcloud.hpp"
#include "fake_source.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tls_server.hpp"
#include "sys/text.hpp"

namespace rudivedava::assistant::google {
namespace {

using credentials::testing::FakeSource;

// An RSA-2048 key made once per run, as PKCS#8 and PKCS#1 PEM.
struct Key {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  std::string pkcs8 = pem(true);
  std::string pkcs1 = pem(false);
  ~Key() { EVP_PKEY_free(pkey); }
  std::string pem(bool pkcs8_form) const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (pkcs8_form) {
      PEM_write_bio_PKCS8PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
      PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    }
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
  }
  bool verifies(std::string_view input, std::string_view signature) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pkey);
    const int ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                    reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(ctx);
    return ok == 1;
  }
};
const Key& key() {
  static Key k;
  return k;
}

std::string unbase64url(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4) s += '=';
  std::string out(s.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n) - (s.ends_with("==") ? 2 : s.ends_with("=") ? 1 : 0));
  return out;
}

std::string service_account(std::string_view pem, bool with_kid, std::string email = "bot@proj.iam.gserviceaccount.com") {
  json::Value v = {{"type", "service_account"}, {"client_email", email}, {"private_key", pem},
                   {"token_uri", kTokenEndpoint}};
  if (with_kid) v["private_key_id"] = "k1";
  return json::dump(v);
}

http::ProviderReply token_reply(std::string token = "ya29.fresh", json::Value expires = 3600, json::Value type = "Bearer") {
  http::ProviderReply r;
  r.body = {{"access_token", token}, {"expires_in", expires}};
  if (!type.is_null()) r.body["token_type"] = type;
  return r;
}

// A source with an ADC file named by GOOGLE_APPLICATION_CREDENTIALS.
FakeSource with_adc(std::string contents) {
  FakeSource s;
  s.env["GOOGLE_APPLICATION_CREDENTIALS"] = "/creds/adc.json";
  s.files["/creds/adc.json"] = std::move(contents);
  return s;
}

std::map<std::string, std::string> form(std::string_view body) {
  std::map<std::string, std::string> out;
  for (std::string_view rest = body; !rest.empty();) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    out[std::string(pair.substr(0, pair.find('=')))] = std::string(pair.substr(pair.find('=') + 1));
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return out;
}

TEST(GoogleToken, AServiceAccountSignsAnRs256AssertionForTheTokenEndpoint) {
  for (bool with_kid : {true, false}) {
    FakeSource s = with_adc(service_account(key().pkcs8, with_kid));
    s.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply()); };
    auto got = token(s);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->access_token.view(), "ya29.fresh");
    EXPECT_FALSE((*got)->quota_project);

    ASSERT_EQ(s.requests.size(), 1u);
    const auto& r = s.requests[0];
    EXPECT_EQ(r.url, kTokenEndpoint);
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"content-type", "application/x-www-form-urlencoded"}}));
    const auto fields = form(r.body);
    EXPECT_EQ(fields.at("grant_type"), "urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer");
    const std::string jwt = fields.at("assertion");
    ASSERT_EQ(r.secrets.size(), 1u);
    EXPECT_EQ(r.secrets[0], jwt);  // base64url needs no encoding

    const auto dot1 = jwt.find('.');
    const auto dot2 = jwt.rfind('.');
    const std::string header = unbase64url(jwt.substr(0, dot1));
    EXPECT_EQ(header, with_kid ? R"({"alg":"RS256","kid":"k1","typ":"JWT"})" : R"({"alg":"RS256","typ":"JWT"})");
    const json::Value claims = json::parse(unbase64url(jwt.substr(dot1 + 1, dot2 - dot1 - 1)));
    EXPECT_EQ(claims, (json::Value{{"aud", kTokenEndpoint},
                                   {"exp", s.clock + 3600},
                                   {"iat", s.clock},
                                   {"iss", "bot@proj.iam.gserviceaccount.com"},
                                   {"scope", kCloudPlatformScope}}));
    const std::string signature = unbase64url(jwt.substr(dot2 + 1));
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_TRUE(key().verifies(jwt.substr(0, dot2), signature));
  }
}

TEST(GoogleToken, PrivateKeysMustBeUnencryptedPkcs8Pem) {
  // Any wrapping and blanks inside decode the same.
  std::string body = key().pkcs8.substr(28, key().pkcs8.size() - 28 - 26);
  std::erase(body, '\n');
  std::string rewrapped = "-----BEGIN PRIVATE KEY-----\n";
  for (std::size_t i = 0; i < body.size(); i += 40) rewrapped += body.substr(i, 40) + " \t\n";
  rewrapped += "-----END PRIVATE KEY-----";
  EXPECT_EQ(decode_private_key(rewrapped)->view(), decode_private_key(key().pkcs8)->view());

  struct Case {
    std::string pem;
    const char* message;
  };
  const Case cases[] = {
      {key().pkcs1, "Google service-account private key must be PKCS#8 PEM"},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----",
       "Google service-account private key must be PKCS#8 PEM"},
      {"-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----", "Google service-account private key is invalid"},
      {"-----BEGIN PRIVATE KEY-----\nAB==\n-----END PRIVATE KEY-----", "Google service-account private key is invalid"},
      // Well-formed base64 of something that is no RSA key.
      {"-----BEGIN PRIVATE KEY-----\nMAMCAQA=\n-----END PRIVATE KEY-----", "Google service-account private key is invalid"},
  };
  for (const Case& c : cases) {
    FakeSource s = with_adc(service_account(c.pem, true));
    auto got = token(s);
    ASSERT_FALSE(got.has_value()) << c.pem;
    EXPECT_EQ(got.error().message(), c.message) << c.pem;
    EXPECT_TRUE(s.requests.empty());
  }
}

TEST(GoogleToken, AnAuthorizedUserRefreshesWithItsSecretsHeldBackFromTexts) {
  FakeSource s = with_adc(json::dump(json::Value{{"type", "authorized_user"},
                                                 {"client_id", "id.apps"},
                                                 {"client_secret", "s3cr/t"},
                                                 {"refresh_token", "1//r+t"},
                                                 {"quota_project_id", "billing-proj"}}));
  s.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply("ya29.user")); };
  auto got = token(s);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ((*got)->quota_project, "billing-proj");
  const auto& r = s.requests.at(0);
  EXPECT_EQ(r.body, "grant_type=refresh_token&client_id=id.apps&client_secret=s3cr%2Ft&refresh_token=1%2F%2Fr%2Bt");
  ASSERT_EQ(r.secrets.size(), 2u);
  EXPECT_EQ(r.secrets[0], "s3cr/t");
  EXPECT_EQ(r.secrets[1], "1//r+t");

  s.reply = [](http::ProviderRequest&) {
    return Result<http::ProviderReply>(unexpected(Error("the provider said: s3cr/t")));
  };
  EXPECT_EQ(token(s).error().message(), "Google Cloud access token could not be refreshed");
}

TEST(GoogleToken, TokenResponsesAreCheckedMemberByMember) {
  struct Case {
    http::ProviderReply reply;
    const char* message;  // none: accepted
  };
  http::ProviderReply no_token;
  no_token.body = {{"token_type", "bearer"}, {"expires_in", 10}};
  const Case cases[] = {
      {token_reply("t", 86'400, "BEARER"), nullptr},
      {no_token, "Google token response has no access token"},
      {token_reply("has space"), "Google access token is invalid"},
      {token_reply("t", 3600, nullptr), "Google token response has an invalid token type"},
      {token_reply("t", 3600, "mac"), "Google token response has an invalid token type"},
      {token_reply("t", 0), "Google token response has an invalid expiry"},
      {token_reply("t", 86'401), "Google token response has an invalid expiry"},
      {token_reply("t", 3599.5), "Google token response has an invalid expiry"},
      {token_reply("t", "3599"), "Google token response has an invalid expiry"},
      {token_reply("t", -5), "Google token response has an invalid expiry"},
  };
  for (const Case& c : cases) {
    FakeSource s = with_adc(service_account(key().pkcs8, false));
    s.reply = [&](http::ProviderRequest&) { return Result<http::ProviderReply>(c.reply); };
    auto got = token(s);
    if (c.message == nullptr) {
      EXPECT_TRUE(got.has_value() && *got) << c.reply.body.dump();
    } else {
      ASSERT_FALSE(got.has_value()) << c.reply.body.dump();
      EXPECT_EQ(got.error().message(), c.message);
    }
  }
}

TEST(GoogleToken, TheSearchOrderAndWhereItStops) {
  // An explicit path to no file is an error; gcloud is not asked.
  FakeSource explicit_missing;
  explicit_missing.env["GOOGLE_APPLICATION_CREDENTIALS"] = "/nowhere.json";
  explicit_missing.gcloud_path = "/usr/bin/gcloud";
  EXPECT_EQ(token(explicit_missing).error().message(), "GOOGLE_APPLICATION_CREDENTIALS does not name a readable ADC file");
  EXPECT_EQ(explicit_missing.calls["gcloud"], 0);

  // No file at the default place: gcloud, its output trimmed.
  FakeSource gcloud;
  gcloud.env["HOME"] = "/home/u";
  gcloud.gcloud_path = "/opt/a/gcloud";
  gcloud.gcloud_run = [] { return Result<sys::SecretBuffer>(sys::SecretBuffer(" ya29.cli\r\n")); };
  auto got = token(gcloud);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)->access_token.view(), "ya29.cli");
  EXPECT_EQ(gcloud.calls["file"], 1);

  gcloud.gcloud_run = [] { return Result<sys::SecretBuffer>(unexpected(Error("exit status 1"))); };
  EXPECT_EQ(token(gcloud).error().message(), kGcloudFailed);

  // Nothing anywhere, the metadata server not allowed: no token, no error.
  FakeSource nothing;
  got = token(nothing);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(*got);
  EXPECT_EQ(nothing.calls["send_json"], 0);
}

// Where each refusal ends the search: a credential found but unusable is
// the answer, and what comes after it in the search is never asked; a
// default-location ADC file that is not there passes on to gcloud.
TEST(GoogleToken, EachRefusalEndsTheSearchWhereItArises) {
  const auto gcloud_printing = [](std::string printed) {
    FakeSource s;
    s.env["HOME"] = "/home/u";
    s.gcloud_path = "/usr/bin/gcloud";
    s.metadata = true;
    s.gcloud_run = [printed] { return Result<sys::SecretBuffer>(sys::SecretBuffer(printed)); };
    return s;
  };
  const auto at_default = [](const char* variable, const char* value, const char* path, std::string contents) {
    FakeSource s;
    s.env[variable] = value;
    s.files[path] = std::move(contents);
    s.gcloud_path = "/usr/bin/gcloud";
    s.metadata = true;
    return s;
  };
  struct Case {
    const char* what;
    FakeSource source;
    const char* message;  // none: a token from gcloud
    bool gcloud_asked;
  };
  std::vector<Case> cases;
  for (const auto& [variable, value] : {std::pair{"CLOUDSDK_CONFIG", "/cfg"}, std::pair{"XDG_CONFIG_HOME", "/xdg"},
                                        std::pair{"HOME", "/home/u"}}) {
    FakeSource s = gcloud_printing("ya29.cli");
    s.env.erase("HOME");
    s.env[variable] = value;
    cases.push_back({variable, std::move(s), nullptr, true});
  }
  cases.push_back({"an ADC file that is no credential JSON",
                   at_default("HOME", "/home/u", "/home/u/.config/gcloud/application_default_credentials.json", "[]"),
                   "Google ADC file is not valid credential JSON", false});
  cases.push_back({"an ADC file of a type not supported",
                   at_default("CLOUDSDK_CONFIG", "/cfg", "/cfg/application_default_credentials.json",
                              R"({"type":"external_account"})"),
                   "Google ADC type external_account is unsupported; use a service-account key, `gcloud auth "
                   "application-default login`, or a Vertex express API key.",
                   false});
  {
    FakeSource s = with_adc("");
    s.files.clear();
    s.file_errors["/creds/adc.json"] = "Google ADC file must be a regular, non-symlink file";
    s.gcloud_path = "/usr/bin/gcloud";
    cases.push_back({"an ADC file that cannot be read", std::move(s), "Google ADC file must be a regular, non-symlink file",
                     false});
  }
  {
    FakeSource s;
    s.env["GOOGLE_APPLICATION_CREDENTIALS"] = "\xff";
    s.gcloud_path = "/usr/bin/gcloud";
    cases.push_back({"a variable that is no text", std::move(s), "GOOGLE_APPLICATION_CREDENTIALS contains invalid text",
                     false});
  }
  {
    FakeSource s;
    s.gcloud_error = "PATH contains invalid text";
    s.metadata = true;
    cases.push_back({"a search for gcloud that fails", std::move(s), "PATH contains invalid text", true});
  }
  for (const auto& [what, printed] : {std::pair{"nothing", std::string(" \n")}, std::pair{"two words", std::string("ya29 two")},
                                      std::pair{"a control byte", std::string("ya29.\x7f")},
                                      std::pair{"too long", std::string(16'385, 't')}}) {
    cases.push_back({what, gcloud_printing(printed), kGcloudFailed.data(), true});
  }
  cases.push_back({"the longest token", gcloud_printing(std::string(16'384, 't')), nullptr, true});

  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = token(c.source);
    if (c.message == nullptr) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_TRUE(*got);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.message);
    }
    EXPECT_EQ(c.source.calls["gcloud"] > 0, c.gcloud_asked);
    EXPECT_EQ(c.source.calls["send_json"], 0) << "neither a grant nor the metadata server";
  }
}

// A clock too far on for the assertion's expiry signs nothing and sends nothing.
TEST(GoogleToken, AClockPastTheExpiryClaimsRangeIsRefused) {
  FakeSource s = with_adc(service_account(key().pkcs8, false));
  s.clock = std::numeric_limits<std::uint64_t>::max() - 3599;
  auto got = token(s);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "system time is invalid");
  EXPECT_TRUE(s.requests.empty());
  s.clock = std::numeric_limits<std::uint64_t>::max() - 3600;
  s.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply()); };
  EXPECT_TRUE(token(s).has_value()) << "the last second that fits";
}

// A failure leaves the cache as it was: the next call asks again, and the
// metadata server is marked failed only where the cache is kept.
TEST(GoogleToken, FailuresAreNotCached) {
  FakeSource s = with_adc(service_account(key().pkcs8, false, "retry@proj.iam.gserviceaccount.com"));
  s.cache = true;
  s.metadata = true;
  s.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply("ya29.once", 0)); };
  EXPECT_EQ(token(s).error().message(), "Google token response has an invalid expiry");
  s.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply("ya29.next")); };
  auto got = token(s);
  ASSERT_TRUE(got.has_value() && *got);
  EXPECT_EQ((*got)->access_token.view(), "ya29.next");
  EXPECT_EQ(s.calls["send_json"], 2);
  EXPECT_FALSE(s.tokens().metadata_failed) << "an ADC failure says nothing of the metadata server";

  FakeSource uncached;
  uncached.metadata = true;
  uncached.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(unexpected(Error("unreachable"))); };
  for (int i = 0; i < 2; ++i) {
    auto none = token(uncached);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
  }
  EXPECT_EQ(uncached.calls["send_json"], 2) << "without the cache every call asks";
  EXPECT_FALSE(uncached.tokens().metadata_failed);
}

TEST(GoogleToken, TheMetadataServerMustAnswerAsGoogle) {
  FakeSource s;
  s.metadata = true;
  http::ProviderReply answer = token_reply("ya29.vm");
  s.reply = [&](http::ProviderRequest& r) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, kMetadataTokenUrl);
    EXPECT_TRUE(r.local);
    EXPECT_EQ(r.timeout, std::chrono::seconds(1));
    return Result<http::ProviderReply>(answer);
  };
  auto got = token(s);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(*got);  // no Metadata-Flavor header
  answer.headers["metadata-flavor"] = "Google";
  got = token(s);
  ASSERT_TRUE(got.has_value() && *got);
  EXPECT_EQ((*got)->access_token.view(), "ya29.vm");

  // With caching on, one failure means the server is not asked again.
  s.cache = true;
  s.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(unexpected(Error("unreachable"))); };
  EXPECT_FALSE(*token(s));
  const int asked = s.calls["send_json"];
  EXPECT_FALSE(*token(s));
  EXPECT_EQ(s.calls["send_json"], asked);
}

TEST(GoogleToken, TokensAreCachedUntilTheirMarginAndByTheFileTheyCameFrom) {
  FakeSource s = with_adc(service_account(key().pkcs8, true, "cache@proj.iam.gserviceaccount.com"));
  s.cache = true;
  s.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply("ya29.one")); };
  ASSERT_TRUE(token(s).has_value());
  ASSERT_TRUE(token(s).has_value());
  EXPECT_EQ(s.calls["send_json"], 1);
  s.clock += 3600 - 300;  // the margin reached
  ASSERT_TRUE(token(s).has_value());
  EXPECT_EQ(s.calls["send_json"], 2);
  s.files["/creds/adc.json"] = service_account(key().pkcs8, true, "cache2@proj.iam.gserviceaccount.com");
  ASSERT_TRUE(token(s).has_value());
  EXPECT_EQ(s.calls["send_json"], 3);

  // A lifetime within the margin is stale at once.
  FakeSource brief = with_adc(service_account(key().pkcs8, true, "brief@proj.iam.gserviceaccount.com"));
  brief.cache = true;
  brief.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply("ya29.b", 300)); };
  ASSERT_TRUE(token(brief).has_value());
  ASSERT_TRUE(token(brief).has_value());
  EXPECT_EQ(brief.calls["send_json"], 2);

  // gcloud tokens last 2,700 s; a 17th key empties the cache.
  FakeSource g;
  g.cache = true;
  g.env["HOME"] = "/home/u";
  g.gcloud_path = "/opt/cached/gcloud";
  g.gcloud_run = [] { return Result<sys::SecretBuffer>(sys::SecretBuffer("ya29.g")); };
  const std::uint64_t t = g.clock;
  ASSERT_TRUE(token(g).has_value());
  g.clock = t + 2699;
  ASSERT_TRUE(token(g).has_value());
  EXPECT_EQ(g.calls["run_gcloud"], 1);
  g.clock = t + 2700;
  ASSERT_TRUE(token(g).has_value());
  EXPECT_EQ(g.calls["run_gcloud"], 2);
  for (int i = 0; i < 16; ++i) {
    g.gcloud_path = "/opt/other" + std::to_string(i) + "/gcloud";
    ASSERT_TRUE(token(g).has_value());
  }
  g.gcloud_path = "/opt/cached/gcloud";
  const int before = g.calls["run_gcloud"];
  ASSERT_TRUE(token(g).has_value());
  EXPECT_EQ(g.calls["run_gcloud"], before + 1);
}

// Each owner's cache is its own: a token one cached, or a metadata server
// that failed for one, is not the other's.
TEST(GoogleToken, TwoCachesShareNoTokenAndNoMetadataFailure) {
  const std::string adc = service_account(key().pkcs8, true, "owners@proj.iam.gserviceaccount.com");
  FakeSource alpha = with_adc(adc);
  FakeSource beta = with_adc(adc);
  for (FakeSource* s : {&alpha, &beta}) {
    s->cache = true;
    s->reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(token_reply("ya29.own")); };
  }
  ASSERT_TRUE(token(alpha).has_value());
  ASSERT_TRUE(token(alpha).has_value());
  ASSERT_TRUE(token(beta).has_value());
  EXPECT_EQ(alpha.calls["send_json"], 1);
  EXPECT_EQ(beta.calls["send_json"], 1);

  FakeSource failed;
  FakeSource answering;
  for (FakeSource* s : {&failed, &answering}) {
    s->cache = true;
    s->metadata = true;
  }
  failed.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(unexpected(Error("unreachable"))); };
  http::ProviderReply answer = token_reply("ya29.vm");
  answer.headers["metadata-flavor"] = "Google";
  answering.reply = [&](http::ProviderRequest&) { return Result<http::ProviderReply>(answer); };
  EXPECT_FALSE(*token(failed));
  const auto got = token(answering);
  ASSERT_TRUE(got.has_value() && *got);
  EXPECT_EQ((*got)->access_token.view(), "ya29.vm");
}

TEST(GoogleToken, ARefreshGrantReachesTheTokenEndpointOverVerifiedTls) {
  rdv_fixtures::TestCa ca;
  rdv_fixtures::HttpServer tls(
      [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
        c.send(rdv_fixtures::http_response(200, "OK", R"({"access_token":"ya29.tls","token_type":"Bearer","expires_in":3599})",
                                           "Content-Type: application/json\r\n"));
      },
      rdv_fixtures::tls_streams(ca.leaf_for("oauth2.googleapis.com")));
  rdv_fixtures::TempDir dir{"rdv-adc"};
  const auto adc = dir / "adc.json";
  std::ofstream(adc) << json::dump(json::Value{{"type", "authorized_user"},
                                              {"client_id", "id.apps"},
                                              {"client_secret", "cs-secret"},
                                              {"refresh_token", "rt-secret"}});
  rdv_fixtures::ScopedEnv path("GOOGLE_APPLICATION_CREDENTIALS", adc.string());
  runtime::Threads threads;
  credentials::TokenCache tokens;
  credentials::NativeSource source(
      threads, tokens, {ca.file().string(), {"oauth2.googleapis.com:443:127.0.0.1:" + std::to_string(tls.port())}});
  auto got = token(source);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->access_token.view(), "ya29.tls");
  const auto seen = tls.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/token");
  EXPECT_EQ(seen.headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.body, "grant_type=refresh_token&client_id=id.apps&client_secret=cs-secret&refresh_token=rt-secret");
}

}  // namespace
}  // namespace rudivedava::assistant::google
