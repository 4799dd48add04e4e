/*
 * Words the outcome of a job sent to several cameras and of a damaged preferences file. A Batch
 * counts cameras through sent and refused and counts replies down through answered; when that
 * returns true, bulk_result_notice can turn the tally into one notice. Sends must be recorded
 * before answers are counted, or the batch reports itself settled too early. The preferences texts
 * branch on whether the damaged file could be moved.
 */
#include "gui/notice/notice.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "scrub/scrub.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui {

namespace notice {

Level level_from_log(std::string_view word) {
  const std::string lower = sys::ascii_lower(word);
  if (lower == "error") return Level::error;
  if (lower == "warning" || lower == "warn") return Level::warning;
  return Level::info;
}

void Batch::sent() {
  ++total;
  ++outstanding;
}

// A camera's failure as the summary quotes it: its first line, without a
// sign-in or secret it may hold.
void Batch::refused(std::string_view error) {
  // Counts toward the total but not as outstanding, since no answer will come. With two cameras
  // sent to and one refused, total is 3, outstanding is 2, and the second answer settles the
  // batch.
  ++total;
  failures.push_back(first_line(scrub::scrubbed(error)));
}

bool Batch::answered(const std::optional<std::string>& failure) {
  // The guard keeps the unsigned count from wrapping on an extra answer, which returns true again.
  if (outstanding > 0) --outstanding;
  if (failure) failures.push_back(first_line(scrub::scrubbed(*failure)));
  return outstanding == 0;
}

std::string first_line(std::string_view text) {
  // Without a line feed find gives npos, and substr then takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace notice

std::optional<Notice> bulk_result_notice(const notice::Batch& batch, notice::BatchWords words) {
  if (batch.failures.empty()) return std::nullopt;
  const auto f = batch.failures.size();
  const std::string summary = words.stream_verb.empty()
                                  ? fmt::format("{} on {} of {} cameras", words.title, f, batch.total)
                                  : fmt::format("Could not {} {} of {} streams", words.stream_verb, f, batch.total);
  std::string detail;
  for (const auto& line : batch.failures) detail += (detail.empty() ? "" : "\n") + line;
  // front is valid because an empty list returned above. The first failure is in the text and
  // again opens the detail, which spoken relies on to avoid saying it twice.
  return Notice{fmt::format("{}: {}", summary, batch.failures.front()), std::move(detail), {}, notice::Level::error};
}

}  // namespace rudivedava::gui

namespace rudivedava::gui::notice {

namespace {
std::string fallen(const DamagedPrefs& d) {
  // An empty list means that all settings fell back, not that none did.
  if (d.fell_back.empty()) return "every setting went back to its default";
  return fmt::format("{} went back to {}", fmt::join(d.fell_back, ", "),
                     d.fell_back.size() == 1 ? "its default" : "their defaults");
}
std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::string damaged_prefs_title(const DamagedPrefs& d) {
  if (d.moved_to) return fmt::format("Damaged preferences kept as {}: {}", file_name(*d.moved_to), fallen(d));
  // Here the damaged file is still in place, so the title names it by its own name and says that
  // saving is off.
  return fmt::format("Damaged preferences: {}. {} could not be moved aside, so settings are not saved until it is "
                     "moved or removed",
                     fallen(d), file_name(d.file));
}

std::string damaged_prefs_detail(const DamagedPrefs& d) {
  if (d.moved_to) return fmt::format("{}: {}. Moved to {}.", d.file, d.cause, *d.moved_to);
  return fmt::format("{}: {}. Could not move it aside: {}.", d.file, d.cause, d.move_failure);
}

std::string damaged_prefs_refusal(std::string_view file) {
  return fmt::format("Could not save settings: {} is damaged and could not be moved aside. Move or remove it, then try again.",
                     file);
}

}  // namespace rudivedava::gui::notice
