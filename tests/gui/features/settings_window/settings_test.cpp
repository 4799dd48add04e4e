// The settings' state-driven texts and what the content offers a screen
// reader: which controls are enabled, checked and selected in each state.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/controls/controls.hpp"
#include "gui/features/settings_window/settings_window_view.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "../drawn.hpp"
#include "../laid.hpp"
#include "../insets.hpp"
#include "updates/settings.hpp"

namespace rudivedava::gui::features::settings_window {
namespace {

using gui::testing::find;
using gui::testing::nodes_of;

// Leaves the link unset; a test that needs release notes adds the url itself.
updates::Outcome outcome(std::optional<std::string> latest, std::optional<std::string> error = std::nullopt) {
  updates::Outcome o;
  o.latest = std::move(latest);
  o.error = std::move(error);
  return o;
}

// Most rows satisfy more than one rule at once, so they pin the order of the rules and not just
// their texts.
TEST(UpdateStatusLine, FirstRuleThatAppliesGivesTheLine) {
  // A stored error is a short code such as "offline" that the line turns into a sentence. Taking
  // the sentence from UpdateError keeps this test right when its wording changes.
  const std::string offline = updates::UpdateError(updates::UpdateError::Kind::offline).text();
  struct Case {
    std::optional<std::string> checked;
    std::optional<updates::Outcome> outcome;
    std::optional<std::string> latest_failure;
    std::optional<std::string> policy;
    bool checking;
    std::string line;
  };
  const std::string when = "2025-03-07T12:00:00Z";
  // The first row has a policy, a running check and a newer release, and the policy wins; the
  // second drops the policy, and the running check wins. Next come an available release, a
  // failure, a missing or unreadable check time, and last the comparison with this build. With a
  // check time but no outcome, the build counts as the latest version.
  const Case cases[] = {
      {when, outcome("9.0.0"), std::nullopt, "RUDIVEDAVA_UPDATE_CHECK", true,
       "Update checks are turned off on this computer by RUDIVEDAVA_UPDATE_CHECK."},
      {when, outcome("9.0.0"), std::nullopt, std::nullopt, true, "Checking…"},
      // A release found earlier stays announced after a later attempt failed.
      {when, outcome("9.0.0", "offline"), std::nullopt, std::nullopt, false, "9.0.0 is available."},
      // A stored failure without a check time is a failure, not "never".
      {std::nullopt, outcome(std::nullopt, "offline"), std::nullopt, std::nullopt, false,
       "Last check failed: " + offline + "."},
      {when, outcome("0.5.0"), "The server did not answer", std::nullopt, false,
       "Last check failed: The server did not answer."},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "Never checked."},
      {"not a time", outcome("0.5.0"), std::nullopt, std::nullopt, false, "Never checked."},
      {when, outcome(std::nullopt), std::nullopt, std::nullopt, false,
       "Last checked on 7 Mar 2025. No releases are published yet."},
      {when, outcome("0.4.2"), std::nullopt, std::nullopt, false,
       "Last checked on 7 Mar 2025. This build (0.5.0) is newer than the latest release, 0.4.2."},
      {when, outcome("0.5.0"), std::nullopt, std::nullopt, false, "Last checked on 7 Mar 2025. 0.5.0 is the latest version."},
      {when, std::nullopt, std::nullopt, std::nullopt, false, "Last checked on 7 Mar 2025. 0.5.0 is the latest version."},
  };
  for (const Case& c : cases) {
    // The rows set no version, yet their lines spell out 0.5.0 as this build's, so a new version
    // number has to be followed in the expected texts.
    UpdatesModel m;
    m.settings.last_checked = c.checked;
    m.settings.last_outcome = c.outcome;
    m.latest_failure = c.latest_failure;
    m.policy = c.policy;
    m.checking = c.checking;
    m.wall_now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 29);
    EXPECT_EQ(update_status_line(m), c.line);
  }
  // The available release keeps the failure for its extra line.
  updates::Settings s;
  s.last_outcome = outcome("9.0.0", "offline");
  // Here the build's version is passed in, so 9.0.0 is newer than 0.5.0 whatever the real build
  // is.
  const auto status = update_status(s, std::nullopt, "0.5.0");
  EXPECT_EQ(status.kind, UpdateStatus::Kind::available);
  // The stored code "offline" comes back as its sentence, ready to be shown beside the release.
  EXPECT_EQ(status.failure, offline);
}

TEST(KeysCard, SummaryWhileClosed) {
  struct Case {
    bool open, busy;
    std::optional<std::string> status;
    ai::Provider provider;
    std::optional<std::string> summary;
  };
  // An open card has no summary, and a running request hides the status. Otherwise the provider's
  // name is followed by the status's first sentence without its closing dots: "No saved key. Enter
  // an API key…" becomes "No saved key", and "Saved in the store..." loses all three. The dot in
  // "v1.2 key" has no space after it and ends nothing.
  const Case cases[] = {
      {true, false, "A key is saved.", ai::Provider::openai, std::nullopt},
      {false, true, "A key is saved.", ai::Provider::openai, "Checking keys…"},
      {false, false, std::nullopt, ai::Provider::openai, "Optional · shared with the assistant"},
      {false, false, "No saved key. Enter an API key to enable prompt measurements.", ai::Provider::gemini,
       "Gemini · No saved key"},
      {false, false, "Saved in the store...", ai::Provider::claude, "Claude · Saved in the store"},
      {false, false, "v1.2 key", ai::Provider::openai, "ChatGPT / OpenAI · v1.2 key"},
  };
  for (const Case& c : cases) {
    KeysModel k;
    k.keys_open = c.open;
    k.busy = c.busy;
    k.status = c.status;
    k.provider = c.provider;
    EXPECT_EQ(keys_summary(k), c.summary) << c.status.value_or("-");
  }
  // An error or a request holds the card open.
  KeysModel held;
  // keys_open stays unset throughout, so each check shows one reason holding the card open by
  // itself.
  held.error = "The credential worker stopped.";
  EXPECT_TRUE(held.open());
  // The error has to go first; otherwise the second check would pass because of it and prove
  // nothing about the request.
  held.error.reset();
  held.keys_requested = true;
  EXPECT_TRUE(held.open());
}

// Recent cameras are matched by the key their target leads to, not by the target's text, and the
// search ends at the first match.
TEST(SignInRows, TheFirstMatchingRecentCameraNamesTheRow) {
  const std::string key = "rtsp://10.0.0.7:554/stream";
  auto key_of = [&](const std::string& target) -> std::optional<std::string> {
    if (target == "sim:9") return std::nullopt;
    return target.starts_with("rtsp://10.0.0.7") ? std::optional<std::string>(key) : std::string("rtsp://other:554/");
  };
  struct Case {
    std::vector<prefs::Recent> recent;
    std::string title, subtitle;
  };
  // In the second row "sim:9" has no key and is passed over, "Gate camera" matches and "Other"
  // comes too late. In the third the first match has a blank name: the address is used, and the
  // search doesn't go on to "Later". In the last the name equals the address, so the subtitle
  // doesn't repeat it.
  const Case cases[] = {
      {{}, "10.0.0.7/stream", "Signed in as ada"},
      {{{"sim:9", "Sim", ""}, {"rtsp://10.0.0.7/stream", "Gate camera", ""}, {"rtsp://10.0.0.7:554/stream", "Other", ""}},
       "Gate camera", "10.0.0.7/stream · Signed in as ada"},
      {{{"rtsp://10.0.0.7/stream", "  ", ""}, {"rtsp://10.0.0.7:554/stream", "Later", ""}}, "10.0.0.7/stream",
       "Signed in as ada"},
      {{{"rtsp://10.0.0.7/stream", "10.0.0.7/stream", ""}}, "10.0.0.7/stream", "Signed in as ada"},
  };
  for (const Case& c : cases) {
    const auto row = name_sign_in(key, "ada", c.recent, key_of);
    // The short form comes from the key, without its scheme and port, and is the same whichever
    // camera names the row.
    EXPECT_EQ(row.short_form, "10.0.0.7/stream");
    EXPECT_EQ(row.title, c.title);
    EXPECT_EQ(row.subtitle, c.subtitle);
  }
}

// Wraps the settings' message in the application's, as ui::map needs before nodes_of or a control
// reader can take the view.
Message lift(Msg m) { return msg::SettingsWindow{std::move(m)}; }

// Builds the view from the model as it is now and returns its nodes. They don't follow later
// changes, so a test reads again after changing the model.
std::vector<platform::Node> read(const Model& m) {
  return nodes_of([&m](const Palette& p) { return ui::map(view(m, p), lift); });
}

TEST(SettingsContent, ChecksAndChoicesFollowTheState) {
  Model m;
  m.ui_scale = prefs::UiScale::large;  // stored first, shown second
  m.appearance = prefs::Appearance::dark;
  m.include_simulator = true;
  const auto nodes = read(m);
  for (const auto& [label, selected] : std::vector<std::pair<std::string, bool>>{
           {"Standard", false}, {"Large", true}, {"Larger", false}, {"System", false}, {"Dark", true}}) {
    const auto* n = find(nodes, label);
    ASSERT_TRUE(n) << label;
    // An option that isn't chosen may leave its selected state unset, so unset counts as not
    // selected here.
    EXPECT_EQ(n->selected.value_or(false), selected) << label;
  }
  const auto* simulated = find(nodes, "Include simulated cameras");
  ASSERT_TRUE(simulated);
  EXPECT_EQ(simulated->role, platform::Role::check_box);
  EXPECT_EQ(simulated->toggled, true);
  EXPECT_EQ(find(nodes, "Start the live view when a camera connects")->toggled, false);
  // The resources sheet opens from here; the assistant's section is the
  // assistant's to draw, and shows only when it is given.
  EXPECT_FALSE(find(nodes, "Open resource usage and limits")->disabled);
  EXPECT_FALSE(find(nodes, "AI assistant"));
}

// The policy disables both update controls and shows the switch as off; a running check disables
// only the button.
TEST(SettingsContent, APolicyOrARunningCheckDisablesTheUpdateControls) {
  Model m;
  m.updates.settings.automatic = true;
  m.updates.policy = "/etc/rudivedava/updates-policy";
  auto nodes = read(m);
  const auto* automatic = find(nodes, "Check for new versions automatically");
  ASSERT_TRUE(automatic);
  EXPECT_EQ(automatic->toggled, false) << "shown off even though the setting is on";
  EXPECT_TRUE(automatic->disabled);
  EXPECT_TRUE(find(nodes, "Check for a new version now")->disabled);

  m.updates.policy.reset();
  m.updates.checking = true;
  // Replaces the nodes that the pointer found above belongs to, so that pointer must not be used
  // from here on.
  nodes = read(m);
  EXPECT_FALSE(find(nodes, "Check for new versions automatically")->disabled);
  EXPECT_TRUE(find(nodes, "Check for a new version now")->disabled);
  m.updates.checking = false;
  // The nodes are a temporary that lives to the end of this statement, long enough for the one
  // look at disabled. Keeping the pointer for a later line would need a named vector, as above.
  EXPECT_FALSE(find(read(m), "Check for a new version now")->disabled);
}

TEST(SettingsContent, AvailableReleaseOffersItsNotesOnlyWithALink) {
  Model m;
  m.updates.settings.last_outcome = outcome("9.0.0");
  // The outcome has a newer version but no link, so the button is there and disabled instead of
  // left out.
  EXPECT_TRUE(find(read(m), "Open the release notes")->disabled);
  m.updates.settings.last_outcome->url = "https://github.com/rudivedava/rudivedava/releases/tag/v9.0.0";
  EXPECT_FALSE(find(read(m), "Open the release notes")->disabled);
}

// First a draft of blanks, which blocks saving but neither removing nor refreshing, as those don't
// use the draft; then a running request, which blocks them all.
TEST(SettingsContent, KeysCardWhileBusyAndWithABlankKey) {
  Model m;
  m.keys.keys_open = true;
  m.keys.draft = std::make_shared<const sys::SecretBuffer>("   ");
  // The view goes by this flag, which the tests set by hand to match the draft.
  m.keys.draft_blank = true;
  m.keys.provider = ai::Provider::gemini;
  auto nodes = read(m);
  const auto* field = find(nodes, "Gemini API key");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->role, platform::Role::password_input);
  // A node's value is what a screen reader would speak, so the typed key must not appear in it.
  EXPECT_NE(field->value, "   ") << "the mask, never the text";
  EXPECT_TRUE(find(nodes, "Save API key in the OS credential store")->disabled) << "blanks are no key";
  EXPECT_FALSE(find(nodes, "Remove saved key")->disabled);
  EXPECT_FALSE(find(nodes, "Refresh API credential status")->disabled);

  m.keys.busy = true;
  // A draft that could be saved, so that the disabled Save below is due to the running request and
  // not to a blank key.
  m.keys.draft = std::make_shared<const sys::SecretBuffer>("sk-live");
  m.keys.draft_blank = false;
  nodes = read(m);
  for (const char* label : {"Save API key in the OS credential store", "Remove saved key", "Refresh API credential status",
                            "API key provider"})
    EXPECT_TRUE(find(nodes, label)->disabled) << label;
  EXPECT_TRUE(find(nodes, "Gemini API key")->disabled);
}

TEST(SettingsContent, SignInRowsForgetByKey) {
  Model m;
  m.sign_ins.push_back({"rtsp://10.0.0.7:554/stream", "10.0.0.7/stream", "Gate camera", "10.0.0.7/stream · Signed in as ada"});
  const auto nodes = read(m);
  // The button is labelled with the address and not with the row's title, "Gate camera".
  const auto* forget = find(nodes, "Forget the sign-in for 10.0.0.7/stream");
  ASSERT_TRUE(forget);
  EXPECT_FALSE(forget->disabled);
}

// The Updates messages by their action, the others by their names.
std::string sent(const Message& m) {
  // All the update controls send the same message type, so its name alone would not show which
  // control was used; the action is added to it.
  if (const auto* s = m.get<msg::SettingsWindow>())
    if (const auto* u = std::get_if<Updates>(&s->msg)) {
      // Indexed by the action's number, so the names must stand in the order of the enum's values,
      // and a new action needs its name here.
      static constexpr const char* actions[] = {"check_now", "set_automatic", "show_details", "open_release_notes"};
      return fmt::format("Updates({})", actions[static_cast<int>(u->action)]);
    }
  return gui::testing::message_name(m);
}

// Compares the complete set of controls with a table, state by state. The blocks share one model
// and run in order, each starting from what the one before left in it.
TEST(SettingsControls, EachControlIsEnabledWhereItActsAndSendsItsMessage) {
  using gui::testing::Control;
  using platform::Role;
  // A state that shows as much as possible: a newer release with a link, an open keys card with a
  // key that can be saved, and one sign-in.
  Model m;
  m.updates.settings.last_checked = "2025-03-07T12:00:00Z";
  m.updates.settings.last_outcome = outcome("9.0.0");
  m.updates.settings.last_outcome->url = "https://github.com/rudivedava/rudivedava/releases/tag/v9.0.0";
  m.updates.wall_now = std::chrono::sys_days(std::chrono::year(2025) / 3 / 8);
  m.keys.keys_open = true;
  m.keys.draft = std::make_shared<const sys::SecretBuffer>("sk-live");
  m.keys.draft_blank = false;
  m.sign_ins.push_back({"rtsp://10.0.0.7:554/stream", "10.0.0.7/stream", "Gate camera", "Signed in as ada"});
  // These controls don't depend on updates, keys or sign-ins, so the tables of all three states of
  // the content begin with them.
  const std::vector<Control> choices = {
      {"System", Role::radio_button, true, "SettingsWindow.SetAppearance"},
      {"Light", Role::radio_button, true, "SettingsWindow.SetAppearance"},
      {"Dark", Role::radio_button, true, "SettingsWindow.SetAppearance"},
      {"Standard", Role::radio_button, true, "SettingsWindow.SetInterfaceSize"},
      {"Large", Role::radio_button, true, "SettingsWindow.SetInterfaceSize"},
      {"Larger", Role::radio_button, true, "SettingsWindow.SetInterfaceSize"},
      {"Automatic", Role::radio_button, true, "SettingsWindow.SetPerformance"},
      {"Smooth", Role::radio_button, true, "SettingsWindow.SetPerformance"},
      {"Efficient", Role::radio_button, true, "SettingsWindow.SetPerformance"},
      {"Open resource usage and limits", Role::button, true, "SettingsWindow.OpenResources"},
      {"Include simulated cameras", Role::check_box, true, "SettingsWindow.IncludeSimulated"},
      {"Start the live view when a camera connects", Role::check_box, true, "SettingsWindow.AutoStartLiveView"},
  };
  auto table = choices;
  table.insert(table.end(), {
      {"Check for new versions automatically", Role::check_box, true, "Updates(set_automatic)"},
      {"Show the new version in Software Update", Role::button, true, "Updates(show_details)"},
      {"Open the release notes", Role::button, true, "Updates(open_release_notes)"},
      {"Check for a new version now", Role::button, true, "Updates(check_now)"},
      {"Prompt measurement keys", Role::button, true, "SettingsWindow.SetKeysOpen"},
      {"Save API key in the OS credential store", Role::button, true, "SettingsWindow.SaveKey"},
      {"Remove saved key", Role::button, true, "SettingsWindow.AskRemoveKey"},
      {"Refresh API credential status", Role::button, true, "SettingsWindow.RefreshKeyStatus"},
      {"Forget the sign-in for 10.0.0.7/stream", Role::button, true, "SettingsWindow.AskForget"},
  });
  {
    SCOPED_TRACE("a newer release is available");
    // The reader builds the view through this function and reads the shared model by reference, so
    // the model is changed before a reader is made and not while one is in use.
    gui::testing::ControlReader reader([&m](const Palette& p) { return ui::map(view(m, p), lift); });
    gui::testing::expect_controls(reader, table, {.describe = sent});
  }
  {
    SCOPED_TRACE("a check runs; the keys card closed");
    m.updates.checking = true;
    m.keys.keys_open = false;
    m.sign_ins.clear();
    // The outcome still holds 9.0.0, but a running check comes before an available release, so the
    // buttons for details and release notes are gone. A disabled control sends nothing, hence its
    // empty message.
    auto running = choices;
    running.insert(running.end(), {
        {"Check for new versions automatically", Role::check_box, true, "Updates(set_automatic)"},
        {"Check for a new version now", Role::button, false, ""},
        {"Prompt measurement keys", Role::button, true, "SettingsWindow.SetKeysOpen"},
    });
    gui::testing::ControlReader reader([&m](const Palette& p) { return ui::map(view(m, p), lift); });
    gui::testing::expect_controls(reader, running, {.describe = sent});
  }
  {
    SCOPED_TRACE("a policy turns the checks off");
    // Ends the check, so the policy alone is what disables the button. The keys card stays closed
    // and the sign-ins stay empty from the block above.
    m.updates.checking = false;
    m.updates.policy = "/etc/rudivedava/updates-policy";
    auto off = choices;
    off.insert(off.end(), {
        {"Check for new versions automatically", Role::check_box, false, ""},
        {"Check for a new version now", Role::button, false, ""},
        {"Prompt measurement keys", Role::button, true, "SettingsWindow.SetKeysOpen"},
    });
    gui::testing::ControlReader reader([&m](const Palette& p) { return ui::map(view(m, p), lift); });
    gui::testing::expect_controls(reader, off, {.describe = sent});
  }
  {
    SCOPED_TRACE("the footer");
    gui::testing::ControlReader reader([](const Palette& p) { return ui::map(footer(false, p), lift); });
    gui::testing::expect_controls(reader, std::vector<Control>{{"Close Settings", Role::button, true,
                                                                "SettingsWindow.ShowSettings"}},
                                  {.describe = sent});
  }
}

// The model is never updated from the messages sent, so "system" stays the stored choice and the
// keys move from the focused option, not from the chosen one.
TEST(SettingsContent, ArrowsMoveWithinEachChoiceUnderOneDescription) {
  Model m;
  m.appearance = prefs::Appearance::system;
  gui::testing::ControlReader reader([&m](const Palette& p) { return ui::map(view(m, p), lift); });
  // Gives the appearance asked for by the first SetAppearance among the messages, as a number, or
  // nothing if the key sent none, so a key without effect fails the comparison.
  const auto chosen = [](const std::vector<Message>& sent) -> std::optional<int> {
    for (const auto& message : sent)
      if (const auto* s = message.get<msg::SettingsWindow>())
        if (const auto* a = std::get_if<SetAppearance>(&s->msg)) return a->appearance;
    return std::nullopt;
  };
  // From System, 0, the right arrow gives 1, End gives 2, and the right arrow again wraps round to
  // 0.
  reader.focus("System", platform::Role::radio_button);
  EXPECT_EQ(chosen(reader.key(platform::NamedKey::arrow_right)), 1) << "Light, after System";
  EXPECT_TRUE(reader.find("Light", platform::Role::radio_button)->focused);
  EXPECT_EQ(chosen(reader.key(platform::NamedKey::end)), 2);
  EXPECT_EQ(chosen(reader.key(platform::NamedKey::arrow_right)), 0) << "past the last, back to the first";
  // The heading has the same label, so the role is needed to get the group.
  const auto group = reader.find("Appearance", platform::Role::radio_group);
  ASSERT_TRUE(group) << "the heading reads Appearance; so does the group of its choices";
  EXPECT_EQ(group->children.size(), 3u);

  // The description under the choice is one line, whichever option is chosen.
  for (const auto appearance : {prefs::Appearance::system, prefs::Appearance::light, prefs::Appearance::dark}) {
    m.appearance = appearance;
    const auto nodes = read(m);
    EXPECT_TRUE(find(nodes, "System follows your computer’s light or dark appearance."))
        << static_cast<int>(appearance);
    // Looks inside each label, as find would miss a longer line that contains the word.
    EXPECT_FALSE(std::any_of(nodes.begin(), nodes.end(), [](const platform::Node& n) {
      return n.label.find("stays") != std::string::npos;
    })) << static_cast<int>(appearance);
  }
}

TEST(SettingsFooter, NamesSaveKeyWhileAKeySectionIsOpen) {
  // The argument says whether a key section is open: the other preferences apply at once, but a
  // typed key has to be saved, and the footer says so only then.
  EXPECT_EQ(footer_text(false), "Preferences apply automatically.");
  EXPECT_EQ(footer_text(true), "Preferences apply automatically. API keys require Save key.");
}

// The key field keeps 6 above and below its text and 10 at the sides.
TEST(SettingsContent, TheKeyFieldKeepsItsRoomAroundTheText) {
  // The field's label names the provider, so the provider set here and the label looked up below
  // have to agree.
  Model m;
  m.keys.keys_open = true;
  m.keys.provider = ai::Provider::gemini;
  const auto content = view(m, Palette::from(style::theme_for(true, false, false)));
  fixtures::expect_field_room(*content, "Gemini API key", fixtures::inset(6, 10));
}

// Every button of the content and footer keeps the room its row gives it,
// above and below × at each side.
TEST(SettingsContent, TheButtonsKeepTheirRoomAroundTheirContent) {
  using fixtures::inset;
  // A release with a link, an open keys card and a sign-in bring out all the buttons listed below.
  Model m;
  m.updates.settings.last_outcome = outcome("9.0.0");
  m.updates.settings.last_outcome->url = "https://github.com/rudivedava/rudivedava/releases/tag/v9.0.0";
  m.keys.keys_open = true;
  m.sign_ins.push_back({"rtsp://10.0.0.7:554/stream", "10.0.0.7/stream", "Gate camera", "Signed in as ada"});
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  const auto content = view(m, p);
  const auto footing = footer(false, p);
  // The rows refer to the two elements and don't own them, so content and footing have to outlive
  // the loop. The footer is a view of its own, which is why a row names where its button is found.
  const struct {
    const ui::Element<Msg>& view;
    const char* label;
    fixtures::Inset room;
  } cases[] = {
      {content, "Include simulated cameras", inset(5, 10)},
      {content, "Start the live view when a camera connects", inset(5, 10)},
      {content, "Check for new versions automatically", inset(5, 10)},
      {content, "Open resource usage and limits", inset(7, 10)},
      {content, "Check for a new version now", inset(6, 10)},
      {content, "Show the new version in Software Update", inset(0, 0)},
      {content, "Open the release notes", inset(0, 0)},
      {content, "Save API key in the OS credential store", inset(6, 12)},
      {content, "Remove saved key", inset(6, 12)},
      {content, "Refresh API credential status", inset(6, 8)},
      {content, "Forget the sign-in for 10.0.0.7/stream", inset(4, 12)},
      {footing, "Close Settings", inset(7, 18)},
  };
  for (const auto& c : cases) fixtures::expect_button_room(*c.view, c.label, c.room);
}

// A checked row shows the icon font's check glyph, white over its box; an
// unchecked one shows none, and no row draws a mark of lines.
TEST(SettingsContent, ACheckedRowShowsTheCheckGlyph) {
  Model m;
  m.include_simulator = true;
  // Set to false by name, so the one expected glyph doesn't depend on the defaults of the other
  // two settings.
  m.auto_start = false;
  m.updates.settings.automatic = false;
  // Draws the whole content, 472 wide and tall enough for all its rows, and returns the texts that
  // consist of the glyph. It uses EXPECT because a gtest ASSERT returns without a value, which a
  // function with a result can't do.
  auto marks = [](const Model& model) {
    const auto r = fixtures::drawn(*view(model, Palette::from(style::theme_for(true, false, false))), {472, 4000});
    EXPECT_TRUE(r.all<fixtures::draw::Polyline>().empty()) << "a drawn mark";
    return fixtures::texts_reading(r, "\uE182");
  };
  const auto one = marks(m);
  // Ends the test on an empty result, before its first element is read.
  ASSERT_EQ(one.size(), 1u) << "only Include simulated cameras is checked";
  EXPECT_EQ(one[0].font.family, platform::FontFamily::icons);
  EXPECT_EQ(one[0].font.size, 14);
  EXPECT_EQ(one[0].color, (Color{1, 1, 1, 1}));
  m.auto_start = true;
  m.updates.settings.automatic = true;
  EXPECT_EQ(marks(m).size(), 3u);
  // This also resets the automatic setting to its default, so the next line turns it off again to
  // leave no box checked.
  m = {};
  m.updates.settings.automatic = false;
  EXPECT_TRUE(marks(m).empty());
}

// A check row is one control: the pointer on its label shows the unchecked
// box's hovered border (secondary text), as on the box itself; a checked
// box keeps its accent fill and border.
TEST(SettingsContent, AnUncheckedBoxShowsTheHoverOfItsWholeRow) {
  // One checked and one unchecked row, to compare how the same hover shows on each.
  Model m;
  m.include_simulator = true;
  m.auto_start = false;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  const auto v = view(m, p);
  const struct {
    const char* row;
    bool hovered;
    Color border;
  } cases[] = {
      {"Start the live view when a camera connects", false, p.border},
      {"Start the live view when a camera connects", true, p.text_secondary},
      {"Include simulated cameras", true, p.accent_fill},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << (c.hovered ? ", hovered" : ""));
    // Draws the content with or without the pointer on the named row and gives back the frames,
    // whose border colours are compared.
    const auto d = fixtures::check_box_drawn<Msg>(*v, {472, 4000}, c.row, c.hovered);
    std::vector<Color> borders;
    for (const auto& f : d.frames) borders.push_back(f.border.color);
    // Asks only that some frame has the colour, since the drawing holds other boxes too. For the
    // hovered unchecked row the count below narrows it to exactly one.
    EXPECT_NE(std::find(borders.begin(), borders.end(), c.border), borders.end());
    if (c.hovered && c.border == p.text_secondary) {
      EXPECT_EQ(std::count(borders.begin(), borders.end(), p.text_secondary), 1) << "only the row under the pointer";
    }
  }
}

// The key card's error is the danger notice at its end: the warning glyph
// and the text at 11 px in the danger ink, with no box around them.
TEST(SettingsContent, TheKeyCardsErrorIsTheDangerNotice) {
  Model m;
  // The card isn't opened here: an error holds it open by itself, so the notice shows without
  // keys_open.
  m.keys.error = "Could not read the OS credential store";
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  fixtures::expect_danger_notice(fixtures::Laid(*view(m, p), {472, 4000}, style::theme_for(true, false, false)), *m.keys.error,
                                 p);
}

// A sign-in whose name is longer than its row ends in "…" (the whole name
// in its tip) and leaves its Forget button inside the window.
TEST(SettingsContent, ALongSignInNameIsCutBeforeItsForgetButton) {
  Model m;
  const std::string title(200, 'n');
  // The subtitle is too long as well, so neither line of the row may push the button out.
  m.sign_ins.push_back({"rtsp://cam", "cam", title, "cam · Signed in as " + std::string(200, 'u')});
  const auto r = fixtures::drawn(*view(m, Palette::from(style::theme_for(true, false, false))), {472, 4000});
  std::optional<fixtures::draw::Text> shown, forget;
  for (const auto& t : r.all<fixtures::draw::Text>()) {
    // The title is known by its start, as its end is cut off; the subtitle begins with "cam" and
    // can't be taken for it.
    if (t.text.starts_with("nnn")) shown = t;
    if (t.text == "Forget") forget = t;
  }
  ASSERT_TRUE(shown);
  ASSERT_TRUE(forget);
  EXPECT_TRUE(shown->text.ends_with("\u2026")) << shown->text;
  // Estimates the right edge at 6.5 px a character. The "…" takes three bytes in UTF-8 but is one
  // character, hence the size less 2: 40 letters and the "…" are 43 bytes, 41 characters and 266.5
  // px. That edge must lie left of the button's text.
  EXPECT_LT(shown->origin.x + 6.5f * static_cast<float>(shown->text.size() - 2), forget->origin.x);
  // "Forget" has 6 letters, 39 px by the same estimate, so it has to start at 433 or before to end
  // inside the 472 of the content.
  EXPECT_LE(forget->origin.x + 6 * 6.5f, 472);
}

}  // namespace
}  // namespace rudivedava::gui::features::settings_window
