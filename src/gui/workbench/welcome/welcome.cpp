/*
 * Builds the welcome page from a model it is handed and keeps no state of its own. view asks
 * listed which cameras fit, turns each into a card, and adds the notices, the action buttons and,
 * if the model has one, the connect bar. Presses leave as messages for the features that act on
 * them. Entrances are numbers in the model: reveal_height clips an arriving card to part of its
 * height and entrance_slide shifts the whole page. height_estimate then tells view how far up a
 * longer list must start.
 */
#include "gui/workbench/welcome/welcome.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "camera/families.hpp"
#include "gui/brand/brand.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/features/connect_bar/field/bar.hpp"
#include "gui/features/connect_bar/field/plan.hpp"
#include "gui/features/connect_bar/field/status.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/lift/lift.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::welcome {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// The height a card reaches when fully revealed. At a progress of 0.5 the clip shows 26.6 of it.
// From 1 on the card is shown without the clip, so a number that no longer fits the card's padding
// and text sizes makes it jump at the end.
constexpr float kCardHeight = 53.2f;

types::Capabilities capabilities_of(const std::map<std::string, types::Capabilities>& all, const std::string& id) {
  // A camera the map does not know yet gets default capabilities, so it can be listed all the
  // same.
  auto it = all.find(id);
  return it == all.end() ? types::Capabilities{} : it->second;
}

// Lower ranks are listed first, and only their order matters, not the gaps. The tests run in
// order: a camera that is both machine vision and simulated ranks 0, not 4.
int kind_rank(const types::Capabilities& c) {
  if (c.machine_vision) return 0;
  if (c.simulated) return 4;
  if (c.document_scanner) return 6;
  return 1;
}

std::string name_of(const camera::SourceFamilies& families, const types::CameraInfo& c) {
  if (!c.vendor.empty() && !c.model.empty()) return c.vendor + " " + c.model;
  if (!c.model.empty()) return c.model;
  return format::camera_label(families, c.id);
}

Element<Message> text(std::string t, float size, FontWeight weight, std::function<Color(const Palette&)> color) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight}, std::move(color));
}

Color secondary(const Palette& p) { return p.text_secondary; }

Element<Message> gap(float h) { return std::make_unique<ui::Space<Message>>(Length::fixed(0), Length::fixed(h)); }
Element<Message> gap_x(float w) { return std::make_unique<ui::Space<Message>>(Length::fixed(w), Length::fixed(0)); }

// What kind of camera a card offers, as its family says.
Icon kind_icon(const types::CameraInfo& c, const types::Capabilities& can, const camera::SourceFamilies& families) {
  // Media sources are sorted out first, by what local device they are. For machine vision cameras,
  // being found by a network scan is what separates the network icon from the USB one.
  if (can.media_source) {
    switch (local_device_kind(c, families)) {
      case LocalKind::webcam: return Icon::webcam;
      case LocalKind::screen: return Icon::monitor;
      case LocalKind::not_local: return Icon::video_camera;
    }
  }
  if (can.machine_vision) return can.network_scan ? Icon::network : Icon::usb;
  if (can.simulated) return Icon::cube;
  if (can.document_scanner) return Icon::scan;
  return Icon::video_camera;
}

// A recent camera's kind, from the transport its entry keeps, as the
// camera's family states it; an entry saved before the transport was kept
// tells only a local device from an address.
Icon recent_icon(const prefs::Recent& r, const camera::SourceFamilies& families) {
  // A local camera is recognised by its target and label before the transport is looked at, so
  // this works for entries without one.
  if (local_camera_label(r.target, r.label)) return Icon::video_camera;
  if (!r.transport) return Icon::network;
  // The record carries just the id and the transport, so the family describes the camera from
  // those two alone, without it being present.
  types::CameraInfo record;
  record.id = r.target;
  record.transport = *r.transport;
  const types::Capabilities can = families.describe(record).capabilities;
  if (can.simulated) return Icon::cube;
  if (can.document_scanner) return Icon::scan;
  if (can.machine_vision && !can.network_scan) return Icon::usb;
  return Icon::network;
}

// A text's first line, without a trailing carriage return.
std::string first_line(const std::string& text) {
  // With no line break find gives npos and substr takes the whole text. For "no reply\r\nretry"
  // the cut leaves "no reply\r", and the second step drops the carriage return.
  std::string first = text.substr(0, text.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first;
}

// Discovery's problems: a warning, the first of them, and Details, which
// opens the activity log that holds them all; all of them are its tip.
Element<Message> issue_line(const std::string& issues, const Palette& p) {
  const Color ink = p.ink(p.warning);
  auto line = ui::row<Message>();
  line->spacing = 6;
  line->cross = ui::Align::center;
  line->width = Length::fill();
  line->push(icon(Icon::warning, ink, 12));
  // A long first line ends in "…" before Details; the tip has it all.
  auto first = std::make_unique<ui::Text<Message>>(first_line(issues), Font{FontFamily::sans, 12},
                                                   [ink](const Palette&) { return ink; });
  line->push(std::move(first));
  auto details = button::labelled<Message>("Details", Font{FontFamily::sans, 12});
  details->padding = {5, 10};
  details->style = style::plain;
  details->description = "Show discovery's problems in the activity log";
  details->on_press = Message(msg::Layout{features::layout::ShowActivity{}});
  line->push(std::move(details));
  // One length for each child in the order pushed: the icon and the button take what they need and
  // the text gets the rest. A child added to the line needs its entry here.
  line->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  // 4 above, right and below, 10 on the left.
  auto box = std::make_unique<ui::Container<Message>>(inset<Message>(std::move(line), 0, 0, 0, 6));
  box->padding = 4;
  box->width = Length::fill();
  box->background = p.warning.with_alpha(0.14f);
  box->border = {p.warning.with_alpha(0.0f), 0, 8};
  return tip(std::move(box), issues);
}

// An error's first line, its first letter upper case, as a line of its own.
std::string error_line(const std::string& error) {
  std::string first = first_line(error);
  // Only the ASCII letters a to z are raised. The first byte of a longer UTF-8 character is
  // outside that range and stays as it is, and an empty error gives an empty line.
  if (!first.empty() && first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 'a' + 'A');
  return first;
}

template <class T>
std::optional<T> find_in(const std::map<std::string, T>& map, const std::string& key) {
  // Returns a copy, so the result does not depend on the map staying as it is.
  auto it = map.find(key);
  return it == map.end() ? std::nullopt : std::optional<T>(it->second);
}

// A mark centred in the 20 × 20 box a card's icon takes.
Element<Message> icon_box(Element<Message> mark) {
  auto box = std::make_unique<ui::Container<Message>>(std::move(mark));
  box->width = box->height = Length::fixed(20);
  box->align_x = box->align_y = ui::Align::center;
  return box;
}

// Both callers in view fill this by position, so the order of the fields is part of its use: a new
// field belongs at the end, or both calls must change.
struct Card {
  Icon icon = Icon::video_camera;
  std::string name, detail, id;
  bool connecting = false;
  std::optional<std::string> user;   // a saved sign-in's
  std::optional<std::string> error;  // the last failed connect
};

// One camera: a full-width button with the kind's icon (a spinner while it
// connects, a warning after a failed connect), its name over its detail,
// and a caret.
Element<Message> card(const Card& c, const Model& m, const Palette& p) {
  // Connecting comes before an error, and an error before the resting look. A camera tried again
  // after a failure therefore shows the spinner and not the old error.
  std::string detail = c.detail;
  // The tip quotes the error's line as it came; only the detail line, which
  // starts a line of its own, takes a capital.
  std::optional<std::string> failed;
  Element<Message> mark;
  if (c.connecting) {
    mark = pieces::busy_spinner(16, p.text_secondary, m.spinner);
    detail = "Connecting…";
  } else if (c.error) {
    failed = sidebar::connect_failure_text(first_line(*c.error));
    mark = icon(Icon::warning_circle, p.ink(p.danger), 20);
    detail = error_line(*c.error);
  } else {
    mark = icon(c.icon, p.accent, 20);
  }
  Element<Message> box = icon_box(std::move(mark));

  // The saved sign-in is mentioned only on a card at rest; while connecting or after a failure the
  // detail line has something more pressing to say.
  const bool shows_lock = !c.connecting && c.user && !c.error;
  auto col = ui::column<Message>();
  col->spacing = 2;
  col->width = Length::fill();
  col->push(text(c.name, 13, FontWeight::medium, nullptr));
  if (shows_lock) {
    auto line = ui::row<Message>();
    line->spacing = 4;
    line->cross = ui::Align::center;
    line->push(tip(icon(Icon::lock, p.text_secondary, 10), "Signed in · user " + *c.user));
    line->push(text(detail, 11, FontWeight::regular, secondary));
    col->push(std::move(line));
  } else {
    col->push(text(detail, 11, FontWeight::regular, secondary));
  }
  auto inner = ui::row<Message>();
  inner->spacing = 12;
  inner->cross = ui::Align::center;
  inner->width = Length::fill();
  inner->push(std::move(box));
  inner->push(std::move(col));
  inner->push(icon(Icon::caret_right, p.text_tertiary, 13));
  inner->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  auto b = std::make_unique<button::Button<Message>>(std::move(inner));
  b->label = c.name;
  // The description repeats in words what the card shows with its icon and tip: the failure, else
  // the detail with the sign-in if the lock is there.
  b->description = failed ? *failed : shows_lock ? detail + " · Signed in · user " + *c.user : detail;
  b->padding = {10, 14};
  b->width = Length::fill();
  b->style = style::secondary;
  // The id is a camera's id for a listed camera and the saved target for a recent one, so the
  // receiver of OpenCamera has to take either. Without on_press a connecting card sends nothing,
  // which keeps a second press from starting another connect.
  if (!c.connecting) b->on_press = Message(msg::ConnectBar{features::connect_bar::OpenCamera{c.id}});
  if (failed) return tip(std::move(b), *failed);
  return b;
}

// One of the actions below the list: its icon (a spinner while busy, when
// it sends nothing) and label.
std::unique_ptr<button::Button<Message>> action(Icon glyph, std::string label, std::optional<Message> on_press,
                                                bool busy, bool primary, std::uint8_t spinner, const Palette& p) {
  const Color ink = primary ? Color{1, 1, 1, 1} : p.text_secondary;
  auto content = ui::row<Message>();
  content->spacing = 7;
  content->cross = ui::Align::center;
  if (busy) content->push(pieces::busy_spinner(14, ink, spinner));
  else content->push(icon(glyph, ink, 15));
  // The label is copied here because the button takes the original by move further down; the two
  // steps cannot change places.
  content->push(std::make_unique<ui::Text<Message>>(label, Font{FontFamily::sans, 13, FontWeight::medium}, nullptr));
  auto b = std::make_unique<button::Button<Message>>(std::move(content));
  b->label = std::move(label);
  b->padding = {7, 12};
  const button::StyleFn base = primary ? button::StyleFn(style::emphasis) : button::StyleFn(style::secondary);
  if (busy) {
    // The resting look, so that the spinner reads on it, and nothing to send.
    b->style = [base](const Theme& t, style::ButtonStatus) { return base(t, style::ButtonStatus::idle); };
  } else {
    b->style = base;
    // Set only here, so a busy action drops the message it was given.
    b->on_press = std::move(on_press);
  }
  return b;
}

// Shows the content only as high as `height_`, clipped.
class HeightClip final : public ui::Widget<Message> {
 public:
  HeightClip(Element<Message> content, float height) : content_(std::move(content)), height_(height) {}
  std::span<const Element<Message>> children() const override { return this->only_child(content_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    // The content is laid out under the full limits first and only then cut: it keeps its own size
    // while what lies below it moves down. A content 53.2 high with height_ at 26.6 takes up 26.6,
    // and a height_ above the content's own is held to 53.2.
    ui::Node child = content_->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, std::clamp(height_, 0.0f, child.bounds.height)}, {}};
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    // Layout shrinks the node, not the content, so without the clip the rest of the card would be
    // drawn over what comes next.
    r.push_clip(node.bounds);
    ui::Widget<Message>::draw(tree, node, context, r);
    r.pop_clip();
  }

 private:
  Element<Message> content_;
  float height_;
};

bool names(const types::CameraInfo& c, std::string_view target) {
  // A recent entry may have been saved under an id, a serial number or an address, so all three
  // are tried. An empty serial is left out, since it would otherwise match an empty target.
  return c.id == target || (!c.serial.empty() && c.serial == target) || (c.address && *c.address == target);
}

// A card or line coming in shows under a tint of the accent that fades as
// it is revealed; without motion it is simply there.
ui::Element<Message> flashed(ui::Element<Message> content, float radius, float reveal, const Model& m,
                             const Palette& palette) {
  if (!m.moving) return content;
  return flash_veil(std::move(content), palette.accent_tint, radius, reveal);
}

}  // namespace

// Returns the next recent camera that is not already in the session, found by the search or
// remembered, and null when the places or the entries run out. Skipped entries move next on but
// use up no place. With five entries, two places and the first already in the session, it gives
// the second and third, then null. The pointer leads into the list behind the iterator and is good
// as long as that list is.
const prefs::Recent* welcome_recent_pop(RecentIterator& it) {
  const auto any_names = [](std::span<const types::CameraInfo> cameras, std::string_view target) {
    return std::any_of(cameras.begin(), cameras.end(), [&](const types::CameraInfo& c) { return names(c, target); });
  };
  while (it.left > 0 && it.next < it.recent.size()) {
    const prefs::Recent& r = it.recent[it.next++];
    if (any_names(it.session, r.target) || any_names(it.search, r.target) || any_names(it.remembered, r.target))
      continue;
    --it.left;
    return &r;
  }
  return nullptr;
}

ui::Element<Message> reveal_height(ui::Element<Message> content, float full_height, float progress, bool moving) {
  // Written as a negation so that a NaN progress also shows the content in full. A negative
  // progress, which an easing curve may pass through, counts as 0.
  if (!(progress < 1) || !moving) return content;
  return std::make_unique<HeightClip>(std::move(content), full_height * std::max(progress, 0.0f));
}

std::vector<types::CameraInfo> ordered_choices(std::vector<types::CameraInfo> cameras,
                                               const std::map<std::string, types::Capabilities>& capabilities) {
  // The sort has to be stable: cameras of equal rank stay in the order the search found them. A
  // webcam ranked 1 goes after a machine vision camera ranked 0 and before a simulated one ranked
  // 4.
  std::stable_sort(cameras.begin(), cameras.end(), [&](const types::CameraInfo& a, const types::CameraInfo& b) {
    return kind_rank(capabilities_of(capabilities, a.id)) < kind_rank(capabilities_of(capabilities, b.id));
  });
  return cameras;
}

// Chooses what the page lists: the session's cameras first and in their own order, then the
// search's findings by rank, then recent ones in the room left. A camera in both the session and
// the findings appears once, as the session has it.
Listed listed(const Model& m, bool compact) {
  Listed out;
  std::vector<types::CameraInfo> all = m.session_cameras;
  std::vector<types::CameraInfo> found;
  for (const auto& d : m.discovered) {
    const bool in_session = std::any_of(m.session_cameras.begin(), m.session_cameras.end(),
                                        [&](const types::CameraInfo& s) { return s.id == d.id; });
    if (!in_session) found.push_back(d);
  }
  for (auto& c : ordered_choices(std::move(found), m.capabilities)) all.push_back(std::move(c));
  // Taken before the list is cut, since view compares it with the entries left to decide on the
  // button that shows all.
  out.total = all.size();
  const std::size_t limit = compact ? 3 : 4;
  const std::size_t shown = m.show_all ? all.size() : std::min(limit, all.size());
  all.resize(shown);
  out.entries = std::move(all);
  // Recent cameras fill what is left of the limit.
  const std::size_t room = limit > std::max<std::size_t>(shown, 1) ? limit - std::max<std::size_t>(shown, 1) : 0;
  // An empty list still uses up one place. With a limit of 4, no cameras leave room for 3 recent
  // ones, two cameras for 2, and four for none. With all shown there can be more than the limit;
  // the comparison before the subtraction keeps the unsigned result from wrapping round.
  RecentIterator it{m.recent, m.session_cameras, m.discovered, m.remembered, room};
  while (const prefs::Recent* r = welcome_recent_pop(it)) out.recent.push_back(*r);
  return out;
}

std::string subtitle(const Model& m, bool compact) {
  // Only the session's and the found cameras count here. With nothing but recent ones listed, the
  // line still tells of the search or of its lack of results.
  if (!listed(m, compact).entries.empty()) return "Choose a camera to see a live image.";
  if (m.searching) return "Looking for webcams, GigE Vision, USB3 Vision, ONVIF and saved hub cameras…";
  return "No cameras found yet.";
}

ui::Element<Message> view(const Model& m, const camera::SourceFamilies& families, const Palette& palette, Size room) {
  // Compact drops the mark, tightens the gaps and lowers the limit of listed cameras from 4 to 3.
  const bool compact = room.height < 600;
  const Listed l = listed(m, compact);
  auto col = ui::column<Message>();
  col->width = Length::fill();
  // The mark and discovery's problems keep their places in the column while
  // they are away: the controls below them keep their states, the address
  // field its focus and caret, when a search ends with a warning or the
  // window's height crosses the compact one.
  if (!compact) {
    auto mark = std::make_unique<ui::ImageView<Message>>(brand::icon());
    mark->width = mark->height = Length::fixed(44);
    col->push(std::move(mark));
  } else {
    col->push(gap(0));
  }
  col->push(gap(compact ? 0 : 10));
  col->push(text("Your capture workbench", 22, FontWeight::semibold, nullptr));
  col->push(gap(compact ? 2 : 6));
  col->push(text(subtitle(m, compact), 13, FontWeight::regular, secondary));
  const bool issues = m.issues && !m.issues->empty();
  col->push(gap(issues ? 6 : 0));
  if (issues) {
    // An entry in reveals exists for what is coming in; without one the line is fully shown.
    auto mark = m.reveals.find(std::string(kIssuesMark));
    const float reveal = mark == m.reveals.end() ? 1.0f : mark->second;
    // 33.6 is the line's full height, and height_estimate adds the same number for it; a change to
    // one calls for the other.
    col->push(reveal_height(flashed(issue_line(*m.issues, palette), 8, reveal, m, palette), 33.6f, reveal, m.moving));
  } else {
    col->push(gap(0));
  }
  col->push(gap(compact ? 6 : 10));
  auto cards = ui::column<Message>();
  cards->spacing = 6;
  cards->width = Length::fill();
  // A card comes in as it is found, growing to its height; the first stays
  // while every listed card is still coming, so the list is never empty.
  const auto reveal_of = [&](const std::string& id) {
    auto it = m.reveals.find(id);
    return it == m.reveals.end() ? 1.0f : std::clamp(it->second, 0.0f, 1.0f);
  };
  // Without cameras this has to be false, as all_of holds for an empty list and the first entry is
  // looked at below.
  const bool all_coming = !l.entries.empty() && std::all_of(l.entries.begin(), l.entries.end(), [&](const types::CameraInfo& c) {
    return reveal_of(c.id) < 1;
  });
  for (const auto& c : l.entries) {
    // The first card is told by its address, so the loop variable must stay a reference; a copy
    // would never compare equal.
    const float reveal = all_coming && &c == &l.entries.front() ? 1.0f : reveal_of(c.id);
    const bool in_session = std::any_of(m.session_cameras.begin(), m.session_cameras.end(),
                                        [&](const types::CameraInfo& s) { return s.id == c.id; });
    const std::string label = welcome_choice_label(c, families);
    const Card facts{kind_icon(c, capabilities_of(m.capabilities, c.id), families), name_of(families, c),
                     in_session ? "Connected · " + label : label, c.id, m.connecting.count(c.id) > 0,
                     find_in(m.signed_in, c.id), find_in(m.errors, c.id)};
    // The tint and the height follow the same reveal, so the colour has faded just as the card
    // reaches its full height.
    cards->push(reveal_height(flashed(card(facts, m, palette), 10, reveal, m, palette), kCardHeight, reveal, m.moving));
  }
  // With seven cameras in a tall window four are listed and the button offers all 7. Once show_all
  // is set nothing is cut and the button goes.
  if (l.total > l.entries.size()) {
    auto more = button::labelled<Message>(fmt::format("Show all {} cameras", l.total), Font{FontFamily::sans, 12});
    more->padding = {4, 6};
    more->style = style::plain;
    more->on_press = Message(msg::Discovery{features::discovery::ShowAllCameras{}});
    cards->push(std::move(more));
  }
  if (!l.recent.empty()) {
    cards->push(inset<Message>(text("Recent", 12, FontWeight::semibold, secondary), 8, 0, 0, 2));
    for (const auto& r : l.recent) {
      auto line = ui::row<Message>();
      line->spacing = 6;
      line->width = Length::fill();
      line->main_lengths = {Length::fill()};
      line->cross = ui::Align::center;
      const std::string name = r.label.empty() ? format::camera_label(families, r.target) : r.label;
      const Icon kind = recent_icon(r, families);
      const auto user = find_in(m.signed_in, r.target);
      // The target stands in for the id, so connecting, the sign-in and the error are looked up
      // under the target for a recent camera. A missing detail falls back to the target's label.
      line->push(card({kind, name, r.detail.empty() ? format::camera_label(families, r.target) : r.detail, r.target,
                       m.connecting.count(r.target) > 0, user, find_in(m.errors, r.target)},
                      m, palette));
      // The button sits beside the card and not inside it, so that forgetting a camera does not
      // also open it.
      auto forget = std::make_unique<button::Button<Message>>(icon(Icon::x, palette.text_secondary, 11));
      forget->label = "Forget " + name;
      forget->padding = 5;
      forget->style = style::plain;
      forget->on_press = Message(msg::ConnectBar{features::connect_bar::ForgetRecent{r.target}});
      line->push(tip(std::move(forget), user ? "Forget camera and saved sign-in" : "Forget"));
      cards->push(std::move(line));
    }
  }
  if (l.entries.empty() && l.recent.empty()) {
    // Inset 10 above and below, 14 at the sides.
    auto hint = ui::column<Message>();
    hint->spacing = 2;
    hint->width = Length::fill();
    Element<Message> content;
    if (m.searching) {
      hint->push(text("Searching…", 13, FontWeight::regular, nullptr));
      hint->push(text("This computer, the network and USB", 11, FontWeight::regular, secondary));
      Element<Message> spinner = icon_box(pieces::busy_spinner(16, palette.text_secondary, m.spinner));
      auto row = ui::row<Message>();
      row->spacing = 12;
      row->cross = ui::Align::center;
      row->width = Length::fill();
      row->push(std::move(spinner));
      row->push(std::move(hint));
      row->main_lengths = {Length::shrink(), Length::fill()};
      content = std::move(row);
    } else {
      hint->push(text("Not seeing your camera?", 12, FontWeight::medium, secondary));
      auto tips = button::labelled<Message>("Connection tips", Font{FontFamily::sans, 12});
      tips->padding = {5, 10};
      tips->style = style::secondary;
      tips->on_press = Message(msg::GuideSheet{features::guide_sheet::ShowConnectingHelp{true}});
      hint->push(std::move(tips));
      hint->push(text("GigE needs this computer's subnet; USB3 needs system access.", 11, FontWeight::regular, secondary));
      content = std::move(hint);
    }
    auto box = std::make_unique<ui::Container<Message>>(inset<Message>(std::move(content), 0, 4, 0, 4));
    box->padding = 10;
    box->width = Length::fill();
    box->background = palette.surface;
    box->border = {palette.border, 1, 10};
    cards->push(std::move(box));
  }
  col->push(std::move(cards));
  col->push(gap(compact ? 8 : 14));
  auto actions = ui::row<Message>();
  actions->spacing = compact ? 8 : 14;
  const std::string search_label = m.searching ? "Searching…" : "Search again";
  // Made once, for one of two places: the row of actions, or the connect bar when there is one. It
  // is moved into whichever applies, and both places test m.bar, so it is used exactly once.
  auto search = tip(action(Icon::arrow_clockwise, search_label,
                           Message(msg::Discovery{features::discovery::DiscoverCameras{}}), m.searching, false,
                           m.spinner, palette),
                    keys::hint(keys::Action::discover_cameras,
                               "Find webcams, GigE Vision, USB3 Vision, ONVIF and saved hub cameras",
                               keys::linux_platform));
  if (!m.bar) actions->push(std::move(search));
  // Looks only at the cameras that are listed: a simulated one cut off by the limit leaves the
  // offer in place.
  const bool simulator_listed = std::any_of(l.entries.begin(), l.entries.end(), [&](const types::CameraInfo& c) {
    return capabilities_of(m.capabilities, c.id).simulated;
  });
  // A short window keeps its room for the cameras it lists.
  const bool nothing_listed = l.entries.empty() && l.recent.empty();
  // In a short window the offer shows only when there is nothing else to list. It takes the
  // emphasised look only when nothing is listed and no search is running, so it does not draw the
  // eye while real cameras may still turn up.
  if (!simulator_listed && (!compact || nothing_listed))
    actions->push(action(Icon::cube, "Try a simulated camera", Message(msg::ConnectBar{features::connect_bar::TrySimulator{}}),
                         m.simulator_connecting, nothing_listed && !m.searching, m.spinner,
                         palette));
  col->push(std::move(actions));
  if (m.bar) {
    col->push(gap(compact ? 10 : 18));
    // The bar speaks the connect bar's messages while the search button sends the window's. embed
    // wraps the button for the bar, and lifted turns the finished bar back into the window's
    // messages.
    col->push(
        lifted<msg::ConnectBar>(sidebar::connect_bar(*m.bar, palette, embed<msg::ConnectBar>(std::move(search)))));
  }

  // At most 460 wide, placed as if 400 high but moved up as the list grows
  // so that it still fits, never closer than 24 to the top; the entrance
  // slides it in from lower down. A list longer than the window scrolls,
  // the connect bar with it.
  auto limited = std::make_unique<ui::Container<Message>>(std::move(col));
  limited->width = Length::fixed(460);
  const float extra = height_estimate(l, m.issues && !m.issues->empty());
  // In a room 900 high the page starts at 250 with nothing extra, and at 152 when the list adds
  // 300, as 900 - 48 - 400 - 300 is less than 250. In a room 500 high with 122.4 extra the sum
  // falls below zero and 24 holds. The slide is added after these limits, so the entrance also
  // moves a page that rests at 24.
  const float top = std::max(std::min((room.height - 400) * 0.5f, room.height - 48 - 400 - extra), 24.0f) + m.slide;
  auto across = ui::row<Message>();
  across->width = Length::fill();
  across->push(gap_x(24));
  // A column centres it: a container would hand it its own least width.
  auto centred = ui::column<Message>();
  centred->width = Length::fill();
  centred->cross = ui::Align::center;
  centred->push(std::move(limited));
  across->push(std::move(centred));
  across->push(gap_x(24));
  across->main_lengths = {Length::fixed(24), Length::fill(), Length::fixed(24)};
  auto page = ui::column<Message>();
  page->width = Length::fill();
  page->push(gap(top));
  page->push(std::move(across));
  page->push(gap(24));
  auto scroll = std::make_unique<ui::Scrollable<Message>>(std::move(page));
  scroll->id = ui::named_id(kScrollId);
  scroll->width = Length::fill();
  scroll->height = Length::fill();
  scroll->bar_width = scroll->thumb_width = 10;
  auto surface = std::make_unique<ui::Container<Message>>(std::move(scroll));
  surface->width = Length::fill();
  surface->height = Length::fill();
  surface->background = palette.background;
  return surface;
}

float height_estimate(const Listed& l, bool issue_line) {
  const std::size_t shown = l.entries.size();
  float extra = static_cast<float>(l.recent.size() + (shown > 0 ? shown - 1 : 0)) * 61.2f;
  if (issue_line) extra += 33.6f;
  if (l.total > shown) extra += 31.6f;
  if (!l.recent.empty()) extra += 30;
  return extra;
}

float entrance_slide(float entrance, const Motion& motion) {
  if (motion.reduce_motion || motion.efficient) return 0;
  // The page starts 24 lower and settles at 0: an entrance of 0.25 leaves 18. The clamp keeps a
  // value that runs past 1 from lifting the page above its resting place.
  return (1 - std::clamp(entrance, 0.0f, 1.0f)) * 24;
}

}  // namespace rudivedava::gui::welcome
