/*
 * Checks the JSON text of the assistant settings in both directions, working on values in memory
 * without touching a file. Settings are encoded and compared with exact fragments, then parsed and
 * read back through from_value, which returns the settings together with a list of warnings.
 * Faulty documents show how much is dropped for each fault: the whole document, one section or one
 * entry. The remaining tests cover the stricter validation before a change and the published
 * description of the file.
 */
#include "assistant/settings/document.hpp"

#include <gtest/gtest.h>

namespace rudivedava::assistant::settings {
namespace {

ProviderId id(std::string_view text) { return *ProviderId::from_text(text); }

// The text has to be well-formed JSON, since the faults studied here lie in the values and not in
// the syntax.
LoadedSettings read(std::string_view text) { return from_value(json::parse(text)); }

TEST(SettingsDocument, WritesEveryKeyInItsOrder) {
  // The first 61 characters reach just into the fourth key, which fixes the order version,
  // provider, providers and then a key starting with "a".
  EXPECT_EQ(encode(Settings::defaults()).substr(0, 61), "{\n  \"version\": 1,\n  \"provider\": null,\n  \"providers\": {},\n  \"a");
  // Also fixes the end: prices come last and no newline follows the closing brace.
  EXPECT_TRUE(encode(Settings::defaults()).ends_with("\"mode\": \"plan\"\n  },\n  \"prices\": {}\n}"));

  Settings s;
  s.provider = id("gemini");
  ProviderSettings gemini;
  gemini.model = "gemini-2.5-flash";
  // Gemini is inserted first and also sorts first, so finding openai ahead of it below cannot come
  // from insertion or from the alphabet.
  s.providers[id("gemini")] = gemini;
  ProviderSettings openai;
  openai.model = "gpt-4o";
  s.providers[id("openai")] = openai;
  s.prices["openai/gpt-4o"] = Prices{2, 8, 0.5, 0};
  const std::string text = encode(s);
  // Catalogue order, not alphabetical; whole amounts keep a fraction.
  EXPECT_LT(text.find("\"openai\": {"), text.find("\"gemini\": {"));
  // Unset fields are written as null instead of being left out.
  EXPECT_NE(text.find("\"effort\": null,\n      \"vision\": null,\n      \"saved_key\": false"), std::string::npos) << text;
  EXPECT_NE(text.find("\"input\": 2.0,\n      \"output\": 8.0,\n      \"cache_read\": 0.5"), std::string::npos) << text;
  // The autonomy part was never set, so these are its defaults: 40 rounds and 1,800,000 ms, which
  // is 30 minutes.
  EXPECT_NE(text.find("\"max_rounds\": 40,\n      \"max_wall_ms\": 1800000"), std::string::npos) << text;

  // What encode writes must be read back without a warning and with equal values, or a save
  // followed by a load would change the settings.
  const LoadedSettings back = from_value(json::parse(text));
  EXPECT_TRUE(back.warnings.empty());
  EXPECT_EQ(back.settings.provider, s.provider);
  EXPECT_EQ(back.settings.providers, s.providers);
  EXPECT_EQ(back.settings.prices, s.prices);
  EXPECT_EQ(back.settings.autonomy, s.autonomy);
}

TEST(SettingsDocument, TheLenientReaderKeepsWhatItCanWithOneWarningPerFault) {
  struct Case {
    const char* json;
    std::vector<std::string> warnings;
  };
  const std::string version = "Assistant settings have an unreadable version; using defaults.";
  // A version that is absent, 2, "1" or even 1.0 discards the document with a single warning.
  // Below that level a fault costs less: an unknown key inside a provider entry resets that entry,
  // while an unknown key at the top is ignored silently. The array row has 13 items for a record
  // of 12 fields, so it is one too long. The price row has five bad entries (empty model, double
  // slash, "..", unknown provider, three amounts), hence five equal warnings.
  const Case cases[] = {
      {R"({"version":1})", {}},
      {R"({"version":2,"provider":"openai"})", {version}},
      {R"({"version":"1"})", {version}},
      {R"({"version":1.0})", {version}},
      {R"({"provider":"openai"})", {version}},
      {R"({"version":1,"provider":"OpenAI"})",
       {"The selected assistant provider is unknown; choose a provider in Settings."}},
      {R"({"version":1,"providers":[]})", {"The assistant provider settings are unreadable; using defaults."}},
      {R"({"version":1,"providers":{"openaii":{}}})", {"An unknown assistant provider entry was ignored."}},
      {R"({"version":1,"providers":{"openai":{"model":"gpt-4o","colour":"red"}}})",
       {"The OpenAI settings entry is invalid; using its defaults."}},
      {R"({"version":1,"providers":{"openai":{"saved_key":null}}})",
       {"The OpenAI settings entry is invalid; using its defaults."}},
      {R"({"version":1,"providers":{"openai":["gpt-4o",null,null,null,null,null,null,null,null,null,null,false,1]}})",
       {"The OpenAI settings entry is invalid; using its defaults."}},
      {R"({"version":1,"autonomy":{"mode":"autonomous"}})",
       {"The assistant task defaults are invalid; using safe defaults."}},
      {R"({"version":1,"autonomy":{"limits":{"max_rounds":0}}})",
       {"The assistant task defaults are invalid; using safe defaults."}},
      {R"({"version":1,"prices":7})", {"The assistant prices are unreadable; no prices were loaded."}},
      {R"({"version":1,"prices":{"openai/":[1,1,1,1],"openai//x":[1,1,1,1],"openai/a..b":[1,1,1,1],"acme/m":[1,1,1,1],"openai/m":[1,1,1]}})",
       std::vector<std::string>(5, "An invalid assistant price entry was ignored.")},
      {R"({"version":1,"future":{"anything":true}})", {}},
  };
  for (const Case& c : cases) {
    const LoadedSettings got = read(c.json);
    EXPECT_EQ(got.warnings, c.warnings) << c.json;
    // In every row with a warning, no provider entry and no selection may survive. Rows without
    // warnings are only checked for having none.
    if (!c.warnings.empty()) {
      EXPECT_TRUE(got.settings.providers.empty()) << c.json;
      EXPECT_FALSE(got.settings.provider) << c.json;
    }
  }
}

TEST(SettingsDocument, ReadsTheOtherFormsOfRecordsAndWords) {
  // A word may also be an object with that word as its one key and null as its value, and a record
  // may be an array in field order. ["gpt-4o"] therefore sets the model and leaves the later
  // fields at their defaults.
  const LoadedSettings got = read(R"({"version":1,"provider":{"gemini":null},
      "providers":{"openai":["gpt-4o"],"gemini":{"model":"gemini-2.5-pro","effort":{"high":null}},"groq":{"model":"x","base_url":7}},
      "autonomy":{"limits":{"max_rounds":12},"see_images":true},
      "prices":{"openai/gpt-4o":{"input":2,"output":8,"cache_read":0,"cache_write":0},
                "openai/bad":{"input":-1,"output":0,"cache_read":0,"cache_write":0}}})");
  // One bad entry does not affect its neighbours; provider warnings come before price warnings.
  EXPECT_EQ(got.warnings, (std::vector<std::string>{"The Groq settings entry is invalid; using its defaults.",
                                                     "An invalid assistant price entry was ignored."}));
  EXPECT_EQ(got.settings.provider, id("gemini"));
  EXPECT_EQ(got.settings.provider_settings(id("openai")).model, "gpt-4o");
  EXPECT_EQ(got.settings.provider_settings(id("gemini")).effort, provider::Effort::high);
  // The valid model "x" is lost together with the bad base_url, because an entry is taken whole or
  // not at all.
  EXPECT_EQ(got.settings.provider_settings(id("groq")), ProviderSettings{});
  EXPECT_EQ(got.settings.autonomy.limits.max_rounds, 12u);
  EXPECT_TRUE(got.settings.autonomy.see_images);
  ASSERT_TRUE(got.settings.model_prices(id("openai"), "gpt-4o"));
  EXPECT_EQ(got.settings.model_prices(id("openai"), "gpt-4o")->input, 2.0);
  EXPECT_FALSE(got.settings.model_prices(id("openai"), "bad"));
}

TEST(SettingsDocument, ValidatesAndChangesEntriesOnlyWhenTheyPass) {
  Settings s;
  // validate returns the message of a problem, so false means that the settings pass.
  EXPECT_FALSE(s.validate());
  // The on-device provider is priced at zero whatever amounts are stored for it.
  s.prices["apple_foundation_models/any"] = Prices{9, 9, 9, 9};
  EXPECT_EQ(s.model_prices(id("apple_foundation_models"), "any"), Prices{});
  // Negative zero is accepted, as it does not compare below 0; infinity, set next, is refused.
  s.prices["openai/gpt-4o"] = Prices{-0.0, 1, 1, 1};
  EXPECT_FALSE(s.validate());
  s.prices["openai/gpt-4o"].output = std::numeric_limits<double>::infinity();
  EXPECT_EQ(s.validate(), "Use a provider/model price with finite, nonnegative USD amounts per million tokens.");
  // Each fault is undone before the next one is set, because validate returns one message and an
  // earlier fault could hide the later one.
  s.prices.clear();
  s.autonomy.limits.max_rounds = 0;
  EXPECT_EQ(s.validate(), "Enter a round limit from 1 to 1,000.");
  s.autonomy.limits.max_rounds = 40;
  s.version = 2;
  EXPECT_EQ(s.validate(), "Use assistant settings version 1.");
  s.version = 1;

  ProviderSettings bad;
  bad.base_url = "ftp://example.com";
  // The result is again a problem, not a success flag. The refused entry must not be left in the
  // map.
  ASSERT_TRUE(s.set_provider_settings(id("custom"), bad));
  EXPECT_TRUE(s.providers.empty());
  ProviderSettings good;
  good.model = "gpt-4o";
  EXPECT_FALSE(s.set_provider_settings(id("openai"), good));
  EXPECT_EQ(s.provider_settings(id("openai")), good);
}

TEST(SettingsDocument, TheContractDescribesTheFile) {
  const json::Value c = schema_contract();
  EXPECT_EQ(c["path"], "<state_dir>/assistant.json");
  // 65536 bytes is 64 KiB, the size limit that the settings store tests also rely on.
  EXPECT_EQ(c["max_bytes"], 65536);
  EXPECT_EQ(c["shape"]["providers"]["<id>"]["saved_key"], false);
  EXPECT_TRUE(c["shape"]["autonomy"]["limits"]["max_cost_usd"].is_null());
  EXPECT_EQ(c["shape"]["autonomy"]["mode"], "plan");
}

}  // namespace
}  // namespace rudivedava::assistant::settings
