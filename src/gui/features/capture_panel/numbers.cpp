/*
 * Works out an output's next free file number and a capture's small picture on threads of the
 * window's set, and keeps the numbers already known. A job's thread answers through a one-shot
 * channel, which worker_result turns into a task with a fallback message for a job that ends
 * silently. A number's request record goes through the job and comes back with its number filled
 * in, for apply to file under output and destination. The generation it carries shows whether a
 * save came in between.
 */
#include "gui/features/capture_panel/numbers.hpp"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "destination/resolve.hpp"
#include "frame/convert.hpp"
#include "gui/camera_view/camera_display.hpp"
#include "gui/jobs/worker_result.hpp"
#include "gui/jobs/oneshot.hpp"
#include "naming/namer.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::capture_panel {

// A record holds for the label and date it was worked out for, so a renamed camera or a new day
// makes the key due again, as a stale mark does.
bool NextNumbers::needs(NextNumberKeyView key, std::string_view camera_label, std::string_view date) const {
  if (stale.contains(key)) return true;
  const auto it = records.find(key);
  return it == records.end() || it->second.camera_label != camera_label || it->second.date != date;
}

// Stale marks are not looked at here: the old number stays on show until a fresh answer replaces
// it.
std::optional<std::uint32_t> NextNumbers::number(NextNumberKeyView key, std::string_view camera_label,
                                                 std::string_view date) const {
  const auto it = records.find(key);
  if (it == records.end() || it->second.camera_label != camera_label || it->second.date != date) return std::nullopt;
  return it->second.number;
}

void NextNumbers::saved() {
  // Raising the generation catches the job still running: a request made at generation 4 that
  // answers after this save finds 5, so apply keeps its number but marks it stale.
  ++generation;
  for (const auto& [key, record] : records) stale.insert(key);
}

void NextNumbers::apply(NextNumberRecord record) {
  // Cleared before the empty check, since the fallback answer carries an empty record and has to
  // free the job slot too.
  running = false;
  if (record.output.empty()) return;  // the job ended without an answer
  NextNumberKey key{record.output, record.destination};
  if (record.generation == generation) stale.erase(key);
  else stale.insert(key);
  // A ninth key empties the whole map instead of choosing one to drop; the others are simply due
  // again, as needs finds no record for them.
  if (records.size() >= kKept && !records.contains(key)) records.clear();
  records[std::move(key)] = std::move(record);
}

NextNumberRecord probe_next_number(NextNumberRecord input, const naming::NamingTime& time) {
  // A failure below leaves the number unset but returns the record with its output, so apply files
  // it as an answer without a number and needs does not ask again at once.
  input.number.reset();
  try {
    const destination::Resolved resolved = destination::resolve(input.destination, input.output);
    input.number = naming::peek_next(resolved.path, input.camera_label, time);
  } catch (const std::exception&) {
    // A destination that cannot be resolved has no number to offer.
  }
  return input;
}

namespace {

// Starts `body` on the window's set; false when no thread could be had.
bool start(runtime::Threads& threads, std::string name, std::function<void()> body) {
  try {
    threads.start(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<BasicTask<Msg>> next_number_task(runtime::Threads& threads, NextNumberRecord input,
                                               naming::NamingTime time) {
  auto [tx, rx] = jobs::OneShot<Msg>::make();
  // std::function takes copyable bodies only, so the sender is held through a shared pointer.
  auto sender = std::make_shared<jobs::OneShot<Msg>::Sender>(std::move(tx));
  if (!start(threads, "rudivedava-next-number", [sender, input = std::move(input), time] {
        sender->send(Msg(NumberReady{probe_next_number(input, time)}));
      }))
    return std::nullopt;
  // A job that ends without answering still frees the slot.
  return worker_result<Msg>(std::move(rx), Msg(NumberReady{}));
}

std::optional<Image> thumbnail_of(const types::Frame& frame, const Look& look, const frame::Work& work) {
  std::optional<Image> picture;
  const auto keep = [&picture](std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
    // The byte count must match the size exactly, four bytes a pixel: 128 x 96 needs 49152.
    // Anything else leaves the capture without a picture.
    if (w > 0 && h > 0 && rgba.size() == std::size_t{w} * h * 4)
      picture = Image{w, h, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))};
  };
  try {
    camera_view::CameraView view;
    view.sensor_pixels = look.sensor_pixels;
    const auto display = camera_view::display_for(&view, look.kind, frame.pixel_format);
    if (display == camera_view::Display::colours || display == camera_view::Display::gray) {
      // What was saved, over the range the stage stretches it to.
      if (auto made = camera_view::range_picture(view, frame, look.kind, display == camera_view::Display::colours,
                                                 look.invalid, 128, 96))
        keep(std::move(made->rgba), made->width, made->height);
    } else {
      frame::Preview p = frame::preview_rgba(frame, 128, 96, work);
      keep(std::move(p.rgba), p.width, p.height);
    }
  } catch (const std::exception&) {
    // A frame that cannot be shown leaves the capture without a picture.
  }
  return picture;
}

std::optional<BasicTask<Msg>> thumbnail_task(runtime::Threads& threads, types::SharedFrame frame, std::string key,
                                             Look look, const frame::Work& work) {
  auto [tx, rx] = jobs::OneShot<Msg>::make();
  auto sender = std::make_shared<jobs::OneShot<Msg>::Sender>(std::move(tx));
  // The key is copied into the body, not moved, because the fallback answer below needs it as
  // well. A null frame still answers, with no picture.
  if (!start(threads, "rudivedava-thumbnail", [sender, frame = std::move(frame), key, look, work] {
        sender->send(Msg(ThumbnailReady{key, frame ? thumbnail_of(*frame, look, work) : std::nullopt}));
      }))
    return std::nullopt;
  return worker_result<Msg>(std::move(rx), Msg(ThumbnailReady{std::move(key), std::nullopt}));
}

}  // namespace rudivedava::gui::features::capture_panel
