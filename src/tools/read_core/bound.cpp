#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tools/read_core/options.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools::read {

namespace {

constexpr std::string_view kTooLarge =
    "The result was too large to send; ask for less, for example one camera, a search or names.";

// A list that may be cut: one with no list around it (a list inside a list
// is always the shorter of the two, so it never is the largest).
struct Candidate {
  json::Value* list = nullptr;
  std::size_t size = 0;                 // its compact length
  std::vector<std::size_t> entry_sizes; // each entry's compact length
  std::string pointer;
};

std::string escaped_token(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Measures a value in one walk without writing it whole: containers add
// their brackets, separators and keys; scalars are written to a scratch
// buffer so that the count is the writer's own.
class Measure {
 public:
  explicit Measure(std::vector<Candidate>* candidates) : candidates_(candidates) {}

  std::size_t of(json::Value& value, const std::string* pointer, bool inside_list) {
    if (value.is_array()) {
      const bool candidate = candidates_ != nullptr && !inside_list && !value.empty();
      std::vector<std::size_t> entries;
      std::size_t size = 2;
      std::size_t i = 0;
      for (auto& entry : value) {
        if (i > 0) ++size;
        const std::size_t n = of(entry, nullptr, true);
        if (candidate) entries.push_back(n);
        size += n;
        ++i;
      }
      if (candidate) candidates_->push_back({&value, size, std::move(entries), *pointer});
      return size;
    }
    if (value.is_object()) {
      std::size_t size = 2;
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) ++size;
        first = false;
        scratch_.clear();
        json::write_string(scratch_, it.key());
        size += scratch_.size() + 1;
        if (candidates_ != nullptr && !inside_list) {
          const std::string child = *pointer + "/" + escaped_token(it.key());
          size += of(it.value(), &child, false);
        } else {
          size += of(it.value(), nullptr, inside_list);
        }
      }
      return size;
    }
    scratch_.clear();
    json::write(scratch_, value);
    return scratch_.size();
  }

 private:
  std::vector<Candidate>* candidates_;
  std::string scratch_;
};

// The candidate to cut: the longest, the first of equal ones in walk order
// (candidates are recorded as their walk ends, and a later candidate is
// never inside an earlier one).
Candidate* largest(std::vector<Candidate>& candidates) {
  Candidate* best = nullptr;
  for (auto& c : candidates) {
    if (c.list->empty()) continue;
    if (best == nullptr || c.size > best->size) best = &c;
  }
  return best;
}

}  // namespace

std::size_t compact_size(const json::Value& value) {
  // The walk does not change what it measures.
  Measure m(nullptr);
  return m.of(const_cast<json::Value&>(value), nullptr, false);
}

std::optional<std::string> largest_list(const json::Value& value) {
  json::Value copy = value;
  std::vector<Candidate> candidates;
  const std::string root;
  try {
    Measure(&candidates).of(copy, &root, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const Candidate* best = largest(candidates);
  if (best == nullptr) return std::nullopt;
  return best->pointer;
}

json::Value bound(json::Value value) {
  std::vector<Candidate> candidates;
  const std::string root;
  std::size_t length = 0;
  try {
    length = Measure(&candidates).of(value, &root, false);
  } catch (const std::exception&) {
    return value;  // what cannot be measured passes as it is
  }
  if (length <= kBoundBytes) return value;

  std::uint64_t removed = 0;
  while (length > kBoundTarget) {
    Candidate* list = largest(candidates);
    if (list == nullptr) return json::Value{{"truncated", kTooLarge}};
    const std::size_t k = list->list->size();
    const std::size_t average = std::max<std::size_t>(1, list->size / k);
    const std::size_t excess = length - kBoundTarget;
    const std::size_t cut = std::clamp<std::size_t>((excess + average - 1) / average, 1, k);
    // The list loses the entries and the commas before them; emptied, it
    // is "[]".
    std::size_t lost = 0;
    for (std::size_t i = k - cut; i < k; ++i) lost += list->entry_sizes[i] + 1;
    if (cut == k) lost -= 1;
    list->list->erase(list->list->end() - static_cast<std::ptrdiff_t>(cut), list->list->end());
    list->entry_sizes.resize(k - cut);
    list->size -= lost;
    length -= lost;
    removed += cut;
  }
  if (!value.is_object()) return json::Value{{"truncated", kTooLarge}};
  value["truncated"] = fmt::format(
      "{} entries were left out to keep this result under 24 KiB; ask for less, for example one camera, a search or names.",
      grouped(removed));
  return value;
}

}  // namespace rudivedava::tools::read
