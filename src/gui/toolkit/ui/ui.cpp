/*
 * Measures, cuts and wraps UTF-8 text to pixel widths, and moves laid-out rectangles into window
 * positions. Text runs through wrap_lines, which splits at line feeds and spaces and asks the
 * shaper for each width it cannot take from an earlier run; tip_lines builds on it and ends a
 * shortened text through cut_with_ellipsis. Cuts fall on character starts, so no multi-byte
 * character is split. Two small counters, one shared by all threads and one per thread, stand
 * apart from this.
 */
#include "gui/toolkit/ui/ui.hpp"

#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/widgets.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace rudivedava::gui::ui {

// Keys start at 1, so 0 is not handed out. Relaxed order is enough because only the uniqueness of
// the number matters, not the order of other memory.
std::uint64_t fresh_key() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {
// One counter per thread: a change noted on one thread does not show in the count read on another.
thread_local std::uint64_t changes = 0;
}  // namespace

std::uint64_t program_changes() { return changes; }
void note_program_change() { ++changes; }

// Parents move first, since children are relative to the parent's final position: a root placed at
// (10, 10) puts a child at (5, 0) on (15, 10). A second call on the same tree would add the
// offsets again.
void place(Node& node, Point origin) {
  node.move_by(origin);
  const Point here = node.bounds.position();
  for (auto& c : node.children) place(c, here);
}

namespace {

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte where the text's k-th character starts (its size past the last).
std::size_t character_start(std::string_view text, std::size_t k) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    if (continues_character(text[at])) continue;
    // For "aéb", four bytes long, k = 2 skips the second byte of "é" and returns 3; k = 3 finds no
    // start and returns the size, 4.
    if (seen++ == k) return at;
  }
  return text.size();
}

}  // namespace

std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !continues_character(c); }));
}

std::string cut_with_ellipsis(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                              float width, std::size_t most) {
  const auto candidate = [&](std::size_t k) {
    // A cut after a space drops the space: "camera…", not "camera …".
    std::string start(text.substr(0, character_start(text, k)));
    while (!start.empty() && (start.back() == ' ' || start.back() == '\t')) start.pop_back();
    return start + std::string(kEllipsis);
  };
  // The largest k whose candidate fits, by halving.
  std::size_t low = 0, high = std::min(most, characters(text));
  while (low < high) {
    // Rounding up keeps the loop moving: with low 3 and high 4 it tries 4, while rounding down
    // would try 3 forever. Halving relies on candidates growing wider with k.
    const std::size_t mid = (low + high + 1) / 2;
    if (shaper.shape(candidate(mid), font).width <= width) low = mid;
    else high = mid - 1;
  }
  if (low > 0) return candidate(low);
  if (shaper.shape(std::string(kEllipsis), font).width <= width) return std::string(kEllipsis);
  return {};
}

Node shifted(const Node& node, Point by) {
  // Unlike place(), every level gets the same offset, because the positions are already window
  // positions.
  Node out;
  out.bounds = node.bounds.translated(by);
  out.children.reserve(node.children.size());
  for (const auto& c : node.children) out.children.push_back(shifted(c, by));
  return out;
}

namespace {

// The bytes of the longest start of `word` that fits `width`, cut between
// characters; at least one character, so that every line holds something.
std::size_t fitting_prefix(platform::TextShaper& shaper, std::string_view word, const platform::Font& font,
                           float width) {
  std::size_t fits = 0;
  for (std::size_t at = 1; at <= word.size(); ++at) {
    if (at < word.size() && (static_cast<unsigned char>(word[at]) & 0xC0) == 0x80) continue;  // inside a character
    // The first character is accepted unmeasured, so a non-empty word yields more than 0 bytes and
    // the caller's cutting loop advances.
    if (fits > 0 && shaper.shape(word.substr(0, at), font).width > width) break;
    fits = at;
  }
  return fits;
}

}  // namespace

std::vector<std::string> wrap_lines(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                                    float width, bool break_words) {
  WordWidths unused;
  return wrap_lines(shaper, text, font, width, break_words, {}, unused);
}

std::vector<std::string> wrap_lines(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                                    float width, bool break_words, Measured before, WordWidths& measured) {
  // Word places are kept in 32 bits: a longer text is measured afresh.
  const bool placed = text.size() <= std::numeric_limits<std::uint32_t>::max();
  // Earlier widths count only for the same shaper. The font is not compared here, so the caller
  // must pass widths taken in this font.
  const WordWidths* known = placed && before.widths && before.widths->shaper == &shaper ? before.widths : nullptr;
  // `measured` must not be the object `before.widths` points to: it is emptied here while `known`
  // is still read below.
  measured.words.clear();
  measured.shaper = &shaper;
  measured.space = known && known->space >= 0 ? known->space : shaper.shape(" ", font).width;
  // The width of the next word, the one found at the same place in the
  // earlier text when it is the same word there.
  const auto width_of = [&](std::string_view word, std::size_t at) {
    // Words are paired by their index, not their byte offset. Lengthening one word keeps the
    // widths after it; inserting one shifts the pairing, so later words are mostly shaped again.
    const std::size_t k = measured.words.size();
    float w;
    if (known && k < known->words.size() && known->words[k].size == word.size() &&
        before.text.substr(std::min<std::size_t>(known->words[k].at, before.text.size()), word.size()) == word)
      w = known->words[k].width;
    else
      w = shaper.shape(word, font).width;
    if (placed) measured.words.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(word.size()), w});
    return w;
  };
  std::vector<std::string> lines;
  const float space = measured.space;
  std::size_t start = 0;
  // The `<=` lets an empty text give one empty line and "a\n" give "a" and "". The result is thus
  // never empty, which tip_lines relies on when it calls back().
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    std::string line;
    float used = 0;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      const std::size_t word_end = std::min(paragraph.find(' ', at), paragraph.size());
      std::string_view word = paragraph.substr(at, word_end - at);
      float w = width_of(word, start + at);
      // With 30 used, a space of 4 and a word of 20, a width of 50 is exceeded by 4 and the word
      // starts a new line.
      if (!line.empty() && used + space + w > width) {
        lines.push_back(std::move(line));
        line.clear();
        used = 0;
      }
      // A word wider than a whole line is cut where the line ends.
      while (break_words && line.empty() && w > width && !word.empty()) {
        const std::size_t cut = fitting_prefix(shaper, word, font, width);
        // A single character wider than the line cannot be cut further; it stays whole and
        // overflows, and leaving here avoids an empty remainder.
        if (cut >= word.size()) break;
        lines.emplace_back(word.substr(0, cut));
        word.remove_prefix(cut);
        // The remainder is shaped afresh, and later words may join it on its line. `measured`
        // keeps the whole word's width, so a later run can still match it.
        w = shaper.shape(word, font).width;
      }
      if (!line.empty()) {
        line += ' ';
        used += space;
      }
      line += word;
      used += w;
      at = word_end + 1;
    }
    lines.push_back(std::move(line));
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> tip_lines(platform::TextShaper& shaper, std::string_view text, const platform::Font& font,
                                   float width, std::size_t most) {
  // However narrow its characters, a tip's lines hold less than this.
  constexpr std::size_t kLooked = 4096;
  bool goes_on = false;
  if (text.size() > kLooked) {
    std::size_t at = kLooked;
    while (at > 0 && continues_character(text[at])) --at;
    // If a three-byte character starts at byte 4095, the cut moves back from 4096 to 4095 and
    // drops it whole.
    text = text.substr(0, at);
    goes_on = true;
  }
  std::string flat(text);
  // wrap_lines breaks at spaces alone, so tabs become spaces to serve as break points too.
  std::replace(flat.begin(), flat.end(), '\t', ' ');
  auto lines = wrap_lines(shaper, flat, font, width, true);
  if (most == 0) most = 1;
  if (lines.size() > most) {
    lines.resize(most);
    goes_on = true;
  }
  // The added space never shows, as the cut strips it: "abc" becomes "abc…" if that fits, else a
  // shorter start. The line ends up empty when not even "…" fits.
  if (goes_on) lines.back() = cut_with_ellipsis(shaper, lines.back() + " ", font, width, characters(lines.back()) + 1);
  return lines;
}

}  // namespace rudivedava::gui::ui
