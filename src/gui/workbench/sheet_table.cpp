// The table of the window's sheets: each one's registration (open, close,
// Escape and card, read from its feature), one line per sheet (sheets.cpp
// holds the layer's messages and view).
#include <algorithm>

#include <fmt/format.h>

#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/discovery/report.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/sign_in/sign_in_view.hpp"
#include "gui/features/update_checks/update_checks_view.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/window_layer.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

// The sheets registered beside their window glue.
extern const features::sheets::Row<Workbench> destinations_registration;
// Defined beside their window glue elsewhere, so they are declared here by name; kSheets below
// takes their addresses.
extern const features::sheets::Row<Workbench> resources_registration;
// The plain sheets', made by the build (plain_sheet.hpp), as
// `<member>_sheet`.
#define RDV_FEATURE(member, feature)
// Both feature macros expand to nothing, so features.inc leaves only the declarations that
// RDV_SHEET makes from its sheet entries.
#define RDV_FEATURE_CARRIED(member, feature, Carrier, lift, handler)
#define RDV_SHEET(member, feature, Carrier, lift) extern const features::sheets::Row<Workbench> member##_sheet;
#include "gui/features/features.inc"
#undef RDV_FEATURE
#undef RDV_FEATURE_CARRIED
#undef RDV_SHEET

// The registration types, which callers leaving a sheet out of
// `sheet_covers` name (workbench.hpp declares those).
namespace window_sheets {

namespace fs = features::sheets;
using W = Workbench;

// A sheet that covers the window and closes on Escape, as most do.
struct ClosesOnEscape {
  static constexpr bool modal = true;
  // Takes the window but does not look at it: Escape closes these sheets whatever state they are
  // in. A sheet that must refuse Escape at times needs an escape() of its own.
  static fs::Escape escape(const W&) { return fs::EscapeCloses{}; }
};

struct SignInSheet : ClosesOnEscape {
  static constexpr std::string_view name = "sign-in";
  // The sheet's state lives in an optional, and its being there is what open means.
  static bool open(const W& w) { return w.sign_in->sheet.has_value(); }
  static Message close(const W&) { return sign_in_msg(features::sign_in::Cancel{}); }
  static fs::Front card(const W& w, const Palette& palette) {
    // Dereferenced without a test, so card() may be asked for only while open() holds.
    const features::sign_in::Sheet& open = *w.sign_in->sheet;
    features::sign_in::Model model{.sheet = open};
    model.camera = features::sign_in::camera_name(w.families.get(), open.address);
    // Remembering is offered only when the window holds a store of sign-ins; sign_in_context hands
    // the same store to the feature's update, or null when there is none.
    model.can_remember = w.sign_ins.has_value();
    model.spinner_phase = pieces::spinner_index(w.now, w.booted_at, false);
    model.max_height = fs::sign_in_height_bound(w.layout->window_size.height);
    // The second value is the backdrop's message, as GuidePage below fills it. Here it is the same
    // Cancel that close() gives, so both ways out end the sign-in alike.
    return {lifted<msg::SignIn>(features::sign_in::view(model, palette)), close(w)};
  }
};

// The Settings shown inside the window (a screenshot run), not in a window
// of their own.
struct SettingsSheet : ClosesOnEscape {
  static constexpr std::string_view name = "settings";
  // Shown with a window of its own means that window draws the settings; leaving the case out here
  // keeps them from being drawn twice and from covering the main window.
  static bool open(const W& w) { return w.settings->shown && !w.settings_window; }
  static Message close(const W&) { return settings_msg(features::settings_window::ShowSettings{false}); }
  static fs::Front card(const W& w, const Palette& palette) {
    Sheet s;
    s.palette = palette;
    s.title = "Settings";
    s.close_message = close(w);
    // The feature's view speaks its own messages; lifted wraps them in msg::SettingsWindow so that
    // the window can route them back to the feature.
    s.content = lifted<msg::SettingsWindow>(features::settings_window::view(Inside::settings_model(w), palette));
    s.width = 520;
    // The full window height goes in here, where the network report and the update sheet pass
    // theirs through sheet_height_bound first.
    s.max_height = w.layout->window_size.height;
    s.header_rule = false;
    s.footer = settings_footer(w, palette);
    return {sheet(std::move(s)), std::nullopt};
  }
};

// The guide on one page; the About page stands where the quick guide does
// (and stays drawn while it fades out).
template <features::guide_sheet::Page kPage>
struct GuidePage : ClosesOnEscape {
  // The two instances share one page value and divide it between them, so at most one of them is
  // open at a time.
  static bool open(const W& w) {
    using features::guide_sheet::Page;
    const auto page = features::guide_sheet::page(*w.guide_sheet);
    // The page is an optional, and an empty optional compares unequal to any value. Without the
    // leading test of page, a closed guide would satisfy "not the agent briefing" and open the
    // quick guide. With About as the page, the quick guide's instance is open and the briefing's
    // is not.
    return kPage == Page::agent_briefing ? page == Page::agent_briefing : page && page != Page::agent_briefing;
  }
  static Message close(const W&) { return guide_message(features::guide_sheet::ShowGuide{false}); }
  static fs::Front card(const W& w, const Palette& palette) {
    // The guide and the about line are named locals so that they outlive facts, which is built
    // from them and read by view() further down.
    const scene::GuideModel guide = Inside::guide_model(w);
    const std::string about = about_line();
    // The callback inside holds the window by reference and is good only while that window lives.
    const features::guide_sheet::ViewContext facts{
        guide, w.guide_sheet->agent_context, w.session_name,
        [&w](std::string_view text) {
          return features::copied_and_dismissed::copied_recently(*w.copied_and_dismissed, text, w.now);
        },
        w.layout->window_size.height, about, w.guide_sheet->agent_commands};
    using features::guide_sheet::Page;
    // Chosen from the template argument and the about flag, not from page(), which may be empty by
    // now. So a closing sheet still has a page to draw: with about set, the quick guide's instance
    // gives About, and the briefing's gives the briefing regardless.
    const Page page = kPage == Page::agent_briefing ? Page::agent_briefing
                      : w.guide_sheet->about         ? Page::about
                                                    : Page::quick_guide;
    auto card = features::guide_sheet::view(page, facts, palette);
    // The view may or may not offer a backdrop message, and it is in the feature's type, so it is
    // converted only when present and otherwise stays empty.
    std::optional<Message> on_backdrop;
    if (card.on_backdrop) on_backdrop = guide_message(std::move(*card.on_backdrop));
    return {lifted<msg::GuideSheet>(std::move(card.card)), std::move(on_backdrop)};
  }
};
struct AgentBriefingSheet : GuidePage<features::guide_sheet::Page::agent_briefing> {
  static constexpr std::string_view name = "agent-briefing";
};
struct QuickGuideSheet : GuidePage<features::guide_sheet::Page::quick_guide> {
  static constexpr std::string_view name = "quick-guide";
};

struct NetworkReportSheet : ClosesOnEscape {
  static constexpr std::string_view name = "network-report";
  static bool open(const W& w) { return w.discovery->network_open; }
  static Message close(const W&) { return discovery_msg(features::discovery::ShowNetworkReport{false}); }
  static fs::Front card(const W& w, const Palette& palette) {
    features::discovery::ReportModel m;
    m.scan = w.snapshot.network_scan;
    m.scanning = w.discovery->scanning;
    m.error = w.discovery->network_scan_error;
    m.session = w.snapshot.cameras;
    // The report gets the stalled cameras as a list of ids, judged by the window's own stalled(),
    // so the sheet and the rest of the window agree on which they are.
    for (const auto& c : w.snapshot.cameras)
      if (stalled(w, c)) m.stalled.push_back(c.info.id);
    // The last argument tells whether a screenshot run is on; the sign-in sheet passes a plain
    // false instead.
    m.spinner = pieces::spinner_index(w.now, w.booted_at, w.screenshot_run.has_value());
    m.max_height = fs::sheet_height_bound(w.layout->window_size.height);
    return {lifted<msg::Discovery>(features::discovery::report_view(m, palette)), std::nullopt};
  }
};

struct SoftwareUpdateSheet : ClosesOnEscape {
  static constexpr std::string_view name = "software-update";
  static bool open(const W& w) { return w.update_checks->open; }
  static Message close(const W&) { return update_checks_msg(features::update_checks::Close{}); }
  static fs::Front card(const W& w, const Palette& palette) {
    features::update_checks::SheetFacts f;
    f.window_width = w.layout->window_size.width;
    f.max_height = fs::sheet_height_bound(w.layout->window_size.height);
    f.spinner = pieces::spinner_index(w.now, w.booted_at, w.screenshot_run.has_value());
    // Judged against the window's time rather than a fresh clock reading, so one draw uses a
    // single moment for this, the spinner and the copied marks.
    f.checking = features::update_checks::checking_shown(*w.update_checks, w.now);
    // Holds the window by reference, so the callback must not be kept beyond the window's life.
    f.copied_recently = [&w](std::string_view text) {
      return features::copied_and_dismissed::copied_recently(*w.copied_and_dismissed, text, w.now);
    };
    // Unlike w.now this is read from the system clock at each draw, so two draws at the same w.now
    // can still differ in it.
    f.wall_now = std::chrono::system_clock::now();
    return {lifted<msg::UpdateChecks>(features::update_checks::sheet_view(*w.update_checks, f, palette)), std::nullopt};
  }
};

struct SetupsSheet : ClosesOnEscape {
  static constexpr std::string_view name = "setups";
  static bool open(const W& w) { return w.setups->sheet.open; }
  // The closing message is an Open left at its default values, where the sheets around it pass an
  // explicit false or send a Close.
  static Message close(const W&) { return setups_msg(features::setups::Open{}); }
  static fs::Front card(const W& w, const Palette& palette) { return Inside::setups_card(w, palette); }
};

struct AnalyticsSheet : ClosesOnEscape {
  static constexpr std::string_view name = "analytics";
  static bool open(const W& w) { return w.measurements->sheet.open; }
  static Message close(const W&) { return analytics_msg(features::analytics_sheet::ShowAnalytics{false}); }
  static fs::Front card(const W& w, const Palette& palette) { return Inside::analytics_card(w, palette); }
};

// The assistant's panel: the Quick Command or the task sheet.
struct AssistantSheet : ClosesOnEscape {
  static constexpr std::string_view name = "assistant";
  // The window's own functions decide whether the panel is open and build its card, as it stands
  // for two different views.
  static bool open(const W& w) { return assistant_panel_open(w); }
  static Message close(const W&) { return assistant_msg(features::assistant::ShowPanel{false}); }
  static fs::Front card(const W& w, const Palette& palette) { return assistant_card(w, palette); }
};

// Every sheet, in order of precedence: the first open one draws and takes
// Escape.
constexpr const fs::Row<W>* kSheets[] = {
    &fs::registration<W, SignInSheet>,
    &fs::registration<W, SettingsSheet>,
    &fs::registration<W, AgentBriefingSheet>,
    &fs::registration<W, QuickGuideSheet>,
    &fs::registration<W, NetworkReportSheet>,
    &destinations_registration,
    &resources_registration,
    &fs::registration<W, SoftwareUpdateSheet>,
    &fs::registration<W, SetupsSheet>,
    &fs::registration<W, AnalyticsSheet>,
    &fs::registration<W, AssistantSheet>,
};

}  // namespace window_sheets

// The array has static storage, so the table stays valid for the whole run. An example of its
// order: with sign-in (index 0) and setups (index 8) both open, sign-in draws and takes Escape,
// and setups gets its turn once sign-in has closed. A new sheet therefore needs a considered place
// in the array, not just an entry.
features::sheets::Table<Workbench> sheet_table() { return window_sheets::kSheets; }
}  // namespace rudivedava::gui
