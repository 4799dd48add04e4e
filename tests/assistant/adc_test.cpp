#include "assistant/google/adc.hpp"

#include <gtest/gtest.h>

#include <map>

namespace rudivedava::assistant::google {
namespace {

std::string message(std::string_view bytes) {
  auto r = Adc::parse(bytes);
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "ok";
}

const std::string kUri = R"("token_uri":"https://oauth2.googleapis.com/token")";
const std::string kService =
    R"({"type":"service_account","private_key":"-----BEGIN PRIVATE KEY-----","client_email":"sa@p.iam.gserviceaccount.com",)" + kUri;

TEST(Adc, ChecksEachKindOfFile) {
  const std::string uri_msg = "Google ADC token_uri must be https://oauth2.googleapis.com/token";
  const std::string sa_msg = "Google service-account credentials need a private key and client email";
  const std::string user_msg = "Google authorized-user credentials need client_id, client_secret and refresh_token";
  auto unsupported = [](const char* t) {
    return std::string("Google ADC type ") + t +
           " is unsupported; use a service-account key, `gcloud auth application-default login`, or a Vertex express "
           "API key.";
  };
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {kService + "}", "ok"},
      {kService + R"(,"extra":[1],"quota_project_id":null})", "ok"},
      {kService + R"(,"quota_project_id":")" + std::string(128, 'a') + "\"}", "ok"},
      {kService + R"(,"quota_project_id":")" + std::string(129, 'a') + "\"}", "Google ADC quota project is invalid"},
      {kService + R"(,"quota_project_id":""})", "Google ADC quota project is invalid"},
      {kService + R"(,"type":"service_account"})", "Google ADC file is not valid credential JSON"},
      {kService + R"(,"private_key_id":5})", "Google ADC file is not valid credential JSON"},
      {kService + "} x", "Google ADC file is not valid credential JSON"},
      {"[]", "Google ADC file is not valid credential JSON"},
      {R"({"client_id":"a"})", "Google ADC file is not valid credential JSON"},
      {R"({"type":"service_account","private_key":"k","client_email":"a@b"})", uri_msg},
      {R"({"type":"service_account","private_key":"k","client_email":"a@b","token_uri":"https://oauth2.googleapis.com/token/"})", uri_msg},
      {R"({"type":"service_account","private_key":"k","client_email":"a@b","token_uri":"https://OAUTH2.googleapis.com/token"})", uri_msg},
      {R"({"type":"service_account","client_email":"a@b",)" + kUri + "}", sa_msg},
      {R"({"type":"service_account","private_key":"k","client_email":"a b",)" + kUri + "}", sa_msg},
      {R"({"type":"service_account","private_key":"k","client_email":")" + std::string(321, 'e') + "\"," + kUri + "}", sa_msg},
      {R"({"type":"authorized_user","client_id":"i","client_secret":"s","refresh_token":"r"})", "ok"},
      {R"({"type":"authorized_user","client_id":"i","client_secret":"","refresh_token":"r"})", user_msg},
      {R"({"type":"authorized_user","client_id":"i","client_secret":"s","refresh_token":"r","token_uri":"https://x"})", uri_msg},
      {R"({"type":"external_account"})", unsupported("external_account")},
      {R"({"type":"Service_Account","secret":"do-not-echo"})", unsupported("unknown")},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.text), c.expected) << c.text;

  const auto adc = std::get<Adc>(Adc::parse(kService + R"(,"quota_project_id":"billing-1"})"));
  EXPECT_EQ(adc.private_key->view(), "-----BEGIN PRIVATE KEY-----");
  EXPECT_EQ(adc.quota_project_id, "billing-1");
}

TEST(Adc, SizeLimitIsSixtyFourKibibytes) {
  std::string exact = kService + "}";
  exact.append(kMaxAdcFile - exact.size(), ' ');
  EXPECT_EQ(message(exact), "ok");
  EXPECT_EQ(message(exact + " "), "Google ADC file exceeds 64 KiB");
}

TEST(Adc, PathFollowsTheFirstSetVariable) {
  std::map<std::string, std::string, std::less<>> env;
  const EnvLookup lookup = [&](std::string_view name) -> std::variant<std::optional<std::string>, std::string> {
    if (name == "XDG_CONFIG_HOME" && env.contains("broken")) return std::string("XDG_CONFIG_HOME is not valid UTF-8");
    auto it = env.find(name);
    if (it == env.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  };
  auto path = [&]() -> std::string {
    auto r = adc_path(lookup);
    if (auto* e = std::get_if<std::string>(&r)) return "error: " + *e;
    const auto& p = std::get<std::optional<AdcPath>>(r);
    return p ? p->path + (p->explicit_path ? " (explicit)" : "") : "none";
  };
  EXPECT_EQ(path(), "none");
  env["HOME"] = "/home/u";
  EXPECT_EQ(path(), "/home/u/.config/gcloud/application_default_credentials.json");
  env["XDG_CONFIG_HOME"] = "/x/";
  EXPECT_EQ(path(), "/x/gcloud/application_default_credentials.json");
  env["CLOUDSDK_CONFIG"] = "/c";
  env["GOOGLE_APPLICATION_CREDENTIALS"] = "";
  EXPECT_EQ(path(), "/c/application_default_credentials.json");
  env["GOOGLE_APPLICATION_CREDENTIALS"] = "/nowhere.json";
  EXPECT_EQ(path(), "/nowhere.json (explicit)");
  env.erase("GOOGLE_APPLICATION_CREDENTIALS");
  env.erase("CLOUDSDK_CONFIG");
  env["broken"] = "";
  EXPECT_EQ(path(), "error: XDG_CONFIG_HOME is not valid UTF-8");
}

}  // namespace
}  // namespace rudivedava::assistant::google
