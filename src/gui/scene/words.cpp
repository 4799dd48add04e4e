/*
 * Cuts the scene text into trimmed words, and settles how many simulated cameras a run gets and
 * what their ids are.
 */
#include "gui/scene/words.hpp"

#include <algorithm>

namespace rudivedava::gui::scene {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<std::string> scene_words(const std::optional<std::string>& value) {
  const std::string text = value.value_or("");
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    std::size_t a = start, b = end;
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    // Empty words are kept: "a, b,," gives a, b and two empty words.
    words.push_back(text.substr(a, b - a));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return words;
}

std::uint32_t fixture_camera_count(bool welcome, std::uint32_t session_cameras, std::uint32_t asked) {
  if (welcome) return 0;
  // The cap applies to the asked number only: a session with 20 cameras gives 20, while asking for
  // 20 gives 16.
  if (session_cameras != 0) return session_cameras;
  return std::min(asked, kMaxFixtureCameras);
}

std::vector<std::string> fixture_camera_ids(std::uint32_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) ids.push_back("sim:" + std::to_string(i));
  return ids;
}

}  // namespace rudivedava::gui::scene
