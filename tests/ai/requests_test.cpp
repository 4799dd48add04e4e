/*
 * Follows a measurement from its definitions to its checked result: the request built for each
 * provider, the exchange over TLS, the answer text picked out of the provider's envelope, and the
 * results parsed from that text. The pure steps are tested on literal JSON. The exchange and
 * analyze_frame run against FakeProvider, a loopback server that records the last request and
 * answers with what the test has set beforehand. Expected errors are compared by their full text.
 */
#include "ai/requests.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"

#include "ai/analyze.hpp"
#include "fixtures/files.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/tls_server.hpp"

namespace rudivedava::ai {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::TestCa;

// The order matters: request_text lists the definitions in this order, and analyze_frame returns
// its outputs in it, whatever order the model used.
const std::vector<MeasurementDefinition> kDefinitions = {{"level", "Fill level", "How full is the tank?", "%"},
                                                         {"count", "Bottles", "Count the bottles", ""}};

TEST(ProviderRequests, BodiesPerProvider) {
  // Editing the instructions means changing this length too.
  EXPECT_EQ(kInstructions.size(), 828u);
  // The list is compact JSON on a line of its own, with an empty unit still written out.
  EXPECT_EQ(request_text(kDefinitions),
            "Measure these definitions in this frame:\n"
            R"([{"id":"level","label":"Fill level","prompt":"How full is the tank?","unit":"%"},)"
            R"({"id":"count","label":"Bottles","prompt":"Count the bottles","unit":""}])");
  for (Provider p : {Provider::openai, Provider::gemini, Provider::claude}) {
    const ProviderRequest r = build_request({p, "model-1.5"}, kDefinitions, "PNG");
    const std::string name(provider_word(p));
    // One file per provider, holding the URL on the first line and the body on the second.
    const std::string golden = std::string(RDV_SOURCE_DIR) + "/tests/ai/golden/" + name + ".json";
    const std::string text = r.url + "\n" + json::dump(r.body) + "\n";
    // With the variable set, the expected file is rewritten just before it is read, so the
    // comparison then passes for whatever was built. The temporary stream closes at the end of the
    // statement, so the read below sees the full text. Look over the changed files and run again
    // without the variable.
    if (std::getenv("RUDIVEDAVA_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
    EXPECT_EQ(text, rdv_fixtures::file_text(golden)) << name;
  }
  const ProviderRequest gemini = build_request({Provider::gemini, "gemini-x"}, kDefinitions, "PNG");
  EXPECT_EQ(gemini.url, "https://generativelanguage.googleapis.com/v1beta/models/gemini-x:generateContent");
  // Gemini takes the model from the URL, so the body must not repeat it.
  EXPECT_FALSE(gemini.body.contains("model"));
  // The model rule is applied while building, so a bad name fails before anything could be sent.
  EXPECT_EQ(rdv_fixtures::error_of([] { (void)build_request({Provider::openai, "bad model"}, kDefinitions, "PNG"); }),
            std::string(kModelRule));
}

TEST(ProviderReplies, AnswerTextPerProvider) {
  // Text parts are joined in order, so "A" and "B" give "AB". Reasoning, thinking and thought
  // parts are skipped, which is why "hm" is missing from the Gemini result. A refusal wins over
  // text that came before it, and other unexpected kinds of content are errors rather than being
  // passed over.
  struct Case {
    Provider provider;
    // Null is not treated alike everywhere: a null error in an OpenAI reply means no error, but a
    // Gemini blockReason that is present counts as blocked even when null. That case also has an
    // empty candidate list, yet it is the block that gets reported.
    const char* reply;
    std::string expected;  // the text, or "!" and the error
  } cases[] = {
      {Provider::openai,
       R"({"status":"completed","error":null,"output":[{"type":"reasoning"},{"type":"message","status":"completed","content":[{"type":"output_text","text":"A"},{"type":"output_text","text":"B"}]}]})",
       "AB"},
      {Provider::openai,
       R"({"status":"completed","output":[{"type":"message","status":"completed","content":[{"type":"output_text","text":"A"},{"type":"refusal","refusal":"no"}]}]})",
       "!OpenAI refused the measurement request"},
      {Provider::openai, R"({"status":"completed","error":{"message":"x"}})", "!provider returned an API error"},
      {Provider::openai, R"({"status":"incomplete","output":[]})", "!OpenAI did not complete the measurement response"},
      {Provider::openai, R"({"status":"completed"})", "!OpenAI returned no output"},
      {Provider::openai, R"({"status":"completed","output":[{"type":"message","status":"in_progress"}]})",
       "!OpenAI returned an incomplete message"},
      {Provider::openai,
       R"({"status":"completed","output":[{"type":"message","status":"completed","content":[{"type":"output_text","text":5}]}]})",
       "!model returned a malformed text result"},
      {Provider::gemini,
       R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"thought":true,"text":"hm"},{"text":"T"}]}}]})", "T"},
      {Provider::gemini, R"({"candidates":[{},{}]})", "!Gemini returned an unexpected candidate count"},
      {Provider::gemini, R"({})", "!Gemini returned no candidate"},
      {Provider::gemini, R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})",
       "!Gemini did not complete the measurement response"},
      {Provider::gemini, R"({"promptFeedback":{"blockReason":null},"candidates":[]})",
       "!Gemini blocked the measurement request"},
      {Provider::gemini, R"({"candidates":[{"finishReason":"STOP","safetyRatings":[{"blocked":true}]}]})",
       "!Gemini blocked the measurement response"},
      {Provider::gemini,
       R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"inlineData":{"data":"x"}}]}}]})",
       "!Gemini returned unexpected content"},
      {Provider::claude,
       R"({"type":"message","stop_reason":"end_turn","content":[{"type":"thinking"},{"type":"redacted_thinking"},{"type":"text","text":"C"}]})",
       "C"},
      {Provider::claude, R"({"type":"message","stop_reason":"max_tokens","content":[]})",
       "!Claude refused or did not complete the measurement response"},
      {Provider::claude, R"({"type":"message","stop_reason":"end_turn","content":[{"type":"tool_use"}]})",
       "!Claude returned unexpected content"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      // A successful text has no "!" in front, so it cannot be mistaken for an error with the same
      // words.
      got = reply_text(c.provider, json::parse(c.reply));
    } catch (const Error& e) {
      got = "!" + e.text();
    }
    EXPECT_EQ(got, c.expected) << c.reply;
  }
  // The collected text is capped; exactly the limit passes.
  auto two = [](std::size_t a, std::size_t b) {
    // Builds a Claude reply with two text blocks of the given lengths.
    return json::Value{{"type", "message"},
                       {"stop_reason", "end_turn"},
                       {"content", json::Value::array({json::Value{{"type", "text"}, {"text", std::string(a, 'x')}},
                                                       json::Value{{"type", "text"}, {"text", std::string(b, 'y')}}})}};
  };
  // Each block alone is below the limit; their sum of 1,200,000 bytes is not, so the cap applies
  // to the joined text. The next case adds up to exactly 1,048,576.
  EXPECT_EQ(rdv_fixtures::error_of([&] { (void)reply_text(Provider::claude, two(600'000, 600'000)); }),
            "model result exceeds the response limit");
  EXPECT_EQ(reply_text(Provider::claude, two(524'288, 524'288)).size(), 1'048'576u);
}

// A loopback provider over TLS answering each request with what the test
// gives, remembering the last request.
struct FakeProvider {
  TestCa ca;
  // Has to be set before the first request, as calling an empty function throws. It is read
  // without the mutex, so change it only while no request is under way.
  std::function<void(rdv_fixtures::Connection&, const rdv_fixtures::HttpRequest&)> answer;
  rdv_fixtures::HttpRequest last;
  std::mutex mutex;
  // Declared last because its handler uses the members above: they exist before the server is
  // built and are destroyed after it.
  rdv_fixtures::HttpServer server{[this](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest& r) {
                                    {
                                      // The lock covers just the copy into last and is gone before
                                      // answer runs, which may pause for seconds.
                                      std::lock_guard lock(mutex);
                                      last = r;
                                    }
                                    answer(c, r);
                                  },
                                  rdv_fixtures::tls_streams(ca.leaf(TestCa::Leaf::local))};
  // Points the providers at the loopback port and gives them the test authority's certificate
  // file, without which the TLS connection would not be accepted. The limit bounds the time of a
  // request.
  Providers providers(std::chrono::milliseconds limit = 20s) {
    return Providers::for_tests("https://127.0.0.1:" + std::to_string(server.port()), ca.file().string(), limit);
  }
  void reply(int status, std::string body, std::string extra = {}) {
    // Captures by value, since the parameters are gone by the time a request arrives.
    answer = [status, body, extra](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
      c.send(rdv_fixtures::http_response(status, "Reply", body, extra));
    };
  }
};

TEST(ProviderExchange, StatusSizeTextAndTimeLimits) {
  FakeProvider fake;
  const json::Value body{{"hello", "world"}};
  // The path is the same for every provider, which does no harm because the fake server answers
  // without looking at it.
  auto post = [&](Provider p, std::chrono::milliseconds limit = 20s) {
    return post_request(p, "key-123", fake.providers(limit).origin(p) + "/v1/messages", body, fake.providers(limit));
  };
  fake.reply(200, R"({"ok":true})");
  EXPECT_EQ(post(Provider::claude), json::parse(R"({"ok":true})"));
  // Claude gets the key in a header of its own together with a version header; OpenAI gets it as a
  // bearer token.
  EXPECT_EQ(fake.last.headers["x-api-key"], "key-123");
  EXPECT_EQ(fake.last.headers["anthropic-version"], "2023-06-01");
  EXPECT_EQ(fake.last.headers["content-type"], "application/json");
  EXPECT_EQ(fake.last.body, R"({"hello":"world"})");
  (void)post(Provider::openai);
  EXPECT_EQ(fake.last.headers["authorization"], "Bearer key-123");

  // The 302 is reported like any other failed status, so the redirect is not followed. The long
  // body is 1,048,575 letters and two quotes, one byte above 1 MiB. A body with invalid UTF-8 gets
  // the same error as one that is too long, while readable text that does not parse gets a
  // different one.
  struct Case {
    Provider provider;
    int status;
    std::string body;
    std::string extra;
    std::string error;
  } cases[] = {
      {Provider::gemini, 401, "{}", "", "Gemini API returned HTTP 401; check the API key, model access and provider quota"},
      {Provider::openai, 302, "", "Location: https://example.com/\r\n",
       "ChatGPT / OpenAI API returned HTTP 302; check the API key, model access and provider quota"},
      {Provider::claude, 200, "\"" + std::string(1'048'575, 'x') + "\"", "",
       "Claude response was unreadable or exceeded the 1 MiB limit"},
      {Provider::claude, 200, "\"\xff\"", "", "Claude response was unreadable or exceeded the 1 MiB limit"},
      {Provider::gemini, 200, "{not json", "", "Gemini returned invalid JSON"},
  };
  for (const Case& c : cases) {
    fake.reply(c.status, c.body, c.extra);
    EXPECT_EQ(rdv_fixtures::error_of([&] { (void)post(c.provider); }), c.error) << c.status;
  }
  // The server holds the connection for 3 seconds without answering, well beyond the limit of 300
  // ms used below.
  fake.answer = [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.pause(3000); };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(rdv_fixtures::error_of([&] { (void)post(Provider::openai, 300ms); }),
            "ChatGPT / OpenAI request failed; check your connection and try again");
  // The bound lies below the server's pause, so passing it shows that the client gave up by
  // itself; the gap above 300 ms leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  // A line break in the key would end the header early. The key is refused before connecting, so
  // nothing needs to listen at this address.
  EXPECT_EQ(rdv_fixtures::error_of([&] { (void)post_request(Provider::claude, "bad\nkey", "https://127.0.0.1:1/", body); }),
            "invalid API key header");
}

// An even grey frame with one byte per pixel; a size of zero gives empty data, which the
// conversion test relies on.
types::Frame mono(std::uint32_t width, std::uint32_t height) {
  types::Frame f;
  f.width = width;
  f.height = height;
  f.pixel_format = 0x01080001;  // Mono8
  f.data.assign(std::size_t{width} * height, 128);
  return f;
}

// Wraps the answer in a completed OpenAI reply. The answer is itself JSON but travels as a string,
// so it is parsed a second time after being taken out of the envelope.
std::string openai_reply(std::string_view answer) {
  json::Value reply{{"status", "completed"},
                    {"output", json::Value::array({json::Value{
                                   {"type", "message"},
                                   {"status", "completed"},
                                   {"content", json::Value::array({json::Value{{"type", "output_text"}, {"text", answer}}})}}})}};
  return json::dump(reply);
}

TEST(FrameMeasurement, AFrameIsReducedSentAndItsAnswerChecked) {
  FakeProvider fake;
  rdv_fixtures::ScopedEnv key("OPENAI_API_KEY", "sk-frame");
  // The results are deliberately given in the opposite order to the definitions, and one has null
  // for both its value and its confidence.
  fake.reply(200, openai_reply(R"({"measurements":[
      {"id":"count","value":12,"confidence":1,"note":"twelve"},
      {"id":"level","value":null,"confidence":null,"note":"hidden"}]})"));
  const auto outputs = analyze_frame({Provider::openai, "gpt-x"}, kDefinitions, mono(2000, 1500), fake.providers());
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].id, "level");  // in definition order
  EXPECT_FALSE(outputs[0].value);
  EXPECT_EQ(outputs[1].value, 12.0);
  // Reading last without the lock is fine here, as the exchange is over once analyze_frame has
  // returned.
  const json::Value sent = json::parse(fake.last.body);
  // The image is the first content part of the first input, sent inline as a data URL.
  const std::string url = sent["input"][0]["content"][0]["image_url"];
  ASSERT_TRUE(url.starts_with("data:image/png;base64,iVBORw0KGgo"));
  EXPECT_EQ(fake.last.headers["authorization"], "Bearer sk-frame");

  // A frame with no pixels fails with the conversion's own error, before
  // any key lookup or traffic.
  rdv_fixtures::ScopedEnv no_key("OPENAI_API_KEY", std::nullopt);
  // Compared after both failing calls, so one unchanged count covers the empty frame and the
  // missing key.
  const int before = fake.server.accepted();
  EXPECT_EQ(rdv_fixtures::error_of([&] { (void)analyze_frame({Provider::openai, "gpt-x"}, kDefinitions, mono(0, 0), fake.providers()); }),
            "image dimensions exceed conversion limit");
  // Without a key nothing is sent either (where no credential store runs,
  // the lookup says so instead).
  const std::string why =
      rdv_fixtures::error_of([&] { (void)analyze_frame({Provider::openai, "gpt-x"}, kDefinitions, mono(4, 4), fake.providers()); });
  EXPECT_TRUE(why == "no ChatGPT / OpenAI API key configured; set OPENAI_API_KEY or save a key in the app" ||
              why == "the OS credential store is unavailable")
      << why;
  EXPECT_EQ(fake.server.accepted(), before);
}

TEST(FrameMeasurement, AnswerShapes) {
  const std::vector<MeasurementDefinition> three = {{"a", "A", "p", ""}, {"b", "B", "p", ""}, {"c", "C", "p", ""}};
  // value, confidence and note are pasted in as raw JSON, so a case can pass null, a number or a
  // value of the wrong type; a text has to bring its own quotes.
  auto item = [](std::string id, std::string value = "1", std::string confidence = "0.5", std::string note = R"("n")") {
    return R"({"id":")" + id + R"(","value":)" + value + R"(,"confidence":)" + confidence + R"(,"note":)" + note + "}";
  };
  // Joins the items with commas; no items give an empty array, which is valid JSON but has the
  // wrong count.
  auto list = [](std::vector<std::string> items) {
    std::string out = R"({"measurements":[)";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]}";
  };
  // Valid as it stands; one case cuts off the closing brace to add an unknown member, another puts
  // prose in front.
  const std::string ok3 = list({item("a"), item("b"), item("c")});
  // Confidence may be exactly 0 or 1, and value and confidence may be null. A note passes with
  // 2048 bytes and fails with 2049, and a NUL in it gives the same error. A missing member has an
  // error of its own, whereas an unknown member or a number sent as text is an invalid structure.
  // An unknown or repeated ID is found although the count of three is right.
  struct Case {
    std::string answer;
    std::string error;  // empty: accepted
  } cases[] = {
      {list({item("c"), item("a"), item("b", "null", "null")}), ""},
      {list({item("a", "1", "0"), item("b", "1", "1"), item("c")}), ""},
      {list({item("a"), item("b")}), "model must return exactly one result per measurement"},
      {list({item("a"), item("b"), item("x")}), "unknown measurement ID"},
      {list({item("a"), item("b"), item("a")}), "duplicate measurement result"},
      {list({item("a", "1", "1.5"), item("b"), item("c")}), "measurement confidence must be between zero and one or null"},
      {list({item("a", "1", "0.5", "\"" + std::string(2048, 'n') + "\""), item("b"), item("c")}), ""},
      {list({item("a", "1", "0.5", "\"" + std::string(2049, 'n') + "\""), item("b"), item("c")}),
       "measurement note exceeds its text limit"},
      {list({item("a", "1", "0.5", R"("x\u0000y")"), item("b"), item("c")}), "measurement note exceeds its text limit"},
      {ok3.substr(0, ok3.size() - 1) + R"(,"extra":1})", "model returned an invalid measurement structure"},
      {list({item("a").substr(0, item("a").size() - 1) + R"(,"why":1})", item("b"), item("c")}),
       "model returned an invalid measurement structure"},
      {list({R"({"id":"a","value":1,"confidence":1})", item("b"), item("c")}), "model omitted a required measurement field"},
      {list({item("a", R"("1")"), item("b"), item("c")}), "model returned an invalid measurement structure"},
      {" \n  \n", "model returned an empty measurement result"},
      {"Here you go: " + ok3, "model returned invalid measurement JSON"},
      {R"({"measurements":{}})", "model returned no measurement array"},
      {list({}), "model must return exactly one result per measurement"},
  };
  for (const Case& c : cases) {
    const json::Value reply = json::parse(openai_reply(c.answer));
    std::string got;
    try {
      const auto outputs = parse_outputs(Provider::openai, three, reply);
      // Reached for accepted answers only. The first case sends c, a, b, so these two checks prove
      // that the outputs are put back into definition order.
      EXPECT_EQ(outputs[0].id, "a");
      EXPECT_EQ(outputs[2].id, "c");
    } catch (const Error& e) {
      got = e.text();
    }
    // An accepted answer leaves got empty, which matches the empty error in its case.
    EXPECT_EQ(got, c.error) << c.answer.substr(0, 200);
  }
}

}  // namespace
}  // namespace rudivedava::ai
