/*
 * Turns one resource state and the storage cache into the texts, fill bars and widgets of a single
 * sheet. The summary functions do the arithmetic and wording and return plain values; limits_view
 * lays each of them out the same way, and sheet_view stacks the sections with their editors.
 * Sections go by index: 0 is CPU, 1 memory and 2 disk, and the index picks the limit row, the
 * collapsed lines and the expanded section. CPU and memory figures need a fresh sample. A missing
 * measurement leaves the bar out or the level Undetermined, so unknown never looks like zero.
 */
#include "gui/features/resources/resources_view.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/format/format.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/progress.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "storage/free_space/free_space.hpp"

namespace rudivedava::gui::features::resources {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using Element = ui::Element<Msg>;
using ui::Length;


// Subtraction that stops at zero. The operands are unsigned, so 3 - 5 would wrap to a huge number;
// here it gives 0, which reads as no room left.
std::uint64_t less(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Zero takes the plural form, as in "0 threads".
const char* plural(std::uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// Both thresholds are inclusive: 0.80 is already Warning and 0.95 already Critical. It never
// returns Undetermined, so callers leave the level alone when they have no fraction to judge.
Level level_of(float fraction) {
  return fraction >= 0.95f ? Level::Critical : fraction >= 0.80f ? Level::Warning : Level::Ok;
}

// Text colour: Ok and Undetermined look the same here, because only trouble should stand out in a
// line of text.
Color ink(Level level, const Palette& p) {
  if (level == Level::Warning) return p.ink(p.warning);
  if (level == Level::Critical) return p.ink(p.danger);
  return p.text_secondary;
}

// Unlike the text, a bar must tell Ok (accent) from Undetermined (secondary), so those two are
// decided here and only Warning and Critical go on to ink().
Color bar_colour(Level level, const Palette& p) {
  if (level == Level::Ok) return p.accent;
  if (level == Level::Undetermined) return p.text_secondary;
  return ink(level, p);
}

std::unique_ptr<ui::Linear<Msg>> column(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = Length::fill();
  return c;
}

// The colour is captured by value and the palette handed to the callback is ignored, so a
// paragraph keeps the colour it was built with until the view is built again.
Element para(std::string text, float size, Color colour, FontWeight weight = FontWeight::regular) {
  auto p = std::make_unique<ui::Paragraph<Msg>>(std::move(text), Font{FontFamily::sans, size, weight},
                                                [colour](const Palette&) { return colour; });
  p->width = Length::fill();
  return p;
}

Element divider(const Palette& p) {
  auto line = std::make_unique<ui::Container<Msg>>(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(1)));
  line->width = Length::fill();
  line->height = Length::fixed(1);
  line->background = p.separator;
  return line;
}

// Null when the saved limits are held as a load error instead of a policy. The pointer points into
// the sample, so it must not outlive it.
const limits::Policy* loaded(const Sample& s) { return std::get_if<limits::Policy>(&s.saved); }

// "Enforced …" when the saved limits failed to load, the person's label
// when they hold a limit, else "Automatic".
std::string limit_label(const Sample& s, bool has_limit, const char* enforced, const char* own) {
  if (!loaded(s)) return enforced;
  return has_limit ? own : "Automatic";
}

// Tells whether a used/budget bar can be drawn. A zero budget is refused, which keeps the division
// in memory_summary defined. Zero use is allowed by its own test, since std::isnormal is false for
// 0.0.
bool divides(std::uint64_t used, std::uint64_t budget) {
  const double u = static_cast<double>(used);
  return (used == 0 || std::isnormal(u)) && budget > 0;
}

}  // namespace

// None when there is no usage line. A full store is tested first and gives 3 whatever the line's
// tone; below that the tone's own numeric value is the level, so the order of the tone enumerators
// matters here.
StorageLevel storage_level(const Storage& storage) {
  const auto line =
      storage_limits::usage_text(storage.state, storage_limits::person_policy(storage.limits), storage.usage);
  if (!line) return std::nullopt;
  if (line->fraction >= 1.0f) return std::uint8_t{3};
  return static_cast<std::uint8_t>(line->level);
}

// The sample is dereferenced without a check of its own, so the early return on a stale state has
// to stay in front of it.
Summary cpu_summary(const State& state, Instant now) {
  Summary s;
  if (!fresh(state, now)) {
    s.text = "Checking CPU use…";
    return s;
  }
  const Sample& sample = *state.sample;
  const auto busy = sample.host.cpu_percent;
  // A reading of 37.4 gives "37% device load · 63% idle", a bar of 0.374 and level Ok. A reading
  // of 120 shows 0% idle, because the difference is held at zero, and a full bar at Critical.
  if (busy && std::isfinite(*busy)) {
    s.text = fmt::format("{:.0f}% device load · {:.0f}% idle", *busy, std::max(100.0f - *busy, 0.0f));
    // Zero is named separately because std::isnormal rejects it. A negative reading still gets its
    // text, but no bar, and its level stays Undetermined.
    if (*busy == 0 || (std::isnormal(*busy) && *busy > 0)) {
      s.bar = std::clamp(*busy / 100.0f, 0.0f, 1.0f);
      s.level = level_of(*s.bar);
    }
  } else {
    s.text = "CPU usage unavailable";
  }
  const auto* saved = loaded(sample);
  // True only when the policy loaded and holds a thread count; a loaded policy without one means
  // Automatic.
  const bool limit = saved && saved->cpu_threads;
  const std::uint64_t threads = sample.threads_per_camera;
  const std::uint64_t cores = sample.host.cpu_cores;
  s.lines.push_back(fmt::format("{}: up to {} image/codec {} per camera ({} CPU {} available).",
                                limit_label(sample, limit, "Enforced limit", "Your limit"), threads,
                                plural(threads, "thread", "threads"), cores, plural(cores, "core", "cores")));
  // The effective count can be lower than the saved one. With 8 saved and 4 in effect, the line
  // gives the reason: host pressure if there is any, otherwise the number of cores. Under
  // Automatic there is no saved number to fall short of, so nothing is added.
  if (limit && threads < *saved->cpu_threads)
    s.lines.push_back(sample.host.pressure != limits::Pressure::normal
                          ? "Resource safeguards temporarily reduce the effective thread limit."
                          : "Available CPU cores constrain the effective thread limit.");
  return s;
}

// Shorter form of the first line of cpu_summary. It returns none for a stale sample, so
// limits_view adds no line while the header already says that CPU use is being checked.
std::optional<std::string> collapsed_cpu_line(const State& state, Instant now) {
  if (!fresh(state, now)) return std::nullopt;
  const Sample& sample = *state.sample;
  const auto* saved = loaded(sample);
  const std::uint64_t threads = sample.threads_per_camera;
  return fmt::format("{} · up to {} image/codec {} per camera",
                     limit_label(sample, saved && saved->cpu_threads, "Enforced", "Limit"), threads,
                     plural(threads, "thread", "threads"));
}

Summary memory_summary(const State& state, Instant now) {
  Summary s;
  if (!fresh(state, now)) {
    s.text = "Checking memory…";
    return s;
  }
  const Sample& sample = *state.sample;
  const auto& host = sample.host;
  const std::uint64_t budget = sample.buffer_budget;
  const auto* usage = std::get_if<BufferUsage>(&sample.buffers);
  // Empty means the device's free memory is unknown, while 0 means it is known and used up to the
  // reserve. The two lead to different texts and bars below. With 6 GB available and a 2 GB
  // reserve it holds 4 GB.
  std::optional<std::uint64_t> device_headroom;
  if (host.memory_available) device_headroom = less(*host.memory_available, device_reserve(host.memory_total));
  if (!usage) {
    s.text = "Camera-buffer usage unavailable";
  } else {
    const std::uint64_t used = usage->used_bytes;
    const std::uint64_t room = less(budget, used);
    std::string headroom_text;
    if (device_headroom) {
      // A new buffer has to fit both the budget and the device, so the smaller room counts. With a
      // budget of 1000, 600 used and 100 free on the device, the budget leaves 400 but the
      // headroom is 100.
      const std::uint64_t headroom = std::min(room, *device_headroom);
      if (divides(used, budget)) s.bar = buffer_fill(used, budget, headroom);
      headroom_text = used > budget ? fmt::format("{} over the limit", bytes_text(used - budget))
                                    : fmt::format("{} headroom", bytes_text(headroom));
      // The level is set only in this branch, where the bar takes the device's memory into
      // account.
      if (s.bar) s.level = level_of(*s.bar);
    } else {
      // Without device headroom the bar is plain use over budget, capped at full: 300 of 400 gives
      // 0.75. The level stays Undetermined, so bar_colour paints it in the secondary colour and
      // claims nothing about how tight memory is.
      if (divides(used, budget))
        s.bar = static_cast<float>(std::min(1.0, static_cast<double>(used) / static_cast<double>(budget)));
      headroom_text = used > budget ? fmt::format("{} over the limit", bytes_text(used - budget))
                                    : fmt::format("{} budget room; device headroom unknown", bytes_text(room));
    }
    s.text = fmt::format("{} buffers / {} · {}", bytes_text(used), bytes_text(budget), headroom_text);
  }
  if (host.memory_available)
    s.lines.push_back(fmt::format("Camera buffers · {} available on this computer{}.",
                                  bytes_text(*host.memory_available),
                                  host.memory_total ? fmt::format(" out of {}", bytes_text(*host.memory_total)) : ""));
  else s.lines.push_back("System memory headroom unavailable.");
  if (usage) {
    // Shown only when the device leaves strictly less than the budget does. With 100 on the device
    // against 400 in the budget it appears; when both are equal it does not.
    if (device_headroom && *device_headroom < less(budget, usage->used_bytes))
      s.lines.push_back("Available device memory is the current limit on new camera buffers.");
    if (!device_headroom)
      s.lines.push_back("Device memory headroom is unavailable; budget room alone does not guarantee a new buffer.");
    const auto* saved = loaded(sample);
    s.lines.push_back(
        fmt::format("{} across {} active buffer {}.",
                    limit_label(sample, saved && saved->buffer_bytes, "Enforced buffer budget", "Your limit"),
                    usage->allocations, plural(usage->allocations, "allocation", "allocations")));
  }
  return s;
}

// Works on the storage panel's cache alone, so it needs no resource sample and no clock. Text, bar
// and lines require a usage line, a known application policy and measured usage together; if one
// is missing, only a text is returned.
Summary disk_summary(const Storage& storage) {
  Summary s;
  const storage::StoragePolicy person = storage_limits::person_policy(storage.limits);
  const auto line = storage_limits::usage_text(storage.state, person, storage.usage);
  const auto* app = std::get_if<storage_limits::Known>(&storage.state);
  if (!line || !app || !storage.usage) {
    s.text = std::holds_alternative<storage_limits::Unavailable>(storage.state) ? "Capture storage unavailable"
                                                                                : "Checking capture storage…";
    return s;
  }
  const auto& usage = *storage.usage;
  s.bar = line->fraction;
  s.level = line->level == storage_limits::Tone::error     ? Level::Critical
            : line->level == storage_limits::Tone::caution ? Level::Warning
                                                           : Level::Ok;
  // Two policies apply, the person's and the application's, and the stricter one wins for bytes
  // and for files separately. A person's cap of 50 GB under an application cap of 20 GB counts as
  // 20 GB.
  const std::uint64_t max = std::min(person.max_bytes, app->policy.max_bytes);
  const std::uint64_t max_files = std::min<std::uint64_t>(person.max_files, app->policy.max_files);
  const std::uint64_t room = less(max, usage.used_bytes);
  const std::uint64_t slots = less(max_files, usage.used_files);
  // The file count can run out while bytes remain, for example 500 of 500 files in a half-empty
  // store. The headline then names the file limit, since byte headroom would suggest that more
  // captures fit.
  const bool full = usage.used_files >= max_files;
  if (usage.free) {
    // Captures are bounded by the disk as well as by the byte cap, so the headroom is the smaller
    // of the two. When the free space is unknown, the branch below reports the cap's room and says
    // that the disk is unverified.
    const std::uint64_t headroom = std::min(storage::free_space::spare(*usage.free), room);
    s.text = full ? fmt::format("File limit reached · {} of {}", bytes_text(usage.used_bytes), bytes_text(max))
                  : fmt::format("{} of {} · {} headroom", bytes_text(usage.used_bytes), bytes_text(max),
                                bytes_text(headroom));
    s.lines.push_back(fmt::format("{} byte/disk headroom · {} file slots remaining.", bytes_text(headroom),
                                  format::thousands(slots)));
  } else {
    s.text = full ? fmt::format("File limit reached · {} of {}", bytes_text(usage.used_bytes), bytes_text(max))
                  : fmt::format("{} of {} · disk headroom unverified", bytes_text(usage.used_bytes), bytes_text(max));
    s.lines.push_back(fmt::format("{} byte-budget headroom · {} file slots remaining. Disk space is unverified.",
                                  bytes_text(room), format::thousands(slots)));
  }
  return s;
}

// Skipped preview frames alone do not count as loss. frame_delivery uses this test to choose its
// form and sheet_view to choose the block's place, so a change here moves both together.
bool delivery_first(const State& state) {
  const LossSums sums = loss_sums(state);
  return sums.lost > 0 || sums.dropped > 0 || sums.late > 0 || state.encoder_waiting;
}

Delivery frame_delivery(const State& state, const std::optional<std::string>& protection) {
  const LossSums sums = loss_sums(state);
  Delivery d;
  // Quiet form: one line, no title and no warning colour. Skipped frames are mentioned first, and
  // only with them is the protection sentence added. While cameras stream without a loss baseline,
  // the text says checking instead of reporting no loss.
  if (!delivery_first(state)) {
    std::string quiet;
    if (sums.skipped > 0) {
      quiet = fmt::format("No recent loss reported · {} preview frames skipped in 10 seconds.",
                          format::thousands(sums.skipped));
      if (protection) quiet += " " + *protection;
    } else if (state.cameras_streaming) {
      quiet = state.loss_baseline ? "No recent frame loss" : "Checking frame delivery…";
    } else {
      quiet = "Frame delivery idle";
    }
    d.lines.push_back({std::move(quiet), false});
    return d;
  }
  // The most serious cause names the block: lost camera frames, then dropped or late ones. The
  // last title needs no test, because delivery_first was true and only the waiting encoder is
  // left.
  d.title = sums.lost > 0                       ? "Camera frames lost"
            : sums.dropped > 0 || sums.late > 0 ? "Recording or stream frames dropped"
                                                : "Encoder is waiting for frames";
  d.lines.push_back({fmt::format("Last 10 seconds: {} camera frames lost · {} preview frames skipped.",
                                 format::thousands(sums.lost), format::thousands(sums.skipped)),
                     false});
  d.lines.push_back({fmt::format("Recording/stream: {} frames dropped, including {} late at the encoder.",
                                 format::thousands(sums.dropped), format::thousands(sums.late)),
                     sums.dropped > 0});
  if (state.encoder_waiting) d.lines.push_back({"The encoder has not received a new camera frame recently.", true});
  // The hint needs both late frames and a saved thread count, because under Automatic there is no
  // limit to raise. The sample may be absent in this form, so it is checked before loaded() reads
  // it.
  if (sums.late > 0 && state.sample)
    if (const auto* saved = loaded(*state.sample); saved && saved->cpu_threads)
      d.lines.push_back(
          {fmt::format("The {}-thread image-work limit may reduce encoding headroom. Increase it or use a "
                       "lighter recording setting if frames keep arriving late.",
                       *saved->cpu_threads),
           false});
  // The protection sentence already explains the skips, so it takes the place of the general
  // explanation and the two never appear together.
  if (protection)
    d.lines.push_back({fmt::format("{} Preview skips are separate from camera and encoder loss.", *protection), false});
  else if (sums.skipped > 0)
    d.lines.push_back(
        {"A newer frame replaced a preview frame. Preview skips are separate from camera and encoder loss.", false});
  return d;
}

Element frame_loss_view(const State& state, const std::optional<std::string>& protection, const Palette& palette) {
  const Delivery d = frame_delivery(state, protection);
  auto col = column(6);
  if (d.title) col->push(para(*d.title, 13, palette.ink(palette.warning), FontWeight::medium));
  for (const auto& line : d.lines)
    col->push(para(line.text, 12, line.warning ? palette.ink(palette.warning) : palette.text_secondary));
  return accessibility::group::group<Msg>(std::move(col), platform::Role::group, "Frame delivery");
}

Element limit_rows(const State& state, std::uint8_t section, const Palette& palette) {
  const bool bytes = section == 1;
  const limits::Policy* saved = state.sample ? loaded(*state.sample) : nullptr;
  std::optional<std::uint64_t> value;
  // The thread count is widened to 64 bits so that both limits share one variable. An empty
  // optional stays empty, which keeps Automatic distinct from a value.
  if (saved) value = bytes ? saved->buffer_bytes : std::optional<std::uint64_t>(saved->cpu_threads);
  // Kind 1 stands for a set value and kind 0 for Automatic, the same coding the select callback
  // reads back. The 0 passed along with kind 0 is a filler, not a limit of zero.
  const LimitChoices choices = limit_choices(bytes, value ? 1 : 0, value.value_or(0));
  auto d = std::make_unique<pick_list::Dropdown<LimitChoice, Msg>>();
  d->options = std::make_shared<const std::vector<LimitChoice>>(choices.options);
  if (saved) d->selected = choices.current;
  else d->placeholder = state.sample ? "Unavailable" : "Checking…";
  // Locked until a policy is loaded, since there is no current value to change, and also while an
  // earlier choice is still being applied.
  d->enabled = saved && !state.applying;
  d->label = bytes ? "Shared camera buffer limit" : "Image processing thread limit";
  d->id = ui::named_id(bytes ? "resources-buffer-limit" : "resources-thread-limit");
  d->width = Length::fixed(190);
  d->text_size = d->menu_text_size = 13;
  d->padding = {6, 8};
  // The callback runs after this function has returned, so it captures the flag by value. Choosing
  // Automatic sends an empty optional, which clears the limit; choosing 8 threads sends Cpu with
  // 8, narrowed to 32 bits.
  d->on_select = std::make_shared<std::function<Msg(const LimitChoice&)>>([bytes](const LimitChoice& c) {
    const bool automatic = c.kind == 0;
    if (bytes) return Msg(Apply{Buffers{automatic ? std::nullopt : std::optional<std::uint64_t>(c.value)}});
    return Msg(
        Apply{Cpu{automatic ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(c.value))}});
  });
  auto r = kit::row<Msg>(12);
  r->push(kit::text<Msg>(bytes ? "Camera buffers" : "Image processing", 13, palette.text));
  r->push(std::move(d));
  return r;
}

// One layout serves all three sections. The editor arrives already built and is used only when the
// section is expanded; otherwise it is dropped when the call ends.
Element limits_view(const State& state, Instant now, std::uint8_t section, std::string title, const Summary& summary,
                    Element editor, const Palette& palette) {
  const bool expanded = state.expanded == section;
  auto header = kit::row<Msg>(8);
  header->width = Length::fill();
  header->push(kit::boxed<Msg>(kit::text<Msg>(title, 13, palette.text, FontWeight::semibold), 108));
  header->push(para(summary.text, 13, ink(summary.level, palette)));
  auto content = kit::row<Msg>(6);
  content->push(kit::text<Msg>(expanded ? "Done" : "Adjust", 12, palette.text));
  content->push(icon<Msg>(expanded ? Icon::caret_down : Icon::caret_right, palette.text_secondary, 11));
  auto b = std::make_unique<button::Button<Msg>>(std::move(content));
  b->padding = {3, 5};
  b->style = style::secondary;
  b->label = fmt::format("{} {} limits", expanded ? "Close" : "Adjust", title);
  b->expanded = expanded;
  b->on_press = Msg(ToggleSection{section});
  header->push(std::move(b));
  // One length for each child, in the order they were pushed: title, summary text, button. The
  // text takes the spare width. Adding or moving a child means changing this list too.
  header->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};

  auto body = column(6);
  if (summary.bar) {
    auto bar = std::make_unique<ui::ProgressBar<Msg>>(0.0f, 1.0f, std::clamp(*summary.bar, 0.0f, 1.0f));
    bar->height = Length::fixed(5);
    bar->bar = bar_colour(summary.level, palette);
    bar->label = fmt::format("{} use", title);
    body->push(std::move(bar));
  }
  if (!expanded && section == 0)
    if (auto line = collapsed_cpu_line(state, now)) body->push(para(std::move(*line), 12, palette.text_secondary));
  // Expanded shows every line. Collapsed memory keeps its first line, and min() covers the stale
  // case where there are none. Collapsed CPU has its own short line above, and collapsed disk
  // shows just its header and bar.
  const std::size_t shown = expanded       ? summary.lines.size()
                            : section == 1 ? std::min<std::size_t>(1, summary.lines.size())
                                           : 0;
  for (std::size_t i = 0; i < shown; ++i) body->push(para(summary.lines[i], 12, palette.text_secondary));
  if (expanded && editor) {
    auto box = std::make_unique<ui::Container<Msg>>(std::move(editor));
    box->width = Length::fill();
    body->push(std::move(box));
  }
  auto whole = column(8);
  whole->push(std::move(header));
  whole->push(std::move(body));
  return accessibility::group::group<Msg>(std::move(whole), platform::Role::group,
                                          fmt::format("{} resource: {}", title, summary.text));
}

namespace {

// A section's editor: its limit row and what the limit covers.
std::unique_ptr<ui::Linear<Msg>> limit_editor(const State& state, std::uint8_t section, float spacing, std::string note,
                                              const Palette& palette) {
  // Returns the column itself and not a finished element, so that sheet_view can still push the
  // performance settings under the note.
  auto editor = column(spacing);
  editor->push(limit_rows(state, section, palette));
  editor->push(para(std::move(note), 12, palette.text_secondary));
  return editor;
}

}  // namespace

Element sheet_view(const SheetModel& m, Editors editors, const Palette& palette) {
  const State& state = m.state;
  auto col = column(8);
  // Announced politely as it changes.
  col->push(accessibility::label::label<Msg>(para(m.status.text, 12, ink(m.status.level, palette), FontWeight::medium),
                                             platform::Role::status, m.status.text));
  if (state.applying) col->push(para("Applying limits…", 12, palette.accent_text));
  if (state.error) col->push(section<Msg>(*state.error, palette));
  if (state.sample)
    if (const auto* failed = std::get_if<std::string>(&state.sample->saved))
      col->push(section<Msg>(fmt::format("Saved limits unavailable: {}", *failed), palette));
  // Read once and used twice: the delivery block goes above the sections when frames are being
  // lost and below them otherwise, so it appears exactly once.
  const bool first = delivery_first(state);
  if (first) {
    col->push(frame_loss_view(state, m.protection, palette));
    col->push(divider(palette));
  }

  auto cpu_editor = limit_editor(state, 0, 12,
                                 "Bounds image processing and new software encoders; it is not a hard limit on total "
                                 "app or device CPU use.",
                                 palette);
  if (editors.performance) cpu_editor->push(std::move(editors.performance));
  col->push(limits_view(state, m.now, 0, "CPU", cpu_summary(state, m.now), std::move(cpu_editor), palette));
  col->push(divider(palette));

  auto memory_editor = limit_editor(state, 1, 10,
                                    "This budget covers shared camera frame buffers, not total app memory. A lower "
                                    "budget blocks new buffers until there is room; existing buffers are kept.",
                                    palette);
  col->push(limits_view(state, m.now, 1, "Memory", memory_summary(state, m.now), std::move(memory_editor), palette));
  col->push(divider(palette));

  auto disk_editor = column(10);
  if (editors.storage_form) disk_editor->push(std::move(editors.storage_form));
  // The policy's remarks are put into the disk editor, below the form, so they are visible only
  // while the Disk section is expanded.
  for (const auto& c : storage_limits::policy_text(m.storage.state, storage_limits::person_policy(m.storage.limits))) {
    const Level level = c.tone == storage_limits::Tone::error     ? Level::Critical
                        : c.tone == storage_limits::Tone::caution ? Level::Warning
                                                                  : Level::Ok;
    disk_editor->push(para(c.text, 12, ink(level, palette)));
  }
  col->push(limits_view(state, m.now, 2, "Disk", disk_summary(m.storage), std::move(disk_editor), palette));
  if (!first) col->push(frame_loss_view(state, m.protection, palette));

  auto footer = kit::row<Msg>(12);
  footer->width = Length::fill();
  footer->push(para("Limits apply automatically. Active recordings are not restarted.", 12, palette.text_secondary));
  auto reset = std::make_unique<button::Button<Msg>>(kit::text<Msg>("Automatic work limits", 12, palette.text));
  reset->padding = {6, 10};
  reset->label = "Automatic work limits";
  reset->description = "Reset CPU and camera buffers to Automatic";
  // While limits are being applied the button gets no message, so a reset cannot be sent on top of
  // a change still in progress.
  if (!state.applying) reset->on_press = Msg(Apply{ResetAll{}});
  footer->push(std::move(reset));
  footer->main_lengths = {Length::fill(), Length::shrink()};

  BasicSheet<Msg> s;
  s.palette = palette;
  s.title = "Resources";
  s.close_message = Msg(Open{false});
  s.content = inset<Msg>(std::move(col), 14, 0, 18, 0);
  // Leaves 48 units beside the sheet and stops at 620: a window of 500 gives 452, one of 700 gives
  // 620. A window narrower than 48 gives 0 and not a negative width.
  s.width = std::clamp(m.window_width - 48, 0.0f, 620.0f);
  s.max_height = m.window_height;
  // The view keeps no scroll position. Scrolling only sends SheetFlag, and the rule under the
  // header is drawn from the state the next time the sheet is built.
  s.header_rule = state.sheet_flag;
  s.on_scrolled = [](bool scrolled) { return Msg(SheetFlag{scrolled}); };
  s.footer = std::move(footer);
  return sheet<Msg>(std::move(s));
}

}  // namespace rudivedava::gui::features::resources
