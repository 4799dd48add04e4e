// The AI assistant section as a screen reader reads it: the key field shows
// only its mask and says why a key is refused, controls are disabled while
// a check or test runs, Quick Command is offered only after a passed test
// with nothing left to save, and each provider gets its own fields.
#include <gtest/gtest.h>

#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/toolkit/text_input/secure_fields.hpp"
#include "gui/features/assistant/settings/settings_view.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/controls/controls.hpp"
#include "../insets.hpp"

namespace rudivedava::gui::features::assistant::settings {
namespace {

using gui::testing::find;
using gui::testing::nodes_of;
const ProviderId custom = ProviderId::at(21);

// Wraps a section input in the window's message type, in the form in which the node reader takes a
// view.
Message lift(Input i) { return msg::Assistant{SettingsInput{std::move(i)}}; }

State shown(std::string_view provider) {
  State s;
  // The flags are set by hand, so the view can be drawn without a worker or a load.
  s.detached = s.loaded = s.visible = s.open = true;
  s.settings.provider = ProviderId::from_text(provider);
  return s;
}

// Builds and lays out the view afresh on each call. Nodes read earlier do not follow later changes
// to the state, so a test has to read again after it changes something.
std::vector<platform::Node> read(const State& s) {
  return nodes_of([&s](const Palette& p) { return ui::map(view(s, p, 0), lift); }, {520, 2400});
}

bool has(const std::vector<platform::Node>& nodes, std::string_view label) { return find(nodes, label) != nullptr; }

TEST(AssistantSettingsView, TheKeyFieldExposesOnlyItsMaskAndWhyAKeyIsRefused) {
  State s = shown("openai");
  // The spaces make this key unacceptable, and the word "secret" in it gives the checks below
  // something to search for in whatever the section exposes.
  s.key = sys::SharedSecret("sk secret with spaces");
  auto nodes = read(s);
  const auto* field = find(nodes, "OpenAI assistant API key");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->role, platform::Role::password_input);
  EXPECT_EQ(field->value.find("secret"), std::string::npos) << field->value;
  EXPECT_TRUE(field->invalid);
  // The reason is given twice, as the field's own description and as a separate line, so it is
  // heard on the field as well as when reading on.
  EXPECT_EQ(field->description, kInvalidKey);
  EXPECT_TRUE(has(nodes, kInvalidKey)) << "the alert line follows the key block";
  EXPECT_TRUE(find(nodes, "Save assistant API key in OS credential store")->disabled);
  // Testing would send the typed key along, so a key that cannot be saved holds back the test too.
  EXPECT_TRUE(find(nodes, "Test assistant connection")->disabled);
  // Looks through the values of all nodes, since the key could also slip out through a node other
  // than its field.
  for (const auto& n : nodes) EXPECT_EQ(n.value.find("secret"), std::string::npos) << n.label;
  // The secret's handle is not part of the accessibility nodes, so the element itself is built
  // here. It has to outlive the field pointers taken from it on the next line.
  const auto section = view(s, Palette::from(style::theme_for(true, false, false)), 0);
  const auto secure = gui::testing::secure_fields(*section);
  ASSERT_EQ(secure.size(), 1u);
  // Equal handles mean one shared buffer. A copy in the field would outlast the wiping of the
  // typed key when the window is hidden.
  EXPECT_EQ(secure[0]->secret, s.key.handle()) << "the field shares the typed key, it holds no copy";

  s.key = sys::SharedSecret("sk-acceptable");
  // Replaces the nodes that the pointer in field refers to, so from here on the field has to be
  // looked up again.
  nodes = read(s);
  EXPECT_FALSE(find(nodes, "OpenAI assistant API key")->invalid);
  EXPECT_FALSE(find(nodes, "Save assistant API key in OS credential store")->disabled);
  EXPECT_EQ(test_label(s), "Save key and test connection");
}

TEST(AssistantSettingsView, QuickCommandIsOfferedAfterAPassedTestAndOpensOnlyWhenNothingIsLeft) {
  State s = shown("anthropic");
  EXPECT_FALSE(has(read(s), "Assistant setup complete: open Quick Command"));
  // A default outcome carries no failure, which is how a passed test is represented.
  s.test = TestOutcome{};
  auto nodes = read(s);
  EXPECT_TRUE(has(nodes, kPassed));
  ASSERT_TRUE(has(nodes, "Assistant setup complete: open Quick Command"));
  EXPECT_FALSE(find(nodes, "Assistant setup complete: open Quick Command")->disabled);
  // One unconfirmed save is enough to disable the button while it stays on show, so it does not
  // come and go as saves are confirmed.
  s.saving[kAnthropic] = {};
  // The pointer leads into a temporary list that lives until the end of this statement, so it must
  // not be kept.
  EXPECT_TRUE(find(read(s), "Assistant setup complete: open Quick Command")->disabled);
}

TEST(AssistantSettingsView, AFailedTestShowsItsMessageAndTheProvidersWordsOnlyWhenExpanded) {
  State s = shown("custom");
  s.settings.providers[custom].model = "m1";
  EXPECT_EQ(find(read(s), "Assistant model")->value, "m1") << "the field shows what is stored";
  // The first text is the section's own message and is shown at once. The second is the provider's
  // wording, which waits behind the details header.
  s.test = TestOutcome{TestFailure{"The provider rejected the request.", "no such model"}};
  auto nodes = read(s);
  EXPECT_TRUE(has(nodes, "Failed · The provider rejected the request."));
  EXPECT_TRUE(has(nodes, "Connection details"));
  EXPECT_FALSE(has(nodes, "Provider said: no such model"));
  s.details_open = true;
  EXPECT_TRUE(has(read(s), "Provider said: no such model"));
  // With no wording from the provider there is nothing to expand, so the header goes as well, even
  // though details_open is still true.
  s.test->failure->provider_message.reset();
  EXPECT_FALSE(has(read(s), "Connection details"));
}

TEST(AssistantSettingsView, EachProviderShowsItsOwnFieldsAndBlocks) {
  struct Case {
    std::string_view provider;
    std::vector<std::string> present, absent;
  };
  // Absent labels matter as much as present ones: vertex asks for a location and must not show a
  // region, and the on-device model has no model, image or effort choice.
  const std::vector<Case> cases = {
      {"bedrock", {"Assistant model", "Assistant region", "Assistant profile", "Assistant reasoning effort"}, {}},
      {"vertex", {"Assistant project", "Assistant location"}, {"Assistant region"}},
      {"custom",
       {"Assistant model", "Assistant base url", "API key (if your server requires one)"},
       {"Assistant reasoning effort", "Suggested assistant model"}},
      {"apple_foundation_models",
       {"Local AI availability is checked while this section is shown."},
       {"Assistant model", "Assistant camera images", "Assistant reasoning effort"}},
  };
  for (const auto& c : cases) {
    const auto nodes = read(shown(c.provider));
    for (const auto& l : c.present) EXPECT_TRUE(has(nodes, l)) << c.provider << ": " << l;
    for (const auto& l : c.absent) EXPECT_FALSE(has(nodes, l)) << c.provider << ": " << l;
  }
  // The comparison includes the order: region comes before profile.
  EXPECT_EQ(extra_fields(kBedrock), (std::vector<Field>{Field::region, Field::profile}));
  EXPECT_EQ(test_label(shown("apple_foundation_models")), "Test local AI");
}

TEST(AssistantSettingsView, WhileBusyOnlyTheHeadersStayEnabled) {
  State s = shown("openai");
  // With a saved key the Remove button would be enabled at rest, so finding it disabled below is
  // the work of checking.
  s.settings.providers[ProviderId::at(0)].saved_key = true;
  s.checking = true;
  const auto nodes = read(s);
  for (std::string_view l : {"Assistant provider", "Assistant model", "Remove saved assistant API key",
                             "Assistant camera images", "Test assistant connection"})
    EXPECT_TRUE(find(nodes, l)->disabled) << l;
  // The header still folds the section while a check runs, so a slow answer does not hold it open.
  EXPECT_FALSE(find(nodes, "AI assistant")->disabled);
  EXPECT_TRUE(has(nodes, "Checking credentials…"));
}

TEST(AssistantSettingsView, TheSummaryAndStatusTextsFollowTheState) {
  State s;
  // Before the settings are loaded the summary cannot say that nothing is set up, so it invites a
  // choice. Once loaded with no provider it reads "Not set up".
  EXPECT_EQ(summary(s), "Choose a provider");
  s.loaded = true;
  EXPECT_EQ(summary(s), "Not set up");
  s.settings.provider = ProviderId::from_text("lmstudio");
  // The model's place between the two separators stays empty when none is stored, hence the two
  // spaces in a row.
  EXPECT_EQ(summary(s), "LM Studio ·  · Not checked");
  s.env_credentials.insert(ProviderId::at(0));
  EXPECT_EQ(status_text(s, ProviderId::at(0)), "Environment credentials");
  s.testing = true;
  // The same testing flag gives different texts by row: the chosen provider reports the running
  // test, while the other row keeps its credential state.
  EXPECT_EQ(status_text(s, *s.settings.provider), "Testing connection");
  EXPECT_EQ(status_text(s, ProviderId::at(0)), "Environment credentials") << "only the chosen row tests";
  s.open = true;
  // An open section shows its details below the header, so the header carries no summary.
  EXPECT_FALSE(summary(s));
  // The on-device model stays listed here, as a row of its own.
  const auto nodes = read(shown("openai"));
  EXPECT_TRUE(has(nodes, "Assistant provider"));
}

TEST(AssistantSettingsView, AFieldProblemShowsOnceTheFieldHoldsAValueOrATestWasAsked) {
  State s = shown("custom");
  const auto problems = s.field_problems();
  // Stops the test here if the list is empty, because problems[0] is read further down.
  ASSERT_FALSE(problems.empty());
  // Nothing typed yet: the missing model is not held against the person.
  EXPECT_FALSE(field_problem(s, Field::model, problems));
  // Asking for a test makes an empty field count as a mistake. The problem was in the list all
  // along, and this flag decides whether it is shown.
  s.test_requested = true;
  EXPECT_EQ(field_problem(s, Field::model, problems), problems[0].message);
  EXPECT_FALSE(field_problem(s, Field::base_url, problems));
  // A stored value hides the environment hint.
  State b = shown("bedrock");
  b.env_values["AWS_DEFAULT_REGION"] = "eu-west-1";
  EXPECT_EQ(field_guidance(b, Field::region),
            "Using AWS_DEFAULT_REGION from this app’s environment. Enter a value to override it.");
  // A stored region takes precedence over the environment, so the hint naming the variable would
  // now be wrong and the general guidance returns.
  b.settings.providers[kBedrock].region = "us-east-1";
  EXPECT_EQ(field_guidance(b, Field::region), "AWS region where the model is available, such as us-east-1.");
}

// Every button of the section keeps 5 above and below its label and 10 at
// the sides, a group's header 3 and 6 and a pick list 6 and 10; a header
// spans the section only with a summary beside its title.
TEST(AssistantSettingsView, ButtonsHeadersAndPickListsKeepTheirRoom) {
  using fixtures::inset;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  // Four states are needed because no single one shows all the controls: Cancel appears while a
  // test runs, the details header after a failure, and the header's summary when the section is
  // folded.
  State passed = shown("anthropic");
  passed.test = TestOutcome{};
  passed.settings.providers[kAnthropic].saved_key = true;
  State failed = shown("anthropic");
  failed.test = TestOutcome{TestFailure{"The provider rejected the request.", "no such model"}};
  State running = shown("anthropic");
  running.testing = true;
  State collapsed = shown("anthropic");
  collapsed.open = false;
  const auto at_rest = view(passed, p, 0), refused = view(failed, p, 0), testing = view(running, p, 0),
             closed = view(collapsed, p, 0);
  // The rows point at the elements built just above, which must stay alive until the loop has
  // measured them.
  const std::tuple<const ui::Element<Input>*, std::string_view, fixtures::Inset> buttons[] = {
      {&at_rest, "Save assistant API key in OS credential store", inset(5, 10)},
      {&at_rest, "Remove saved assistant API key", inset(5, 10)},
      {&at_rest, "Test whether the assistant model reads camera images", inset(5, 10)},
      {&at_rest, "Test assistant connection", inset(5, 10)},
      {&at_rest, "Assistant setup complete: open Quick Command", inset(5, 10)},
      {&testing, "Test assistant connection", inset(5, 10)},
      {&testing, "Cancel assistant connection test", inset(5, 10)},
      {&at_rest, "AI assistant", inset(3, 6)},
      {&closed, "AI assistant", inset(3, 6)},
      {&refused, "Connection details", inset(3, 6)},
  };
  for (const auto& [section, label, room] : buttons) fixtures::expect_button_room(**section, label, room);
  for (std::string_view list :
       {"Assistant provider", "Suggested assistant model", "Assistant camera images", "Assistant reasoning effort"})
    fixtures::expect_pick_room<Choice>(*at_rest, list, inset(6, 10), inset(4, 10));
  // A missing header has already failed the expectation when the fallback kind is returned. The
  // fallback merely avoids reading through a null pointer.
  const auto width = [](const ui::Element<Input>& section, std::string_view header) {
    const auto* b = fixtures::button_labelled(*section, header);
    EXPECT_TRUE(b) << header;
    return b ? b->width.kind : ui::Length::Kind::shrink;
  };
  // The folded header fills the row to make room for its summary. The open header and the details
  // header have none and stay as wide as their title.
  EXPECT_EQ(width(closed, "AI assistant"), ui::Length::Kind::fill) << "with its summary";
  EXPECT_EQ(width(at_rest, "AI assistant"), ui::Length::Kind::shrink);
  EXPECT_EQ(width(refused, "Connection details"), ui::Length::Kind::shrink);
}

// A problem's warning circle stands beside the first line of its message,
// however many lines the message takes.
TEST(AssistantSettingsView, AProblemsGlyphStandsBesideItsFirstLine) {
  State s = shown("bedrock");
  s.settings.providers[kBedrock].profile = "lab";
  // An entry without a value means that the profile was looked up and names no region. That gives
  // the region field a problem without a worker.
  s.profile_regions["lab"] = std::nullopt;
  // The region field is empty, so its problem would stay hidden unless a test had been asked for.
  s.test_requested = true;
  const auto problem = field_problem(s, Field::region, s.field_problems());
  ASSERT_TRUE(problem);
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  // A width of 300 makes the message wrap, which the comparison at the end depends on.
  const auto drawn = fixtures::drawn(*view(s, p, 0), {300, 3000});
  std::optional<platform::fake::draw::Text> glyph;
  std::vector<float> lines;
  // The danger ink and the text size of 11 pick out the problem's glyph and message among
  // everything drawn.
  const Color ink = p.ink(p.danger);
  for (const auto& t : drawn.all<platform::fake::draw::Text>()) {
    if (t.color != ink || t.font.size != 11) continue;
    if (t.font.family == platform::FontFamily::icons) {
      if (!glyph) glyph = t;
    } else if (problem->find(t.text) != std::string::npos && (lines.empty() || t.origin.y > lines.back())) {
      // A text counts as a line of the message when the message contains it and it lies lower than
      // the last one kept, so pieces drawn at the same height are counted once.
      lines.push_back(t.origin.y);
    }
  }
  ASSERT_TRUE(glyph);
  // Three lines are needed to tell the two placements apart. With lines at 0, 14 and 28, a glyph
  // centred on the message would stand at 14, nearer to the second line than to the first, and
  // fail the check below.
  ASSERT_GE(lines.size(), 3u) << "the message wraps";
  EXPECT_LT(std::fabs(glyph->origin.y - lines[0]), std::fabs(glyph->origin.y - lines[1]));
}

// The provider's own fields and the key field keep their text 6 in from the
// top and bottom and 10 in from the sides.
TEST(AssistantSettingsView, TheProviderAndKeyFieldsAreInsetSixByTen) {
  const State s = shown("bedrock");
  // The layout is done by hand here because the test compares field bounds with drawn clips, and
  // both must come from the same tree, node and size.
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  const auto section = view(s, Palette::from(ctx.theme), 0);
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*section, tree, {520, 2400}, ctx);
  Operation pass;  // builds the fields' nodes
  section->operate(tree, node, pass, ctx);
  platform::fake::Renderer drawn;
  section->draw(tree, node, ctx, drawn);
  std::vector<platform::Node> nodes;
  // A lambda cannot name itself, so it receives itself as its first argument. It adds a node
  // before that node's children, which keeps the reading order.
  const auto flatten = [&nodes](const auto& self, const std::vector<platform::Node>& list) -> void {
    for (const auto& n : list) nodes.push_back(n), self(self, n.children);
  };
  flatten(flatten, ui::accessibility_nodes(*section, tree, node));
  const auto clips = drawn.all<platform::fake::draw::PushClip>();
  for (const char* label :
       {"Assistant model", "Assistant region", "Assistant profile", "Amazon Bedrock assistant API key"}) {
    SCOPED_TRACE(label);
    const auto* field = find(nodes, label);
    ASSERT_TRUE(field);
    const Rect b = field->bounds;
    // One line of text at size 13 and line height 1.3 takes 16.9, and 6 above and below bring the
    // field to 28.9.
    EXPECT_FLOAT_EQ(b.height, 13 * 1.3f + 2 * 6);
    // The area left for text: with a height of 28.9 it starts 6 down and is 16.9 tall, and it
    // loses 20 of the width.
    const Rect text{b.x + 10, b.y + 6, b.width - 2 * 10, b.height - 2 * 6};
    // The whole rectangle is compared, so a wrong inset on one side fails even if the opposite
    // side makes up for it in size.
    EXPECT_TRUE(std::any_of(clips.begin(), clips.end(), [&](const auto& c) { return c.rect == text; }))
        << "the text area is the field less 6 above and below and 10 at the sides";
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::settings

namespace rudivedava::gui::features::assistant::settings {
namespace {

using gui::testing::Control;
using gui::testing::InputReader;

// The first function builds the view with the reader's own lift, so that the reader can see the
// inputs that controls send. The second turns such an input into the name used in the tables.
InputReader<Input> controls_of(const State& s) {
  return InputReader<Input>(
      [&s](const Palette& p, const InputReader<Input>::Lift& to) { return ui::map(view(s, p, 0), to); },
      [](const Input& i) { return gui::testing::alternative_name(i); }, {520, 2400});
}

// Every button, check box and disclosure of the AI assistant section:
// enabled and what it sends, at rest after a passed test and while a test
// runs (when only its Cancel and the headers act).
TEST(AssistantSettingsView, EveryControlAsItsTableSays) {
  using platform::Role;
  State passed = shown("anthropic");
  passed.test = TestOutcome{};
  passed.settings.providers[kAnthropic].saved_key = true;
  // Saving is disabled here because no key has been typed, and a disabled control is listed with
  // an empty input name. The camera check and the connection test send the same kind of input.
  const Control at_rest[] = {
      {"AI assistant", Role::disclosure, true, "Open"},
      {"Save assistant API key in OS credential store", Role::button, false, ""},
      {"Remove saved assistant API key", Role::button, true, "RemoveKey"},
      {"Test whether the assistant model reads camera images", Role::button, true, "TestConnection"},
      {"Test assistant connection", Role::button, true, "TestConnection"},
      {"Assistant setup complete: open Quick Command", Role::button, true, "OpenQuickCommand"},
  };
  auto rest = controls_of(passed);
  gui::testing::expect_controls(rest, at_rest, {.state = "at rest after a passed test"});

  State running = shown("anthropic");
  running.testing = true;
  // Cancel has a row in this table and none in the one at rest, while Quick Command is gone
  // because the running test has no passed outcome yet.
  const Control under_way[] = {
      {"AI assistant", Role::disclosure, true, "Open"},
      {"Save assistant API key in OS credential store", Role::button, false, ""},
      {"Remove saved assistant API key", Role::button, false, ""},
      {"Test whether the assistant model reads camera images", Role::button, false, ""},
      {"Test assistant connection", Role::button, false, ""},
      {"Cancel assistant connection test", Role::button, true, "CancelTest"},
  };
  auto busy = controls_of(running);
  gui::testing::expect_controls(busy, under_way, {.state = "a test under way"});
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::settings
