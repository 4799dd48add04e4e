#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "tools/plan/document.hpp"

namespace rudivedava::tools::plan {
namespace {

using rdv_fixtures::error_of;

constexpr std::string_view kLive = R"({"tool":"start_live_view","args":{"camera":"cam-1"}})";

std::string stream(std::string_view url) {
  return R"({"tool":"stream_to_url","args":{"camera":"cam-1","url":")" + std::string(url) +
         R"(","duration":null,"codec":"h265","fps":null,"bitrate":null}})";
}

std::string plan_of(const std::vector<std::string>& calls, std::string version = "1") {
  std::string text = R"({"version":)" + version + R"(,"calls":[)";
  for (std::size_t i = 0; i < calls.size(); ++i) text += (i ? "," : "") + calls[i];
  return text + "]}";
}

// The outer message and its first cause, "outer | cause".
std::string refusal(std::string_view bytes) {
  try {
    (void)parse(bytes);
  } catch (const Error& e) {
    return e.chain().size() > 1 ? e.message() + " | " + e.chain()[1].message : e.message();
  }
  return "parsed";
}

TEST(PlanFile, ReadingRefusesWhatIsNotAPlan) {
  const std::vector<std::string> sixty_five(65, std::string(kLive));
  const std::string read = "Read a plan object with version and calls.";
  struct Row {
    std::string text;
    std::string refusal;
  };
  const Row rows[] = {
      {plan_of({std::string(kLive)}, "2"), "Use plan version 1."},
      {plan_of({}), "A plan must contain 1 to 64 calls."},
      {plan_of(sixty_five), "A plan must contain 1 to 64 calls."},
      {plan_of({std::string(kLive), std::string(kLive), R"({"tool":"list_cameras","args":{}})"}),
       "Step 3 is an observation; plans contain control, capture or configure tools only."},
      {plan_of({R"({"tool":"fly","args":{}})"}), "Step 1 names an unknown tool; use tools list."},
      {plan_of({R"({"tool":"start_live_view","args":{}})"}), "Step 1: Provide `camera`."},
      {R"({"version":1,"calls":[],"extra":0})", read + " | unknown field `extra`, expected `version` or `calls`"},
      {R"({"version":1})", read + " | missing field `calls`"},
      {plan_of({std::string(kLive)}, "-1"), read + " | invalid value: integer `-1`, expected u32"},
      {plan_of({std::string(kLive)}, "1.5"), read + " | invalid type: floating point `1.5`, expected u32"},
      {R"({"version":1,"calls":[{"tool":"start_live_view"}]})", read + " | missing field `args`"},
      {R"([1])", read + " | invalid length 1, expected struct PlanDocument with 2 elements"},
      {R"({"version":1,"calls":[{"tool":"x","args":{"camera":1,"camera":2}}]})",
       "Read JSON without duplicate object fields. | Remove the duplicate JSON field. at line 1 column 61"},
      {R"({"version":1e400,"calls":[]})",
       "Read JSON without duplicate object fields. | Use a finite JSON number. at line 1 column 16"},
  };
  for (const Row& r : rows) EXPECT_EQ(refusal(r.text), r.refusal) << r.text;
}

TEST(PlanFile, SchemaWarningsRefuseTooAndTheSizeLimitComesFirst) {
  // Every schema issue refuses a step, whatever its severity: here a key
  // the schema lacks.
  EXPECT_EQ(refusal(plan_of({R"({"tool":"start_live_view","args":{"camera":"c","x":1}})"})).substr(0, 8), "Step 1: ");

  std::string exact = plan_of({std::string(kLive)});
  exact.append(262'144 - exact.size(), ' ');
  EXPECT_EQ(parse(exact).calls.size(), 1u);
  EXPECT_EQ(refusal(exact + " "), "Use a plan no larger than 256 KiB.");
}

TEST(PlanFile, AcceptsTheArrayFormsAndRoundTrips) {
  const PlanDocument doc = parse(R"([1, [["start_live_view", {"camera": "cam-1"}], )" + stream("rtsp://h:8554/x") + "]]");
  ASSERT_EQ(doc.calls.size(), 2u);
  EXPECT_EQ(doc.calls[0].tool, "start_live_view");

  const std::string text = to_json(doc);
  EXPECT_EQ(text.substr(0, 33), "{\n  \"version\": 1,\n  \"calls\": [\n  ");
  EXPECT_EQ(parse(text), doc);
  // "tool" leads each call; inside "args" keys are in byte order.
  const std::size_t tool = text.find("\"tool\": \"stream_to_url\"");
  EXPECT_LT(tool, text.find("\"args\"", tool));
  const std::size_t bitrate = text.find("\"bitrate\"");
  EXPECT_LT(bitrate, text.find("\"camera\"", bitrate));
  EXPECT_LT(text.find("\"camera\"", bitrate), text.find("\"url\"", bitrate));
}

TEST(PlanFile, ExportRefusesStreamCredentials) {
  const std::string refused = "This plan file contains stream credentials. Remove them before exporting the plan.";
  EXPECT_EQ(error_of([] { (void)to_json(parse(plan_of({stream("rtsp://user:pw@cam.local/x")}))); }), refused);
  EXPECT_EQ(error_of([] { (void)to_json(parse(plan_of({stream("rtsp://cam.local/x")}))); }), "(no error)");

  struct Row {
    json::Value value;
    bool credentials;
  };
  const Row rows[] = {
      {json::Value{{"password", nullptr}}, true},
      {json::Value{{"deep", json::Value::array({json::Value{{"secret", 1}}})}}, true},
      {json::Value("rtmp://live.example/app/stream-key-1234"), true},
      {json::Value("srt://h:9000?passphrase=abcdefgh"), true},
      {json::Value("rtsp://h/path@x"), false},  // '@' after the host is no user information
      {json::Value("user@example.com"), false},
      {json::Value{{"url", "rtsp://h/x"}, {"count", 3}}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(has_stream_credentials(r.value), r.credentials) << json::dump(r.value);
}

class PlanFileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rdv-plan-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(PlanFileWrite, CreatesAPrivateNewFileAndNeverReplacesOne) {
  const PlanDocument doc = parse(plan_of({std::string(kLive)}));
  const auto path = dir_ / "plan.json";
  write(path, doc);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(contents(path), to_json(doc) + "\n");
  EXPECT_EQ(parse(contents(path)), doc);

  {
    std::ofstream(dir_ / "old.json") << "keep";
  }
  try {
    write(dir_ / "old.json", doc);
    ADD_FAILURE() << "replaced an existing file";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Create a new plan file.");
    EXPECT_EQ(e.os_error(), EEXIST);
  }
  EXPECT_EQ(contents(dir_ / "old.json"), "keep");
}

TEST_F(PlanFileWrite, WritesNothingForAPlanThatCannotBeExported) {
  const PlanDocument doc = parse(plan_of({stream("rtsp://u:p@h/x")}));
  EXPECT_NE(error_of([&] { write(dir_ / "p.json", doc); }), "(no error)");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "p.json"));
}

}  // namespace
}  // namespace rudivedava::tools::plan
