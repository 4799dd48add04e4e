/*
 * Builds the network report sheet as a tree of elements, afresh from the model on each call and
 * with nothing kept in between. The body stacks an introduction, the progress or failure of a
 * scan, and the latest results: warnings, adapters, then cameras. Adapter entries are first
 * grouped by name; each adapter and camera then becomes a stack of text lines wrapped in one
 * labelled accessibility group. The sheet changes nothing itself: its close and scan controls
 * carry messages that discovery's update handles.
 */
#include "gui/features/discovery/report.hpp"

#include <algorithm>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/network/health.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::discovery {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using rudivedava::network::NetworkCamera;
using rudivedava::network::NetworkInterface;
using ui::Element;
using ui::Length;

// The colour is fixed when the element is built: the callback ignores the palette it is handed, so
// a new palette shows only once the view is built again with it.
Element<Msg> para(std::string text, float size, Color color, FontWeight weight = FontWeight::regular) {
  auto p = std::make_unique<ui::Paragraph<Msg>>(std::move(text), Font{FontFamily::sans, size, weight},
                                                [color](const Palette&) { return color; });
  p->width = Length::fill();
  return p;
}

// 0 is success and 1 a warning; every higher level counts as danger, so a level added later reads
// as danger until it is given a case here.
Color level_color(std::uint8_t level, const Palette& palette) {
  return palette.ink(level == 0 ? palette.success : level == 1 ? palette.warning : palette.danger);
}

// Returns the concrete column rather than an Element, so that callers can go on pushing children
// before handing it over.
std::unique_ptr<ui::Linear<Msg>> stack(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = Length::fill();
  return c;
}

// Needs at least one address, as adapters_of provides. Name, kind, speed, MTU and the up state are
// read from the first entry only; the others add just their address and mask. With addresses A and
// B the text gets two extra lines and the group's label ends in "(A, B)".
Element<Msg> adapter_row(const Adapter& a, const Palette& palette) {
  const NetworkInterface& first = *a.addresses.front();
  auto row = stack(2);
  row->push(para(first.name, 13, palette.text, FontWeight::medium));
  std::string facts = fmt::format("{} · {} · {}", network::adapter_kind(first.kind),
                                  first.speed_mbps ? fmt::format("{} Mbps", *first.speed_mbps) : std::string("speed unknown"),
                                  first.mtu ? fmt::format("MTU {}", *first.mtu) : std::string("MTU unknown"));
  std::string addresses;
  for (const NetworkInterface* i : a.addresses) {
    facts += fmt::format("\n{} · subnet mask {}", i->address, i->netmask);
    addresses += (addresses.empty() ? "" : ", ") + i->address;
  }
  if (!first.up) facts += "\nAdapter is down";
  row->push(para(std::move(facts), 12, palette.text_secondary));
  return accessibility::group::group<Msg>(std::move(row), platform::Role::group,
                                          fmt::format("{} ({})", first.name, addresses));
}

Element<Msg> camera_row(const NetworkCamera& c, const ReportModel& m, const Palette& palette) {
  auto row = stack(3);
  row->push(para(fmt::format("{} {} · {}", c.camera.vendor, c.camera.model, c.active ? "Connected" : "Discovered"), 13,
                 palette.text, FontWeight::medium));
  // This verdict comes from the health stored with the scan, while the live delivery line below is
  // worked out from the session's present snapshot. The two can disagree, hence the "At scan"
  // wording.
  const auto verdict = network::health_status(c.health);
  row->push(para(fmt::format("At scan: {}", verdict.title), 12, level_color(verdict.level, palette)));
  if (c.camera.address)
    row->push(para(fmt::format("Camera {} · {}", *c.camera.address, c.interface.value_or("no matching adapter")), 12,
                   palette.text_secondary));
  if (c.host_address) row->push(para(fmt::format("Host address {}", *c.host_address), 12, palette.text_secondary));
  // Matched by camera id. A camera the session does not list gets no live lines, whatever its
  // "Connected" or "Discovered" heading says.
  const auto live = std::find_if(m.session.begin(), m.session.end(),
                                 [&](const session::CameraSnapshot& s) { return s.info.id == c.camera.id; });
  if (live != m.session.end()) {
    const bool stalled = std::find(m.stalled.begin(), m.stalled.end(), c.camera.id) != m.stalled.end();
    const auto health = network::stream_health(*live, stalled);
    row->push(para(fmt::format("Live delivery: {}", health.title), 13, level_color(health.level, palette)));
    row->push(para(health.detail, 12, palette.text_secondary));
  }
  for (const auto& d : c.details) row->push(para(d, 12, palette.text_secondary));
  if (c.tuning) {
    const auto& t = *c.tuning;
    // The limit is divided by a decimal million: 118000000 shows as 118.0 MB/s. An absent limit
    // reads as the camera's default, an absent packet size as unavailable.
    row->push(para(fmt::format("Packet size {} · bandwidth budget {}",
                               t.packet_size ? fmt::format("{} bytes", *t.packet_size) : std::string("unavailable"),
                               t.throughput_limit_bps
                                   ? fmt::format("{:.1f} MB/s", static_cast<double>(*t.throughput_limit_bps) / 1e6)
                                   : std::string("camera default")),
                   12, palette.text_secondary));
    for (const auto& line : t.changes) row->push(para(line, 12, palette.text_secondary));
    for (const auto& w : t.warnings) row->push(para(w, 12, palette.ink(palette.warning)));
  }
  // The label falls back to the camera's id when it has no address, so cameras of the same model
  // can still be told apart.
  return accessibility::group::group<Msg>(
      std::move(row), platform::Role::group,
      fmt::format("{} {} ({})", c.camera.vendor, c.camera.model, c.camera.address.value_or(c.camera.id)));
}

// Takes ownership of the body, so a caller must finish filling it first.
Element<Msg> section(std::string heading, std::unique_ptr<ui::Linear<Msg>> body, const Palette& palette) {
  auto s = stack(8);
  s->push(section_heading<Msg>(std::move(heading), palette));
  s->push(std::move(body));
  return s;
}

}  // namespace

// Groups entries by interface name, in order of first appearance: en0, en1, en0 give two adapters,
// the first with two addresses. The result points into the given span, whose entries must outlive
// it.
std::vector<Adapter> adapters_of(std::span<const NetworkInterface> interfaces) {
  std::vector<Adapter> out;
  for (const auto& i : interfaces) {
    auto same = std::find_if(out.begin(), out.end(), [&](const Adapter& a) { return a.addresses.front()->name == i.name; });
    // Inserting can move the vector's storage, so the iterator is taken again from the insert. The
    // address pushed next keeps every adapter non-empty, which the front() in the search above
    // relies on.
    if (same == out.end()) same = out.insert(out.end(), Adapter{});
    same->addresses.push_back(&i);
  }
  return out;
}

// Milliseconds are cut to whole seconds and shown in local time. A value past the bound, or one
// localtime_r cannot convert, leaves "unknown time".
std::string scanned_line(bool previous, std::uint64_t scanned_at_ms) {
  std::string when = "unknown time";
  const auto seconds = static_cast<std::time_t>(scanned_at_ms / 1000);
  std::tm local{};
  if (scanned_at_ms / 1000 <= static_cast<std::uint64_t>(253402300799) && localtime_r(&seconds, &local)) {
    char text[64];
    // When strftime returns 0 the buffer's contents are unspecified, so the text is taken only
    // after a positive count.
    if (std::strftime(text, sizeof text, "%b %-d, %H:%M:%S", &local) > 0) when = text;
  }
  return fmt::format("{} · scanned at {}. Rescan after changing your network.",
                     previous ? "Previous results" : "Last scan", when);
}

Element<Msg> report_view(const ReportModel& m, const Palette& palette) {
  auto body = stack(14);
  auto intro = stack(4);
  intro->push(para("Checks network adapters and GigE cameras, then tunes connected cameras to share the available "
                   "bandwidth.",
                   13, palette.text));
  intro->push(para("Live previews may pause briefly while settings are applied. Cameras recording, forwarding, or "
                   "running scheduled captures keep their settings and show a warning.",
                   12, palette.text_secondary));
  body->push(std::move(intro));
  // A running scan does not hide earlier results: the spinner comes first and the old report
  // follows below it.
  if (m.scanning) {
    auto busy = ui::row<Msg>();
    busy->spacing = 8;
    busy->cross = ui::Align::center;
    // The spinner has no text of its own, so it is given a label as an image for assistive
    // technology.
    busy->push(accessibility::group::group<Msg>(pieces::busy_spinner<Msg>(14, palette.text_secondary, m.spinner),
                                                platform::Role::image, "Checking connections and applying defaults"));
    busy->push(para("Checking connections and applying defaults…", 13, palette.text));
    body->push(std::move(busy));
  }
  // The explicit template argument rules out the three-argument helper above, which is not a
  // template. A failure leaves any earlier scan on show below.
  if (m.error) body->push(section<Msg>(fmt::format("Network scan failed: {}", *m.error), palette));
  if (m.scan) {
    const auto& scan = *m.scan;
    // The results count as previous while a new scan runs or after one failed; with neither, the
    // line starts with "Last scan".
    body->push(para(scanned_line(m.scanning || m.error.has_value(), scan.scanned_at_ms), 12, palette.text_secondary));
    if (!scan.warnings.empty()) {
      auto list = stack(4);
      for (const auto& w : scan.warnings) list->push(para(w, 12, palette.ink(palette.warning)));
      body->push(section("Needs attention", std::move(list), palette));
    }
    auto adapters = stack(10);
    // Unlike the warnings, the adapter and camera sections appear even when empty, with a line
    // saying that nothing was found.
    if (scan.interfaces.empty()) adapters->push(para("No IPv4 network adapters found.", 13, palette.text_secondary));
    for (const auto& a : adapters_of(scan.interfaces)) adapters->push(adapter_row(a, palette));
    body->push(section("Network adapters", std::move(adapters), palette));
    auto cameras = stack(12);
    if (scan.cameras.empty())
      cameras->push(para("No GigE cameras found. Check the power and Ethernet cable, then scan again.", 13,
                         palette.text_secondary));
    for (const auto& c : scan.cameras) cameras->push(camera_row(c, m, palette));
    body->push(section("GigE cameras", std::move(cameras), palette));
  } else if (!m.scanning && !m.error) {
    // Reached only with no results, no scan running and no failure, since in the other cases the
    // body already has something to say.
    body->push(para("Scan to check reachability, link speed, packet size, and bandwidth for every GigE camera.", 13,
                    palette.text));
  }
  BasicSheet<Msg> s;
  s.palette = palette;
  s.title = "Camera network";
  // Closing only sends this message; the sheet goes once update has cleared network_open and the
  // view is built without it.
  s.close_message = ShowNetworkReport{false};
  s.content = inset<Msg>(std::move(body), 14, 0, 18, 0);
  s.width = 680;
  s.max_height = m.max_height;
  auto footer = ui::row<Msg>();
  footer->width = Length::fill();
  footer->cross = ui::Align::center;
  // The empty space takes all the spare width and so pushes the scan button to the right edge.
  footer->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(0)));
  footer->push(pieces::scan_button<Msg>(m.scanning, m.spinner, palette, ScanNetwork{}));
  // One length per child, in push order: the space fills, the button keeps its own width. A child
  // added to the footer needs an entry here too.
  footer->main_lengths = {Length::fill(), Length::shrink()};
  s.footer = std::move(footer);
  return sheet(std::move(s));
}

}  // namespace rudivedava::gui::features::discovery
