/*
 * Checks the rules for measurement definitions and model names, the JSON forms of definitions,
 * outputs and model settings, and the lookup of a provider's API key. Rule checks return an
 * optional problem text, whereas the JSON readers and the key lookup throw Error. The key tests
 * combine scoped environment variables with FakeStore, whose read counter shows whether the lookup
 * got as far as the credential store.
 */
#include "ai/definitions.hpp"

#include <gtest/gtest.h>

#include "ai/keys.hpp"
#include "fixtures/scoped_env.hpp"

namespace rudivedava::ai {
namespace {

// The defaults form a valid definition, so a case spells out just the part it is about.
MeasurementDefinition def(std::string id, std::string label = "Level", std::string prompt = "Read the gauge",
                          std::string unit = "%") {
  return {std::move(id), std::move(label), std::move(prompt), std::move(unit)};
}

TEST(MeasurementDefinitions, RulesInOrder) {
  // Lengths are tested on both sides of each limit, for example an ID of 64 letters and one of 65.
  // A label of nothing but white space counts as empty, and that includes the wide space U+3000.
  // The unit may be empty. The text with a NUL needs its explicit length, since the string would
  // otherwise end at the NUL.
  struct Case {
    MeasurementDefinition d;
    std::optional<std::string> problem;
  } cases[] = {
      {def(std::string(64, 'a')), std::nullopt},
      {def(std::string(65, 'a')), "measurement ID must contain 1..64 ASCII letters, digits, hyphens or underscores"},
      {def("a.b"), "measurement ID must contain 1..64 ASCII letters, digits, hyphens or underscores"},
      {def("ok", "Level", "p", ""), std::nullopt},
      {def("ok", "   "), "measurement label must contain 1..128 bytes"},
      {def("ok", "\u3000"), "measurement label must contain 1..128 bytes"},
      {def("ok", "L", std::string(4096, 'p')), std::nullopt},
      {def("ok", "L", std::string(4097, 'p')), "measurement prompt must contain 1..4096 bytes"},
      {def("ok", "L", "p", std::string(65, 'u')), "measurement unit exceeds 64 bytes"},
      {def("ok", "L", std::string("p\0q", 3)), "measurement text cannot contain NUL characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.d.validate(), c.problem) << c.d.id << " / " << c.d.label;
}

TEST(MeasurementDefinitions, Lists) {
  std::vector<MeasurementDefinition> list;
  for (int i = 0; i < 16; ++i) list.push_back(def("m" + std::to_string(i)));
  EXPECT_EQ(validate_definitions(list), std::nullopt);
  // IDs m0 to m15 fill the list to its limit of 16; this is the 17th.
  list.push_back(def("m16"));
  EXPECT_EQ(validate_definitions(list), "configure 1..16 prompt measurements");
  EXPECT_EQ(validate_definitions({}), "configure 1..16 prompt measurements");
  // The repeated ID is the problem reported, although the third ID is malformed as well.
  const MeasurementDefinition mixed[] = {def("a"), def("a"), def("bad.id")};
  EXPECT_EQ(validate_definitions(mixed), "measurement IDs must be unique");
}

TEST(MeasurementDefinitions, ModelIdentifiers) {
  for (const char* good : {"gpt-5.1_mini", "gemini-2.5-flash", "a"}) EXPECT_TRUE(valid_model(good)) << good;
  // A slash is refused, and the model of a Gemini request becomes part of the URL path.
  for (std::string bad : {std::string("models/x"), std::string("a b"), std::string(129, 'm'), std::string()})
    EXPECT_FALSE(valid_model(bad)) << bad;
  EXPECT_EQ(display_text(Provider::openai), "ChatGPT / OpenAI");
}

TEST(MeasurementDefinitions, JsonForms) {
  // Members may come in any order and unknown ones are skipped; the array form below goes by
  // position.
  const auto d = read_definition(json::In(json::parse(R"({"unit":"","id":"a","label":"L","prompt":"p","extra":1})")));
  EXPECT_EQ(d, def("a", "L", "p", ""));
  EXPECT_EQ(read_definition(json::In(json::parse(R"(["a","L","p","u"])"))), def("a", "L", "p", "u"));
  // A missing value reads as no value here. The unknown member in the next output is refused,
  // unlike in definitions and model settings.
  const auto o = read_output(json::In(json::parse(R"({"id":"a","note":"n","confidence":0.5})")));
  EXPECT_FALSE(o.value);
  EXPECT_EQ(o.confidence, 0.5);
  EXPECT_THROW(read_output(json::In(json::parse(R"({"id":"a","note":"n","value":1,"why":2})"))), Error);
  const auto m = read_model_config(json::In(json::parse(R"({"provider":"claude","model":"x","keep":true})")));
  EXPECT_EQ(m.provider, Provider::claude);
  try {
    (void)read_model_config(json::In(json::parse(R"({"provider":"mistral","model":"x"})")));
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.text().find("unknown variant `mistral`"), std::string::npos) << e.text();
  }
  std::string out;
  json::Writer w(out);
  write_output(w, MeasurementOutput{"a", std::nullopt, 1.0, "n"});
  // A missing value is written as null rather than left out, and a whole confidence keeps its
  // decimal point.
  EXPECT_EQ(out, R"({"id":"a","value":null,"confidence":1.0,"note":"n"})");
}

// A credential store holding what the test says.
class FakeStore final : public CredentialSource {
 public:
  std::optional<sys::SecretBuffer> keyring(Provider) override {
    // Counted before the failure check, so attempts that throw are included.
    ++reads;
    if (fails) throw Error("the OS credential store is unavailable");
    if (!stored) return std::nullopt;
    return sys::SecretBuffer(*stored);
  }
  std::optional<std::string> stored;
  bool fails = false;
  int reads = 0;
};

TEST(ApiKeys, EnvironmentFirstThenTheCredentialStore) {
  // An empty variable counts as unset, so the lookup moves on to GEMINI_API_KEY.
  rdv_fixtures::ScopedEnv google("GOOGLE_API_KEY", "");
  rdv_fixtures::ScopedEnv gemini("GEMINI_API_KEY", "gem-123");
  rdv_fixtures::ScopedEnv openai("OPENAI_API_KEY", std::nullopt);
  rdv_fixtures::ScopedEnv claude("ANTHROPIC_API_KEY", "has space");
  FakeStore store;
  store.stored = "sk-stored";
  auto key = api_key(Provider::gemini, store);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->value.view(), "gem-123");
  EXPECT_EQ(key->source, "GEMINI_API_KEY");
  // A bad variable ends the lookup, whatever the store holds.
  try {
    (void)api_key(Provider::claude, store);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "API key must contain 1..4096 printable ASCII characters without whitespace");
  }
  // Neither lookup so far touched the store: Gemini had a usable variable and Claude's bad one
  // ended in an error.
  EXPECT_EQ(store.reads, 0);
  key = api_key(Provider::openai, store);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->value.view(), "sk-stored");
  // source names the environment variable a key came from, so it is empty for a stored key.
  EXPECT_FALSE(key->source);
  store.stored.reset();
  // No key anywhere is an empty result, not an error; the caller turns it into one with
  // missing_key_error.
  EXPECT_FALSE(api_key(Provider::openai, store));
  // Stored keys go through a check as well, and the tab makes this one fail.
  store.stored = "bad\tkey";
  EXPECT_THROW((void)api_key(Provider::openai, store), Error);
  store.fails = true;
  EXPECT_THROW((void)api_key(Provider::openai, store), Error);

  // Hides the outer override of the same variable. The store is still set to fail, so getting the
  // variable's own error below shows that it was rejected before the store was asked.
  rdv_fixtures::ScopedEnv invalid("OPENAI_API_KEY", "\xff\xfe");
  try {
    (void)api_key(Provider::openai, store);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "OPENAI_API_KEY must contain a valid ASCII API key");
  }
  EXPECT_EQ(missing_key_error(Provider::openai).text(),
            "no ChatGPT / OpenAI API key configured; set OPENAI_API_KEY or save a key in the app");
  EXPECT_EQ(missing_key_error(Provider::gemini).text(),
            "no Gemini API key configured; set GOOGLE_API_KEY / GEMINI_API_KEY or save a key in the app");
}

}  // namespace
}  // namespace rudivedava::ai
