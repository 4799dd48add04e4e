// The Quick Command sheet as a screen reader finds it on the fake shell:
// its controls named with their roles and enabled as the sheet's state
// allows, a card per plan step with the ids the focus rules use, the fields
// of a step by kind, and what the controls send when pressed.
#include "gui/features/assistant/quick/quick_view.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/tool_context.hpp"
#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/features/assistant/quick/calls.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "tools/catalogue.hpp"
#include "gui/controls/controls.hpp"
#include "../../insets.hpp"

namespace rudivedava::gui::features::assistant::cards {
namespace {

using platform::Node;
using platform::Role;
using rudivedava::assistant::provider::ProviderId;
namespace in = quick::input;

// Every input the view built, found again by the number its message carries.
struct Sent {
  // The two lists run in parallel: entry n of each belongs to the nth input lifted, and that
  // number is what the message carries.
  std::vector<std::string> names;
  std::vector<std::optional<in::RunPlan>> runs;
  // Lifting numbers each input and sends the number as the text of a copy message, since the
  // window's message has to carry something that can be read back. The function keeps a pointer to
  // this object, which must outlive the views mapped with it.
  std::function<Message(const Msg&)> lift() {
    return [this](const Msg& sent) {
      // An assistant message that is not a quick input throws here and fails the test.
      const Input& m = std::get<QuickInput>(sent).input->input;
      names.emplace_back(quick::name_of(m));
      // Inputs other than a run still add an empty entry, or the numbers of the two lists would
      // drift apart.
      runs.push_back(std::holds_alternative<in::RunPlan>(m) ? std::optional(std::get<in::RunPlan>(m)) : std::nullopt);
      return Message(msg::CopiedAndDismissed{copied_and_dismissed::CopyText{std::to_string(names.size() - 1)}});
    };
  }
  std::size_t index(const Message& m) const {
    // The reverse of the lift: the text "3" leads to the fourth input recorded. It expects a
    // message made by the lift, as the pointer is not checked.
    return std::stoul(std::get<copied_and_dismissed::CopyText>(m.get<msg::CopiedAndDismissed>()->msg).text);
  }
};

// A program that records what it is sent and changes nothing, so the sheet keeps showing the state
// the test gave it.
struct Show final : runtime::Program {
  std::function<ui::Element<Message>()> build;
  std::vector<Message> received;
  Task update(Message m) override {
    received.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId) override { return build(); }
  std::string title(WindowId) override { return "Quick Command"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The sheet of a state in a window read by a screen reader.
class Reader {
 public:
  // The state is held by reference and read again at each build, so it must outlive the reader.
  // The height serves both as the window's height and as the height told to the view; the default
  // of 4000 leaves room for several whole cards.
  explicit Reader(const QuickCommand& state, std::optional<ExportPreview> preview = std::nullopt, float height = 4000)
      : window_(shell_.open_window({.size = {760, height}})), bridge_(shell_.accessibility()) {
    show_.build = [this, &state, preview, height] {
      // Every build's inputs are kept: a message published while the view
      // is made again still finds its input.
      return ui::map(
          view(state, Palette::from(style::theme_for(true, false, false)), 0,
               std::make_unique<ui::Space<Msg>>(ui::Length::shrink(), ui::Length::fixed(0)), preview, height),
          sent_.lift());
    };
    // The build function must be set before the runtime starts, and the loop must settle before
    // the tree of nodes is read.
    loop_ = std::make_unique<runtime::Runtime>(shell_, show_, &bridge_);
    loop_->start({});
    settle();
  }
  // Flattens the window's tree with parents before their children. The nodes are copies, so they
  // stay valid when a later press makes the tree anew.
  std::vector<Node> nodes() const {
    std::vector<Node> out;
    std::function<void(const Node&)> walk = [&](const Node& n) {
      out.push_back(n);
      for (const auto& c : n.children) walk(c);
    };
    walk(static_cast<platform::fake::Accessibility&>(shell_.accessibility()).trees.at(window_));
    return out;
  }
  // Returns the first exact match in tree order. Without a role, any node with the label will do.
  std::optional<Node> find(std::string_view label, std::optional<Role> role = std::nullopt) const {
    for (const Node& n : nodes())
      if (n.label == label && (!role || n.role == *role)) return n;
    return std::nullopt;
  }
  std::size_t count(Role role, std::string_view prefix) const {
    std::size_t n = 0;
    // The comparison adds 1 or 0, so only nodes with both the role and the prefix are counted.
    for (const Node& node : nodes()) n += node.role == role && node.label.starts_with(prefix);
    return n;
  }
  // The input's name that the control sends when pressed; none when inert.
  std::optional<std::string> press(std::string_view label, Role role = Role::button) {
    const auto n = find(label, role);
    if (!n) return std::nullopt;
    // Messages of earlier presses are dropped first, so that an inert control gives none instead
    // of an old answer.
    show_.received.clear();
    shell_.inject(window_, platform::Request{n->id, platform::Action::click});
    settle();
    if (show_.received.empty()) return std::nullopt;
    // Only the first message counts. A press that sends nothing returns above and leaves the
    // number of the press before it in place.
    last_ = sent_.index(show_.received.front());
    return sent_.names.at(*last_);
  }
  // The inputs' names a turn of the wheel over the node sends.
  std::vector<std::string> wheel(std::string_view label, float notches) {
    const auto n = find(label);
    if (!n) return {};
    show_.received.clear();
    // The wheel event carries no position, so the pointer is first put 4 points inside the node's
    // top left corner.
    shell_.inject(window_, platform::PointerMoved{n->bounds.x + 4, n->bounds.y + 4});
    shell_.inject(window_, platform::WheelScrolled{0, notches, false});
    settle();
    std::vector<std::string> out;
    // Several messages may come from one turn. They are kept in order, and those that carry no
    // input number are passed over.
    for (const auto& m : show_.received)
      if (m.is<msg::CopiedAndDismissed>()) out.push_back(sent_.names.at(sent_.index(m)));
    return out;
  }
  // Empty when nothing has been pressed yet or when the last input sent was not a run.
  std::optional<in::RunPlan> last_run() const { return last_ ? sent_.runs.at(*last_) : std::nullopt; }

 private:
  void settle() {
    // Handling one message can cause further work, so the loop is pumped until a round handles
    // nothing.
    while (shell_.pump(*loop_) > 0) {
    }
  }
  // The order of the members matters: the window and the bridge are made from the shell, and the
  // loop, which uses the shell, the program and the bridge, stands last so that it is destroyed
  // first. The shell is mutable because the const readers ask it for its accessibility tree.
  mutable platform::fake::Shell shell_;
  WindowId window_;
  accessibility::RuntimeBridge bridge_;
  Show show_;
  Sent sent_;
  std::optional<std::size_t> last_;
  std::unique_ptr<runtime::Runtime> loop_;
};

using rdv_quick_tests::args;
tools::ToolCall photos(json::Value more = json::Value::object()) {
  // The given arguments are written over the default, so a test can add a count or replace the
  // camera: a given "gige:gone" takes the place of "sim:0".
  json::Value given{{"camera", "sim:0"}};
  for (auto& [k, v] : more.items()) given[k] = v;
  return {"capture_photos", args("capture_photos", given)};
}

tools::context::Context session() {
  // The camera's id is the one that the photo steps name by default, so such a step passes the
  // check.
  return rdv_fixtures::ContextBuilder().snapshot(rdv_fixtures::SnapshotBuilder().camera("sim:0")).build();
}

QuickCommand chosen() {
  QuickCommand q;
  // Only the provider is set; the model is left unset.
  q.settings.provider = ProviderId::from_text("anthropic");
  return q;
}

QuickCommand planned(std::initializer_list<tools::ToolCall> calls) {
  QuickCommand q = chosen();
  // The steps are proposed first and the context set next, because the check at the end judges the
  // whole plan against that context. A test that changes the plan afterwards has to check it
  // again.
  for (const auto& c : calls) (void)q.plan.propose(c);
  q.context = session();
  q.check_plan();
  return q;
}

TEST(QuickSheetView, WithoutAProviderTheOnboardingLeadsAndSendWaits) {
  QuickCommand q;
  // The request is filled in so that an empty prompt cannot be the reason why Send is disabled.
  q.prompt = "Take a photo";
  Reader r(q);
  EXPECT_TRUE(r.find("Choose an AI provider to get started", Role::heading));
  EXPECT_FALSE(r.find("What would you like to capture?", Role::heading));
  EXPECT_TRUE(r.find("Plan has 0 steps; 0 need attention.", Role::status));
  const auto send = r.find("Send quick command", Role::button);
  ASSERT_TRUE(send);
  EXPECT_TRUE(send->disabled);
  EXPECT_EQ(send->description, "Set up an AI provider before sending a request.");
  const auto field = r.find("Quick command request", Role::text_input);
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->disabled) << "the request can be typed before a provider is set up";
  EXPECT_EQ(r.press("Set up an assistant provider"), "OpenSettings");
  EXPECT_EQ(r.press("Assistant provider and model"), "OpenSettings");
  // The disclosure is looked for by its opening words in every node, since the rest of its text
  // depends on the provider.
  for (const auto& n : r.nodes()) EXPECT_FALSE(n.label.starts_with("Sends your request")) << "no data disclosure";
}

TEST(QuickSheetView, ProviderLabelsAndDisclosuresFollowTheChoice) {
  struct Case {
    const char* provider;
    std::optional<std::string> model;
    const char* label;
  } cases[] = {
      {"anthropic", std::nullopt, nullptr},
      {"lmstudio", std::nullopt, "LM Studio"},
      {"lmstudio", "qwen3", "LM Studio · qwen3"},
  };
  // LM Studio without a model shows its name alone, and with "qwen3" it shows both, joined by a
  // middle dot.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    QuickCommand q;
    q.settings.provider = ProviderId::from_text(c.provider);
    // The id is optional and is dereferenced in the lines that follow, so an unknown provider name
    // must stop the test here.
    ASSERT_TRUE(q.settings.provider);
    if (c.model) q.settings.providers[*q.settings.provider].model = c.model;
    const auto& entry = rudivedava::assistant::provider::entry(*q.settings.provider);
    EXPECT_EQ(provider_label(q), c.label ? std::string(c.label) : fmt::format("{} · {}", entry.name, entry.default_model));
  }
  QuickCommand cloud = chosen();
  Reader r(cloud);
  EXPECT_TRUE(r.find("Sends your request and session details to Anthropic under its data terms: camera/device names, "
                     "models and IDs; destinations and locations; storage use, job files and recent activity. Never "
                     "sends keys."));
  EXPECT_TRUE(r.find("Suggested request: Find available cameras", Role::button)) << "no session details: the default suggestions";
  // The two check boxes stand one above the other, the first after its eye glyph.
  const auto images_box = r.find("See camera images", Role::check_box);
  // Both boxes must be found before their left edges are compared. Equal edges mean that the glyph
  // before the first does not push it to the right.
  const auto rows_box = r.find("Read dataset rows", Role::check_box);
  ASSERT_TRUE(images_box && rows_box);
  EXPECT_FLOAT_EQ(images_box->bounds.x, rows_box->bounds.x);

  QuickCommand device;
  device.settings.provider = ProviderId::from_text("apple_foundation_models");
  // Images are allowed in the state, yet the box must show as unticked and disabled, because this
  // provider's model reads text only.
  device.see_images = true;
  Reader d(device);
  const auto images = d.find("Camera images unavailable · text-only model", Role::check_box);
  ASSERT_TRUE(images);
  // An optional false is more than an empty value: the node still reports itself as a check box
  // that is off.
  EXPECT_EQ(images->toggled, std::optional<bool>(false));
  EXPECT_TRUE(images->disabled);
  EXPECT_FALSE(d.press("Camera images unavailable · text-only model", Role::check_box));
}

TEST(QuickSheetView, WhileARequestIsInFlightOnlyStopCloseAndSettingsAct) {
  QuickCommand q = planned({photos()});
  // This flag alone puts the sheet in its busy state without any request being made. The plan, the
  // error and the retry text are set so that the controls tested as inert are on the sheet at all.
  q.screenshot_asking = true;
  q.status = "Asking Anthropic…";
  q.retry_request = "again";
  q.error = "The AI provider could not complete this request. Try again.";
  Reader r(q);
  // Send gives way to Stop and is gone from the tree, not merely disabled.
  EXPECT_FALSE(r.find("Send quick command"));
  EXPECT_EQ(r.press("Stop assistant work"), "Stop");
  EXPECT_TRUE(r.find("Asking Anthropic…", Role::status));
  EXPECT_TRUE(r.find("Quick command request", Role::text_input)->disabled);
  for (const char* inert : {"Assistant mode: Ask before each change", "New assistant conversation",
                            "Retry assistant request", "Export assistant plan", "Run plan", "Remove step 1"}) {
    SCOPED_TRACE(inert);
    const auto n = r.find(inert);
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->disabled);
  }
  EXPECT_EQ(r.find("Run plan")->description, "Waiting for the assistant…");
  EXPECT_TRUE(r.find("Waiting for the assistant…"));
  // Closing the sheet is sent as the input named Open.
  EXPECT_EQ(r.press("Close quick command"), "Open");
  EXPECT_EQ(r.press("Assistant provider and model"), "OpenSettings");
}

TEST(QuickSheetView, ACardPerStepAndRunOnlyWhenNoStepBlocks) {
  // The middle step asks for 5000 photos, which the check refuses. One blocked step of three is
  // enough to disable the run.
  QuickCommand q = planned({photos(), photos({{"count", 5000}}), photos()});
  Reader r(q);
  EXPECT_EQ(r.count(Role::group, "Step "), 3u);
  EXPECT_TRUE(r.find("Plan has 3 steps; 1 needs attention.", Role::status));
  const auto run = r.find("Run plan");
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->disabled);
  const auto attention = quick::attention_text(q);
  // The same text is the Run button's description and the label of the control that leads to the
  // blocked step, so it is looked up once and must exist.
  ASSERT_TRUE(attention);
  EXPECT_EQ(run->description, attention->second);
  EXPECT_EQ(r.press(attention->second), "FocusStep");

  // The third card's remove button keeps the step's own id.
  (void)q.plan.remove(q.plan.steps()[1].id);
  q.check_plan();
  // The first reader still shows the tree it built before the change, so the shortened plan is
  // read through a new one.
  Reader after(q);
  EXPECT_TRUE(after.find("Plan has 2 steps; 0 need attention.", Role::status));
  EXPECT_EQ(after.press("Remove step 2"), "RemoveStep");
  ASSERT_EQ(after.press("Run plan"), "RunPlan");
  // The run carries the revision of the plan it was pressed on, which ties it to the steps shown
  // at that moment.
  EXPECT_EQ(after.last_run()->revision, q.plan.revision());
}

TEST(QuickSheetView, AnExportedPlanShowsItsPreviewOrWhyNot) {
  QuickCommand q = planned({photos()});
  q.export_path = "/tmp/plan.json";
  // The path is set but no preview is given: the sheet still reports the export and leaves out the
  // copy control.
  Reader bare(q);
  EXPECT_FALSE(bare.find("Copy exported plan preview command"));
  bool alert = false;
  // The alert goes on after these words, so it is matched by its start instead of by the exact
  // search.
  for (const auto& n : bare.nodes()) alert |= n.role == Role::alert && n.label.starts_with("Plan exported to /tmp/plan.json.");
  EXPECT_TRUE(alert);
  Reader shown(q, ExportPreview{"(cd /out && rdv tools apply /tmp/plan.json --dry-run)", "/out", "bash or zsh"});
  EXPECT_TRUE(shown.find("Output folder: /out"));
  EXPECT_EQ(shown.press("Copy exported plan preview command"), "Copy");

  // A command longer than its box, one word of a path, wraps inside it.
  const std::string path = "/" + std::string(300, 'p') + "/plan.json";
  // The view is drawn directly here, without a reader, because the accessibility tree does not
  // tell how the text was cut into lines. The path has 311 characters and no space to break at.
  const auto sheet = view(q, Palette::from(style::theme_for(true, false, false)), 0,
                          std::make_unique<ui::Space<Msg>>(ui::Length::shrink(), ui::Length::fixed(0)),
                          ExportPreview{path, "/out", "bash or zsh"}, 4000);
  const auto drawn = fixtures::drawn(*sheet, {760, 4000});
  std::size_t lines = 0;
  // A drawn piece counts as a line of the command when it is part of the path. Empty pieces would
  // match any path, and the font keeps out short words drawn elsewhere.
  for (const auto& t : drawn.all<platform::fake::draw::Text>())
    if (!t.text.empty() && path.find(t.text) != std::string::npos && t.font.family == platform::FontFamily::monospace)
      ++lines;
  EXPECT_GT(lines, 1u) << "the command is cut into lines";
}

TEST(QuickCardView, FieldsByKindWithTheIdsTheFocusRulesUse) {
  QuickCommand q = planned({photos({{"tags", json::Value::array({{{"key", "lot"}, {"value", "7"}}})}})});
  // The fields and their rows are named by the step's id, while the card's own buttons below are
  // named by its place in the plan.
  const auto id = q.plan.steps().front().id;
  // The tags are among the step's options, which are opened here through the state so that their
  // rows are made.
  q.options_open.insert(id);
  Reader r(q);
  const auto camera = r.find(fmt::format("Step {} Camera", id), Role::combo_box);
  ASSERT_TRUE(camera) << "the camera is a pick list";
  EXPECT_TRUE(r.find("Tag key 1", Role::text_input));
  EXPECT_EQ(r.press(fmt::format("Remove Tags row 1 from step {}", id)), "EditField");
  EXPECT_EQ(r.press(fmt::format("Add Tags row to step {}", id)), "EditField");
  EXPECT_EQ(r.press("Options for step 1", Role::disclosure), "ShowOptions");
  EXPECT_EQ(r.press("Details of step 1", Role::disclosure), "ShowDetails");
}

TEST(QuickCardView, PickListsOfferPlannedDestinationsAndMarkWhatIsGone) {
  const tools::ToolCall folder{"create_folder_destination", args("create_folder_destination", {{"name", "new-place"}, {"path", "/data/new"}})};
  // The planned folder counts only for steps after the one that creates it. With the folder first,
  // "new-place" is offered as planned; with the photo step first, the same name is refused. No
  // destination at all reads as the capture folder.
  struct Case {
    bool folder_first;
    json::Value destination;
    const char* shown;
    bool refused;
  } cases[] = {
      {true, nullptr, "Capture folder", false},
      {true, "new-place", "new-place (planned)", false},
      {false, "new-place", "new-place (not available)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const auto shot = photos({{"destination", c.destination}});
    QuickCommand q = c.folder_first ? planned({folder, shot}) : planned({shot, folder});
    // The photo step is the one looked at: second when the folder leads, first otherwise.
    const auto& step = q.plan.steps()[c.folder_first ? 1 : 0];
    Reader r(q);
    const auto list = r.find(fmt::format("Step {} Destination", step.id), Role::combo_box);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value, c.shown);
    EXPECT_EQ(list->invalid, c.refused) << "a destination no step before creates is refused at its field";
  }
}

TEST(QuickCardView, AScheduleEndsOneWayAndReadsItsTimeInTheSessionsZone) {
  // 2026-10-18 17:36 at UTC−4; the end a day later.
  QuickCommand q = chosen();
  (void)q.plan.propose({"schedule_captures", args("schedule_captures", {{"camera", "sim:0"}, {"every", "10m"},
                                                                        {"count", 3}, {"until", "2026-10-19T17:36:00-04:00"}})});
  // The zone is 14,400 seconds, or four hours, behind UTC. The until time of 17:36 with offset
  // -04:00 is 21:36 UTC, and the hint tested below must read 17:36 again.
  q.context = rdv_fixtures::ContextBuilder()
                  .snapshot(rdv_fixtures::SnapshotBuilder().camera("sim:0"))
                  .now(1'792'344'960'000)
                  .zone(tools::context::Zone::fixed(-14'400))
                  .build();
  q.check_plan();
  Reader r(q);
  const auto photos_end = r.find("After photos", Role::radio_button);
  ASSERT_TRUE(photos_end);
  // The step was given both a count and a time. The count is taken as the chosen end, and the
  // sheet says that only one may stay.
  EXPECT_EQ(photos_end->selected, std::optional<bool>(true)) << "count comes before until";
  EXPECT_TRUE(r.find("Choose only one way to end this schedule."));
  EXPECT_TRUE(r.find(fmt::format("Step {} Photos", q.plan.steps()[0].id), Role::text_input));
  // Only the chosen way to end has its field on the card.
  EXPECT_FALSE(r.find(fmt::format("Step {} Until", q.plan.steps()[0].id), Role::text_input));
  EXPECT_EQ(r.press("At a time", Role::radio_button), "ScheduleEnd");

  // Only the time left: its hint reads the next day in the session's zone.
  auto call = q.plan.steps()[0].call;
  // A null count takes that end away, so the time becomes the chosen one. The changed call goes
  // back into the plan and is checked before a new reader looks at it.
  call.args["count"] = nullptr;
  (void)q.plan.edit(q.plan.steps()[0].id, call, false);
  q.check_plan();
  Reader later(q);
  EXPECT_TRUE(later.find("Tomorrow 17:36"));
}

TEST(QuickCardView, ATypedSecretReachesTheReaderOnlyAsItsMask) {
  QuickCommand q = planned({{"stream_to_url", args("stream_to_url", {{"camera", "sim:0"}, {"url", "rtsp://example.com/live"}})}});
  const auto id = q.plan.steps().front().id;
  // The password stands in the drafts under the step's id and the field's name. It is not among
  // the arguments of the planned call.
  q.drafts.secrets.emplace(drafts::FieldRef{id, "password"}, sys::SecretBuffer("hunter2"));
  Reader r(q);
  const auto field = r.find(fmt::format("Step {} Stream password", id), Role::password_input);
  ASSERT_TRUE(field);
  // The reader's value must differ from the secret without being empty. The loop below searches
  // the labels too, so the text cannot slip out through a neighbouring node.
  EXPECT_EQ(field->value.find("hunter2"), std::string::npos);
  EXPECT_FALSE(field->value.empty()) << "its mask shows that a secret was typed";
  for (const auto& n : r.nodes()) EXPECT_EQ(n.label.find("hunter2"), std::string::npos);
}

// The sheet over a state that every input changes, as the window's update
// does: the plan is checked again at each key typed into a step's field.
// The mapped view lifts every input it offers (a screen reader's actions
// among them); an input is applied only when the window delivers it.
class Typing {
 public:
  explicit Typing(QuickCommand& state) : window_(shell_.open_window({.size = {760, 4000}})), bridge_(shell_.accessibility()) {
    // The program's pointers and its build function are filled in before the loop starts, because
    // starting builds the view, and each build already records inputs.
    program_.state = &state;
    program_.offered = &offered_;
    program_.build = [this, &state] {
      return ui::map(view(state, Palette::from(style::theme_for(true, false, false)), 0,
                          std::make_unique<ui::Space<Msg>>(ui::Length::shrink(), ui::Length::fixed(0)), std::nullopt,
                          4000),
                     std::function<Message(Msg)>([this](Msg sent) {
                       // Each offered input is copied into the list, and its place there travels
                       // in the message. The list only grows, so a message from an earlier build
                       // still finds its input.
                       offered_.push_back(*std::get<QuickInput>(sent).input);
                       return Message(msg::CopiedAndDismissed{copied_and_dismissed::CopyText{std::to_string(offered_.size() - 1)}});
                     }));
    };
    loop_ = std::make_unique<runtime::Runtime>(shell_, program_, &bridge_);
    loop_->start({});
    settle();
  }
  // Walks the whole tree without stopping, so the last node with the label is returned, unlike the
  // reader above, which takes the first.
  std::optional<Node> find(std::string_view label) {
    std::optional<Node> found;
    std::function<void(const Node&)> walk = [&](const Node& n) {
      if (n.label == label) found = n;
      for (const auto& c : n.children) walk(c);
    };
    walk(static_cast<platform::fake::Accessibility&>(shell_.accessibility()).trees.at(window_));
    return found;
  }
  // The loop settles after each event, so every key meets a sheet rebuilt from the state the key
  // before it left.
  void send(platform::WindowEvent e) {
    shell_.inject(window_, std::move(e));
    settle();
  }
  void type(std::string_view text) {
    // One key press is sent per byte, so the text has to be plain ASCII; a longer character would
    // be split.
    for (const char c : text) {
      const std::string t(1, c);
      send(platform::KeyPress{t, platform::PhysicalKey::unidentified, {}, t});
    }
  }
  // Lists the text fields with their values, as the message of a failed search in the test.
  std::string labels() {
    std::string out;
    std::function<void(const Node&)> walk = [&](const Node& n) {
      if (n.role == Role::text_input) out += n.label + "=" + n.value + "; ";
      for (const auto& c : n.children) walk(c);
    };
    walk(static_cast<platform::fake::Accessibility&>(shell_.accessibility()).trees.at(window_));
    return out;
  }

 private:
  void settle() {
    while (shell_.pump(*loop_) > 0) {
    }
  }
  // Unlike the recording program above, this one applies each delivered input to the test's state,
  // so the next build shows its effect.
  struct Applying final : runtime::Program {
    QuickCommand* state = nullptr;
    std::vector<quick::InputBox>* offered = nullptr;
    std::function<ui::Element<Message>()> build;
    Task update(Message m) override {
      const auto index = std::stoul(std::get<copied_and_dismissed::CopyText>(m.get<msg::CopiedAndDismissed>()->msg).text);
      // The input is copied out of the list before it is moved into the update, so the recorded
      // one stays whole if its number is delivered again.
      quick::InputBox input = offered->at(index);
      (void)state->update(std::move(input), Instant{});
      return {};
    }
    ui::Element<Message> view(WindowId) override { return build(); }
    std::string title(WindowId) override { return "Quick Command"; }
    const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
    std::vector<Subscription> subscriptions() override { return {}; }
  };
  platform::fake::Shell shell_;
  WindowId window_;
  accessibility::RuntimeBridge bridge_;
  std::vector<quick::InputBox> offered_;
  Applying program_;
  // Declared last and so destroyed first, while the shell, the bridge and the program it uses
  // still exist.
  std::unique_ptr<runtime::Runtime> loop_;
};

// A step's URL and duration replaced by typing, a check of the plan at every
// key (the notes above the fields come and go): every letter lands in the
// field it was typed into.
TEST(QuickCardView, TypingIntoAStepFieldKeepsEveryLetterWhileTheNotesAboveItChange) {
  struct Case {
    const char* field;
    const char* typed;
  };
  // Typing goes through unfinished values: "1m30s" is checked as "1", "1m", "1m3" and so on, which
  // is what changes the notes above the field.
  for (const auto& c : {Case{"Stream URL", "rtsp://127.0.0.1/y"}, Case{"Duration", "1m30s"}}) {
    SCOPED_TRACE(c.field);
    QuickCommand q = planned(
        {{"stream_to_url", args("stream_to_url", {{"camera", "sim:0"}, {"url", "rtsp://10.0.0.1:8554/a"}, {"duration", "10s"}})}});
    const auto id = q.plan.steps().front().id;
    const std::string label = fmt::format("Step {} {}", id, c.field);
    Typing t(q);
    const auto field = t.find(label);
    ASSERT_TRUE(field) << label;
    t.send(platform::Request{field->id, platform::Action::focus});
    // Control and A select the old value, so the first letter replaces it. The key carries no text
    // of its own, or an "a" could land in the field.
    t.send(platform::KeyPress{"a", platform::PhysicalKey::key_a, {.control = true}, ""});
    t.type(c.typed);
    ASSERT_TRUE(t.find(label)) << t.labels();
    EXPECT_EQ(t.find(label)->value, c.typed);
    // The focus must survive the rebuilds; without it the later letters would go elsewhere.
    EXPECT_TRUE(t.find(label)->focused);
  }
}

TEST(QuickCardView, ASeventeenthTagIsRefusedAtItsField) {
  json::Value tags = json::Value::array();
  // Makes the keys k0 to k16, which is one tag too many.
  for (int i = 0; i < 17; ++i) tags.push_back(json::Value{{"key", fmt::format("k{}", i)}, {"value", "v"}});
  QuickCommand q = planned({photos({{"tags", tags}})});
  const auto& step = q.plan.steps().front();
  const auto error = field_error(q.drafts, step, "tags");
  ASSERT_TRUE(error) << "the check refuses the list";
  // The options were not opened through the state here: the refused field must bring them into
  // view by itself.
  Reader r(q);
  EXPECT_TRUE(r.find(*error)) << "the options open to show it";
  EXPECT_TRUE(r.find(fmt::format("Add Tags row to step {}", step.id))->disabled);
}

TEST(QuickCardView, IssuesShowAtTheirFieldOrOnTheCard) {
  QuickCommand q = planned({photos()});
  // A copy of the step is changed, so the plan inside the state keeps its own result of the check.
  auto step = q.plan.steps().front();
  // The check writes the place as "values[0].name", while the fields ask with dots.
  step.checked->issues = {{tools::IssueCode::usage, tools::Severity::error, std::string("values[0].name"), "Bad name."}};
  struct Case {
    // The issue shows at the whole list, "values", and at its exact field, "values.0.name". The
    // key "value" is only the beginning of the word, and "values.0" names a row, not a field, so
    // neither shows it.
    const char* key;
    bool shown;
  } cases[] = {{"values", true}, {"values.0.name", true}, {"value", false}, {"values.0", false}};
  for (const auto& c : cases)
    EXPECT_EQ(field_error(q.drafts, step, c.key).has_value(), c.shown) << c.key;
  // An error in what was typed comes before the issue that the check found for the same field.
  q.drafts.errors[{step.id, "values"}] = "Typed wrong.";
  EXPECT_EQ(field_error(q.drafts, step, "values"), std::optional<std::string>("Typed wrong."));

  // The password is put straight into the call's arguments, so the details text has to mask it
  // when it prints them.
  step.call.args["password"] = "hunter2";
  const std::string details = details_text(step);
  EXPECT_EQ(details.find("hunter2"), std::string::npos);
  EXPECT_NE(details.find("<redacted>"), std::string::npos);
  EXPECT_LT(details.find("\"args\""), details.find("\"tool\""));
}

TEST(QuickSheetView, ASixtyFourStepPlanBuildsTheCardsThatShowAndTheOneThatBlocks) {
  QuickCommand q = chosen();
  // Counting starts at 0, so the blocked step, i = 59, is the sixtieth card.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(q.plan.propose(i == 59 ? photos({{"count", 5000}}) : photos()));
  q.context = session();
  q.check_plan();
  Reader r(q);
  EXPECT_TRUE(r.find("Plan has 64 steps; 1 needs attention.", Role::status));
  EXPECT_TRUE(r.find("Remove step 1"));
  // Only cards near the window are made, plus the blocked one. Card 60 lies far below, yet its
  // button must exist, or the attention link would have nothing to focus.
  const std::size_t made = r.count(Role::group, "Step ");
  EXPECT_LT(made, 64u) << "cards far below the window are not made";
  EXPECT_TRUE(r.find("Remove step 60")) << "the card the attention link focuses is always made";
  EXPECT_EQ(r.press(quick::attention_text(q)->second), "FocusStep");
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::cards

namespace rudivedava::gui::features::assistant::cards {
namespace {

// The body says when it leaves its start, so that the rule under the
// controls shows over a scrolled plan.
TEST(QuickSheetView, TheBodyReportsItsScroll) {
  QuickCommand q = planned({photos(), photos(), photos(), photos(), photos(), photos()});
  // A window 520 high is too short for six cards, so the body has something to scroll. The default
  // height might show them all.
  Reader r(q, std::nullopt, 520);
  ASSERT_TRUE(r.find("Plan has 6 steps; 0 need attention.", Role::status));
  // Negative notches scroll down, away from the start.
  const auto sent = r.wheel("Plan has 6 steps; 0 need attention.", -3);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "BodyScrolled"), sent.end()) << fmt::format("{}", fmt::join(sent, ", "));
  QuickCommand scrolled = planned({photos(), photos(), photos(), photos(), photos(), photos()});
  // The recording program does not apply the report of the first turn, so the scrolled state is
  // set by hand and given to a new reader. Turning the wheel the other way must then report the
  // return.
  scrolled.body_scrolled = true;
  Reader back(scrolled, std::nullopt, 520);
  const auto up = back.wheel("Plan has 6 steps; 0 need attention.", 3);
  EXPECT_NE(std::find(up.begin(), up.end(), "BodyScrolled"), up.end()) << "at its start again";
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::cards

namespace rudivedava::gui::features::assistant::cards {
namespace {

// A setting row of a plan card names its three fields above them, side by
// side: feature, value and the expected value.
TEST(QuickCardView, ASettingRowNamesItsFields) {
  // The expected value is null, and its field must be there all the same.
  const json::Value values = json::Value::array({json::Value{{"feature", "ExposureTime"}, {"value", "1000"}, {"expect", nullptr}}});
  QuickCommand q = planned({tools::ToolCall{
      "set_camera_features", args("set_camera_features", json::Value{{"camera", "sim:0"}, {"values", values}})}});
  Reader r(q);
  const auto feature = r.find("Feature 1", Role::text_input);
  const auto value = r.find("Value 1", Role::text_input);
  const auto expected = r.find("Expected value 1", Role::text_input);
  // All three fields are dereferenced below, so a missing one ends the test here.
  ASSERT_TRUE(feature && value && expected);
  EXPECT_EQ(feature->bounds.y, value->bounds.y) << "side by side";
  EXPECT_EQ(value->bounds.y, expected->bounds.y);
  EXPECT_LT(feature->bounds.x, value->bounds.x);
  for (const char* name : {"Feature", "Value", "Expected value"}) {
    // The role sets the caption apart from the inputs, whose own names carry the row number, as in
    // "Feature 1".
    const auto label = r.find(name, Role::label);
    ASSERT_TRUE(label) << name;
    EXPECT_LT(label->bounds.y, feature->bounds.y) << name << " above its field";
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::cards

namespace rudivedava::gui::features::assistant::cards {
namespace {

// "See camera images" ticked for a model whose image support is unknown
// says beside the box that none are sent, and leads to the image test; with
// the provider's vision on, nothing is said.
TEST(QuickSheetView, AllowedImagesThatStayOffSayWhyBesideTheBox) {
  QuickCommand q;
  const auto custom = ProviderId::from_text("custom");
  ASSERT_TRUE(custom);
  q.settings.provider = custom;
  // A model is named and the vision setting is left unset, which is the state of not knowing
  // whether the model reads images.
  q.settings.providers[*custom].model = "m1";
  q.see_images = true;
  const std::string why =
      "Camera images stay off: it is not known whether m1 reads images. If it does, set the vision setting of "
      "OpenAI-compatible to on in the assistant settings.";
  // The text goes on to be searched for in the window, so a different wording stops the test here.
  ASSERT_EQ(images_withheld(q), why);
  // The footer says images go only when they do.
  const auto footer_sends_images = [](const Reader& r) {
    // Each call returns a new list, so one copy is kept; taking the beginning and the end from two
    // calls would pair iterators of different lists.
    const auto all = r.nodes();
    return std::any_of(all.begin(), all.end(), [](const Node& n) {
      return n.label.starts_with("Sends your request") && n.label.find("Includes inspected camera images.") != std::string::npos;
    });
  };
  {
    Reader r(q);
    EXPECT_TRUE(r.find(why, Role::status));
    EXPECT_EQ(r.press("Test camera images in AI assistant Settings"), "OpenSettings");
    EXPECT_FALSE(footer_sends_images(r));
  }
  // With vision set to on, nothing is withheld and the footer names the images. The temporary
  // reader lives until the whole check is done.
  q.settings.providers[*custom].vision = rudivedava::assistant::provider::VisionSetting::on;
  EXPECT_EQ(images_withheld(q), std::nullopt);
  EXPECT_TRUE(footer_sends_images(Reader(q)));
  // The setting goes back to unknown and the box is unticked, so the reason must vanish because of
  // the box alone.
  q.settings.providers[*custom].vision = std::nullopt;
  q.see_images = false;
  Reader unticked(q);
  EXPECT_FALSE(unticked.find(why, Role::status)) << "said only while images are allowed";
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::cards

namespace rudivedava::gui::features::assistant::cards {
namespace {

using gui::testing::Control;
using gui::testing::InputReader;

// Shows a state through the shared control tester, which needs a way to lift inputs and a way to
// name them. The state is captured by reference and must outlive the reader returned.
InputReader<Input> controls_of(const QuickCommand& q) {
  return InputReader<Input>(
      [&q](const Palette& p, const InputReader<Input>::Lift& lift) {
        return ui::map(view(q, p, 0, std::make_unique<ui::Space<Msg>>(ui::Length::shrink(), ui::Length::fixed(0)),
                            std::nullopt, 4000),
                       [lift](const Msg& m) { return lift(quick::copy_input(std::get<QuickInput>(m).input->input)); });
      },
      [](const Input& i) { return std::string(quick::name_of(i)); }, {760, 4000});
}

// Every button, link, check box and radio button of the sheet: enabled and
// what it sends, idle over a checked plan and while a request is in flight.
TEST(QuickSheetView, EveryControlAsItsTableSays) {
  using platform::Role;
  QuickCommand idle = planned({photos()});
  // Each row gives the label, the role, whether the control is enabled and the input it sends; a
  // disabled one sends nothing. Send is off here because no request has been typed. The two close
  // buttons differ only in the capital letters of their labels.
  const Control at_rest[] = {
      {"Close Quick Command", Role::button, true, "Open"},
      {"Assistant mode: Plan first", Role::radio_button, true, "ChooseMode"},
      {"Assistant mode: Ask before each change", Role::radio_button, true, "ChooseMode"},
      {"Assistant mode: Run on its own", Role::radio_button, true, "ChooseMode"},
      {"Assistant provider and model", Role::button, true, "OpenSettings"},
      {"New assistant conversation", Role::button, true, "NewConversation"},
      {"See camera images", Role::check_box, true, "SeeImages"},
      {"Read dataset rows", Role::check_box, true, "ReadRows"},
      {"Remove step 1", Role::button, true, "RemoveStep"},
      {"Options for step 1", Role::disclosure, true, "ShowOptions"},
      {"Details of step 1", Role::disclosure, true, "ShowDetails"},
      {"Send quick command", Role::button, false, ""},
      {"Export assistant plan", Role::button, true, "ExportPlan"},
      {"Close quick command", Role::button, true, "Open"},
      {"Run plan", Role::button, true, "RunPlan"},
  };
  auto rest = controls_of(idle);
  gui::testing::expect_controls(rest, at_rest, {.state = "idle over a checked plan"});

  QuickCommand asking = planned({photos()});
  // The plan is the same as in the idle case, so each difference between the tables comes from
  // this flag. The disclosures stay open to use, since they only show what is there.
  asking.screenshot_asking = true;
  const Control in_flight[] = {
      {"Close Quick Command", Role::button, true, "Open"},
      {"Assistant mode: Plan first", Role::radio_button, false, ""},
      {"Assistant mode: Ask before each change", Role::radio_button, false, ""},
      {"Assistant mode: Run on its own", Role::radio_button, false, ""},
      {"Assistant provider and model", Role::button, true, "OpenSettings"},
      {"New assistant conversation", Role::button, false, ""},
      {"See camera images", Role::check_box, false, ""},
      {"Read dataset rows", Role::check_box, false, ""},
      {"Remove step 1", Role::button, false, ""},
      {"Options for step 1", Role::disclosure, true, "ShowOptions"},
      {"Details of step 1", Role::disclosure, true, "ShowDetails"},
      {"Stop assistant work", Role::button, true, "Stop"},
      {"Export assistant plan", Role::button, false, ""},
      {"Close quick command", Role::button, true, "Open"},
      {"Run plan", Role::button, false, ""},
  };
  auto flight = controls_of(asking);
  gui::testing::expect_controls(flight, in_flight, {.state = "a request in flight"});
}

// The sheet laid out in a 760-point window, its lazily made rows built.
ui::Element<Msg> built(const QuickCommand& q) {
  // The sheet is laid out once before it is returned, because the plan's cards are made during
  // layout and a search for their buttons would find nothing before it.
  auto sheet = view(q, Palette::from(style::theme_for(true, false, false)), 0,
                    std::make_unique<ui::Space<Msg>>(ui::Length::shrink(), ui::Length::fixed(0)), std::nullopt, 4000);
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::layout_root(*sheet, tree, {760, 4000}, ctx);
  return sheet;
}

// Every button keeps N above and below its content and M at the sides, as
// its layout gives; the request box 10 and 12.
TEST(QuickSheetView, ButtonsAndTheRequestBoxKeepTheirRoom) {
  using fixtures::inset;
  QuickCommand q = planned({photos()});
  const auto step = q.plan.steps()[0].id;
  q.transcript.push_back(quick::entry::Request{"Take a photo"});
  // The open details, the error and the retry text bring out buttons that a resting sheet lacks:
  // the copy button of the details and the retry button.
  q.details_open.insert(step);
  q.error = "The provider could not answer.";
  q.retry_request = "Take a photo";
  QuickCommand fresh;
  QuickCommand suggesting = chosen();
  // Three states are needed because the buttons do not appear together: the setup button needs a
  // state without a provider, and the suggestions one with a provider and no plan.
  const auto plan = built(q), onboarding = built(fresh), suggestions = built(suggesting);
  // The sheets own their widgets, so the rows point to them. In each inset the first number is the
  // room above and below, the second that at the sides.
  const std::tuple<const ui::Element<Msg>*, std::string_view, fixtures::Inset> rows[] = {
      {&plan, "Assistant mode: Plan first", inset(5, 6)},
      {&plan, "Assistant provider and model", inset(5, 8)},
      {&plan, "New assistant conversation", inset(5, 8)},
      {&plan, "Retry assistant request", inset(6, 12)},
      {&plan, "Remove step 1", inset(5, 10)},
      {&plan, "Details of step 1", inset(3, 6)},
      {&plan, "Copy tool details for step 1", inset(5, 10)},
      {&plan, "Send quick command", inset(8, 8)},
      {&plan, "Export assistant plan", inset(6, 8)},
      {&plan, "Close quick command", inset(6, 10)},
      {&plan, "Run plan", inset(6, 12)},
      {&onboarding, "Set up an assistant provider", inset(7, 12)},
      {&suggestions, "Suggested request: Find available cameras", inset(9, 12)},
  };
  for (const auto& [sheet, label, room] : rows) fixtures::expect_button_room(**sheet, label, room);
  // The tray has no label to search by, so it is recognised by its padding of 10 and its corners
  // of 10. The room measured afterwards is 12 at the sides.
  const auto* request = fixtures::find_widget<ui::Container<Msg>>(
      *plan, [](const ui::Container<Msg>& c) { return c.padding == 10 && c.border.radius == 10; });
  ASSERT_TRUE(request) << "the request's tray";
  EXPECT_EQ(fixtures::inset_of(*request), inset(10, 12));
}

// A schedule's ways to end draw their label in the text colour when chosen,
// hovered or pressed and muted otherwise, with corners of 6; a step's pick
// lists take the toolkit's box look, an error its danger edge.
TEST(QuickCardView, ScheduleOptionsAndPickListsTakeTheLooksTheirFieldsGive) {
  QuickCommand q = chosen();
  (void)q.plan.propose({"schedule_captures", args("schedule_captures", {{"camera", "sim:0"}, {"every", "10m"},
                                                                        {"count", 3}})});
  (void)q.plan.propose(photos({{"camera", "gige:gone"}}));
  // The session has only "sim:0", so the check refuses the second step's camera, "gige:gone", and
  // its pick list gets the error look.
  q.context = session();
  q.check_plan();
  const auto sheet = built(q);
  const Theme& theme = style::theme_for(true, false, false);
  const Palette& p = Palette::from(theme);
  using St = style::ButtonStatus;
  struct Case {
    std::string_view option;
    St status;
    Color text;
  };
  // The step has a count, so "After photos" is the chosen option and keeps the text colour when
  // idle. The other two are muted when idle or disabled and take the text colour when hovered or
  // pressed.
  const Case cases[] = {
      {"After photos", St::idle, p.text},         {"After photos", St::hovered, p.text},
      {"After a duration", St::idle, p.text_secondary}, {"After a duration", St::hovered, p.text},
      {"At a time", St::pressed, p.text},           {"At a time", St::disabled, p.text_secondary},
  };
  for (const auto& c : cases) {
    const auto* b = fixtures::button_labelled(*sheet, c.option);
    ASSERT_TRUE(b) << c.option;
    const auto look = b->style(theme, c.status);
    EXPECT_EQ(look.text, c.text) << c.option << " " << static_cast<int>(c.status);
    EXPECT_FALSE(look.background) << c.option;
    EXPECT_EQ(look.border.radius, 6) << c.option;
  }
  const auto steps = q.plan.steps();
  // The two lists differ only in the step's id, which is part of their label.
  const auto list = [&](tools::StepId id) {
    return fixtures::find_widget<pick_list::Dropdown<Choice, Msg>>(
        *sheet, [label = fmt::format("Step {} Camera", id)](const auto& d) { return d.label == label; });
  };
  const auto* fine = list(steps[0].id);
  const auto* gone = list(steps[1].id);
  ASSERT_TRUE(fine && gone);
  for (const auto status : {style::PickStatus::idle, style::PickStatus::hovered, style::PickStatus::open}) {
    // The toolkit's look is the measure in each status. The refused list may differ from it only
    // in its edge, danger coloured and 1.5 wide; the background and the corner radius stay the
    // same.
    const auto plain = style::pick(theme, status);
    EXPECT_EQ(fine->style(theme, status).background, plain.background);
    EXPECT_EQ(fine->style(theme, status).border, plain.border);
    EXPECT_EQ(gone->style(theme, status).background, plain.background);
    EXPECT_EQ(gone->style(theme, status).border, (style::Border{p.danger, 1.5f, plain.border.radius}));
  }
}

// The request keeps 7 above and below its text and 10 at the sides; a
// step's fields 6 and 10.
TEST(QuickSheetView, TheFieldsKeepTheirRoomAroundTheText) {
  using fixtures::inset;
  QuickCommand q = chosen();
  (void)q.plan.propose({"schedule_captures", args("schedule_captures", {{"camera", "sim:0"}, {"every", "10m"},
                                                                        {"count", 3}})});
  // No session is set here, since the test measures only the room of the fields, whatever the
  // check says about the camera.
  q.check_plan();
  const auto sheet = view(q, Palette::from(style::theme_for(true, false, false)), 0,
                          std::make_unique<ui::Space<Msg>>(ui::Length::shrink(), ui::Length::fixed(0)), std::nullopt,
                          4000);
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::layout_root(*sheet, tree, {760, 4000}, ctx);  // makes the plan's cards
  // The request field belongs to the sheet itself, while the photos field exists only once the
  // layout has made the step's card.
  fixtures::expect_field_room(*sheet, "Quick command request", inset(7, 10));
  fixtures::expect_field_room(*sheet, fmt::format("Step {} Photos", q.plan.steps()[0].id), inset(6, 10));
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::cards
