// The vision decision: the setting, model lists, the cache and its limits,
// the model-id rules, and refusals of images.

#include "assistant/vision/vision.hpp"

#include <gtest/gtest.h>

namespace rudivedava::assistant::vision {
namespace {

// Dereferences the lookup unchecked, so the ids used in these tests must be ones from_text
// accepts.
ProviderId p(std::string_view id) { return *ProviderId::from_text(id); }

TEST(Vision, TheSettingDecidesBeforeTheModel) {
  // An explicit "on" needs neither a model list nor a known model id, and the style is still the
  // provider's own.
  const VisionDecision on = resolve(p("groq"), "gpt-oss-120b", VisionSetting::on, std::nullopt);
  EXPECT_TRUE(on.images);
  EXPECT_EQ(on.source, kBySetting);
  EXPECT_EQ(on.image_style, 1);
  // "Off" wins even over a list that says the model sees images, and the style is cleared along
  // with it.
  const VisionDecision off = resolve(p("anthropic"), "claude-opus-5", VisionSetting::off, true);
  EXPECT_FALSE(off.images);
  EXPECT_EQ(off.image_style, kNoImages);
  // The one exception here: the rules refuse images for this provider although both the setting
  // and the list say yes.
  const VisionDecision apple = resolve(p("apple_foundation_models"), "x", VisionSetting::on, true);
  EXPECT_FALSE(apple.images);
  EXPECT_EQ(apple.source, kByRules);
  // With the automatic setting the list's answer decides, and the source records that.
  EXPECT_EQ(resolve(p("groq"), "x", VisionSetting::automatic, true).source, kByMetadata);
  EXPECT_EQ(resolve(p("groq"), "x", VisionSetting::automatic, true).image_style, 1);
}

TEST(Vision, ModelIdRules) {
  struct Case {
    const char* provider;
    const char* model;
    // Three answers: yes, no, and empty when the rules do not know the model. Empty must not be
    // folded into no, because resolve reports the two differently.
    std::optional<bool> vision;
  };
  // Close neighbours show where the rules divide: glm-5p3-flash sees images and glm-5p3 does not,
  // gemini-3-pro does and gemini-3-flash-live does not. The provider counts too, since qwen3.8:27b
  // is a yes for ollama and unknown for groq.
  const Case cases[] = {
      {"openrouter", "Qwen/Qwen3.5-VL", true},
      {"fireworks", "accounts/fireworks/models/glm-5p3-flash", true},
      {"fireworks", "accounts/fireworks/models/glm-5p3", false},
      {"gemini", "gemini-3-flash-live", false},
      {"gemini", "gemini-3-pro", true},
      {"gemini", "gemini-2.5-pro", std::nullopt},
      {"ollama", "qwen3.8:27b", true},
      {"groq", "qwen3.8:27b", std::nullopt},
      {"bedrock", "global.anthropic.claude-sonnet-5-5", true},
      {"bedrock", "amazon.nova-pro-v1:0", true},
      {"xai", "grok-4.7", true},
      {"xai", "grok-4.1", std::nullopt},
      {"mistral", "ministral-8b-2512", true},
      {"ollama", "gemma4:12b", true},
      {"together", "gemma4", std::nullopt},
      {"deepseek", "deepseek-v4-pro", false},
  };
  for (const Case& c : cases) EXPECT_EQ(vision_by_id(p(c.provider), c.model), c.vision) << c.provider << " " << c.model;

  // With neither a list nor a rule to go by, images are withheld, and the source tells this apart
  // from a definite no.
  const VisionDecision unknown = resolve(p("gemini"), "gemini-2.5-pro", VisionSetting::automatic, std::nullopt);
  EXPECT_FALSE(unknown.images);
  EXPECT_EQ(unknown.support, 2);
  EXPECT_EQ(unknown.source, kNoAnswer);
  const VisionDecision yes = resolve(p("gemini"), "gemini-3-pro", VisionSetting::automatic, std::nullopt);
  EXPECT_TRUE(yes.images);
  EXPECT_EQ(yes.source, kByRules);
  EXPECT_EQ(yes.image_style, 3);
}

// Some providers have one style in these checks, while vertex and bedrock depend on the model: a
// Claude id on vertex gives 0 and a Gemini id gives 3.
TEST(Vision, ImageStylesFollowTheProtocol) {
  EXPECT_EQ(image_style(p("mistral"), "m"), 2);
  EXPECT_EQ(image_style(p("openai"), "m"), 0);
  EXPECT_EQ(image_style(p("vertex"), "claude-opus-5"), 0);
  EXPECT_EQ(image_style(p("vertex"), "gemini-3-pro"), 3);
  EXPECT_EQ(image_style(p("bedrock"), "amazon.nova-pro-v1:0"), 0);
  EXPECT_EQ(image_style(p("bedrock"), "meta.llama-4"), 3);
}

TEST(Vision, ModelListsAnswerPerProvider) {
  // The first entry has another id and no modalities, so the answer has to come from matching the
  // id and not from the position.
  const json::Value list = json::parse(
      R"({"data":[{"id":"other"},{"id":"a/b","architecture":{"input_modalities":["text"]}}]})");
  // Modalities that are listed without an image among them are a definite no; a model absent from
  // the list gives no answer.
  EXPECT_EQ(metadata_vision(p("openrouter"), "a/b", list), false);
  EXPECT_EQ(metadata_vision(p("openrouter"), "missing", list), std::nullopt);
  // The part after the colon is dropped for this provider, so "a/b:fast" finds the entry "a/b".
  EXPECT_EQ(metadata_vision(p("huggingface"), "a/b:fast", list), false);
  // Here the reply is a single model object instead of a list, and one describing another id gives
  // no answer.
  EXPECT_EQ(metadata_vision(p("anthropic"), "claude-x",
                            json::parse(R"({"id":"claude-x","capabilities":{"image_input":{"supported":true}}})")),
            true);
  EXPECT_EQ(metadata_vision(p("anthropic"), "claude-x", json::parse(R"({"id":"claude-y","capabilities":{}})")),
            std::nullopt);
  // The shape differs by provider: an array of capability names here, and below it a list whose
  // entries are matched by "key".
  EXPECT_EQ(metadata_vision(p("ollama"), "m", json::parse(R"({"capabilities":["completion","vision"]})")), true);
  EXPECT_EQ(metadata_vision(p("lmstudio"), "m", json::parse(R"({"models":[{"key":"m","capabilities":{"vision":false}}]})")),
            false);
  // Only a real boolean counts; the text "yes" is no answer.
  EXPECT_EQ(metadata_vision(p("mistral"), "m", json::parse(R"({"capabilities":{"vision":"yes"}})")), std::nullopt);
  EXPECT_EQ(metadata_vision(p("openai"), "m", json::parse(R"({"id":"m"})")), std::nullopt);
}

TEST(VisionCache, ListsAnswersAreCachedAndTheCacheDecidesWithoutOne) {
  VisionCache cache;
  // Trailing slashes are dropped from the address, so both spellings share one cache entry.
  const VisionKey key = VisionKey::make(p("openrouter"), "a/b", "https://openrouter.ai/api/v1//");
  EXPECT_EQ(key, VisionKey::make(p("openrouter"), "a/b", "https://openrouter.ai/api/v1"));
  const json::Value list = json::parse(R"({"data":[{"id":"a/b","architecture":{"input_modalities":["text"]}}]})");
  const VisionDecision first = cache.resolve(key, VisionSetting::automatic, &list, 1000);
  EXPECT_FALSE(first.images);
  EXPECT_EQ(first.source, kByMetadata);
  EXPECT_EQ(cache.get(key, 1000), false);
  const json::Value without = json::parse(R"({"data":[]})");
  // The new list lacks the model, so the answer kept from the first call is used and still
  // reported as coming from metadata.
  EXPECT_EQ(cache.resolve(key, VisionSetting::automatic, &without, 2000).source, kByMetadata);
  // Life runs from the first answer at 1000. The use at 2000 did not extend it, and the entry is
  // already gone at the exact end of its life.
  EXPECT_EQ(cache.get(key, 1000 + kCacheLifeMs), std::nullopt) << "expired after 24 hours";
  // Looking up an expired entry also removes it.
  EXPECT_EQ(cache.size(), 0u);
}

TEST(VisionCache, AFullCacheEvictsTheEntryThatExpiresFirst) {
  VisionCache cache;
  auto key = [](int i) { return VisionKey::make(p("ollama"), "m" + std::to_string(i), "http://h"); };
  // Fills the cache to its limit with rising insert times, so entry 0 is the first that will
  // expire.
  for (int i = 0; i < 1024; ++i) cache.insert(key(i), true, 1000 + i);
  cache.insert(key(5), false, 5000);  // renews, evicts nothing
  EXPECT_EQ(cache.size(), 1024u);
  // A new key in a full cache pushes out entry 0 and keeps the size at 1024.
  cache.insert(key(2000), true, 6000);
  EXPECT_EQ(cache.size(), 1024u);
  // All lookups use a time well within the life of every entry, so a missing one was evicted and
  // not expired.
  EXPECT_EQ(cache.get(key(0), 6000), std::nullopt);
  EXPECT_EQ(cache.get(key(1), 6000), true);
  EXPECT_EQ(cache.get(key(5), 6000), false);
  EXPECT_EQ(cache.get(key(2000), 6000), true);
}

TEST(Vision, ImageRefusals) {
  // A refusal needs a fitting status, a fitting text in any letter case, and true as the last
  // argument. The lines after the first two each break one of these: the flag, the status, a
  // missing status, then the text.
  EXPECT_TRUE(is_image_rejection(400, R"({"error":"IMAGE input is not supported"})", true));
  EXPECT_TRUE(is_image_rejection(422, "unsupported content type", true));
  EXPECT_FALSE(is_image_rejection(400, "image", false));
  EXPECT_FALSE(is_image_rejection(500, "image", true));
  EXPECT_FALSE(is_image_rejection(std::nullopt, "image", true));
  EXPECT_FALSE(is_image_rejection(400, "bad request", true));

  const VisionDecision before = resolve(p("groq"), "x", VisionSetting::automatic, true);
  // The user's setting survives a refusal, while support, source and style are replaced.
  const VisionDecision after = refused(p("groq"), before);
  EXPECT_FALSE(after.images);
  EXPECT_EQ(after.setting, before.setting);
  EXPECT_EQ(after.support, 2);
  EXPECT_EQ(after.source, kRefused);
  EXPECT_EQ(after.image_style, kNoImages);
}

}  // namespace
}  // namespace rudivedava::assistant::vision
