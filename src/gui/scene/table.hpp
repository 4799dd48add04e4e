#pragma once
// The words of a screenshot scene as one table: each area of the window
// lists the words it takes, the phase it takes each in and the handler that
// acts on its own part of the window. A word is looked up here and nowhere
// else; the areas that take it run in the order they were added.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::gui::scene {

// When an area takes a word: at start-up, once the cameras stream, or at
// both (the start-up part first).
enum class Phase : std::uint8_t { start_up, live, both };

// What a handler reads besides the part it acts on.
struct Moment {
  std::chrono::steady_clock::time_point now{};
  std::optional<std::string> selection;  // the selected camera
  bool live = false;                     // the cameras stream
};

// One area's handler of one word, over the part of the window it acts on.
template <class Part>
struct Entry {
  std::string_view word;
  Phase phase;
  void (*take)(Part&, const Moment&);
};

// "screenshot scene: no area takes {word}": what the live phase writes for
// a word that no area takes.
std::string refusal(std::string_view word);

template <class Window>
class Table {
 public:
  // Adds the window's own entries.
  void add(std::span<const Entry<Window>> entries) {
    add(entries, [](Window& w) -> Window& { return w; });
  }

  // Adds an area's entries; `part(window)` gives what their handlers act on
  // (a reference, or a small record of references made for each word).
  template <class Part, class Get>
  void add(std::span<const Entry<Part>> entries, Get part) {
    for (const Entry<Part>& e : entries)
      rows_.push_back({e.word, e.phase, [take = e.take, part](Window& w, const Moment& m) {
                         decltype(auto) target = part(w);
                         take(target, m);
                       }});
  }

  // Whether some area takes the word in either phase.
  bool knows(std::string_view word) const {
    for (const Row& r : rows_)
      if (r.word == word) return true;
    return false;
  }

  // Every word some area takes, once, in the order first added.
  std::vector<std::string_view> words() const {
    std::vector<std::string_view> out;
    for (const Row& r : rows_)
      if (std::find(out.begin(), out.end(), r.word) == out.end()) out.push_back(r.word);
    return out;
  }

  // The start-up part of every area that takes the word. True when the
  // word waits for the live phase: some area takes it then, or none takes
  // it at all (the live phase reports it). The empty word (an unset scene,
  // or two commas together) names no area, so it neither waits nor is
  // reported.
  bool start_up(Window& window, std::string_view word, Moment moment) const {
    if (word.empty()) return false;
    moment.live = false;
    bool known = false, waits = false;
    for (const Row& r : rows_) {
      if (r.word != word) continue;
      known = true;
      if (r.phase != Phase::live) r.take(window, moment);
      if (r.phase != Phase::start_up) waits = true;
    }
    return waits || !known;
  }

  // The live part of every area that takes the word; false when none takes
  // it in this phase.
  bool live(Window& window, std::string_view word, Moment moment) const {
    moment.live = true;
    bool taken = false;
    for (const Row& r : rows_) {
      if (r.word != word || r.phase == Phase::start_up) continue;
      r.take(window, moment);
      taken = true;
    }
    return taken;
  }

 private:
  struct Row {
    std::string_view word;
    Phase phase;
    std::function<void(Window&, const Moment&)> take;
  };
  std::vector<Row> rows_;
};

}  // namespace rudivedava::gui::scene
