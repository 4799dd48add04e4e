// The assistant command from the shell, as a new user would try it, against
// a scripted OpenAI-compatible provider on loopback HTTP selected as
// `custom`: choosing and testing the provider, asking for a plan and
// exporting it, and reading the local action logs.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "executable.hpp"
#include "fixtures/files.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/keyring.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

// Searched for in output and files that must not hold it; it is long and distinctive, so a match
// cannot be chance.
constexpr std::string_view kKey = "sk-live-0123456789abcdefghijklmnop";

using rdv_fixtures::file_text;
using rdv_fixtures::keyring;

// One call the scripted model makes. The id tells the calls of a task apart, so calls in one round
// are given different ones.
struct ToolCall {
  std::string id;
  std::string name;
  // Defaults to an empty object, so a call written with only an id and a name sends "{}" as its
  // arguments and not null.
  json::Value args = json::Value::object();
};

// A chat-completions reply calling tools, in one round.
std::string tool_calls(const std::vector<ToolCall>& calls) {
  json::Value listed = json::Value::array();
  // The arguments are dumped to text first and then placed in the reply as a string, because the
  // chat-completions format carries them as JSON inside JSON.
  for (const auto& c : calls)
    listed.push_back({{"id", c.id}, {"type", "function"}, {"function", {{"name", c.name}, {"arguments", json::dump(c.args)}}}});
  json::Value message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", std::move(listed)}};
  json::Value reply{{"id", "r1"},
                    {"choices", json::Value::array({{{"index", 0}, {"message", message}, {"finish_reason", "tool_calls"}}})},
                    {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return rdv_fixtures::http_response(200, "OK", json::dump(reply), "Content-Type: application/json\r\n");
}

// A chat-completions reply calling one tool.
std::string tool_call_id(std::string_view id, std::string_view name, const json::Value& args) {
  // Tests with several rounds pass their own ids, so that a later call is not taken for an earlier
  // one.
  return tool_calls({{std::string(id), std::string(name), args}});
}
std::string tool_call(std::string_view name, const json::Value& args) { return tool_call_id("call_1", name, args); }

std::string answer(std::string_view text) {
  // A reply with text and no tool calls: it ends the model's turn, so tests push it last, after
  // the calls it follows.
  json::Value message{{"role", "assistant"}, {"content", text}};
  json::Value reply{{"id", "r2"},
                    {"choices", json::Value::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})},
                    {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return rdv_fixtures::http_response(200, "OK", json::dump(reply), "Content-Type: application/json\r\n");
}

// A reply the provider refuses to give, with its reason.
std::string refusal(std::string_view text) {
  // The text goes in "refusal" while "content" is null, so a reader that looks only at the content
  // would find nothing to show.
  json::Value message{{"role", "assistant"}, {"content", nullptr}, {"refusal", text}};
  json::Value reply{{"id", "r3"},
                    {"choices", json::Value::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})},
                    {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return rdv_fixtures::http_response(200, "OK", json::dump(reply), "Content-Type: application/json\r\n");
}

// What a hostile reply may send a terminal: clear the screen, retitle the
// window, write the clipboard, go back over a line, and CSI as one C1
// character; and text that reads otherwise than it is: a right-to-left
// override that makes "exe.png" look like "gnp.exe" backwards, an isolate,
// and zero-width characters.
const std::string kDisguise =
    "\xe2\x80\xae"
    "gnp.exe"
    "\xe2\x80\xac"
    " \xe2\x81\xa6"
    "x"
    "\xe2\x81\xa9"
    " zero"
    "\xe2\x80\x8b"
    "width"
    "\xef\xbb\xbf";
const std::string kControls =
    "\x1b[2J\x1b]0;owned\x07\x1b]52;c;aGk=\x07"
    "fine\rgone\b\xc2\x9b"
    "31m" +
    kDisguise;

// `folded`: the text is the model's words, whose line breaks (the carriage
// return among them) are folded into spaces.
void expect_escaped(const std::string& shown, bool folded = false) {
  // These four are single bytes in the ASCII range, which never form part of a longer UTF-8
  // character, so a byte search is exact.
  for (char control : {'\x1b', '\x07', '\r', '\b'})
    EXPECT_EQ(shown.find(control), std::string::npos) << int(control) << shown;
  // The other characters take two or three bytes in UTF-8 and are searched for as whole sequences,
  // since their single bytes also occur in harmless characters.
  for (const char* format :
       {"\xc2\x9b", "\xe2\x80\xae", "\xe2\x80\xac", "\xe2\x81\xa6", "\xe2\x81\xa9", "\xe2\x80\x8b", "\xef\xbb\xbf"})
    EXPECT_EQ(shown.find(format), std::string::npos) << shown;
  // The doubled backslashes make this the visible text, for example a backslash, "u{1b}" and then
  // "[2J". Matching the whole run also shows that the harmless words between the controls survive
  // in order. Only the carriage return depends on `folded`: a space when folded, else a visible
  // \r.
  EXPECT_NE(shown.find(std::string("\\u{1b}[2J\\u{1b}]0;owned\\u{7}\\u{1b}]52;c;aGk=\\u{7}fine") +
                       (folded ? " " : "\\r") +
                       "gone\\u{8}\\u{9b}31m\\u{202e}gnp.exe\\u{202c} \\u{2066}x\\u{2069} zero\\u{200b}width\\u{feff}"),
            std::string::npos)
      << shown;
}

// The Retry-After of 0 lets a client that honours the header try again without a pause, which
// keeps the retry tests short.
std::string status(int code, std::string_view body) {
  return rdv_fixtures::http_response(code, "Nope", body, "Content-Type: application/json\r\nRetry-After: 0\r\n");
}

// Compared with a whole script entry, never sent. A real entry is a full HTTP response, so the two
// cannot be confused.
constexpr std::string_view kHang = "hang";

// Answers chat requests from a script, one step each (kHang keeps the
// request waiting until the client leaves); the model list is empty, so
// nothing is known of the model's images from it.
class Provider {
 public:
  // The handler runs when a request arrives, while the test's own thread pushes steps and reads
  // counts; what they share is guarded by the mutex. A GET is answered before the script is
  // touched, so it neither uses up a step nor counts as a chat.
  Provider()
      : server_([this](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest& r) {
          if (r.method == "GET") {
            c.send(rdv_fixtures::http_response(200, "OK", R"({"data":[]})", "Content-Type: application/json\r\n"));
            return;
          }
          // The step is chosen under the lock but sent after the lock is released. A held request
          // would otherwise block push(), chats() and wait_chats() for as long as the client
          // stays.
          std::string next;
          {
            std::lock_guard lock(mutex_);
            // Counted on arrival and before the reply, so wait_chats() can return while a kHang
            // request is still waiting.
            ++chats_;
            bodies_.push_back(r.body);
            // A request beyond the script gets a 500 that says so, instead of hanging the command.
            // The front entry is moved out here and its empty shell is removed on the next line.
            next = script_.empty() ? status(500, R"({"error":{"message":"script ended"}})") : std::move(script_.front());
            if (!script_.empty()) script_.pop_front();
            changed_.notify_all();
          }
          if (next == kHang) {
            c.hold();
          } else {
            c.send(next);
          }
        }) {}
  // Steps are used in order by whichever command asks next, so a step that one run leaves over
  // would be given to the following run.
  void push(std::string response) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(response));
  }
  int chats() const {
    std::lock_guard lock(mutex_);
    return chats_;
  }
  // Waits until `n` chat requests have arrived.
  bool wait_chats(int n) {
    std::unique_lock lock(mutex_);
    // The count covers the provider's whole life and is never reset, so a test that loops must
    // wait for its earlier count plus one. The result is false if the requests have not come
    // within 20 s.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return chats_ >= n; });
  }
  std::string base_url() const { return server_.url("/v1"); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> script_;
  std::vector<std::string> bodies_;
  int chats_ = 0;
  // Declared last so that it is built after, and destroyed before, the mutex, the script and the
  // counters that its handler uses.
  rdv_fixtures::HttpServer server_;
};

// Gives each test the executable with the scripted provider already selected. Tests push the
// replies first, then run a command, then look at its status, output and files.
class AssistantCommand : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    // The provider is already listening here, because members are built before SetUp runs, so its
    // URL is known.
    Outcome used = run({"assistant", "use", "custom", "--base-url", provider_.base_url(), "--model", "m1"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // provider that was not selected.
    ASSERT_EQ(used.status, 0) << used.err;
    EXPECT_EQ(used.out, "Selected OpenAI-compatible (m1).\n");
  }
  // Uses exactly two steps: the call of the test tool, then a closing answer. Steps pushed before
  // this helper are answered first, which is how a test puts failures in front of a passing run.
  void expect_test_passes() {
    provider_.push(tool_call("rudivedava_test", {{"value", "rudivedava-test"}}));
    provider_.push(answer("All good."));
    Outcome r = run({"--json", "assistant", "test"}, key_env_);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const json::Value result = json::parse(r.out)["result"];
    EXPECT_EQ(result["tool_round_trip"], true);
    EXPECT_EQ(result["message"], "Connection test passed.");
    // Null means the image test was not asked for, which is different from one that failed.
    EXPECT_TRUE(result["vision"].is_null());
  }
  Provider provider_;
  // The key of the provider's own variable: the credential store is not
  // asked.
  const std::vector<std::string> key_env_ = {"RUDIVEDAVA_AI_API_KEY=sk-local-test-key"};
};

TEST_F(AssistantCommand, ANewUserSeesHelpProvidersAndTheRefusals) {
  Outcome alone = run({"assistant"});
  EXPECT_EQ(alone.status, 2);
  // The two streams are joined so that the test does not depend on which of them carries the help.
  EXPECT_NE((alone.out + alone.err).find("Configure an AI provider, plan captures or run a bounded camera task"), std::string::npos);

  Outcome listed = run({"--json", "assistant", "providers"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json::Value providers = json::parse(listed.out)["result"];
  ASSERT_EQ(providers.size(), 23u);
  int selected = 0;
  for (const auto& p : providers) selected += p["selected"].get<bool>() ? 1 : 0;
  // The fixture's choice is the one selected entry; a count catches both none and several.
  EXPECT_EQ(selected, 1);
  EXPECT_NE(run({"assistant", "providers"}).out.find("* custom  m1  "), std::string::npos);

  // `field` is the input the first reported issue must name. It is not always an option: "prompt"
  // stands for words that were not given, and "provider" for an id in the wrong letter case.
  struct Case {
    std::vector<std::string> args;
    std::string field;
  } cases[] = {
      {{"assistant", "use", "custom", "--base-url", "http://203.0.113.5/v1"}, "base_url"},
      {{"assistant", "use", "moonshot", "--base-url", "https://example.com"}, "base_url"},
      {{"assistant", "use", "OpenAI"}, "provider"},
      {{"assistant", "log", "r-x"}, "run_id"},
      {{"--camera", "sim:0", "assistant", "ask", "hello"}, "camera"},
      // The task's camera scope, refused before any provider is asked.
      {{"assistant", "run", "look"}, "camera"},
      {{"assistant", "run", "--camera", "sim:0", "--camera", "sim:0", "look"}, "camera"},
      {{"assistant", "ask"}, "prompt"},
  };
  // The first case is plain HTTP to a host that is not loopback, while SetUp shows that loopback
  // HTTP is accepted. The two "run" cases differ in their camera scope: one names no camera, the
  // other names the same camera twice.
  for (const auto& c : cases) {
    // --json is a global option and goes before the subcommand.
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << c.args.back() << r.out;
    const json::Value error = json::parse(r.out)["error"];
    EXPECT_EQ(error["code"], "usage");
    EXPECT_EQ(error["details"]["issues"][0]["field"], c.field) << r.out;
  }
  // Nothing was selected by the refusals.
  EXPECT_NE(run({"assistant", "providers"}).out.find("* custom"), std::string::npos);
  // No refused command reached the provider; the count would show even one request.
  EXPECT_EQ(provider_.chats(), 0);

  Outcome runs = run({"--json", "assistant", "runs"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  // No runs yet is an empty list and a success, not an error.
  EXPECT_EQ(json::parse(runs.out)["result"], json::Value::array());

  // What automation reads before it starts: the contract and the doctor.
  const json::Value contract = json::parse(run({"--json", "schema"}).out)["result"]["assistant"];
  EXPECT_EQ(contract["providers"].size(), 23u);
  EXPECT_TRUE(contract.contains("commands"));
  const json::Value doctor = json::parse(run({"--json", "doctor"}, {"OPENAI_API_KEY=sk-from-env"}).out)["result"]["assistant"];
  // The whole object is compared, so the doctor's entry holds only the id and a yes or no; a field
  // with the key's value would fail here.
  EXPECT_EQ(doctor["providers"][0], (json::Value{{"env_configured", true}, {"id", "openai"}}));
  // The variable set for this run belongs to the first provider and must not make the next one
  // look configured.
  EXPECT_EQ(doctor["providers"][1]["env_configured"], false);
}

TEST_F(AssistantCommand, TheConnectionTestRetriesBusyAnswersAndNeverShowsTheKey) {
  expect_test_passes();
  // With the two steps the helper adds, the script is 503, 503, tool call, answer: the command
  // must try a third time to reach the reply that lets it pass.
  provider_.push(status(503, R"({"error":{"message":"busy"}})"));
  provider_.push(status(503, R"({"error":{"message":"busy"}})"));
  expect_test_passes();

  // A refusal that echoes the key: the sentence about signing in, and the
  // key nowhere.
  provider_.push(status(401, std::string(R"({"error":{"message":"Incorrect API key provided: )") + std::string(kKey) + R"("}})"));
  // One 401 is scripted for each run: the first was pushed above, the second is pushed in JSON
  // mode with another wording that echoes the key too.
  for (bool json_mode : {false, true}) {
    if (json_mode) provider_.push(status(401, std::string(R"({"error":{"message":"bad key )") + std::string(kKey) + R"("}})"));
    std::vector<std::string> args = {"assistant", "test"};
    if (json_mode) args.insert(args.begin(), "--json");
    Outcome r = run(args, {"RUDIVEDAVA_AI_API_KEY=" + std::string(kKey)});
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    // Both streams are searched, since the provider's message could surface in either the report
    // or the result.
    EXPECT_EQ((r.out + r.err).find(kKey), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("key"), std::string::npos) << r.out << r.err;
  }
}

TEST_F(AssistantCommand, TheImageTestWantsAnAnswerThatSaysRed) {
  // The failing replies all contain the letters "red": as part of a longer word, after a "not",
  // and in a sentence that admits to seeing nothing. A plain search for the letters would pass
  // them.
  struct Case {
    std::string reply;
    int status;
  } cases[] = {{"The image is Red.", 0},
               {"reddish orange", 1},
               {"It is not red.", 1},
               {"I cannot see images, so I cannot tell whether it is red", 1}};
  for (const auto& c : cases) {
    // Each case has its own tool round trip first, because the image question is only reached once
    // the tool call has worked.
    provider_.push(tool_call("rudivedava_test", {{"value", "rudivedava-test"}}));
    provider_.push(answer(c.reply));
    Outcome r = run({"assistant", "test", "--vision"}, key_env_);
    EXPECT_EQ(r.status, c.status) << c.reply << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, "Connection and image test passed.\n");
    } else {
      EXPECT_EQ(r.err, "rudivedava: The provider did not name the generated image's colour. Check the model's image support.\n");
    }
  }
  // A model that does not call the test tool fails at once.
  provider_.push(answer("Hello."));
  // The plain answer comes where the tool call is expected, so this run needs one step only.
  Outcome r = run({"assistant", "test"}, key_env_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rudivedava: The provider did not complete the connection-test tool call. Choose a model that supports tools.\n");
}

TEST_F(AssistantCommand, APassedImageTestSaysHowTasksWillSendImages) {
  provider_.push(tool_call("rudivedava_test", {{"value", "rudivedava-test"}}));
  provider_.push(answer("The image is red."));
  Outcome r = run({"assistant", "test", "--vision"}, key_env_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The hint goes to standard error while the test itself succeeds with status 0, so scripts that
  // read standard output are not disturbed.
  EXPECT_EQ(
      r.err,
      "rudivedava: Tasks send camera images to m1 only when its image support is known or its vision setting is on: "
      "rudivedava assistant use custom --vision on\n");
  // Changes only the vision setting: the base URL and the model stay as SetUp chose them, which is
  // why the next run still reaches the scripted provider.
  ASSERT_EQ(run({"assistant", "use", "custom", "--vision", "on"}).status, 0);
  provider_.push(tool_call("rudivedava_test", {{"value", "rudivedava-test"}}));
  provider_.push(answer("The image is red."));
  Outcome on = run({"assistant", "test", "--vision"}, key_env_);
  ASSERT_EQ(on.status, 0) << on.err;
  // With the setting on there is nothing left to advise, so the same passing test prints no hint.
  EXPECT_EQ(on.err, "");
}

// With no key anywhere and no credential store running, the provider that
// needs no key still answers; one that needs a key says which variable
// would give it.
TEST_F(AssistantCommand, WithoutACredentialStoreOnlyAProviderThatNeedsAKeyIsStopped) {
  // No bus can be listening at this path, so opening the credential store fails whatever the
  // machine runs.
  const std::vector<std::string> no_store = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
  provider_.push(tool_call("rudivedava_test", {{"value", "rudivedava-test"}}));
  provider_.push(answer("All good."));
  const Outcome tested = run({"--json", "assistant", "test"}, no_store);
  ASSERT_EQ(tested.status, 0) << tested.err << tested.out;
  EXPECT_EQ(json::parse(tested.out)["result"]["message"], "Connection test passed.");

  provider_.push(answer("Nothing to plan."));
  const Outcome asked = run({"--json", "assistant", "ask", "what", "can", "you", "do"}, no_store);
  ASSERT_EQ(asked.status, 0) << asked.err << asked.out;
  EXPECT_EQ(json::parse(asked.out)["result"]["text"], "Nothing to plan.");

  // Choosing a provider needs no key and so no store; the missing key matters only when a request
  // is to be made.
  ASSERT_EQ(run({"assistant", "use", "openai"}, no_store).status, 0);
  const int chats = provider_.chats();
  const Outcome keyed = run({"assistant", "test"}, no_store);
  EXPECT_NE(keyed.status, 0);
  EXPECT_NE(keyed.err.find("could not open the OS credential store; set OPENAI_API_KEY to give the key without it"),
            std::string::npos)
      << keyed.err;
  // The earlier provider is not asked in place of the selected one.
  EXPECT_EQ(provider_.chats(), chats);
}

TEST_F(AssistantCommand, AskWritesThePlanToANewPrivateFileOnlyOnce) {
  // Inside the test's own directory, where no such file exists yet; --plan-out insists on a new
  // one.
  const fs::path plan = fs::path(dir_) / "p.json";
  // A strict declaration: every argument given, null for the defaults.
  provider_.push(tool_call("capture_photos", {{"camera", "sim:0"},
                                              {"count", 1},
                                              {"format", nullptr},
                                              {"file_name", nullptr},
                                              {"destination", nullptr},
                                              {"tags", nullptr},
                                              {"replace_step", nullptr}}));
  provider_.push(answer("One photo from sim:0."));
  Outcome asked = run({"--json", "assistant", "ask", "--plan-out", plan.string(), "take", "one", "photo"}, key_env_);
  ASSERT_EQ(asked.status, 0) << asked.err << asked.out;
  const json::Value result = json::parse(asked.out)["result"];
  EXPECT_EQ(result["text"], "One photo from sim:0.");
  // Fatal, because the next lines index the first step.
  ASSERT_EQ(result["steps"].size(), 1u) << asked.out;
  EXPECT_EQ(result["steps"][0]["tool"], "capture_photos");
  EXPECT_EQ(result["plan"]["calls"][0]["tool"], "capture_photos");
  struct stat st {};
  ASSERT_EQ(::stat(plan.c_str(), &st), 0);
  // The mask removes the file-type bits, so this compares the permissions alone: reading and
  // writing for the owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string written = file_text(plan);
  EXPECT_EQ(json::parse(written)["calls"][0]["tool"], "capture_photos");

  // Taken before the two refused commands below and compared after both, so one check covers them.
  // Neither pushes a reply, as neither may ask for one.
  const int chats = provider_.chats();
  Outcome again = run({"assistant", "ask", "--plan-out", plan.string(), "take", "one", "photo"});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("Choose a new file; existing files are never overwritten."), std::string::npos) << again.err;
  // The refusal must leave the bytes of the first plan as they were, and not empty the file by
  // opening it.
  EXPECT_EQ(file_text(plan), written);

  // Applying needs a session: refused before the provider hears of it.
  Outcome apply = run({"--json", "assistant", "ask", "--apply", "take", "one", "photo"});
  EXPECT_EQ(apply.status, 2);
  EXPECT_EQ(json::parse(apply.out)["error"]["details"]["issues"][0]["field"], "apply");
  EXPECT_EQ(provider_.chats(), chats);

  // The plan turn's action log is listed and read back.
  Outcome runs = run({"--json", "assistant", "runs"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  const json::Value list = json::parse(runs.out)["result"];
  // Three asks were made but only the first one ran; the two refused ones leave no log behind.
  ASSERT_EQ(list.size(), 1u) << runs.out;
  const std::string id = list[0]["run_id"].get<std::string>();
  Outcome log = run({"--json", "assistant", "log", id});
  ASSERT_EQ(log.status, 0) << log.err;
  const json::Value records = json::parse(log.out)["result"];
  ASSERT_FALSE(records.empty());
  // Records are numbered from 1, not 0.
  EXPECT_EQ(records[0]["seq"], 1);
  Outcome lines = run({"assistant", "log", id});
  // The text form prints one line for each record, so its newlines must match the number of
  // records in the JSON form.
  EXPECT_EQ(static_cast<std::size_t>(std::count(lines.out.begin(), lines.out.end(), '\n')), records.size());

  // A log others may read is no log of ours: left out, and refused.
  ASSERT_EQ(::chmod(list[0]["path"].get<std::string>().c_str(), 0644), 0);
  // Mode 0644 lets the group and others read the file, which is enough to drop it from the list,
  // although the list itself still succeeds.
  EXPECT_EQ(json::parse(run({"--json", "assistant", "runs"}).out)["result"], json::Value::array());
  Outcome open = run({"assistant", "log", id});
  // Status 1 and not 2: the command was well formed and failed on the state of the file, and the
  // message names the way to put it right.
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.err.find("chmod 600"), std::string::npos) << open.err;
}

TEST_F(AssistantCommand, AnAnswerReachesTheTerminalWithItsControlsEscaped) {
  provider_.push(answer(kControls));
  Outcome asked = run({"assistant", "ask", "hello"}, key_env_);
  ASSERT_EQ(asked.status, 0) << asked.err;
  // Not folded: an answer to "ask" shows its carriage return as a visible escape, unlike the
  // summary of a task.
  expect_escaped(asked.out);
  EXPECT_EQ(asked.err, "");
  // A text made only of format characters still shows something.
  provider_.push(answer("\xe2\x80\x8b\xe2\x80\xae\xe2\x81\xa9"));
  Outcome invisible = run({"assistant", "ask", "hello"}, key_env_);
  ASSERT_EQ(invisible.status, 0) << invisible.err;
  EXPECT_NE(invisible.out.find("\\u{200b}\\u{202e}\\u{2069}"), std::string::npos) << invisible.out;
  // JSON keeps the bytes as they came.
  provider_.push(answer(kDisguise));
  Outcome json = run({"--json", "assistant", "ask", "hello"}, key_env_);
  ASSERT_EQ(json.status, 0) << json.err;
  // The text without control characters is used here, because JSON must escape those below 0x20
  // and they could not come back as raw bytes. The format characters may stand in a JSON string as
  // they are.
  EXPECT_NE(json.out.find(kDisguise), std::string::npos) << json.out;
}

TEST_F(AssistantCommand, CtrlCEndsAWaitingAskWithWhatItHad) {
  const fs::path plan = fs::path(dir_) / "stopped.json";
  provider_.push(std::string(kHang));
  // Started and not run to its end, since the provider holds the request and the test must act
  // while the command waits.
  process::Child asked = start({"--json", "assistant", "ask", "--plan-out", plan.string(), "take", "one", "photo"}, key_env_);
  // The signal is sent only once the request has arrived. Sent earlier, it could reach a process
  // that is still starting and test something else.
  ASSERT_TRUE(provider_.wait_chats(1));
  ::kill(asked.pid(), SIGINT);
  Outcome r;
  // Both pipes are read to their end before the wait; a child blocked on a full pipe would never
  // exit.
  read_both(asked.out, asked.err, r);
  EXPECT_EQ(exit_status(asked.wait()), 1) << r.out << r.err;
  const json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["message"], "assistant task stopped") << r.out;
  EXPECT_EQ(error["details"]["steps"], json::Value::array()) << r.out;
  // A stopped ask has no finished plan, so it must not leave a file that looks like one.
  EXPECT_FALSE(fs::exists(plan));
}

TEST_F(AssistantCommand, CtrlCEndsAWaitingConnectionTest) {
  provider_.push(std::string(kHang));
  process::Child tested = start({"--json", "assistant", "test"}, key_env_);
  ASSERT_TRUE(provider_.wait_chats(1));
  // Pressed twice: the second changes nothing, and neither ends the process.
  ::kill(tested.pid(), SIGINT);
  ::kill(tested.pid(), SIGINT);
  // The status checked below comes from a normal exit: the command still had to write its JSON
  // error after the signals.
  Outcome r;
  read_both(tested.out, tested.err, r);
  EXPECT_EQ(exit_status(tested.wait()), 1) << r.out << r.err;
  const json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["message"], "The assistant task was stopped.") << r.out;
  // The broken-off request is not tried again, unlike a busy answer.
  EXPECT_EQ(provider_.chats(), 1);
}

TEST_F(AssistantCommand, AskAppliesALocalCapturePlanInTheRunningSession) {
  const fs::path folder = fs::path(dir_) / "lab";
  fs::create_directories(folder);
  // The plan names its destination "lab", so the folder must be registered under that name before
  // the plan is applied.
  ASSERT_EQ(run({"destination", "add-folder", "lab", folder.string()}).status, 0);
  process::Child serve = start({"--json", "--camera", "sim:0", "serve", "--name", "T"});
  // The session prints a line once it is up, and reading it is the wait for that. An empty line
  // means it ended early, and its standard error is then shown.
  ASSERT_FALSE(first_line(serve).empty()) << read_all(serve.err);
  provider_.push(tool_call("capture_photos", {{"camera", "sim:0"},
                                              {"count", 1},
                                              {"format", "png"},
                                              {"file_name", "applied.png"},
                                              {"destination", "lab"},
                                              {"tags", nullptr},
                                              {"replace_step", nullptr}}));
  provider_.push(answer("One photo into lab."));
  Outcome applied = run({"--json", "--session", "T", "assistant", "ask", "--apply", "take", "one", "photo"}, key_env_);
  EXPECT_EQ(applied.status, 0) << applied.err << applied.out;
  const json::Value result = json::parse(applied.out)["result"];
  EXPECT_TRUE(result["applied"].contains("completed")) << applied.out;
  // The result alone is not enough: the file with the planned name must be in the folder.
  EXPECT_TRUE(fs::exists(folder / "applied.png")) << applied.out;

  // A tool outside the allowed list runs nothing.
  provider_.push(tool_call("capture_photos", {{"camera", "sim:0"},
                                              {"count", 1},
                                              {"format", "png"},
                                              {"file_name", "refused.png"},
                                              {"destination", "lab"},
                                              {"tags", nullptr},
                                              {"replace_step", nullptr}}));
  provider_.push(answer("One more."));
  // The list allows only "cancel_job", so the plan's capture step falls outside it. The plan is
  // made, but it is refused as a whole before a step runs.
  Outcome refused = run({"--json", "--session", "T", "assistant", "ask", "--apply", "--allow-tools", "cancel_job", "again"}, key_env_);
  EXPECT_EQ(refused.status, 2) << refused.out;
  const json::Value error = json::parse(refused.out)["error"];
  EXPECT_EQ(error["message"], "The assistant plan cannot be applied. Review its steps.");
  EXPECT_EQ(error["details"]["issues"][0]["field"], "allow_tools");
  // Steps are numbered from 1, so this is the plan's first and only step.
  EXPECT_EQ(error["details"]["issues"][0]["step"], 1);
  EXPECT_FALSE(fs::exists(folder / "refused.png"));
  ::kill(serve.pid(), SIGINT);
  // Ctrl-C is the normal way to end a session, so it exits with 0 and not as a failure.
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

TEST_F(AssistantCommand, AKeyGoesToTheCredentialStoreAndNowhereElse) {
  // Without a credential store to use, the test is skipped with the reason and does not count as
  // failed.
  if (!keyring().ready()) GTEST_SKIP() << keyring().reason();
  // The bus address is handed over so that the commands use the same store as this process.
  const std::vector<std::string> env = {std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS")};
  // The key goes through standard input, not the arguments, which other processes on the machine
  // can often read.
  Outcome saved = run_with_input(std::string(kKey) + "\n", {"--json", "assistant", "key", "set", "openai", "--key-stdin"}, env);
  ASSERT_EQ(saved.status, 0) << saved.err << saved.out;
  EXPECT_EQ(json::parse(saved.out)["result"]["saved"], true);
  EXPECT_EQ((saved.out + saved.err).find(kKey), std::string::npos);
  // Searches the files the commands may have written, settings and logs alike, and names the file
  // that holds the key if one does.
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    // The harness's own copy of what it typed is the one file that holds it.
    if (entry.is_regular_file() && entry.path().filename() != "stdin") {
      EXPECT_EQ(file_text(entry.path()).find(kKey), std::string::npos) << entry.path();
    }
  }
  Outcome checked = run({"--json", "assistant", "providers", "--check-keychain"}, env);
  ASSERT_EQ(checked.status, 0) << checked.err;
  // The first entry is the provider whose key was just saved.
  EXPECT_TRUE(json::parse(checked.out)["result"][0]["credential"]["ready"].get<bool>()) << checked.out;

  // A saved key and a new host: said on standard error and in the result.
  ASSERT_EQ(run_with_input(std::string(kKey) + "\n", {"assistant", "key", "set", "custom", "--key-stdin"}, env).status, 0);
  // Changing only the model leaves the host alone, so there is no warning on either stream.
  Outcome same = run({"--json", "assistant", "use", "custom", "--model", "m2"}, env);
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.err, "");
  EXPECT_TRUE(json::parse(same.out)["result"]["warning"].is_null());
  // Another loopback address counts as another host. Nothing is sent to it: the command only
  // stores the choice, so nothing has to listen there.
  Outcome moved = run({"--json", "assistant", "use", "custom", "--base-url", "http://127.0.0.2:9/v1"}, env);
  ASSERT_EQ(moved.status, 0) << moved.err;
  // The two wordings differ: standard error tells a person what will happen, the JSON result says
  // what to review.
  EXPECT_EQ(moved.err, "rudivedava: The provider host changed. A saved key will be sent to the new host when you send a request.\n");
  EXPECT_EQ(json::parse(moved.out)["result"]["warning"], "The provider host changed; review the saved key before sending a request.");

  Outcome removed = run({"assistant", "key", "remove", "openai"}, env);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Removed the saved provider key.\n");
  // The on-device provider has no key: refused before standard input is read.
  Outcome apple = run_with_input("x\n", {"--json", "assistant", "key", "set", "apple_foundation_models", "--key-stdin"}, env);
  EXPECT_EQ(apple.status, 2);
  EXPECT_EQ(json::parse(apple.out)["error"]["details"]["issues"][0]["message"], "Apple Intelligence does not use an API key.");
}

// A task's calls: one setting change that needs approval, then its end.
std::string set_gain(std::string_view id, std::string_view value) {
  // The value is passed as text, "3" and not 3, and a null `expect` means no earlier value is
  // demanded.
  json::Value values = json::Value::array({{{"feature", "Gain"}, {"value", value}, {"expect", nullptr}}});
  return tool_call_id(id, "set_camera_features", {{"camera", "sim:0"}, {"values", values}, {"restart_stream", false}});
}
// The outcome is "succeeded" whatever really happened, which lets tests set the model's claim
// against the result of the calls.
std::string finish(std::string_view id, std::string_view summary) {
  return tool_call_id(id, "finish_task", {{"outcome", "succeeded"}, {"summary", summary}});
}

// Reads a log with one JSON value on each line; a line that is not JSON makes the parse fail.
std::vector<json::Value> lines_of(const std::string& text) {
  std::vector<json::Value> out;
  std::size_t start = 0;
  // Each turn takes the text up to the next newline. For {"a":1} and {"b":2} on two lines the
  // newlines are at 7 and 15: the pieces start at 0 and 8, then the search from 16 finds nothing
  // and the loop ends. Text after the last newline is not returned.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) out.push_back(json::parse(text.substr(start, nl - start)));
  return out;
}

// Adds a running session named T with the simulated camera, which a task needs. Tests that must
// see no session use AssistantCommand directly.
class AssistantTask : public AssistantCommand {
 protected:
  void SetUp() override {
    AssistantCommand::SetUp();
    serve_.emplace(start({"--json", "--camera", "sim:0", "serve", "--name", "T"}));
    // Waits for the session's first line, so that a task started by the test finds it ready.
    ASSERT_FALSE(first_line(*serve_).empty()) << read_all(serve_->err);
  }
  // GoogleTest calls this even after SetUp has failed, so the session may not have been started;
  // hence the check.
  void TearDown() override {
    if (serve_) {
      ::kill(serve_->pid(), SIGINT);
      // The session is waited for before the base class clears up, so it is not still at work in
      // the test's directory.
      serve_->wait();
    }
    AssistantCommand::TearDown();
  }
  // Optional because the session can only be started in SetUp, after the base class has prepared
  // the executable.
  std::optional<process::Child> serve_;
};

TEST_F(AssistantCommand, ATaskNeedsARunningSession) {
  const fs::path events = fs::path(dir_) / "ev.jsonl";
  Outcome r = run({"--json", "assistant", "run", "--camera", "sim:0", "--events", events.string(), "look"}, key_env_);
  EXPECT_EQ(r.status, 2) << r.out;
  const json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["details"]["issues"][0]["field"], "session");
  EXPECT_EQ(error["details"]["issues"][0]["message"],
            "An assistant task needs a running session; start one with rudivedava serve --name NAME.");
  // The event file is not created for a refused task, so the same name can be used again once a
  // session runs.
  EXPECT_FALSE(fs::exists(events));
  EXPECT_EQ(provider_.chats(), 0);
}

TEST_F(AssistantTask, DeniedApprovalsAndTheEventFileThatCopiesTheLog) {
  const fs::path events = fs::path(dir_) / "ev.jsonl";
  // Two rounds: the model asks for a gain change, is told what became of it, and then reports
  // success in spite of the denial.
  provider_.push(set_gain("call_1", "3"));
  provider_.push(finish("call_2", "Gain left as it was."));
  Outcome r = run({"--json", "--session", "T", "assistant", "run", "--camera", "sim:0", "--approvals", "deny", "--events", events.string(),
                   "raise", "the", "gain"}, key_env_);
  // The model finished, but the change it asked for did not run.
  ASSERT_EQ(r.status, 1) << r.err << r.out;
  const json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["message"], "The assistant task finished, but 1 of its calls did not run as asked.");
  const json::Value result = error["details"];
  EXPECT_EQ(result["outcome"], "finished");
  const std::string log = file_text(result["log"].get<std::string>());
  // The event file is a copy of the action log byte for byte, not a summary of it.
  EXPECT_EQ(file_text(events), log);
  struct stat st {};
  ASSERT_EQ(::stat(events.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  bool denied = false;
  for (const auto& record : lines_of(log)) {
    // Later approvals replace earlier ones here; this task has one.
    if (record["kind"] == "approval") denied = record["decision"] == "denied";
  }
  EXPECT_TRUE(denied) << log;
  // The log closes with an "end" record, which tells a complete log from one that was cut short.
  EXPECT_EQ(lines_of(log).back()["kind"], "end");
  // The same name again is refused before anything runs.
  Outcome again = run({"--session", "T", "assistant", "run", "--camera", "sim:0", "--events", events.string(), "again"}, key_env_);
  // The event file exists from the first run. No reply was pushed for this run, because it must
  // not get that far.
  EXPECT_EQ(again.status, 2);
}

TEST_F(AssistantTask, EventsToAHyphenGoToStandardErrorBesideTheResult) {
  provider_.push(set_gain("call_1", "3"));
  provider_.push(finish("call_2", "Gain left as it was."));
  Outcome r = run({"--json", "--session", "T", "assistant", "run", "--camera", "sim:0", "--approvals", "deny", "--events", "-",
                   "raise", "the", "gain"}, key_env_);
  ASSERT_EQ(r.status, 1) << r.err << r.out;
  const json::Value result = json::parse(r.out)["error"]["details"];
  EXPECT_EQ(result["outcome"], "finished");
  // Equality, not a search: in this mode standard error carries the events and nothing else, so a
  // reader can parse each line.
  EXPECT_EQ(r.err, file_text(result["log"].get<std::string>()));
}

TEST_F(AssistantTask, AnEventWriterThatGoesAwayStopsTheTask) {
  // The reader of standard error leaves at once; records follow a round
  // later, and the task, then waiting on a provider that never answers, is
  // stopped at once.
  provider_.push(set_gain("call_1", "3"));
  // The task would wait here without end; only the failed event stream can bring it to a close.
  provider_.push(std::string(kHang));
  process::Child task = start({"--json", "--session", "T", "assistant", "run", "--camera", "sim:0", "--approvals", "deny", "--events",
                               "-", "look"}, key_env_);
  // Closes the reading end of the child's standard error, so that its next write there fails.
  task.err.reset();
  const std::string out = read_all(task.out);
  // An exit with status 1 and a parsable result: the broken pipe must not kill the process by
  // signal.
  EXPECT_EQ(exit_status(task.wait()), 1) << out;
  const json::Value error = json::parse(out)["error"];
  EXPECT_EQ(error["message"],
            "The assistant event stream could not be written. The task has ended; its private action log is available.")
      << out;
  EXPECT_EQ(error["details"]["outcome"], "stopped") << out;
  // The log is a file of its own, so it stays complete and readable when the event stream is lost.
  const std::vector<json::Value> records = lines_of(file_text(error["details"]["log"].get<std::string>()));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()["kind"], "end");
  EXPECT_EQ(records.back()["outcome"], "stopped");
}

// An event writer on a full disk (standard error on /dev/full) stops the
// task as one that went away does, and says so; the run's own log is whole.
TEST_F(AssistantTask, AnEventWriterOnAFullDiskStopsTheTask) {
  provider_.push(set_gain("call_1", "3"));
  provider_.push(std::string(kHang));
  process::Command c = command({"--json", "--session", "T", "assistant", "run", "--camera", "sim:0", "--approvals", "deny",
                                "--events", "-", "look"},
                               key_env_);
  // With sh -c, the first argument after the script becomes $0 and the rest become "$@", so the
  // shell starts the real program with its own arguments. The program's path is copied into the
  // list here and must be, before the next line replaces it with the shell. The exec leaves no
  // shell between the test and the program.
  c.args.insert(c.args.begin(), {"-c", "exec \"$0\" \"$@\" 2>/dev/full", c.program});
  c.program = "/bin/sh";
  const Outcome r = run_command(c, "");
  // Writes to /dev/full fail with "no space left on device", a different error from a closed pipe,
  // yet the outcome must be the same.
  EXPECT_EQ(r.status, 1) << r.out;
  const json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["message"],
            "The assistant event stream could not be written. The task has ended; its private action log is available.")
      << r.out;
  EXPECT_EQ(error["details"]["outcome"], "stopped") << r.out;
  const std::vector<json::Value> records = lines_of(file_text(error["details"]["log"].get<std::string>()));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()["kind"], "end");
}

TEST_F(AssistantTask, ASignalStopsTheTaskAndTheReportSaysWhereItsLogIs) {
  for (int signal : {SIGINT, SIGTERM}) {
    // Each signal has its own file, since a second run may not write to an existing one.
    const fs::path events = fs::path(dir_) / ("ev-" + std::to_string(signal) + ".jsonl");
    // Both rounds share the provider, whose count keeps rising, so the wait below is for one
    // request more than before.
    const int before = provider_.chats();
    provider_.push(std::string(kHang));
    process::Child task = start({"--session", "T", "assistant", "run", "--camera", "sim:0", "--approvals", "deny", "--events", events.string(),
                                 "look"}, key_env_);
    ASSERT_TRUE(provider_.wait_chats(before + 1));
    ::kill(task.pid(), signal);
    Outcome r;
    read_both(task.out, task.err, r);
    EXPECT_EQ(exit_status(task.wait()), 1) << r.err;
    EXPECT_NE(r.err.find("Task: r-"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Action log: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("rudivedava: assistant task stopped\n"), std::string::npos) << r.err;
    const std::vector<json::Value> records = lines_of(file_text(events));
    // Fatal, because the next line reads the record before the last one; with fewer than two the
    // index would wrap round.
    ASSERT_GE(records.size(), 2u);
    // The stop is recorded first and the end after it, so the log tells why the task ended as well
    // as that it did.
    EXPECT_EQ(records[records.size() - 2]["kind"], "stop");
    EXPECT_EQ(records.back()["kind"], "end");
    EXPECT_EQ(records.back()["outcome"], "stopped");
  }
}

// The model's words can arrive in three ways: as the summary of a finish, as a plain answer, or as
// a refusal. Only the finish counts as success, but each has to be escaped.
TEST_F(AssistantTask, TheModelsSummaryReachesTheTerminalWithItsControlsEscaped) {
  struct Case {
    std::string reply;
    int status;
  } cases[] = {{finish("call_1", kControls), 0}, {answer(kControls), 1}, {refusal(kControls), 1}};
  for (const auto& c : cases) {
    provider_.push(c.reply);
    Outcome r =
        run({"--session", "T", "assistant", "run", "--camera", "sim:0", "--approvals", "deny", "look"}, key_env_);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // The streams are joined because the report may use either, and the text is expected folded:
    // its carriage return becomes a space, so the model cannot start a line of its own.
    expect_escaped(r.out + r.err, true);
    EXPECT_NE((r.out + r.err).find("The assistant says: \\u{1b}[2J"), std::string::npos) << r.out << r.err;
  }
}

TEST_F(AssistantTask, SeeImagesSaysWhyImagesStayOff) {
  provider_.push(finish("call_1", "Looked."));
  Outcome r = run({"--session", "T", "assistant", "run", "--camera", "sim:0", "--see-images", "look"}, key_env_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The task still succeeds; asking for images that cannot be sent only brings a notice.
  EXPECT_NE(
      r.err.find("rudivedava: Camera images stay off: it is not known whether m1 reads images. If it does, set the "
                 "vision setting of OpenAI-compatible to on in the assistant settings.\n"),
      std::string::npos)
      << r.err;
  ASSERT_EQ(run({"assistant", "use", "custom", "--vision", "on"}).status, 0);
  provider_.push(finish("call_1", "Looked."));
  Outcome on = run({"--session", "T", "assistant", "run", "--camera", "sim:0", "--see-images", "look"}, key_env_);
  ASSERT_EQ(on.status, 0) << on.err;
  // With the vision setting on, the same command must no longer give the notice.
  EXPECT_EQ(on.err.find("Camera images stay off"), std::string::npos) << on.err;
}

// The model's words are not what happened: a photo it never took.
TEST_F(AssistantTask, WhatTheTaskDidComesBeforeWhatItsModelSaid) {
  const json::Value photo{{"camera", "sim:0"},      {"count", 1},     {"format", nullptr}, {"file_name", nullptr},
                          {"destination", nullptr}, {"tags", nullptr}};
  const std::string said = "Done: I looked at the camera and took the photo.";
  // Three replies for each pass: a look, a photo that will be denied, and a plain claim that it
  // was taken. JSON and text output are checked against the same story.
  for (bool json_mode : {false, true}) {
    provider_.push(tool_call_id("call_1", "get_overview", json::Value::object()));
    provider_.push(tool_call_id("call_2", "capture_photos", photo));
    provider_.push(answer(said));
    // No --approvals is given. The command's streams here are not a terminal, so nobody can be
    // asked and the photo is denied.
    std::vector<std::string> args = {
        "--session", "T", "assistant", "run", "--camera", "sim:0", "Look at camera sim:0 and take one photo"};
    if (json_mode) args.insert(args.begin(), "--json");
    Outcome r = run(args, key_env_);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    if (json_mode) {
      const json::Value error = json::parse(r.out)["error"];
      EXPECT_EQ(error["message"], "The assistant task did not finish; it needs your answer.");
      const json::Value details = error["details"];
      // The model ended with words and never called finish_task, so the task counts as waiting for
      // the user, not as finished.
      EXPECT_EQ(details["outcome"], "needs_user");
      EXPECT_EQ(details["summary"], said);
      EXPECT_EQ(details["summary_by"], "assistant");
      // The look is counted under "observations" and is not a step, so the denied photo is the
      // only one listed.
      ASSERT_EQ(details["steps"].size(), 1u) << r.out;
      EXPECT_EQ(details["steps"][0]["tool"], "capture_photos");
      EXPECT_EQ(details["steps"][0]["outcome"], "denied");
      EXPECT_EQ(details["observations"], 1);
      EXPECT_EQ(details["files_saved"], 0);
      continue;
    }
    // In text form the whole account goes to standard error, and standard output stays empty.
    EXPECT_EQ(r.out, "");
    const std::size_t denied = r.err.find(" [approval denied]\n");
    const std::size_t looked = r.err.find("Looked at the session 1 time.\n");
    const std::size_t saved = r.err.find("Saved no files.\n");
    const std::size_t summary = r.err.find("The assistant says: " + said + "\n");
    ASSERT_NE(denied, std::string::npos) << r.err;
    ASSERT_NE(looked, std::string::npos) << r.err;
    ASSERT_NE(saved, std::string::npos) << r.err;
    ASSERT_NE(summary, std::string::npos) << r.err;
    // The order is the point: the facts stand above the model's claim, which here contradicts
    // them.
    EXPECT_LT(saved, summary) << r.err;
    EXPECT_NE(
        r.err.find(
            "rudivedava: Approvals were denied because standard input and standard error are not both a terminal; "
            "pass --approvals ask to answer them.\n"),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(r.err.ends_with("rudivedava: The assistant task did not finish; it needs your answer.\n")) << r.err;
  }
}

// Every call of a round is in the printed account with what became of it,
// the model's words come after it as the model's, and a finish with calls
// that did not run is no success.
TEST_F(AssistantTask, EveryCallOfARoundIsInTheAccountAndTheExitStatus) {
  // The photos go to a folder of the test's own.
  const fs::path folder = fs::path(dir_) / "lab";
  fs::create_directories(folder);
  ASSERT_EQ(run({"destination", "add-folder", "lab", folder.string()}).status, 0);
  // Ids and file names come from the index, so twenty calls in one round stay distinct and each
  // saved file shows which call made it.
  const auto photo = [](int i) {
    return ToolCall{"p" + std::to_string(i), "capture_photos",
                    {{"camera", "sim:0"}, {"count", 1}, {"format", nullptr}, {"file_name", "shot-" + std::to_string(i) + ".png"},
                     {"destination", "lab"}, {"tags", nullptr}}};
  };
  // Alternates two different looks: even numbers call get_overview, odd ones list_cameras.
  const auto look = [](int i) {
    return i % 2 ? ToolCall{"l" + std::to_string(i), "list_cameras", {{"discover", false}, {"include_simulated", false}}}
                 : ToolCall{"l" + std::to_string(i), "get_overview"};
  };
  // Always claims 20 photos, which is true in none of the cases.
  const ToolCall finished{"f1", "finish_task", {{"outcome", "succeeded"}, {"summary", "\u2713 Captured all 20 photos."}}};
  struct Case {
    std::string name;
    std::vector<ToolCall> round;
    // When true, the round holds the finish itself, so no second reply is pushed; it would be left
    // in the script for the next case.
    bool finishes_in_round;
    std::string not_run_line;  // the listed line of each call that did not run
    int not_run;
    std::string looked;
    std::string saved;
  };
  std::vector<Case> cases;
  {
    // Eight calls of a round run. Of nine looks, numbers 0 to 7 run and number 8 does not; 8 is
    // even, so the line left over is a "Get overview".
    Case nine{"nine looks", {}, false, ". Get overview [not run: too many calls in one round]\n", 1,
              "Looked at the session 8 times.\n", "Saved no files.\n"};
    for (int i = 0; i < 9; ++i) nine.round.push_back(look(i));
    cases.push_back(std::move(nine));
    // Of twenty photos the first eight run and save files, and 20 - 8 = 12 are listed as not run.
    Case twenty{"twenty photos", {}, false, ". Capture photos [not run: too many calls in one round]\n", 12, "", "Saved 8 files:\n"};
    for (int i = 0; i < 20; ++i) twenty.round.push_back(photo(i));
    cases.push_back(std::move(twenty));
    // The two looks come after the finish in the same round, so both are dropped for that reason
    // and not for their number.
    cases.push_back({"a finish, then two more", {finished, look(0), look(1)}, true,
                     "[not run: after the task finished]\n", 2, "", "Saved no files.\n"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.push(tool_calls(c.round));
    if (!c.finishes_in_round) provider_.push(tool_calls({finished}));
    // Autonomous mode lets the photos run without an approval, so calls that did not run are due
    // to the round alone.
    Outcome r = run({"--session", "T", "assistant", "run", "--camera", "sim:0", "--destination", "lab", "--mode", "autonomous",
                     "take", "photos"},
                    key_env_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    int listed = 0;
    // Moves on past each match by its full length, so the same line is not counted twice.
    for (std::size_t at = 0; (at = r.err.find(c.not_run_line, at)) != std::string::npos; at += c.not_run_line.size()) ++listed;
    EXPECT_EQ(listed, c.not_run) << r.err;
    if (!c.looked.empty()) {
      EXPECT_NE(r.err.find(c.looked), std::string::npos) << r.err;
    }
    const std::size_t saved = r.err.find(c.saved);
    const std::size_t says = r.err.find("The assistant says: \u2713 Captured all 20 photos.\n");
    ASSERT_NE(saved, std::string::npos) << r.err;
    ASSERT_NE(says, std::string::npos) << r.err;
    EXPECT_LT(saved, says) << r.err;
    // Photo 7 is the eighth and so the last to be saved; finding its full path shows that the
    // limit was not reached one call too early.
    if (c.saved != "Saved no files.\n") {
      EXPECT_NE(r.err.find("   " + (folder / "shot-7.png").string() + "\n"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(r.err.ends_with(fmt::format(
        "rudivedava: The assistant task finished, but {} of its calls did not run as asked.\n", c.not_run)))
        << r.err;
    // The action log holds them as well, and the list of runs says so.
    Outcome runs = run({"assistant", "runs"});
    ASSERT_EQ(runs.status, 0) << runs.err;
    // The wording follows the count: one "call", but 12 or 2 "calls". The run is listed under its
    // prompt, the words joined with a space.
    EXPECT_NE(runs.out.find(fmt::format("  finished ({} {} not run as asked)  take photos\n", c.not_run,
                                        c.not_run == 1 ? "call" : "calls")),
              std::string::npos)
        << runs.out;
  }
}

// The executable with a terminal for its standard input, output and error.
struct OnTerminal {
  pid_t pid = -1;
  int master = -1;
  std::string seen;

  // Reads until `text` has appeared, at most 20 s.
  bool wait_for(std::string_view text) {
    // Searches the whole of `seen`, so text that came earlier is found at once without reading. It
    // also returns false when the child has closed the terminal.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{master, POLLIN, 0};
      // The wait is cut into pieces of 100 ms so that the deadline is checked even when the child
      // prints nothing.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      // On Linux, reading the master side gives an error and not an end of file once the child has
      // gone; both end the wait.
      if (n <= 0) return false;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  void type(std::string_view text) const { EXPECT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // Returns the exit status and leaves the rest of the output in `seen`. To be called once: it
  // reaps the process and closes the descriptor.
  int wait() {
    // Drain what is left so the child never blocks on a full terminal.
    for (;;) {
      char buf[4096];
      pollfd p{master, POLLIN, 0};
      // Stops draining after 20 s without output; the wait for the process that follows has no
      // limit of its own.
      if (::poll(&p, 1, 20000) <= 0) break;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    ::close(master);
    return exit_status(raw);
  }
};

OnTerminal start_on_terminal(const process::Command& c) {
  OnTerminal t;
  // Forks with a new terminal: the child gets it as its three standard streams, and the parent
  // gets the master side.
  t.pid = ::forkpty(&t.master, nullptr, nullptr, nullptr);
  if (t.pid == 0) {
    // execve takes pointers to non-const characters but does not change the strings. They belong
    // to `c`, which outlives this use, and both lists must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(c.program.c_str())};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child gets just the command's own environment; execve adds nothing from this process.
    std::vector<char*> envp;
    for (const auto& e : c.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(c.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // Only the parent gets here. The child has become the program or left through _exit, which skips
  // the test process's exit handlers.
  return t;
}

TEST_F(AssistantTask, ApprovalsAreAskedOnTheTerminalAndOnlyAnAnswerAfterThePromptCounts) {
  // Both cases end in a denial, for different reasons: the person answers no, while the agent's
  // yes does not count. The note in the log tells them apart.
  struct Case {
    std::string kind;
    std::string answer;
    std::string decision;
  } cases[] = {{"human", "no 1\n", "denied"}, {"agent", "yes 1\n", "denied"}};
  for (const auto& c : cases) {
    provider_.push(set_gain("call_1", "3"));
    provider_.push(finish("call_2", "Done."));
    process::Command command = this->command({"--json", "--actor-kind", c.kind, "--session", "T", "assistant", "run", "--camera", "sim:0", "raise", "the", "gain"}, key_env_);
    OnTerminal t = start_on_terminal(command);
    // Typed before any prompt: never an answer.
    t.type("yes 1\n");
    // If the early "yes 1" were taken as the answer, the person's case would be approved and the
    // decision below would not match.
    ASSERT_TRUE(t.wait_for("Type yes 1")) << t.seen;
    EXPECT_NE(t.seen.find("rudivedava: approval 1 · Reversible"), std::string::npos) << t.seen;
    t.type(c.answer);
    // Denied: the task finished without the change it asked for.
    EXPECT_EQ(t.wait(), 1) << t.seen;
    // The terminal shows the echo and the prompt as well as the result, so the JSON is found by
    // how it begins and cut at the end of its line. A carriage return added by the terminal is
    // white space to JSON.
    const std::size_t start = t.seen.find("{\"error\"");
    ASSERT_NE(start, std::string::npos) << t.seen;
    const json::Value result = json::parse(t.seen.substr(start, t.seen.find('\n', start) - start))["error"]["details"];
    const std::string log = file_text(result["log"].get<std::string>());
    std::string decision;
    std::string note;
    for (const auto& record : lines_of(log)) {
      if (record["kind"] == "approval") {
        decision = record["decision"].get<std::string>();
        // The note is null when there is nothing to explain, as with the person's plain no; it is
        // read as an empty string for the comparison.
        note = record["note"].is_string() ? record["note"].get<std::string>() : std::string();
      }
    }
    EXPECT_EQ(decision, c.decision) << log;
    // An agent's approval is no person's: the call does not run.
    EXPECT_EQ(note, c.kind == "agent" ? "A person must approve this action." : "") << log;
  }
}

TEST_F(AssistantTask, AnAgentsApprovalIsRefusedOnTheTerminalItself) {
  provider_.push(set_gain("call_1", "3"));
  provider_.push(finish("call_2", "Done."));
  OnTerminal t = start_on_terminal(command(
      {"--actor-kind", "agent", "--session", "T", "assistant", "run", "--camera", "sim:0", "raise", "the", "gain"},
      key_env_));
  ASSERT_TRUE(t.wait_for("Type yes 1")) << t.seen;
  t.type("yes 1\n");
  EXPECT_EQ(t.wait(), 1) << t.seen;
  // Without --json the refusal is shown twice: at once, in reply to the typed answer, and again
  // beside the call in the closing account.
  EXPECT_NE(t.seen.find("rudivedava: Approval 1 was refused: A person must approve this action."), std::string::npos)
      << t.seen;
  EXPECT_NE(t.seen.find("[approval denied: A person must approve this action.]"), std::string::npos) << t.seen;
}

}  // namespace
}  // namespace rudivedava
