// What a hub's bad answers to opening a camera give, and that the saved
// hubs are left as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/fake_hub.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "hubs/connect/connect.hpp"
#include "hubs/registry/store.hpp"

namespace rudivedava::hubs {
namespace {

using namespace std::chrono_literals;

// Binary mode keeps line endings as stored, so two reads can be compared byte for byte. A file
// that cannot be opened gives an empty string, not an error.
std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HubBadAnswers, RefusedWithTheirSentencesAndHubsJsonUntouched) {
  rdv_fixtures::TempDir dir;
  rdv_fixtures::ScopedEnv session("RUDIVEDAVA_SESSION_DIR", dir.path().string());
  rdv_fixtures::ScopedEnv token("RUDIVEDAVA_HUB_BAD_TOKEN", "token_for_bad_answers");
  std::string answer;
  // The handler captures answer by reference and reads it at each request, so assigning it before
  // a row's connect changes what this one server sends.
  rdv_fixtures::HttpServer server([&](const rdv_fixtures::HttpRequest&) { return answer; });
  registry::Hub h;
  h.name = "home";
  h.kind = registry::Kind::home_assistant;
  h.url = server.url("");
  h.secret = registry::SecretStorage::environment;
  h.secret_env = "RUDIVEDAVA_HUB_BAD_TOKEN";
  registry::Store(dir.path()).save(h);
  // Taken after the save, so any later write by connect shows up as a difference. None of the rows
  // answers 401, the status for which a hub is marked as rejected.
  const std::string saved = bytes_of(dir / "hubs.json");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // The third row sends 2 << 20 = 2097152 spaces, twice the 1048576 bytes its message names. The
  // second row repeats the key entity_id and is expected to count as unreadable, just like text
  // that is not JSON.
  struct Row {
    std::string answer;
    std::string message;
  } rows[] = {
      {rdv_fixtures::json_answer(200, "not json"), "Home Assistant hub home sent an unreadable camera state"},
      {rdv_fixtures::json_answer(200, R"({"entity_id":"a","entity_id":"b"})"),
       "Home Assistant hub home sent an unreadable camera state"},
      {rdv_fixtures::json_answer(200, std::string(2 << 20, ' ')),
       "Home Assistant hub home sent more than 1048576 bytes for the camera state"},
      {rdv_fixtures::http_response(302, "Found", "", "Location: http://elsewhere.example/\r\n"),
       "Home Assistant hub home answered with a redirect to elsewhere.example (HTTP 302); add the hub with that address"},
      {rdv_fixtures::json_answer(500, "{}", "Retry-After: 30\r\n"),
       "Home Assistant hub home failed (HTTP 500) while reading the camera state"},
  };
  runtime::Threads threads;
  const ConnectOptions options{.threads = threads, .work = media::Work(std::make_shared<media::Programs>())};
  for (const auto& row : rows) {
    answer = row.answer;
    try {
      connect("hub:home/camera.door", 1s, options);
      // Records a failure without throwing, so a row that wrongly connects does not keep the later
      // rows from running.
      ADD_FAILURE() << row.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), row.message);
    }
    // Stands after the catch so that the saved bytes are compared whether or not connect threw.
    EXPECT_EQ(bytes_of(dir / "hubs.json"), saved) << row.message;
  }
}

}  // namespace
}  // namespace rudivedava::hubs
