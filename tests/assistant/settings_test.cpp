/*
 * Checks the rules for one provider's settings, from the text of a URL to the address a request is
 * sent to. An endpoint is first parsed and classified, then judged per field against what the
 * provider allows, and finally combined with the model into request URLs. The functions return
 * either a value or errors naming a field, and the tests compare the messages word for word, so a
 * change of wording has to be made here too. Nothing is connected to, and the tests share no
 * state, so their order does not matter.
 */
#include "assistant/provider/settings.hpp"

#include <gtest/gtest.h>

namespace rudivedava::assistant::provider {
namespace {

ProviderId id(std::string_view text) { return *ProviderId::from_text(text); }

TEST(ParseEndpoint, ClassifiesHostsAndRefusesWhatIsNotAPlainUrl) {
  struct Ok {
    const char* text;
    const char* scheme;
    const char* host;
    // Empty when the URL names no port; the default of the scheme is not filled in.
    std::optional<std::uint16_t> port;
    bool loopback, priv;
  };
  const Ok oks[] = {
      {"http://localhost:11434", "http", "localhost", 11434, true, false},
      {"HTTP://[::1]:8080/v1", "http", "::1", 8080, true, false},
      {"https://10.1.2.3/x", "https", "10.1.2.3", {}, false, true},
      {"https://172.32.0.1", "https", "172.32.0.1", {}, false, false},
      {"https://172.31.0.1", "https", "172.31.0.1", {}, false, true},
      {"http://192.168.4.2:1234/v1", "http", "192.168.4.2", 1234, false, true},
      {"https://[fd00::5]", "https", "fd00::5", {}, false, true},
      {"https://127.9.9.9", "https", "127.9.9.9", {}, true, false},
      {"https://API.Example.COM/v1/", "https", "api.example.com", {}, false, false},
  };
  for (const Ok& c : oks) {
    SCOPED_TRACE(c.text);
    auto r = parse_endpoint(c.text);
    // The message is evaluated only on failure, when the variant does hold an error. ASSERT is
    // needed because the std::get below would throw otherwise.
    ASSERT_TRUE(std::holds_alternative<ParsedEndpoint>(r)) << std::get<SettingsError>(r);
    const auto& p = std::get<ParsedEndpoint>(r);
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.loopback, c.loopback);
    EXPECT_EQ(p.private_network, c.priv);
  }
  // make puts the label of the field in front of the text, so "base_url" becomes "Base URL: ".
  const SettingsError expected = SettingsError::make(
      "base_url", "Enter an HTTP or HTTPS URL without a username, password, query or fragment.");
  EXPECT_EQ(expected.message, "Base URL: Enter an HTTP or HTTPS URL without a username, password, query or fragment.");
  // Every one of these gives the same error, whichever part is at fault. Ports must be from 1 to
  // 65535, so 0, an empty port and 65536 fail. Dot segments, an unclosed bracket, a percent sign
  // or an unfilled {location} in the host, spaces, backslashes and the control character 0x7f are
  // refused as well.
  for (const char* bad : {"", "https://h:0", "https://h:", "https://h:65536", "https://user@h", "https://h/a/../b",
                          "https://h/./b", "https://h/?x", "https://h/#f", "ftp://h", "https:/h", "https://",
                          "https://h/a b", "https://[::1", "https://h%41", "https://{location}-x.com/v1",
                          "https://h\\x", "https://h\x7f"}) {
    SCOPED_TRACE(bad);
    auto r = parse_endpoint(bad);
    ASSERT_TRUE(std::holds_alternative<SettingsError>(r));
    EXPECT_EQ(std::get<SettingsError>(r), expected);
  }
}

TEST(UrlRules, ModelNamesNormalisingAndOllamaHost) {
  // The result is an optional error, so false means that the name is accepted.
  EXPECT_FALSE(validate_model("global.anthropic.claude-sonnet-5-5"));
  EXPECT_FALSE(validate_model("accounts/fireworks/models/glm-5p3@v1:0"));
  // The name of 201 characters is one over the limit; the 200 checked after the loop still pass.
  // The last entry shows that letters outside ASCII are refused.
  for (std::string bad : {std::string(), std::string(201, 'a'), std::string("/m"), std::string("a..b"),
                          std::string("a b"), std::string("m?key=x"), std::string("é")}) {
    auto e = validate_model(bad);
    ASSERT_TRUE(e) << bad;
    EXPECT_EQ(e->field, "model");
  }
  EXPECT_FALSE(validate_model(std::string(200, 'a')));

  // Scheme and host are put in lower case while the path keeps its case, as paths can be
  // case-sensitive. The query and the trailing slash are dropped.
  EXPECT_EQ(normalize_url("HTTPS://Res.OpenAI.Azure.com/OpenAI/v1/?x=1"), "https://res.openai.azure.com/OpenAI/v1");
  EXPECT_EQ(normalize_url("https://h/"), "https://h");
  // Text that does not parse is returned unchanged, so the function cannot report an error.
  EXPECT_EQ(normalize_url("not a url"), "not a url");

  struct Case {
    const char* value;
    const char* result;  // empty: an error
  };
  const Case cases[] = {
      {"0.0.0.0", "http://127.0.0.1:11434/v1"},   {"::", "http://[::1]:11434/v1"},
      {"https://ollama.example", "https://ollama.example/v1"}, {"box:8000", "http://box:8000/v1"},
      {"http://[::1]:9/", "http://[::1]:9/v1"},   {"box:8000/api", ""},
      {"http://box?x=1", ""},                     {"http://user@box", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = ollama_host(c.value);
    if (*c.result) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << std::get<SettingsErrors>(r)[0];
      EXPECT_EQ(std::get<std::string>(r), c.result);
    } else {
      ASSERT_TRUE(std::holds_alternative<SettingsErrors>(r));
    }
  }
  // The error carries the Base URL label although the value is in the form of OLLAMA_HOST, since
  // this is the field it would fill.
  EXPECT_EQ(std::get<SettingsErrors>(ollama_host("box:8000/api"))[0].message,
            "Base URL: Enter OLLAMA_HOST as [scheme://]host[:port], without a path, query or fragment.");
}

TEST(ProviderSettings, ValidateReportsEachFieldsProblem) {
  struct Case {
    const char* name;
    const char* provider;
    ProviderSettings settings;
    // Empty means valid. The whole list is compared, so an extra error or a different order fails
    // the row.
    SettingsErrors expected;
  };
  // Expected errors go through make as well, so both sides get their label in the same way.
  auto e = [](const char* field, const char* text) { return SettingsError::make(field, text); };
  const char* kHttps = "Use HTTPS, or HTTP to a loopback or private address for a local provider.";
  const char* kFixed = "This provider uses its fixed endpoint.";
  const char* kOfficial = "Choose an official host for this provider.";
  const char* kCreds = "Remove credentials from the URL. Store API keys in the credential form.";
  // What is allowed depends on the provider: the same private HTTP address passes for ollama and
  // fails for moonshot. A URL with credentials is reported alone, even when the model is bad too.
  // Official domains need a proper label in front, so openai.azure.com by itself and "dashscope-"
  // with nothing after the hyphen are refused. Otherwise each bad field adds its own error, as in
  // the apple row with five. An empty record is valid even for bedrock, because missing fields are
  // not judged here.
  std::vector<Case> cases = {
      {"empty record", "bedrock", {}, {}},
      {"ollama on a private http host", "ollama", {.base_url = "http://192.168.1.9:11434/v1"}, {}},
      {"same URL on moonshot", "moonshot", {.base_url = "http://192.168.1.9:11434/v1"}, {e("base_url", kHttps)}},
      {"moonshot foreign host", "moonshot", {.base_url = "https://api.evil.example/v1"}, {e("base_url", kOfficial)}},
      {"moonshot official host", "moonshot", {.base_url = "https://api.moonshot.cn/v1"}, {}},
      {"custom public http", "custom", {.base_url = "http://203.0.113.5/v1"}, {e("base_url", kHttps)}},
      {"custom any https", "custom", {.base_url = "https://203.0.113.5/v1"}, {}},
      {"credentials win over a bad model", "custom",
       {.model = "a b", .base_url = "https://u:p@h/v1"}, {e("base_url", kCreds)}},
      {"endpoint on ollama", "ollama", {.endpoint = "https://x.openai.azure.com"}, {e("endpoint", kFixed)}},
      {"base_url on openai", "openai", {.base_url = "https://api.openai.com/v1"}, {e("base_url", kFixed)}},
      {"parser text under the field's label", "azure", {.endpoint = "https://x.openai.azure.com?x"},
       {e("endpoint", "Enter an HTTP or HTTPS URL without a username, password, query or fragment.")}},
      {"azure path", "azure", {.endpoint = "https://x.openai.azure.com/other"},
       {e("endpoint", "Use the endpoint origin, optionally ending in /openai or /openai/v1.")}},
      {"azure domain needs a label", "azure", {.endpoint = "https://openai.azure.com"}, {e("endpoint", kOfficial)}},
      {"azure services domain", "azure", {.endpoint = "https://r.services.ai.azure.com/openai/v1/"}, {}},
      {"dashscope hosts", "dashscope", {.base_url = "https://dashscope-intl.aliyuncs.com/compatible-mode/v1"}, {}},
      {"dashscope wrong label", "dashscope", {.base_url = "https://dashscope-.aliyuncs.com"}, {e("base_url", kOfficial)}},
      {"cloud fields", "cloudflare",
       {.account_id = "0123456789abcdefABCDEF0123456789", .gateway_id = "gw-1"}, {}},
      {"cloud fields bad", "cloudflare", {.account_id = "xyz", .gateway_id = "GW"},
       {e("account_id", "Enter the 32 hexadecimal characters of your Cloudflare account ID."),
        e("gateway_id", "Use 1 to 64 lowercase letters, digits or hyphens.")}},
      {"aws fields", "bedrock", {.region = "us-east-1", .profile = std::string(128, 'p')}, {}},
      {"aws fields bad", "bedrock", {.region = "x", .profile = "[p]"},
       {e("region", "Use 2 to 32 lowercase letters, digits or hyphens."),
        e("profile", "Use a profile name of 1 to 128 characters without brackets or control characters.")}},
      {"google fields bad", "vertex", {.project = "1project", .location = "us-central"},
       {e("project",
          "Use a Google Cloud project ID of 6 to 30 lowercase letters, digits or hyphens, starting with a letter and "
          "ending with a letter or digit."),
        e("location", "Use global, us, eu or a region such as us-central1.")}},
      {"apple", "apple_foundation_models",
       {.model = "other", .region = "us", .effort = Effort::low, .vision = VisionSetting::on, .saved_key = true},
       {e("model", "Apple Intelligence uses the on-device system model."),
        e("region", "Apple Intelligence does not use cloud configuration."),
        e("effort", "Apple Intelligence does not expose reasoning effort."),
        e("vision", "Apple Intelligence supports text only; choose Auto or Off."),
        e("saved_key", "Apple Intelligence does not use an API key.")}},
  };
  // The euro sign takes three bytes in UTF-8, so 43 of them make 129 bytes. The profile is refused
  // although it has only 43 characters, which shows that the limit of 128 counts bytes.
  std::string multibyte;
  for (int i = 0; i < 43; ++i) multibyte += "\xE2\x82\xAC";
  cases.push_back({"129-byte profile", "bedrock", {.profile = multibyte},
                   {e("profile", "Use a profile name of 1 to 128 characters without brackets or control characters.")}});
  for (const char* ok : {"us-central1", "europe-west4", "global", "eu"}) {
    EXPECT_TRUE(ProviderSettings::validate({.location = ok}, id("vertex")).empty()) << ok;
  }
  // A region needs lower case, a hyphen and a closing number. The last entry is a zone, with a
  // letter after the region, and is refused as well. A size of 1 means that the location is the
  // only complaint.
  for (const char* bad : {"us-central", "us_central1", "US-central1", "us-central1-a"}) {
    EXPECT_EQ(ProviderSettings::validate({.location = bad}, id("vertex")).size(), 1u) << bad;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProviderSettings::validate(c.settings, id(c.provider)), c.expected);
  }
  // saved_key has no label of its own and is shown under "Provider".
  EXPECT_EQ(SettingsError::make("saved_key", "x").message, "Provider: x");
}

TEST(ProviderSettings, NotesAboutTheConnection) {
  using Notes = std::vector<std::string>;
  // Empty settings still give a note, because the default address of ollama is plain HTTP on
  // localhost.
  EXPECT_EQ(ProviderSettings::connection_notes({}, id("ollama")), Notes{"Unencrypted connection to localhost"});
  EXPECT_EQ(ProviderSettings::connection_notes({}, id("openai")), Notes{});
  // The note needs both a Claude model and a regional location; with no location, as in the next
  // check but one line down, there is none.
  EXPECT_EQ(ProviderSettings::connection_notes({.model = "claude-sonnet-5-5", .location = "us-east5"}, id("vertex")),
            Notes{"Claude on Vertex AI may need the global, us or eu location."});
  EXPECT_EQ(ProviderSettings::connection_notes({.model = "claude-sonnet-5-5"}, id("vertex")), Notes{});

  // The comparison base: a stored host for which a key has been saved.
  const ProviderSettings stored{.base_url = "https://api.moonshot.ai/v1", .saved_key = true};
  EXPECT_EQ(ProviderSettings::changed_host_note({.base_url = "https://api.moonshot.cn/v1"}, id("moonshot"), stored),
            "Your saved key will be sent to api.moonshot.cn.");
  // Only the host counts. Scheme, letter case, port and path all differ here, yet the key would go
  // to the same host, so there is no note.
  EXPECT_FALSE(ProviderSettings::changed_host_note({.base_url = "http://API.moonshot.ai:99/x"}, id("moonshot"), stored));
  ProviderSettings unsaved = stored;
  // Without a saved key nothing would be sent to the new host, so the change needs no note.
  unsaved.saved_key = false;
  EXPECT_FALSE(ProviderSettings::changed_host_note({.base_url = "https://api.moonshot.cn/v1"}, id("moonshot"), unsaved));
}

TEST(Endpoints, RequestUrlsByProvider) {
  struct Case {
    const char* provider;
    ProviderSettings settings;
    const char* model;
    const char* primary;  // empty: none
    const char* express;  // empty: none
  };
  // Gemini and Bedrock escape the model name in the path (@ becomes %40, : becomes %3A), while
  // Vertex keeps the @ as it is. A Gemini model on Vertex has an express URL that works without a
  // project, and gains a primary URL once project and location are set; Claude there has a primary
  // URL only. The location eu uses a host of another form than us-central1. Three spellings of the
  // Azure endpoint lead to one URL, and repeated slashes at the end of a custom base are trimmed.
  const Case cases[] = {
      {"openai", {}, "gpt-6.1-sol", "https://api.openai.com/v1/responses", ""},
      {"anthropic", {}, "claude-sonnet-5-5", "https://api.anthropic.com/v1/messages", ""},
      {"gemini", {}, "gemini-3.8-flash@001", "https://generativelanguage.googleapis.com/v1beta/models/gemini-3.8-flash%40001:generateContent", ""},
      {"vertex", {.project = "my-proj-1", .location = "us-central1"}, "gemini-3.8-flash@001",
       "https://us-central1-aiplatform.googleapis.com/v1/projects/my-proj-1/locations/us-central1/publishers/google/models/gemini-3.8-flash@001:generateContent",
       "https://aiplatform.googleapis.com/v1/publishers/google/models/gemini-3.8-flash@001:generateContent"},
      {"vertex", {}, "gemini-4-argon", "", "https://aiplatform.googleapis.com/v1/publishers/google/models/gemini-4-argon:generateContent"},
      {"vertex", {.project = "my-proj-1", .location = "eu"}, "claude-sonnet-5-5",
       "https://aiplatform.eu.rep.googleapis.com/v1/projects/my-proj-1/locations/eu/publishers/anthropic/models/claude-sonnet-5-5:rawPredict", ""},
      {"bedrock", {.region = "eu-west-1"}, "amazon.nova-pro-v1:0",
       "https://bedrock-runtime.eu-west-1.amazonaws.com/model/amazon.nova-pro-v1%3A0/converse", ""},
      {"azure", {.endpoint = "HTTPS://RES.OPENAI.AZURE.COM/openai/v1/"}, "gpt-6.1-sol", "https://res.openai.azure.com/openai/v1/responses", ""},
      {"azure", {.endpoint = "https://res.openai.azure.com/openai"}, "gpt-6.1-sol", "https://res.openai.azure.com/openai/v1/responses", ""},
      {"azure", {.endpoint = "https://res.openai.azure.com"}, "gpt-6.1-sol", "https://res.openai.azure.com/openai/v1/responses", ""},
      {"cloudflare", {.account_id = "0123456789abcdef0123456789abcdef"}, "@cf/zai-org/glm-5.3",
       "https://api.cloudflare.com/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/v1/chat/completions", ""},
      {"custom", {.base_url = "https://h.example/v1///"}, "m", "https://h.example/v1/chat/completions", ""},
      {"ollama", {}, "qwen3.8", "http://localhost:11434/v1/chat/completions", ""},
      {"apple_foundation_models", {}, "on-device", "apple-foundation-models://on-device/chat/completions", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.model);
    auto r = endpoints(id(c.provider), c.settings, c.model);
    ASSERT_TRUE(std::holds_alternative<Endpoints>(r)) << std::get<SettingsErrors>(r)[0];
    const Endpoints& e = std::get<Endpoints>(r);
    // A missing endpoint is compared as an empty string, which matches the empty entries of the
    // table.
    EXPECT_EQ(e.primary ? e.primary->url : "", c.primary);
    EXPECT_EQ(e.express ? e.express->url : "", c.express);
  }
  // No location is given, and a primary endpoint is still expected. Claude on Vertex speaks the
  // messages protocol even though the provider is Google's.
  const auto vertex_claude = std::get<Endpoints>(endpoints(id("vertex"), {.project = "my-proj-1"}, "claude-x"));
  EXPECT_EQ(vertex_claude.primary->protocol, WireProtocol::messages);

  struct Fail {
    const char* provider;
    ProviderSettings settings;
    const char* model;
    const char* message;
  };
  // Fields that validate lets pass when empty become required once a URL has to be built: an empty
  // bedrock record is valid above but fails here for lack of a region. The last three rows show
  // that endpoints also applies the checks on model and fields, so it does not build a URL from
  // settings that would be refused.
  const Fail fails[] = {
      {"custom", {}, "m", "Base URL: Enter the provider's base URL."},
      {"bedrock", {}, "m", "Region: Choose an AWS region in settings, the environment or your AWS profile."},
      {"azure", {}, "m", "Endpoint: Enter your Azure OpenAI endpoint."},
      {"cloudflare", {}, "m", "Account ID: Enter your Cloudflare account ID."},
      {"vertex", {}, "claude-sonnet-5-5", "Project: Enter your Google Cloud project ID to use Claude with ADC."},
      {"apple_foundation_models", {}, "other", "Model: Apple Intelligence uses the on-device system model."},
      {"openai", {}, "../x", "Model: Use 1 to 200 letters, digits or . _ : / @ -, without .. or a leading /."},
      {"openai", {.base_url = "https://x"}, "m", "Base URL: This provider uses its fixed endpoint."},
  };
  for (const Fail& f : fails) {
    SCOPED_TRACE(f.message);
    auto r = endpoints(id(f.provider), f.settings, f.model);
    ASSERT_TRUE(std::holds_alternative<SettingsErrors>(r));
    // Only the first error is compared. at(0) throws on an empty list instead of reading past its
    // end.
    EXPECT_EQ(std::get<SettingsErrors>(r).at(0).message, f.message);
  }
}

TEST(ProviderSettings, JsonFormHasEveryKey) {
  const ProviderSettings s{.model = "m", .effort = Effort::high, .saved_key = true};
  // All twelve keys are present, with null for what is unset and a plain boolean for saved_key.
  // They come out in alphabetical order, unlike the text of the settings file, which has an order
  // of its own.
  EXPECT_EQ(s.to_json().dump(),
            R"({"account_id":null,"base_url":null,"effort":"high","endpoint":null,"gateway_id":null,"location":null,)"
            R"("model":"m","profile":null,"project":null,"region":null,"saved_key":true,"vision":null})");
}

}  // namespace
}  // namespace rudivedava::assistant::provider
