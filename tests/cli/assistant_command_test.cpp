// The assistant command's preparation, printers and failure report: what a
// command line is refused for before anything is contacted, and the text
// people read for each result.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "assistant/settings/store.hpp"
#include "cli/assistant/agent.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/cli_parse.hpp"
#include "cli/failures.hpp"
#include "cli/golden.hpp"
#include "cli/report.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "tools/failure.hpp"

namespace rudivedava::cli {
namespace {

namespace ra = ::rudivedava::assistant;
using Issues = std::vector<std::pair<std::string, std::string>>;

// Standard input replaced by a pipe holding `text`, for one scope.
class PipedStdin {
 public:
  explicit PipedStdin(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~PipedStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  // What is still unread.
  static std::string rest() {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int saved_ = -1;
};

class AssistantPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    // A selected provider without prices.
    ASSERT_TRUE(ra::settings::select(*ra::provider::ProviderId::from_text("openai"), {}));
  }
  // The issues of the refusal, none when the command line is accepted.
  Issues issues_of(const std::vector<std::string>& args) {
    const Invocation cli = parsed(args);
    try {
      (void)assistant::prepare(cli, cli.command->get<cmd::Assistant>()->command);
    } catch (const Error& e) {
      const auto* check = e.record<::rudivedava::tools::exec::CheckFailure>();
      if (check == nullptr) return {{"?", e.text()}};
      Issues out;
      for (const auto& step : check->issues_by_step) {
        EXPECT_EQ(step.step, 1u);
        for (const auto& issue : step.issues) out.emplace_back(issue.field.value_or(""), issue.message);
      }
      return out;
    }
    return {};
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  rdv_fixtures::TempDir dir_{"rdv-assistant-prepare"};
  rdv_fixtures::ScopedEnv state_{"RUDIVEDAVA_SESSION_DIR", dir_.path().string()};
};

TEST_F(AssistantPreparation, RefusesEachWrongValueOnItsField) {
  const std::string existing = file("plan.json", "{}");
  std::filesystem::create_symlink(dir_.path() / "nowhere", dir_.path() / "dangling.json");
  // Too long is told before the encoding is looked at.
  const std::string big = file("big.txt", std::string(16'000, 'a') + "\xff");
  const std::string whole = file("whole.txt", std::string(16'000, 'a'));
  const std::string latin = file("latin.txt", "caf\xff");
  const std::string dangling = (dir_.path() / "dangling.json").string();
  struct Case {
    std::vector<std::string> args;
    Issues want;
  } cases[] = {
      {{"--camera", "sim:0", "assistant", "providers"},
       {{"camera", "Use camera IDs in the request, or assistant run --camera ID; omit the global --camera."}}},
      {{"--camera", "sim:0", "assistant", "run", "--camera", "cam1", "--approvals", "deny", "look"}, {}},
      {{"assistant", "use", "OpenAI"}, {{"provider", "Choose a provider ID from assistant providers."}}},
      {{"assistant", "use", "openai", "--region", "eu-west-1"}, {{"region", "This provider does not use this setting."}}},
      {{"assistant", "use", "openai", "--model", "m1", "--endpoint", "e1"}, {{"endpoint", "This provider does not use this setting."}}},
      {{"assistant", "use", "bedrock", "--region", "eu-west-1", "--profile", "dev"}, {}},
      {{"assistant", "log", "r-x"}, {{"run_id", "Choose a run ID from assistant runs."}}},
      {{"assistant", "ask", "--apply", "--allow-tools", "inspect_frame", "hi"},
       {{"allow_tools", "List action-tool names from rudivedava tools list."}}},
      {{"assistant", "ask", "--apply", "--allow-tools", "capture_photos,cancel_job", "hi"}, {}},
      {{"assistant", "ask", "--plan-out", "-", "hi"}, {{"plan_out", "Choose a new local file path."}}},
      {{"assistant", "ask", "--plan-out", existing, "hi"}, {{"plan_out", "Choose a new file; existing files are never overwritten."}}},
      {{"assistant", "ask", "--plan-out", dangling, "hi"}, {{"plan_out", "Choose a new file; existing files are never overwritten."}}},
      {{"assistant", "ask", "--plan-out", "/no/such/dir/plan.json", "hi"},
       {{"plan_out", "Choose a new file in an existing writable directory."}}},
      {{"assistant", "ask", "--prompt-file", big}, {{"prompt", "Keep the request within 4,000 characters."}}},
      {{"assistant", "ask", "--prompt-file", latin}, {{"prompt_file", "Use UTF-8 request text."}}},
      {{"assistant", "ask", "--prompt-file", (dir_.path() / "missing").string()}, {{"prompt_file", "Open a readable UTF-8 request file."}}},
      {{"assistant", "run", "--camera", "cam1", "--max-rounds", "0", "--max-images", "5000", "go"},
       {{"max_rounds", "Enter a round limit from 1 to 1,000."}, {"max_images", "Enter an image limit from 0 to 2,000."}}},
      {{"assistant", "run", "--camera", "cam1", "--max-time", "soon", "go"}, {{"max_time", "Use a duration such as 30s, 15m or 2h."}}},
      {{"assistant", "run", "--camera", "cam1", "--max-time", "30s", "go"}, {{"max_time", "Enter a time limit from 1 minute to 24 hours."}}},
      {{"assistant", "run", "--camera", "cam1", "--max-size", "0", "go"}, {{"max_size", "storage size must be positive"}}},
      {{"assistant", "run", "--camera", "cam1", "--max-data-size", "0B", "go"}, {}},
      {{"assistant", "run", "--camera", "cam1", "--max-data-size", "0KiB", "go"}, {{"max_data_size", "storage size must be positive"}}},
      {{"assistant", "run", "--camera", "cam1", "--max-cost", "2", "go"}, {{"max_cost", "Set prices for this model before choosing an estimated cost limit."}}},
      {{"assistant", "run", "--camera", "cam1", "--events", existing, "go"}, {{"events", "Choose a new file; existing files are never overwritten."}}},
      {{"assistant", "run", "--camera", "cam1", "--events", "-", "go"}, {}},
      {{"assistant", "run", "--camera", "cam1", "--events", dangling, "go"},
       {{"events", "Choose a new file; existing files are never overwritten."}}},
      {{"assistant", "run", "--camera", "cam1", "--events", "/no/such/dir/ev.jsonl", "go"},
       {{"events", "Choose a new file in an existing writable directory."}}},
      {{"assistant", "run", "--camera", "cam1", "--events", existing + "/ev.jsonl", "go"},
       {{"events", "Choose a writable local file path."}}},
      // --direct is refused last, after everything else passed.
      {{"--direct", "assistant", "run", "--camera", "cam1", "--max-rounds", "0", "go"}, {{"max_rounds", "Enter a round limit from 1 to 1,000."}}},
      {{"--direct", "assistant", "run", "--camera", "cam1", "go"}, {{"direct", "An assistant task needs a running session; omit --direct."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(issues_of(c.args), c.want) << c.args[c.args.size() > 2 ? 2 : 1] << " " << c.args.back();

  // 16,000 bytes are read whole, then refused as a request too long.
  const Issues whole_issues = issues_of({"assistant", "ask", "--prompt-file", whole});
  ASSERT_EQ(whole_issues.size(), 1u);
  EXPECT_EQ(whole_issues[0].first, "prompt");
}

TEST_F(AssistantPreparation, ReadsStandardInputOnlyWhereItMust) {
  {
    // The on-device provider is refused before the key is read.
    PipedStdin in("sk-abc\n");
    EXPECT_EQ(issues_of({"assistant", "key", "set", "apple_foundation_models", "--key-stdin"}),
              (Issues{{"provider", "Apple Intelligence does not use an API key."}}));
    EXPECT_EQ(PipedStdin::rest(), "sk-abc\n");
  }
  {
    PipedStdin in("sk-abc\n");
    const Invocation cli = parsed({"assistant", "key", "set", "openai", "--key-stdin"});
    assistant::AssistantPrepared prepared = assistant::prepare(cli, cli.command->get<cmd::Assistant>()->command);
    ASSERT_TRUE(prepared.key);
    EXPECT_EQ(prepared.key->view(), "sk-abc");
  }
  {
    PipedStdin in("");
    const Issues empty = issues_of({"assistant", "key", "set", "openai", "--key-stdin"});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].first, "key_stdin");
  }
  {
    // Terminal approvals need terminals; a pipe is none.
    PipedStdin in("yes 1\n");
    EXPECT_EQ(issues_of({"assistant", "run", "--camera", "cam1", "--approvals", "ask", "go"}),
              (Issues{{"approvals", "Use --approvals deny without an interactive terminal."}}));
    EXPECT_EQ(issues_of({"assistant", "run", "--camera", "cam1", "go"}), Issues{});
  }
  {
    PipedStdin in("check   the exposure");
    const Invocation cli = parsed({"assistant", "ask", "--prompt-file", "-"});
    EXPECT_EQ(*assistant::prepare(cli, cli.command->get<cmd::Assistant>()->command).request, "check   the exposure");
  }
  const Invocation words = parsed({"assistant", "ask", "check", "the", "exposure"});
  EXPECT_EQ(*assistant::prepare(words, words.command->get<cmd::Assistant>()->command).request, "check the exposure");
}

TEST_F(AssistantPreparation, UseKeepsOtherSavedSettingsAndSavesNothing) {
  const auto vertex = *ra::provider::ProviderId::from_text("vertex");
  ra::provider::ProviderSettings saved;
  saved.location = "europe-west4";
  ASSERT_TRUE(ra::settings::set_provider_settings(vertex, saved));
  const Invocation cli = parsed({"assistant", "use", "vertex", "--project", "proj-one1"});
  const assistant::AssistantPrepared prepared = assistant::prepare(cli, cli.command->get<cmd::Assistant>()->command);
  const auto changed = prepared.settings.provider_settings(vertex);
  EXPECT_EQ(changed.project, "proj-one1");
  EXPECT_EQ(changed.location, "europe-west4");
  EXPECT_EQ(ra::settings::load().settings.provider_settings(vertex).project, std::nullopt);
}

TEST(AssistantOutput, EachResultShapeHasItsLines) {
  namespace rt = ::rudivedava::tools;
  // Each case is named by the document its result stands for; a result
  // made whole where it was made is that document.
  const auto provider = [](std::string_view id) { return assistant::choose_provider(id); };
  const auto listed = [](std::string id, std::optional<std::string> outcome, bool active, std::string goal,
                         std::uint64_t calls_not_run = 0) {
    ra::log::RunSummary run;
    run.run_id = std::move(id);
    run.outcome = std::move(outcome);
    run.active = active;
    run.goal = std::move(goal);
    run.calls_not_run = calls_not_run;
    return assistant::RunListing{std::move(run), "/logs/r.jsonl"};
  };
  const auto planned = [](std::uint64_t n, std::string summary, rt::Risk risk, std::vector<std::string> messages) {
    assistant::PlannedStep step{n, "capture_photos", "Capture photos", std::move(summary), {}, risk, false};
    for (auto& m : messages) step.issues.push_back(rt::issue_for_field(std::nullopt, std::move(m)));
    return step;
  };
  const auto task = [](assistant::TaskReport report) -> assistant::AssistantResult {
    return assistant::TaskDone{json::Value::object(), std::move(report)};
  };
  struct Case {
    std::string sub;
    json::Value named;
    std::optional<assistant::AssistantResult> result;  // none: the document itself
  } cases[] = {
      {"providers", json::parse(R"([{"id":"openai","model":"gpt","selected":false,"credential":{"source":"OPENAI_API_KEY"}},
                                    {"id":"custom","model":"m1","selected":true,"credential":{}}])"),
       assistant::ProviderList{{{provider("openai"), false, "gpt", {"OPENAI_API_KEY", {}, true}, nullptr},
                                {provider("custom"), true, "m1", {"Not configured", {}, false}, nullptr}}}},
      {"use", json::parse(R"({"message":"Selected OpenAI (gpt).","text":"ignored"})"),
       assistant::Selected{provider("openai"), "gpt", json::Value::object(), "Selected OpenAI (gpt).", false}},
      {"test", json::parse(R"({"text":"All good."})"), ra::agent::ConnectionTest{"openai", "gpt", false, "All good.", ""}},
      {"test", json::parse(R"({"ok":true})"), ra::agent::ConnectionTest{}},
      {"ask", json::parse(R"({"text":"","steps":[{"summary":"Capture one photo","risk":"bounded","issues":[{"message":"Check the camera."}]},
                                               {"summary":"Stream","risk":"disruptive","issues":[]}]})"),
       assistant::Asked{"",
                        {},
                        {planned(1, "Capture one photo", rt::Risk::bounded, {"Check the camera."}),
                         planned(2, "Stream", rt::Risk::disruptive, {})},
                        std::nullopt}},
      {"ask", json::parse(R"({"text":"Nothing to do.","steps":[],"applied":false})"),
       assistant::Asked{"Nothing to do.", {}, {}, rt::exec::Completed{}}},
      {"run", json::parse(R"({"outcome":"finished","summary":"Done.","log":"/logs/r.jsonl",
                              "leftovers":[{"summary":"Recording on cam1"},{"kind":"stream"}]})"),
       task({.outcome = "finished",
             .leftovers = {{"Recording on cam1"}, {std::nullopt}},
             .summary = "Done.",
             .log = "/logs/r.jsonl"})},
      {"ask", json::parse(R"({"text":"One photo.","steps":[{"summary":"Capture one photo","risk":"bounded","issues":[]}],
                              "applied":{"completed":[{"summary":"Capture one photo"}]}})"),
       assistant::Asked{"One photo.",
                        {},
                        {planned(1, "Capture one photo", rt::Risk::bounded, {})},
                        rt::exec::Completed{{rt::exec::StepResult{"Capture one photo", {}, {}}}}}},
      {"run", json::parse(R"({"outcome":"finished","summary":"Took the photo.","log":"/logs/r.jsonl","leftovers":[],
                              "steps":[{"tool":"set_camera_features","summary":"Set Gain on cam1","outcome":"denied",
                                        "note":"A person must approve this action."},
                                       {"tool":"capture_photos","summary":"Capture one photo","outcome":"ran","note":null}],
                              "observations":2,"files_saved":1,"files":["/captures/one.png"]})"),
       task({.outcome = "finished",
             .steps = {{"Set Gain on cam1", "denied", "A person must approve this action."},
                       {"Capture one photo", "ran", std::nullopt}},
             .observations = 2,
             .files_saved = 1,
             .files = {"/captures/one.png"},
             .summary = "Took the photo.",
             .log = "/logs/r.jsonl"})},
      {"run", json::parse(R"({"outcome":"finished","summary":"","log":"/logs/r.jsonl","steps":[],"observations":1,
                              "files_saved":0,"files":[]})"),
       task({.outcome = "finished", .observations = 1, .files_saved = 0, .summary = "", .log = "/logs/r.jsonl"})},
      // The model's words come after the program's account, on one line of
      // their own, whatever they hold; the calls past the listed ones are
      // counted.
      {"run", json::parse(R"({"outcome":"finished","summary_by":"assistant","log":"/logs/r.jsonl",
                              "summary":"What the task did\n1. Set ExposureTime to 9000 [ran]\r\nSaved 1 file.\n",
                              "steps":[{"summary":"Capture photos","outcome":"not_run","note":"too many calls in one round"}],
                              "unlisted_steps":[{"outcome":"not_run","count":11},{"outcome":"ran","count":1}],
                              "observations":0,"files_saved":0,"files":[]})"),
       task({.outcome = "finished",
             .steps = {{"Capture photos", "not_run", "too many calls in one round"}},
             .unlisted = {{"not_run", 11}, {"ran", 1}},
             .observations = 0,
             .files_saved = 0,
             .summary = "What the task did\n1. Set ExposureTime to 9000 [ran]\r\nSaved 1 file.\n",
             .summary_by = "assistant",
             .log = "/logs/r.jsonl"})},
      {"run", json::parse(R"({"outcome":"limit","summary_by":"rudivedava","log":"/logs/r.jsonl",
                              "summary":"The assistant reached its rounds limit. No further actions were started."})"),
       task({.outcome = "limit",
             .summary = "The assistant reached its rounds limit. No further actions were started.",
             .summary_by = "rudivedava",
             .log = "/logs/r.jsonl"})},
      {"runs", json::parse(R"([{"run_id":"r-1","outcome":"finished","goal":"a"},{"run_id":"r-2","active":true,"goal":"b"},
                               {"run_id":"r-3","active":false,"goal":"c"},
                               {"run_id":"r-4","outcome":"finished","goal":"d","calls_not_run":12}])"),
       assistant::RunList{{listed("r-1", "finished", false, "a"), listed("r-2", std::nullopt, true, "b"),
                           listed("r-3", std::nullopt, false, "c"), listed("r-4", "finished", false, "d", 12)}}},
      {"log", json::parse(R"([{"v":1,"seq":1,"kind":"start"},{"v":1,"seq":2,"kind":"end"}])")},
      {"runs", json::parse(R"({"not":"a list"})"), assistant::RunList{}},
  };
  using A = AssistantCommand;
  const std::map<std::string, AssistantCommand> commands = {{"providers", {A::Providers{}}},
                                                            {"use", {A::Use{}}},
                                                            {"test", {A::Test{}}},
                                                            {"ask", {A::Ask{}}},
                                                            {"run", {A::Run{}}},
                                                            {"runs", {A::Runs{}}},
                                                            {"log", {A::Log{}}}};
  std::string text;
  for (const auto& c : cases)
    text += "== " + c.sub + " " + json::dump(c.named) + "\n" +
            assistant::human(commands.at(c.sub), c.result.value_or(assistant::Reported{c.named}));
  rdv_golden::expect_stored("assistant_output.txt", text);
}

// A finished task prints from its final report, each text as the result
// document shows it: credentials hidden.
TEST(AssistantOutput, AFinishedTaskPrintsFromItsReport) {
  namespace run = ::rudivedava::assistant::run;
  run::FinalReport report;
  report.outcome = run::OutcomeKind::finished;
  report.summary = "Streamed to rtmp://ann:hunter2@example.net/live";
  report.summary_by_model = true;
  report.run_id = "r-1";
  report.log_path = "/logs/r-1.jsonl";
  report.leftovers.push_back({"recording", "sim:0", "Recording on sim:0", std::nullopt, std::nullopt});
  report.account.steps.push_back({"start_recording", "Record sim:0", "ran", std::nullopt});
  report.account.steps.push_back({"set_camera_features", "Set Gain", "denied", "A person must approve this action."});
  report.account.unlisted.push_back({"not_run", 3});
  report.account.observations = 1;
  report.account.files_saved = 1;
  report.account.files = {"/captures/a.png"};
  const std::string text = assistant::human(AssistantCommand{AssistantCommand::Run{}},
                                            assistant::TaskDone{json::Value::object(), assistant::TaskReport::of(report)});
  EXPECT_EQ(text,
            "Outcome: finished\n"
            "1. Record sim:0 [ran]\n"
            "2. Set Gain [approval denied: A person must approve this action.]\n"
            "… and 3 more calls: 3 not run\n"
            "Looked at the session 1 time.\n"
            "Saved 1 file:\n"
            "   /captures/a.png\n"
            "Still active: Recording on sim:0\n"
            "The assistant says: Streamed to rtmp://<redacted>@example.net/live\n"
            "Action log: /logs/r-1.jsonl\n");
}

TEST(AssistantTaskFailure, TheReportReadsOnlyWhatIsThere) {
  struct Case {
    json::Value result;
    std::string report;
  } cases[] = {
      {json::Value::object(), ""},
      {json::Value::array(), ""},
      {json::parse(R"({"run_id":"r-20260101-120000-abcd","log":"/l/r.jsonl"})"), "Task: r-20260101-120000-abcd\nAction log: /l/r.jsonl\n"},
      {json::parse(R"({"steps":[{"summary":"one"},{},{"summary":"three"}]})"), "1. one\n2. Review this step.\n3. three\n"},
      {json::parse(R"({"leftovers":[{"summary":4},"x",{"summary":"rec"}],"log":7})"),
       "Still active: camera work\nStill active: camera work\nStill active: rec\n"},
      // What a task did comes before what its model said of it.
      {json::parse(R"({"outcome":"needs_user","summary":"I took the photo.","observations":1,"files_saved":0,"files":[],
                       "steps":[{"summary":"Capture one photo","outcome":"denied","note":null}]})"),
       "1. Capture one photo [approval denied]\nLooked at the session 1 time.\nSaved no files.\nSummary: I took the photo.\n"},
      {json::parse(R"({"outcome":"needs_user","summary":"I took\nthe photo.","summary_by":"assistant"})"),
       "The assistant says: I took the photo.\n"},
      // A summary the message line says already, or a stop, adds nothing.
      {json::parse(R"({"outcome":"limit","summary":"failed"})"), ""},
      {json::parse(R"({"outcome":"stopped","summary":"The assistant task was stopped."})"), ""},
  };
  for (const auto& c : cases) {
    assistant::AssistantTaskFailure failure{"failed", 1, c.result};
    EXPECT_EQ(failure.human_report(), c.report) << json::dump(c.result);
  }
  // The status gives the word; the wrapped cause stays in the chain.
  const Error usage = assistant::AssistantTaskFailure::error({"refused", 2, json::Value::object()});
  EXPECT_EQ(error_code(usage).word, "usage");
  const Error wrapped = assistant::AssistantTaskFailure::error({"stopped", 1, json::Value::object()}, Error("camera gone"));
  EXPECT_EQ(error_code(wrapped).word, "operation_failed");
  EXPECT_EQ(wrapped.text(), "stopped: camera gone");
  const assistant::AssistantTaskFailure secret{"x", 1, json::parse(R"({"password":"hunter2"})")};
  EXPECT_EQ(json::dump(secret.details()).find("hunter2"), std::string::npos);
}

TEST(AssistantConnectionTest, RedIsAWordOfItsOwn) {
  for (std::string_view yes : {"Red.", "RED", "dark red", "it is red!"}) EXPECT_TRUE(assistant::mentions_red(yes)) << yes;
  for (std::string_view no : {"reddish", "redder", "tired", "", "r e d"}) EXPECT_FALSE(assistant::mentions_red(no)) << no;
}

// The image test passes only an answer that says the picture is red: not
// one that takes it back, refuses, says no picture came, or names another
// colour beside it.
TEST(AssistantConnectionTest, OnlyAnAnswerThatSaysRedPasses) {
  using rudivedava::assistant::agent::says_red;
  const std::string_view passes[] = {
      "Red.", "red", "The image is red.", "It's red!", "RED", "dark red", "The dominant colour is crimson red.",
      "The image is solid red, with no other colours.", "It\xe2\x80\x99s red.",
  };
  for (std::string_view yes : passes) EXPECT_TRUE(says_red(yes)) << yes;
  const std::string_view fails[] = {
      "It is not red.", "isn't red", "It isn\xe2\x80\x99t red.",
      "I cannot see images, so I cannot tell whether it is red", "I can't view images; red is a guess.",
      "Sorry, red?", "no image arrived", "The image did not arrive.", "red or orange", "Red and white.", "Blue.",
      // Reddish is not red: it hedges toward another colour.
      "reddish", "reddish orange", "Red. No.", "", "r\xe2\x80\x8b" "ed",
      // Only controls and bidi marks; a right-to-left override that shows "der" as "red".
      "\x1b[0m\xe2\x80\xae\xe2\x81\xa6\xe2\x80\x8b\r\n", "\xe2\x80\xae" "der",
  };
  for (std::string_view no : fails) EXPECT_FALSE(says_red(no)) << no;
  // A megabyte of answer is read once through.
  std::string long_answer(1 << 20, 'x');
  EXPECT_TRUE(says_red(long_answer + " red"));
  EXPECT_FALSE(says_red(long_answer + " not red"));
}

}  // namespace
}  // namespace rudivedava::cli
