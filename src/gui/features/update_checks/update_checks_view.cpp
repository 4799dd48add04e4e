/*
 * Turns the update-check state into the Software Update sheet, without changing that state: the
 * buttons carry messages such as CheckAgain or SkipVersion, which update() acts on later.
 * sheet_view picks one of the sheet's faces, asks status_text what the stored outcome and the last
 * failure amount to, and fills a column and, for most faces, a footer. The newer-release face is
 * built by available. Column and footer then move into one sheet card. Colours are read from the
 * palette while the view is built, so a changed palette needs a new view.
 */
#include "gui/features/update_checks/update_checks_view.hpp"

#include <algorithm>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "updates/check.hpp"
#include "updates/report.hpp"

namespace rudivedava::gui::features::update_checks {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

constexpr std::string_view kRunning = checks::kRunningVersion;
// Serves twice in sheet_view: as the source to show when a policy block names none, and as the
// value that decides between the environment-variable wording and the administrator's file
// wording.
constexpr std::string_view kEnvironment = "RUDIVEDAVA_UPDATE_CHECK";
// Where the program's release files live on the code host.
constexpr std::string_view kCodeHostOrigin = "https://github.com";

// The colour is captured by value and the palette handed to the style callback is ignored. Filling
// the width gives the text the column's full measure.
Element<Msg> para(std::string text, float size, Color color, FontWeight weight = FontWeight::regular) {
  auto p = std::make_unique<ui::Paragraph<Msg>>(std::move(text), Font{FontFamily::sans, size, weight},
                                                    [color](const Palette&) { return color; });
  p->width = Length::fill();
  return p;
}

Element<Msg> title(std::string text, const Palette& palette) {
  return para(std::move(text), 15, palette.text, FontWeight::semibold);
}
Element<Msg> body(std::string text, const Palette& palette) { return para(std::move(text), 13, palette.text_secondary); }
Element<Msg> small(std::string text, const Palette& palette) { return para(std::move(text), 12, palette.text_secondary); }

struct Actions {
  Element<Msg> button(std::string label, std::string description, Msg action, bool primary) const {
    // The label is copied into the text element here and moved into the button only afterwards;
    // moving it first would leave the visible text empty.
    auto b = std::make_unique<button::Button<Msg>>(
        std::make_unique<ui::Text<Msg>>(label, Font{FontFamily::sans, 13}, nullptr));
    b->label = std::move(label);
    b->description = std::move(description);
    b->padding = {5, 10};
    b->style = primary ? style::emphasis : style::secondary;
    b->on_press = std::move(action);
    return b;
  }
  Element<Msg> downloads_page() const {
    return button("Open Downloads Page", "Open the Rudivedava downloads page", DownloadsPage{}, false);
  }
};

// Children are centred across the row unless the caller sets `cross` again, as the bullet rows do
// to keep the bullet at the first line of a long highlight.
std::unique_ptr<ui::Linear<Msg>> row_of(float spacing) {
  auto r = ui::row<Msg>();
  r->spacing = spacing;
  r->cross = ui::Align::center;
  return r;
}

Element<Msg> fill() { return std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(0)); }

// A row of a space filling the width and the buttons at its end.
Element<Msg> footer_row(std::vector<Element<Msg>> before, std::vector<Element<Msg>> after) {
  auto r = row_of(10);
  r->width = Length::fill();
  // main_lengths runs parallel to the children, so each push of a child is paired with a push of
  // its length. The one filling entry is the space between the groups; it takes the spare width
  // and drives `after` to the far end.
  for (auto& b : before) {
    r->push(std::move(b));
    r->main_lengths.push_back(Length::shrink());
  }
  r->push(fill());
  r->main_lengths.push_back(Length::fill());
  for (auto& b : after) {
    r->push(std::move(b));
    r->main_lengths.push_back(Length::shrink());
  }
  return r;
}

// Rewrites an ISO day for reading: "2024-03-05" gives tm_mday 5, tm_mon 2 and tm_year 124, hence
// "5 Mar 2024". A missing or unreadable date gives nothing, and the caller then leaves out the
// "Released" sentence.
std::optional<std::string> release_day(const std::optional<std::string>& date) {
  // strptime also takes unpadded fields, so the length test turns away a short form such as
  // "2024-3-5".
  if (!date || date->size() != 10) return std::nullopt;
  std::tm tm{};
  const char* end = strptime(date->c_str(), "%Y-%m-%d", &tm);
  // A null end means the text did not match; an end before the terminator means characters were
  // left over.
  if (!end || *end != '\0') return std::nullopt;
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (tm.tm_mon < 0 || tm.tm_mon > 11) return std::nullopt;
  return fmt::format("{} {} {}", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
}

bool copied(const SheetFacts& f, std::string_view text) { return f.copied_recently && f.copied_recently(text); }

// Fills both `col` and `footer`. Requires settings.last_outcome to hold a value, since it is
// dereferenced at once; the caller comes here only for an Available status.
void available(const State& s, const status::Available& a, const SheetFacts& f, const Palette& p, const Actions& act,
               ui::Linear<Msg>& col, std::optional<Element<Msg>>& footer) {
  const checks::Outcome& o = *s.settings.last_outcome;
  col.push(title(fmt::format("Rudivedava {} is available", a.latest), p));
  std::string have = fmt::format("You have {}.", kRunning);
  if (auto day = release_day(o.date)) have += fmt::format(" Released {}.", *day);
  col.push(body(std::move(have), p));
  if (!o.highlights.empty()) {
    auto list = ui::column<Msg>();
    list->spacing = 6;
    list->width = Length::fill();
    for (const auto& h : o.highlights) {
      auto r = row_of(8);
      r->width = Length::fill();
      r->cross = ui::Align::start;
      r->push(std::make_unique<ui::Text<Msg>>("•", Font{FontFamily::sans, 13},
                                                  [c = p.text_secondary](const Palette&) { return c; }));
      r->push(para(h, 13, p.text));
      r->main_lengths = {Length::shrink(), Length::fill()};
      list->push(std::move(r));
    }
    col.push(std::move(list));
  }
  // A failed recheck does not hide a release already known: status_text hands the failure along
  // and it becomes one more line here.
  if (a.error) col.push(body(sentence("Couldn't check again just now: " + a.error->text()), p));
  if (s.settings.skipped == a.latest) col.push(body("You chose to skip this version.", p));
  auto buttons = row_of(10);
  // Without a file for this platform the downloads page takes the place of the download button,
  // and the checksum part further down is left out too.
  if (!o.download) {
    col.push(body(fmt::format("{} has no download for {}.", a.latest, o.platform.value_or(checks::host_platform())), p));
    buttons->push(act.downloads_page());
  } else {
    buttons->push(act.button(fmt::format("Download for {}", o.download->platform),
                             "Download the new version in your browser", Download{}, true));
  }
  if (o.url) buttons->push(act.button("Release Notes", "Open the release notes", ReleaseNotes{}, false));
  col.push(std::move(buttons));
  if (o.download) {
    // The slash ends the host name, so a longer host that merely starts with the same characters
    // does not count as the code host.
    const bool code_host = o.download->url.starts_with(std::string(kCodeHostOrigin) + "/");
    col.push(small(fmt::format("{} Check the file against SHA256SUMS; its SHA-256 is:",
                               code_host ? "Downloads come from GitHub." : "Downloads come from rudivedava.dev."),
                   p));
    col.push(copy_button<Msg>(o.download->sha256, copied(f, o.download->sha256), p, CopyText{o.download->sha256}));
    col.push(small("Install it the same way you installed this version. Recordings and schedules keep running until "
                   "you quit.",
                   p));
  }
  std::vector<Element<Msg>> before;
  // Skipping saves the choice and closes the sheet, whereas "Later" only closes it, so the release
  // remains unskipped.
  before.push_back(act.button("Skip This Version", "Don't announce this version again", SkipVersion{}, false));
  std::vector<Element<Msg>> after;
  after.push_back(act.button("Later", "Close until later", Close{}, false));
  footer = footer_row(std::move(before), std::move(after));
}

Element<Msg> close_footer(const Actions& act) {
  std::vector<Element<Msg>> after;
  after.push_back(act.button("Close", "Close", Close{}, false));
  return footer_row({}, std::move(after));
}

}  // namespace

// Ends a message with exactly one added full stop when it lacks one: "timed out" becomes "timed
// out.", and "timed out." stays as it is.
std::string sentence(std::string text) {
  if (!text.ends_with('.')) text += '.';
  return text;
}

// Order decides here: a known newer release comes first, then the failure kept in last_failure,
// then what the stored outcome says. The Available result borrows a pointer into `state`, so it
// must not outlive that state or a change to its last_failure.
Status status_text(const State& state) {
  const auto st = checks::status(state.settings.last_outcome, kRunning);
  using K = checks::UpdateStatus::Kind;
  if (st.kind == K::Available)
    return status::Available{st.latest, state.last_failure ? &*state.last_failure : nullptr};
  if (state.last_failure) return status::Failed{*state.last_failure};
  switch (st.kind) {
    case K::NeverChecked: return status::NotChecked{};
    case K::Unknown: return status::NoReleases{};
    case K::UpToDate: return status::UpToDate{};
    case K::Ahead: return status::NewerBuild{st.latest};
    // A stored failure without a kind is shown as malformed.
    case K::Failed: return status::Failed{st.failure.value_or(checks::UpdateError::Kind::malformed)};
    // Already returned above; listed so that the switch names this kind as well.
    case K::Available: break;
  }
  return status::NotChecked{};
}

// Leaves 48 units of the window free, up to a width of 520: a window of 400 gives 352, one of 600
// gives 520, and one of 30 gives 0 rather than a negative width.
float sheet_width(float window_width) { return std::clamp(window_width - 48, 0.0f, 520.0f); }

ui::Element<Msg> sheet_view(const State& s, const SheetFacts& f, const Palette& p) {
  const Actions act{};
  auto col = ui::column<Msg>();
  col->spacing = 14;
  col->width = Length::fill();
  std::optional<Element<Msg>> footer;
  // The outer optional says that checks are off, the inner one names the source if known. This
  // test comes first, so a block hides an earlier outcome or failure.
  if (s.policy_block) {
    const std::string source = s.policy_block->value_or(std::string(kEnvironment));
    col->push(title("Update checks are off", p));
    col->push(body(fmt::format("{} You're using {}.",
                               source == kEnvironment ? "This environment variable turns them off."
                                                      : "Your administrator turned them off with this file.",
                               kRunning),
                   p));
    col->push(copy_button<Msg>(source, copied(f, source), p, CopyText{source}));
    auto r = row_of(10);
    r->push(act.downloads_page());
    col->push(std::move(r));
    footer = close_footer(act);
  } else if (s.checking || f.checking) {
    // f.checking lets the caller keep this face up after s.checking has cleared.
    auto r = row_of(10);
    r->width = Length::fill();
    r->push(pieces::busy_spinner<Msg>(18, p.text_secondary, f.spinner));
    r->push(body("Checking rudivedava.dev for a newer version…", p));
    r->main_lengths = {Length::shrink(), Length::fill()};
    col->push(std::move(r));
    std::vector<Element<Msg>> after;
    // Close only hides the sheet; the running check goes on and its reply is still taken into the
    // state.
    after.push_back(act.button("Cancel", "Stop waiting for the check", Close{}, false));
    footer = footer_row({}, std::move(after));
  } else {
    const Status st = status_text(s);
    if (std::holds_alternative<status::NotChecked>(st)) {
      col->push(title("Not checked yet", p));
      col->push(body(fmt::format("You're using {}.", kRunning), p));
      auto r = row_of(10);
      r->push(act.button("Check Now", "Check for a new version now", CheckAgain{}, true));
      r->push(act.downloads_page());
      col->push(std::move(r));
    } else if (const auto* a = std::get_if<status::Available>(&st)) {
      available(s, *a, f, p, act, *col, footer);
    } else if (const auto* e = std::get_if<status::Failed>(&st)) {
      col->push(title("Couldn't check for updates", p));
      col->push(body(sentence(e->error.text()), p));
      auto r = row_of(10);
      r->push(act.button("Try Again", "Check again", CheckAgain{}, true));
      r->push(act.downloads_page());
      col->push(std::move(r));
      footer = close_footer(act);
    } else {
      col->push(title(fmt::format("Rudivedava {} is up to date", kRunning), p));
      std::string checked;
      // The leading space lets this be appended straight after a sentence; with no time to tell,
      // `checked` stays empty and the sentence stands alone.
      if (auto when = relative_time_text(s.settings.last_checked, f.wall_now)) checked = fmt::format(" Checked {}.", *when);
      if (std::holds_alternative<status::NoReleases>(st)) {
        col->push(body("No releases are published yet." + checked, p));
      } else if (const auto* n = std::get_if<status::NewerBuild>(&st)) {
        col->push(body(fmt::format("This build ({}) is newer than the latest release, {}.{}", kRunning, n->latest, checked), p));
      } else {
        col->push(body("It is the latest version." + checked, p));
      }
      std::vector<Element<Msg>> after;
      after.push_back(act.button("Done", "Close", Close{}, true));
      footer = footer_row({}, std::move(after));
    }
  }
  BasicSheet<Msg> sheet_card;
  sheet_card.palette = p;
  sheet_card.title = "Software Update";
  sheet_card.close_message = Close{};
  sheet_card.icon = Icon::software_update;
  sheet_card.content = inset<Msg>(std::move(col), 14, 0, 18, 0);
  sheet_card.width = sheet_width(f.window_width);
  sheet_card.max_height = f.max_height;
  // Drawn while the body is scrolled off its top; s.divider is updated through SetDivider and
  // reset when the sheet opens.
  sheet_card.header_rule = s.divider;
  sheet_card.on_scrolled = [](bool scrolled) { return body_scrolled(scrolled); };
  // Still empty for the "Not checked yet" face, which sets no footer.
  sheet_card.footer = std::move(footer);
  return sheet(std::move(sheet_card));
}

}  // namespace rudivedava::gui::features::update_checks
