// The sheet layer over a workbench window: which sheet is in front, what
// covered content still takes part in, the agent briefing and its copies,
// and the backdrop that fades after the last sheet.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/local_history/labels.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/workbench/window_layer.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

agents::CommandContext context(std::optional<std::string> dir = std::nullopt) {
  agents::CommandContext c;
  c.exe = "/opt/rudivedava/bin/rudivedava";
  c.session_dir = std::move(dir);
  return c;
}

// Each sheet opened as its feature's own state has it, in the order in
// which the window has always let them draw.
struct Opener {
  std::string_view sheet;
  void (*open)(Workbench&);
  std::string_view escape;  // the message Escape sends it
};
const Opener kOpeners[] = {
    {SheetKind::sign_in, [](Workbench& w) { w.sign_in->sheet = features::sign_in::Sheet{.address = "rtsp://cam.local/1"}; },
     "SignIn.Cancel"},
    {SheetKind::settings, [](Workbench& w) { w.settings->shown = true; },
     "SettingsWindow.ShowSettings"},
    {SheetKind::agent_briefing, [](Workbench& w) { w.guide_sheet->open = w.guide_sheet->agent = true; },
     "GuideSheet.ShowGuide"},
    {SheetKind::quick_guide, [](Workbench& w) { w.guide_sheet->open = true; },
     "GuideSheet.ShowGuide"},
    {SheetKind::network_report, [](Workbench& w) { w.discovery->network_open = true; },
     "Discovery.ShowNetworkReport"},
    {SheetKind::destinations, [](Workbench& w) { w.pickers->capture.manager_open = true; },
     "CaptureDestinations.CloseSheet"},
    {SheetKind::resources, [](Workbench& w) { w.resources->open = true; },
     "Resources.Open"},
    {SheetKind::software_update, [](Workbench& w) { w.update_checks->open = true; },
     "UpdateChecks.Close"},
    {SheetKind::setups, [](Workbench& w) { w.setups->sheet.open = true; },
     "Setups.Open"},
    {SheetKind::analytics, [](Workbench& w) { w.measurements->sheet.open = true; },
     "AnalyticsCharts.ShowAnalytics"},
    {SheetKind::assistant, [](Workbench& w) { w.assistant->task_sheet_open = true; },
     "Assistant.ShowPanel"},
};

using gui::testing::message_name;

TEST(SheetLayer, EachRegisteredSheetOpenedAloneIsInFrontCoversTheWindowAndEscapeClosesIt) {
  const auto table = sheet_table();
  ASSERT_EQ(table.size(), std::size(kOpeners)) << "every registered sheet has a row here";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Opener& o = kOpeners[i];
    SCOPED_TRACE(o.sheet);
    EXPECT_EQ(table[i]->name, o.sheet) << "the order of precedence as it was";
    Rig rig;
    Workbench w = rig.boot();
    ASSERT_FALSE(front_sheet(w));
    o.open(w);
    ASSERT_EQ(front_sheet(w), o.sheet);
    EXPECT_TRUE(sheet_covers(w));
    EXPECT_FALSE(sheet_covers(w, {table[i]->id})) << "nothing else is open";
    EXPECT_TRUE(features::sheets::is_open(sheet_table(), w, o.sheet));
    EXPECT_TRUE(features::commands::modal(Inside::commands_context(w)));
    const auto sent = features::sheets::escape(*table[i], w);
    ASSERT_TRUE(sent);
    EXPECT_EQ(message_name(*sent), o.escape);
    EXPECT_EQ(message_name(table[i]->close(w)), o.escape) << "Escape sends its close";
    w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, false});
    EXPECT_FALSE(features::sheets::is_open(sheet_table(), w, o.sheet)) << "Escape closed it";
    EXPECT_FALSE(front_sheet(w));
  }
  // Each sheet draws over every one after it in the table.
  for (std::size_t first = 0; first < std::size(kOpeners); ++first) {
    Rig rig;
    Workbench w = rig.boot();
    for (std::size_t i = first; i < std::size(kOpeners); ++i) kOpeners[i].open(w);
    EXPECT_EQ(front_sheet(w), kOpeners[first].sheet);
  }
}

// The analytics sheet heads with the pulse glyph, the Software Update sheet
// with the cloud: at 24 in the window's accent.
TEST(SheetLayer, TheAnalyticsAndUpdateSheetsHeadWithTheirGlyphAt24InTheAccent) {
  const struct {
    std::string_view sheet;
    std::string_view glyph;
  } cases[] = {{SheetKind::analytics, "\uE000"}, {SheetKind::software_update, "\uE1AE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    Rig rig;
    Workbench w = rig.boot();
    const auto opener = std::find_if(std::begin(kOpeners), std::end(kOpeners),
                                     [&](const Opener& o) { return o.sheet == c.sheet; });
    ASSERT_NE(opener, std::end(kOpeners));
    opener->open(w);
    Drawn d(w);
    platform::fake::Renderer r;
    d.root->draw(d.tree, d.node, *d.ctx, r);
    const auto texts = r.all<platform::fake::draw::Text>();
    const auto header = std::find_if(texts.begin(), texts.end(),
                                     [&](const auto& t) { return t.text == c.glyph && t.font.size == 24; });
    ASSERT_NE(header, texts.end()) << "no header glyph at 24";
    EXPECT_EQ(header->color, Palette::from(w.theme(w.window)).accent);
  }
}

TEST(SheetLayer, EscapeTakesTheDestinationsSheetBackAPageBeforeItCloses) {
  Rig rig;
  Workbench w = rig.boot();
  w.pickers->capture.manager_open = true;
  w.pickers->capture.removing = "Archive";
  const auto* sheet = Inside::front_sheet(w);
  ASSERT_TRUE(sheet);
  const auto sent = features::sheets::escape(*sheet, w);
  ASSERT_TRUE(sent);
  EXPECT_NE(message_name(*sent), message_name(sheet->close(w)));
  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, false});
  EXPECT_FALSE(w.pickers->capture.removing);
  EXPECT_EQ(front_sheet(w), SheetKind::destinations) << "still open, a page back";
  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, false});
  EXPECT_FALSE(front_sheet(w));
}

TEST(SheetLayer, TheAgentBriefingOpensUnlessSomethingElseIsInFront) {
  Rig rig;
  Workbench w = rig.boot();
  EXPECT_FALSE(front_sheet(w));
  Task opened = w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  EXPECT_EQ(front_sheet(w), SheetKind::agent_briefing);
  EXPECT_TRUE(sheet_covers(w));
  EXPECT_EQ(walks(opened), 2u) << "the body scrolled to its top and the close control focused";
  w.update_window(guide_message(features::guide_sheet::SheetDetail{1}));
  EXPECT_TRUE(w.guide_sheet->agent_commands) << "the body scrolled";
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{false}));
  EXPECT_FALSE(front_sheet(w));
  EXPECT_FALSE(w.guide_sheet->agent_commands);

  // The close dialog, or the settings shown inline, keep it from opening.
  w.sheets->close_prompt = features::sheets::ClosePrompt{std::nullopt, w.window, false};
  EXPECT_TRUE(w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true})).empty());
  EXPECT_FALSE(w.guide_sheet->open);
  w.sheets->close_prompt.reset();
  w.settings->shown = true;
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  EXPECT_FALSE(w.guide_sheet->open);
  // In their own window the settings cover nothing here.
  w.settings_window = 7;
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  EXPECT_EQ(front_sheet(w), SheetKind::agent_briefing);
}

TEST(SheetLayer, TheAnalyticsSheetOpensOverNothingElseAndEscapeClosesIt) {
  Rig rig;
  Workbench w = rig.boot();
  const Message open = analytics_msg(features::analytics_sheet::ShowAnalytics{true});
  const Task opened = w.update_window(open);
  EXPECT_EQ(front_sheet(w), SheetKind::analytics);
  EXPECT_TRUE(sheet_covers(w));
  EXPECT_EQ(walks(opened), 2u) << "the close control focused and the body at its top";
  EXPECT_TRUE(w.analytics_sheet->pending) << "a fresh load starts at once";
  Drawn d(w);
  EXPECT_TRUE(d.shows("Session analytics"));
  EXPECT_TRUE(d.shows("Acquisition"));
  EXPECT_TRUE(d.shows("Loading session analytics…"));
  EXPECT_TRUE(w.update_window(open).empty()) << "already open";

  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, false});
  EXPECT_FALSE(w.measurements->sheet.open) << "Escape closes it";
  EXPECT_FALSE(front_sheet(w));

  // Something else in front keeps it closed.
  w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
  EXPECT_TRUE(w.update_window(open).empty());
  EXPECT_FALSE(w.measurements->sheet.open);
}

// View passes of a window over one tree of states, as the loop makes them.
struct Passes {
  const Workbench& w;
  platform::fake::Shaper shaper{};
  ui::Context ctx{shaper, w.theme(w.window)};
  ui::Tree tree;
  ui::Element<Message> root;
  ui::Node node;
  void pass() {
    root = w.view(w.window);
    node = ui::layout_root(*root, tree, w.layout->window_size, ctx);
  }
  void operate(Operation& op) { root->operate(tree, node, op, ctx); }
};

// Frames between two reloads of the analytics sheet keep its content made
// once, though the window's other messages make the window's anew; a
// reload shows its own figures at the next view pass.
TEST(SheetLayer, TheAnalyticsSheetIsMadeOncePerReloadAndShowsEachReload) {
  Rig rig;
  Workbench w = rig.boot();
  w.update_window(analytics_msg(features::analytics_sheet::ShowAnalytics{true}));
  const auto report = [](std::uint64_t frames) {
    auto s = std::make_shared<rudivedava::analytics::AnalyticsSnapshot>();
    s->totals.frames = frames;
    return s;
  };
  auto& sheet = w.analytics_sheet;
  sheet->pending = false;
  sheet->latest = report(100);

  Passes p{w};
  // The content of every kept part of the window, and the texts shown.
  const auto pass = [&] {
    p.pass();
    std::set<const void*> kept;
    std::function<void(const ui::Widget<Message>&)> walk = [&](const ui::Widget<Message>& e) {
      if (dynamic_cast<const ui::Kept<Message>*>(&e) && !e.children().empty()) kept.insert(e.children()[0].get());
      for (const auto& c : e.children()) walk(*c);
    };
    walk(*p.root);
    return kept;
  };
  const auto shows = [&](std::string_view text) {
    struct T final : Operation {
      std::vector<std::string> seen;
      void text(std::optional<WidgetId>, const Rect&, std::string_view t) override { seen.emplace_back(t); }
    } t;
    p.operate(t);
    return std::find(t.seen.begin(), t.seen.end(), text) != t.seen.end();
  };

  const auto first = pass();
  EXPECT_TRUE(shows("100 frames acquired · 0.0 KiB payload"));
  w.update_window(msg::SessionChanged{});
  const auto second = pass();
  std::vector<const void*> both;
  std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(both));
  EXPECT_EQ(both.size(), 1u) << "the sheet's content kept, the window's made anew";
  EXPECT_TRUE(shows("100 frames acquired · 0.0 KiB payload"));

  sheet->latest = report(200);
  const auto third = pass();
  both.clear();
  std::set_intersection(second.begin(), second.end(), third.begin(), third.end(), std::back_inserter(both));
  EXPECT_TRUE(both.empty());
  EXPECT_TRUE(shows("200 frames acquired · 0.0 KiB payload"));
  EXPECT_FALSE(shows("100 frames acquired · 0.0 KiB payload"));

  // On the measurements tab nothing of the sheet is kept.
  w.update_window(measurements_msg(features::measurements::AnalyticsView{1}));
  const auto measurements = pass();
  both.clear();
  std::set_intersection(third.begin(), third.end(), measurements.begin(), measurements.end(), std::back_inserter(both));
  EXPECT_TRUE(both.empty());
  EXPECT_FALSE(shows("200 frames acquired · 0.0 KiB payload"));
}

// The tick loads the acquisition tab's charts and draws the measurement
// chart again only while their tab shows: the step a closed sheet skips
// runs on the first tick after its tab shows.
TEST(SheetLayer, TheAnalyticsTabsWorkInTheTickOnlyWhileTheyShow) {
  Rig rig;
  Workbench w = rig.boot();
  auto& sheet = w.measurements->sheet;
  auto& panel = w.measurements->panel;
  panel.samples.emplace_back();  // a chart to draw again for a new look
  struct Case {
    bool open;
    analytics::Page page;
    bool charts_load, chart_drawn;
  };
  for (const Case c : {Case{false, analytics::Page::charts, false, false},
                       Case{false, analytics::Page::measurements, false, false},
                       Case{true, analytics::Page::charts, true, false},
                       Case{true, analytics::Page::measurements, false, true}}) {
    sheet.open = c.open;
    sheet.page = c.page;
    // Each due: a fresh load at once, the chart drawn for another look.
    w.analytics_sheet->pending = false;
    w.analytics_sheet->requested_at.reset();
    panel.chart_running = false;
    panel.requested_look.reset();
    panel.chart_loaded_at = rig.clock + std::chrono::hours(1);
    rig.tick(w);
    const std::string which =
        std::string(c.open ? "open" : "closed") + " on page " + std::to_string(static_cast<int>(c.page));
    EXPECT_EQ(w.analytics_sheet->pending, c.charts_load) << which;
    EXPECT_EQ(panel.requested_look.has_value(), c.chart_drawn) << which;
  }
}

// The analytics card keeps its states (the focus given to its close
// button) while its backdrop fades in and once the backdrop shows in full,
// when the card on it is kept as one.
TEST(SheetLayer, TheAnalyticsSheetKeepsItsFocusAsTheBackdropComesIn) {
  Rig rig;
  Workbench w = rig.boot();
  w.update_window(analytics_msg(features::analytics_sheet::ShowAnalytics{true}));
  w.analytics_sheet->pending = false;
  Passes p{w};
  const auto pass = [&] {
    p.pass();
    return features::sheets::model(*w.sheets, sheet_covers(w), w.window, w.now, motion(w),
                                   efficient(w))
        .backdrop;
  };
  const auto focused = [&] {
    struct F final : Operation {
      std::optional<WidgetId> id;
      void focusable(std::optional<WidgetId> i, const Rect&, Focusable& f) override {
        if (f.is_focused()) id = i;
      }
    } f;
    p.operate(f);
    return f.id;
  };
  ASSERT_LT(pass(), 1.0f);
  FocusById focus(sheet_close_id);
  p.operate(focus);
  w.now += std::chrono::milliseconds(50);
  ASSERT_LT(pass(), 1.0f);
  EXPECT_EQ(focused(), sheet_close_id) << "while the backdrop fades in";
  w.now += std::chrono::seconds(2);
  ASSERT_EQ(pass(), 1.0f);
  EXPECT_EQ(focused(), sheet_close_id) << "once it shows in full";
  pass();
  EXPECT_EQ(focused(), sheet_close_id) << "kept as it is";
}

TEST(SheetLayer, CoveredContentTakesNoPartAndTheBackdropCloses) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  std::set<WidgetId> content = Drawn(w).focusables();
  ASSERT_FALSE(content.empty());
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  Drawn covered(w);
  const auto reachable = covered.focusables();
  EXPECT_TRUE(reachable.count(sheet_close_id));
  for (WidgetId id : content) EXPECT_FALSE(reachable.count(id)) << "a focus request reaches the covered content";
  // A press on the card's title or its text is no control's: nothing.
  for (std::string_view label : {"Connect an agent", "Give your agent this workbench"}) {
    const auto nodes = covered.nodes();
    ASSERT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const platform::Node& n) { return n.label == label; }))
        << label;
    EXPECT_TRUE(covered.click(label).empty()) << label;
  }
  // A press beside the card is the sheet's close.
  const auto sent = covered.press({4, 4});
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].is<msg::GuideSheet>());
  const auto* close = std::get_if<features::guide_sheet::ShowAgentSheet>(&sent[0].get<msg::GuideSheet>()->msg);
  ASSERT_TRUE(close);
  EXPECT_FALSE(close->show);
}

TEST(SheetLayer, TheBackdropFadesOutAfterTheLastSheetClosed) {
  Rig rig;
  Workbench w = rig.boot();
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FALSE(w.animating());
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{false}));
  rig.clock += 70ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_TRUE(w.animating()) << "the backdrop is still fading";
  Drawn fading(w);
  EXPECT_FALSE(fading.focusables().count(sheet_close_id)) << "the sheet is gone";
  EXPECT_TRUE(fading.press({4, 4}).empty()) << "a fading backdrop takes no presses";
  rig.clock += 200ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FALSE(w.animating());
}

TEST(QuickGuide, F1OpensItOnceNothingElseIsInFrontAndTogglesIt) {
  Rig rig;
  Workbench w = rig.boot();
  const msg::KeyPressed f1{keys::Chord{keys::code::F1}};
  Task opened = w.update_window(f1);
  EXPECT_EQ(front_sheet(w), SheetKind::quick_guide);
  EXPECT_EQ(walks(opened), 1u) << "the close control focused";
  EXPECT_TRUE(Drawn(w).shows("Quick guide"));
  EXPECT_TRUE(w.update_window(guide_message(features::guide_sheet::ShowGuide{true})).empty()) << "already open";
  // The agent page is a page of the same sheet.
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  EXPECT_EQ(front_sheet(w), SheetKind::agent_briefing);
  w.update_window(f1);
  EXPECT_FALSE(w.guide_sheet->open);
  // The menu's keyboard command and Escape.
  w.update_window(msg::MenuCommand{0, static_cast<std::uint8_t>(keys::Action::guide)});
  EXPECT_EQ(front_sheet(w), SheetKind::quick_guide);
  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, true});
  EXPECT_FALSE(w.guide_sheet->open);

  // Refused behind the close dialog or the settings shown inline.
  w.sheets->close_prompt = features::sheets::ClosePrompt{std::nullopt, w.window, false};
  w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
  w.update_window(guide_message(features::guide_sheet::ShowConnectingHelp{true}));
  EXPECT_FALSE(w.guide_sheet->open);
  w.sheets->close_prompt.reset();
  w.settings->shown = true;
  w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
  EXPECT_FALSE(w.guide_sheet->open);
}

TEST(QuickGuide, TheConnectingCardOpensInPlaceOrOpensTheGuideOnIt) {
  Rig rig;
  Workbench w = rig.boot();
  Task t = w.update_window(guide_message(features::guide_sheet::ShowConnectingHelp{true}));
  EXPECT_TRUE(w.guide_sheet->open);
  EXPECT_TRUE(w.guide_sheet->tips);
  EXPECT_EQ(walks(t), 1u);
  EXPECT_TRUE(Drawn(w).shows("Streams"));
  EXPECT_FALSE(w.animating()) << "opened on the card, shown at once";
  w.update_window(guide_message(features::guide_sheet::ShowConnectingHelp{false}));
  EXPECT_TRUE(w.guide_sheet->open);
  EXPECT_FALSE(w.guide_sheet->tips);
  EXPECT_FALSE(Drawn(w).shows("Streams"));
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FALSE(w.animating()) << "the card closed";
  w.update_window(guide_message(features::guide_sheet::ShowConnectingHelp{true}));
  EXPECT_TRUE(w.animating()) << "the card opens";
  // Opening the guide again starts with the card closed.
  w.update_window(guide_message(features::guide_sheet::ShowGuide{false}));
  w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
  EXPECT_FALSE(w.guide_sheet->tips);
}

TEST(QuickGuide, ActionsThatMoveFocusIntoTheWindowCloseIt) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();
  for (const Message& m : {layout_msg(features::layout::FocusConnect{}), layout_msg(features::layout::FocusFrameCount{}),
                           discovery_msg(features::discovery::ScanNetwork{})}) {
    w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
    ASSERT_TRUE(w.guide_sheet->open);
    w.update_window(m);
    EXPECT_FALSE(w.guide_sheet->open) << m.name();
  }
  EXPECT_TRUE(w.discovery->network_open) << "the scan's report takes the guide's place";
  EXPECT_EQ(front_sheet(w), SheetKind::network_report);
  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, false});
  EXPECT_FALSE(w.discovery->network_open) << "Escape closes the report";
  // Starting the stream leaves it open: its checklist moves on.
  w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
  w.update_window(features_column_msg(features::features_column::ToggleStreaming{}));
  EXPECT_TRUE(w.guide_sheet->open);
}

TEST(QuickGuide, ItsStepsFollowTheWindow) {
  Rig rig;
  Workbench w = rig.boot();
  auto model = Inside::guide_model(w);
  EXPECT_EQ(scene::current_step(model), scene::Step::connect);
  EXPECT_EQ(model.session_command, "rudivedava --session gui status");
  EXPECT_EQ(model.version_line, about_line());
  EXPECT_EQ(model.max_height, features::sheets::sheet_height_bound(w.layout->window_size.height));
  // A simulated camera among the recent ones counts as known.
  EXPECT_FALSE(model.simulator_known);
  w.prefs.recent.push_back({"sim:3", "Pattern", ""});
  EXPECT_TRUE(Inside::guide_model(w).simulator_known);
  w.prefs.recent = {{"rtsp://host/stream", "Stream", ""}};
  EXPECT_FALSE(Inside::guide_model(w).simulator_known);

  Rig streaming;
  streaming.stub->connect("sim:0", true);
  w = streaming.boot();
  model = Inside::guide_model(w);
  EXPECT_EQ(scene::current_step(model), scene::Step::capture);
  EXPECT_TRUE(model.camera_selected);
  for (const std::vector<std::string>& files : {std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}, {"/tmp/c.png"}}) {
    replies::CaptureReply saved;
    saved.files = files;
    w.update_window(capture_panel_msg(features::capture_panel::Captured{"sim:0", false, saved}));
  }
  model = Inside::guide_model(w);
  ASSERT_TRUE(model.last_saved);
  EXPECT_EQ(model.last_saved->path, "/tmp/c.png");
  EXPECT_TRUE(model.series_saved) << "an earlier capture saved two files";
  EXPECT_FALSE(scene::current_step(model));
}

TEST(AgentBriefing, TheSheetSaysWhatWasCopiedForOneAndAHalfSeconds) {
  Rig rig;
  Workbench w = rig.boot();
  w.guide_sheet->agent_context = context("/srv/rdv");
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  const std::string briefing = *features::guide_sheet::agent_briefing(w.guide_sheet->agent_context, w.session_name);
  const std::string status = *agent_command_line(w.guide_sheet->agent_context, w.session_name) + " status --json";
  {
    Drawn d(w);
    EXPECT_TRUE(d.shows("Copy agent briefing"));
    EXPECT_TRUE(d.shows(status));
    EXPECT_TRUE(d.shows("Commands are for bash or zsh."));
    EXPECT_TRUE(d.shows("Commands include this app's custom RUDIVEDAVA_SESSION_DIR."));
    EXPECT_TRUE(d.shows("Session: " + w.session_name));
  }
  w.update_window(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{briefing}});
  EXPECT_TRUE(Drawn(w).shows("Briefing copied"));
  rig.clock += 1400ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_TRUE(Drawn(w).shows("Briefing copied"));
  // Copying the status command turns the briefing button back at once.
  w.update_window(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{status}});
  EXPECT_TRUE(Drawn(w).shows("Copy agent briefing"));
  w.update_window(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{briefing}});
  rig.clock += 1600ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_TRUE(Drawn(w).shows("Copy agent briefing"));
}

// Every button of the agent briefing: enabled and what it sends; "Open
// Quick Command…" opens the panel, which the briefing gives way to.
TEST(AgentBriefing, EveryControlAsItsTableSays) {
  using platform::Role;
  Rig rig;
  Workbench w = rig.boot();
  w.guide_sheet->agent_context = context("/srv/rdv");
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  Drawn d(w);
  const testing::Control rows[] = {
      {"Close Connect an agent", Role::button, true, "GuideSheet.ShowAgentSheet"},
      {"Copy agent briefing", Role::button, true, "GuideSheet.CopyText"},
      {"Copy", Role::button, true, "GuideSheet.CopyText"},
      {"Open built-in assistant from agent setup", Role::button, true, "GuideSheet.Follow"},
  };
  testing::expect_controls(d, rows);

  // Pressed, the briefing goes to the clipboard as every copy box's text does.
  const auto copied = d.click("Copy agent briefing");
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(w.update_window(copied.front()).size(), 1u) << "the clipboard's step";
  ASSERT_TRUE(w.copied_and_dismissed->copied);
  EXPECT_EQ(w.copied_and_dismissed->copied->first,
            features::guide_sheet::agent_briefing(context("/srv/rdv"), w.session_name));

  // Pressed, the panel opens in the briefing's place.
  const auto sent = d.click("Open built-in assistant from agent setup");
  ASSERT_EQ(sent.size(), 1u);
  w.update_window(sent.front());
  EXPECT_EQ(front_sheet(w), SheetKind::assistant);
}

// Each button of the quick guide does what the message of the part of the
// window it offers does: the same requests to the session, the same widget
// work and the guide closed or left alike.
TEST(QuickGuide, EachButtonDoesWhatThePartItOffersDoes) {
  namespace g = features::guide_sheet;
  struct Case {
    std::string_view button;
    std::optional<bool> camera;  // connected, and streaming
    bool saved = false;          // a capture saved one file
    bool card = false;           // the "Connecting cameras" card open
    Message same_as;
  };
  const Case cases[] = {
      {"Enter an address", std::nullopt, false, false, layout_msg(features::layout::FocusConnect{})},
      {"Try the simulator", std::nullopt, false, false, connect_bar_msg(features::connect_bar::TrySimulator{})},
      {"Check network", std::nullopt, false, true, discovery_msg(features::discovery::ScanNetwork{})},
      {"Start the stream", false, false, false, features_column_msg(features::features_column::ToggleStreaming{})},
      {"Capture a frame", true, false, false, capture_panel_msg(features::capture_panel::CaptureAndSave{})},
      {"Set the frame count", true, true, false, layout_msg(features::layout::FocusFrameCount{})},
  };
  struct Outcome {
    std::vector<std::string> sent;  // what the session was asked
    std::size_t work = 0;           // the task's steps and widget operations
    bool guide_open = false;
    bool operator==(const Outcome&) const = default;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const auto outcome = [&c](bool press) {
      Rig rig;
      if (c.camera) rig.stub->connect("sim:0", *c.camera);
      Workbench w = rig.boot();
      rig.tick(w);
      if (c.saved) w.capture_panel->last_capture = capture::LastSave{.path = "/home/u/a.png", .files = 1};
      w.update_window(guide_message(c.card ? g::Msg(g::ShowConnectingHelp{true}) : g::Msg(g::ShowGuide{true})));
      rig.stub->sent.clear();
      Outcome o;
      if (press) {
        // The button, not the step's title of the same name.
        Drawn d(w);
        std::vector<Message> sent;
        for (const auto& n : d.nodes())
          if (n.role == platform::Role::button && n.label == c.button) {
            sent = d.press(n);
            break;
          }
        if (sent.size() != 1) {
          ADD_FAILURE() << "the button sends " << sent.size() << " messages";
          return o;
        }
        EXPECT_TRUE(sent.front().is<msg::GuideSheet>()) << "the guide's own message";
        o.work = w.update_window(sent.front()).size();
      } else {
        o.work = w.update_window(c.same_as).size();
      }
      for (const auto& s : rig.stub->sent) o.sent.push_back(s.op);
      o.guide_open = w.guide_sheet->open;
      return o;
    };
    EXPECT_EQ(outcome(true), outcome(false));
  }
}

// A sheet's body scrolled away from its start tells its sheet, which then
// draws the rule under its title; a body back at its start says so.
TEST(SheetLayer, AScrolledBodyTellsItsSheetToDrawTheRuleUnderItsTitle) {
  struct Case {
    std::string_view sheet;
    std::vector<Message> open;
    std::string_view over;  // what the pointer rests on in the body
    std::string_view told;  // the message the body sends
    std::function<bool(const Workbench&)> flag;
  };
  const Case cases[] = {
      {"resources", {resources_msg(features::resources::Open{true})}, "CPU resource: Checking CPU use…",
       "Resources.SheetFlag", [](const Workbench& w) { return w.resources->sheet_flag; }},
      // On its longer tab, which scrolls in a short window.
      {"analytics",
       {analytics_msg(features::analytics_sheet::ShowAnalytics{true}),
        measurements_msg(features::measurements::AnalyticsView{1})},
       "Session analytics views",
       "AnalyticsCharts.AnalyticsSheetFlag", [](const Workbench& w) { return w.analytics_sheet->sheet_flag; }},
      {"agent briefing", {guide_message(features::guide_sheet::ShowAgentSheet{true})}, "Copy agent briefing",
       "GuideSheet.SheetDetail", [](const Workbench& w) { return w.guide_sheet->agent_commands; }},
  };
  for (const auto& c : cases) {
    Rig rig;
    Workbench w = rig.boot();
    w.guide_sheet->agent_context = context();
    w.update_window(msg::MainWindowResized{800, 360});
    for (const auto& m : c.open) w.update_window(m);
    ASSERT_TRUE(front_sheet(w)) << c.sheet;
    const auto told = [&](Drawn& d, float notches) {
      std::vector<std::string> names;
      for (const auto& n : d.nodes())
        if (n.label == c.over) {
          for (const auto& m : d.wheel({n.bounds.x + 4, n.bounds.y + 4}, notches)) {
            names.push_back(gui::testing::message_name(m));
            w.update_window(m);
          }
          return names;
        }
      ADD_FAILURE() << c.sheet << ": \"" << c.over << "\" is not drawn";
      return names;
    };
    EXPECT_FALSE(c.flag(w)) << c.sheet << ": at its start as it opens";
    {
      Drawn d(w);
      EXPECT_EQ(told(d, -3), std::vector<std::string>{std::string(c.told)}) << c.sheet;
    }
    EXPECT_TRUE(c.flag(w)) << c.sheet;
    // Drawn afresh, the body is at its start again and the sheet told so.
    Drawn d(w);
    EXPECT_EQ(told(d, 0), std::vector<std::string>{std::string(c.told)}) << c.sheet;
    EXPECT_FALSE(c.flag(w)) << c.sheet;
  }
}

TEST(AgentBriefing, WithoutAnExecutableOnlyTheReasonShows) {
  Rig rig;
  Workbench w = rig.boot();
  w.guide_sheet->agent_context = {};
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  Drawn d(w);
  EXPECT_TRUE(d.shows("Terminal commands are unavailable because this app's executable or session directory could "
                      "not be resolved safely."));
  EXPECT_FALSE(d.shows("Copy agent briefing"));
  EXPECT_FALSE(d.shows("Check the connection"));
}

// The Features column shown beside the picture.
void open_inspector(Rig& rig, Workbench& w) {
  w.update_window(msg::MainWindowResized{1280, 840});
  w.prefs.inspector_open = true;
  rig.clock += 1s;
  rig.tick(w);
  w.update_window(msg::DisplayChanged{});
}

TEST(NetworkReport, AGigECameraShowsItsConnectionInTheInspectorAndOpensTheReport) {
  {
    Rig rig;
    rig.stub->connect("sim:0", false);
    Workbench w = rig.boot();
    open_inspector(rig, w);
    ASSERT_TRUE(Drawn(w).shows("Refresh"));
    Drawn d(w);
    const auto nodes = d.nodes();
    EXPECT_TRUE(std::none_of(nodes.begin(), nodes.end(),
                             [](const auto& n) { return n.label.starts_with("GigE connection"); }))
        << "a camera off the network has no connection line";
  }
  Rig rig;
  rig.stub->connect("gige:192.0.2.40", false);
  rig.stub->state.cameras[0].info.transport = types::Transport::of("gig_e");
  Workbench w = rig.boot();
  open_inspector(rig, w);
  ASSERT_TRUE(capabilities(w, w.snapshot.cameras.at(0).info).network_scan) << w.snapshot.cameras.at(0).info.id;
  ASSERT_TRUE(Drawn(w).shows("Refresh")) << "the inspector shows";
  Drawn d(w);
  const auto nodes = d.nodes();
  const auto badge = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) {
    return n.label == "GigE connection: Stability unverified. Open network report";
  });
  ASSERT_NE(badge, nodes.end()) << "in the session, never scanned, not streaming";
  EXPECT_EQ(badge->role, platform::Role::button);
  for (const auto& m : d.press(*badge)) w.update_window(m);
  EXPECT_EQ(front_sheet(w), SheetKind::network_report);
}

// The Features column's buttons that act in another part of the window do
// there what that part's own do: the setups sheet opens to save the
// camera's settings or to restore a setup, and the exposure tools switch,
// each switch one undoable change of the view.
TEST(FeaturesColumn, ItsButtonsForOtherPartsOfTheWindowActThere) {
  rdv_fixtures::TempDir dir{"rdv-gui-column-buttons"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  namespace pt = features::picture_tools;
  const auto setups_open = [](features::setups::Mode mode) {
    return [mode](const Workbench& w) { return w.setups->sheet.open && w.setups->sheet.mode == mode; };
  };
  const struct {
    const char* label;
    std::function<bool(const Workbench&)> state;  // what the press turns over
    const char* undo;                             // the Undo row after it
  } cases[] = {
      {"Save setup…", setups_open(features::setups::Mode::Save), "Undo"},
      {"Restore setup…", setups_open(features::setups::Mode::List), "Undo"},
      {"Hide histogram", [](const Workbench& w) { return pt::histogram_shown(*w.picture_tools); },
       "Undo Change workbench view"},
      {"Focus region", [](const Workbench& w) { return pt::focus_shown(*w.picture_tools); },
       "Undo Change workbench view"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.stub->connect("sim:0", false);
    rig.stub->state.cameras[0].info.profile.capabilities = {camera_profile::CameraCapability::exposure};
    Workbench w = rig.boot();
    open_inspector(rig, w);
    const bool before = c.state(w);
    // Pressed in the column itself, whatever else in the window bears the same name.
    Drawn column(w, Inside::features_column_view(w, Palette::from(w.theme(w.window))), {284, 2000});
    const auto sent = column.click(c.label);
    ASSERT_FALSE(sent.empty());
    for (const auto& m : sent) w.update_window(m);
    EXPECT_NE(c.state(w), before);
    EXPECT_EQ(local_history::menu_label(w.features_column->history, true), c.undo);
  }
}

TEST(ResourcesSheet, OpensUnlessAnotherSheetIsInFrontAndTheSettingsGiveWay) {
  Rig rig;
  Workbench w = rig.boot();
  const Message open = resources_msg(features::resources::Open{true});
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  EXPECT_TRUE(w.update_window(open).empty());
  EXPECT_FALSE(w.resources->open) << "another sheet in front keeps it closed";
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{false}));

  // The Settings close first; the sheet opens on the message that follows.
  w.settings->shown = true;
  w.settings_window = 7;
  const auto again = yielded<msg::Resources>(w.update_window(open));
  EXPECT_FALSE(w.settings->shown);
  EXPECT_FALSE(w.resources->open);
  ASSERT_TRUE(again);
  const Task opened = w.update_window(*again);
  EXPECT_EQ(front_sheet(w), SheetKind::resources);
  EXPECT_EQ(walks(opened), 2u) << "the close button focused and the body at its top";
  EXPECT_TRUE(w.resources->pending) << "a sample is asked for at once";

  // Before the first sample: the sheet says so everywhere, the limits wait.
  Drawn drawn(w);
  EXPECT_TRUE(drawn.shows("Checking resource use"));
  std::vector<std::string> groups;
  bool adjust = false;
  for (const auto& n : drawn.nodes()) {
    if (n.role == platform::Role::group && n.label.find(" resource: ") != std::string::npos) groups.push_back(n.label);
    if (n.label == "Adjust CPU limits") adjust = n.expanded == false;
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"CPU resource: Checking CPU use…", "Memory resource: Checking memory…",
                                              "Disk resource: Checking capture storage…"}));
  EXPECT_TRUE(adjust) << "Adjust reads collapsed";
  w.update_window(resources_msg(features::resources::ToggleSection{0}));
  bool limit = false;
  for (const auto& n : Drawn(w).nodes())
    if (n.label == "Image processing thread limit") limit = n.disabled && n.value.empty();
  EXPECT_TRUE(limit) << "the thread limit is disabled until the saved limits are known";
  EXPECT_EQ(resources_status(w).text, "Checking resource use");

  // Known limits can be changed, except while a change is being saved.
  features::resources::Sample sample;
  sample.saved = resources::Policy{3, std::nullopt};
  w.resources->sample = sample;
  const auto controls = [&w] {
    std::map<std::string, std::pair<bool, std::string>> seen;  // disabled, value
    for (const auto& n : Drawn(w).nodes())
      if (n.label == "Image processing thread limit" || n.label == "Automatic work limits")
        seen[n.label] = {n.disabled, n.value};
    return seen;
  };
  auto seen = controls();
  EXPECT_EQ(seen["Image processing thread limit"], std::pair(false, std::string("3 threads")));
  EXPECT_FALSE(seen["Automatic work limits"].first);
  w.resources->applying = true;
  seen = controls();
  EXPECT_TRUE(seen["Image processing thread limit"].first);
  EXPECT_TRUE(seen["Automatic work limits"].first);
  EXPECT_TRUE(Drawn(w).shows("Applying limits…"));
  w.resources->applying = false;

  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, false});
  EXPECT_FALSE(w.resources->open) << "Escape closes it";
  EXPECT_EQ(w.resources->expanded, 0) << "the expanded section is remembered";
}

// Quitting while an assistant task works asks in the window, blocking it;
// Keep running calls the quit off, Stop and quit ends the task and quits
// without asking again.
TEST(AssistantQuit, QuittingWhileTheAssistantWorksAsksFirst) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop and quit" : "Keep running");
    Rig rig;
    Workbench w = rig.boot();
    w.assistant_task_running = true;
    ASSERT_TRUE(w.assistant_running());
    w.update_window(msg::MainWindowResized{360, 640});
    w.focus_keep_running(true);
    EXPECT_TRUE(features::sheets::prompting(*w.sheets));
    {
      Drawn d(w);
      EXPECT_TRUE(d.shows("Stop the assistant and quit?"));
      const auto nodes = d.nodes();
      const auto dialog = std::find_if(nodes.begin(), nodes.end(),
                                       [](const platform::Node& n) { return n.role == platform::Role::alert_dialog; });
      ASSERT_NE(dialog, nodes.end());
      EXPECT_EQ(dialog->label, "Stop the assistant and quit?");
      EXPECT_NEAR(dialog->bounds.width, 328, 0.5);
    }
    w.update_window(sheets_msg(stop ? features::sheets::Msg(features::sheets::StopAssistantAndQuit{})
                                    : features::sheets::Msg(features::sheets::KeepAssistantRunning{})));
    EXPECT_FALSE(features::sheets::prompting(*w.sheets));
    EXPECT_EQ(w.assistant_running(), !stop);
    EXPECT_EQ(w.closing == host::Closing::to_quit, stop) << "the only window saves and quits";
    EXPECT_FALSE(Drawn(w).shows("Stop the assistant and quit?"));
  }
}

// The close and quit confirmations dim the whole window with the scrim of
// the window's theme, more than twice as opaque in a dark one.
TEST(Confirmations, DimTheWholeWindowWithTheThemesScrim) {
  for (const bool dark : {false, true}) {
    const Theme& theme = style::theme_for(true, dark, false);
    const Color scrim = *style::scrim(theme).background;
    platform::fake::Shaper shaper;
    ui::Context ctx(shaper, theme);
    const auto behind = [] { return std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fill()); };
    std::vector<ui::Element<Message>> dialogs;
    dialogs.push_back(
        window_layer::close_dialog(behind(), features::sheets::ClosePrompt{std::nullopt, 1, false}, {800, 600}));
    dialogs.push_back(window_layer::quit_assistant_dialog(behind(), 800));
    for (const auto& dialog : dialogs) {
      SCOPED_TRACE(dark ? "dark" : "light");
      ui::Tree tree;
      const ui::Node node = ui::layout_root(*dialog, tree, {800, 600}, ctx);
      platform::fake::Renderer r;
      dialog->draw(tree, node, ctx, r);
      std::vector<Color> whole;
      for (const auto& c : r.commands)
        if (const auto* f = std::get_if<platform::fake::draw::FillRect>(&c); f && f->rect == Rect{0, 0, 800, 600})
          whole.push_back(f->color);
      EXPECT_EQ(whole, std::vector<Color>{scrim});
    }
  }
}

// Each sheet is at most as tall as its bound: the window's height for the
// sheets that hold forms and lists (the Settings, the agent briefing, the
// assistant's panel and the destinations sheet), the window less 80 (at
// least 320) for the others, here with more in them than the bound holds.
TEST(SheetLayer, EachSheetIsAtMostAsTallAsItsBound) {
  const Size window{900, 620};
  const struct {
    std::string_view sheet;
    void (*open)(Workbench&);
    float bound;
  } cases[] = {
      {SheetKind::settings, [](Workbench& w) { w.settings->shown = true; }, 620},
      {SheetKind::agent_briefing, [](Workbench& w) { w.guide_sheet->open = w.guide_sheet->agent = true; }, 620},
      {SheetKind::assistant,
       [](Workbench& w) {
         w.assistant->task_sheet_open = true;
         w.assistant->task_sheet.mode = features::assistant::tasks::TaskMode::RunOnItsOwn;
       },
       620},
      {SheetKind::destinations,
       [](Workbench& w) {
         w.pickers->capture.manager_open = true;
         for (int i = 0; i < 30; ++i)
           w.pickers->capture.destinations.push_back({fmt::format("Line {}", i), fmt::format("/srv/captures/line-{}", i)});
       },
       620},
      {SheetKind::quick_guide, [](Workbench& w) { w.guide_sheet->open = true; }, 540},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    Rig rig;
    Workbench w = rig.boot();
    w.layout->window_size = window;
    c.open(w);
    ASSERT_EQ(front_sheet(w), c.sheet);
    w.sheets->fade.jump(1);  // risen into place
    Drawn d(w);
    std::optional<float> height;
    for (const auto& n : d.nodes())
      if (n.role == platform::Role::dialog && n.modal) height = n.bounds.height;
    ASSERT_TRUE(height);
    EXPECT_FLOAT_EQ(*height, c.bound);
  }
}

}  // namespace
}  // namespace rudivedava::gui
