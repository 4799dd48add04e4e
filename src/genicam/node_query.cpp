// Feature listing, bounds, choices and command execution.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "genicam/memo.hpp"
#include "genicam/evaluator.hpp"

namespace rudivedava::genicam {

namespace {

[[noreturn]] void fail(std::string message) { throw Error(std::move(message)); }

const Node& node_named(const Evaluator& map, std::string_view name) {
  const Node* node = map.find(name);
  if (!node) fail(fmt::format("unknown GenICam feature {}", name));
  return *node;
}

FeatureInfo describe(const Node& node) {
  FeatureInfo f;
  f.name = node.name;
  f.display_name = element_text(node.elements, "DisplayName").value_or(node.name);
  f.kind = node.kind;
  f.description = element_text(node.elements, "Description")
                      .or_else([&] { return element_text(node.elements, "ToolTip"); })
                      .value_or(std::string_view());
  if (auto unit = element_text(node.elements, "Unit")) f.unit = std::string(*unit);
  return f;
}

// The first 24 bytes of a name as three big-endian words (zero padded),
// so that most comparisons in byte order need no call to memcmp: names of
// one family ("ChunkExposureTime…") often share their first 16 bytes.
struct SortKey {
  std::array<std::uint64_t, 3> prefix;
  std::uint32_t index;
};

std::uint64_t big_endian_word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = std::byteswap(w);
  return w;
}

SortKey sort_key(std::string_view name, std::uint32_t index) {
  unsigned char bytes[24] = {};
  std::memcpy(bytes, name.data(), std::min(sizeof bytes, name.size()));
  return SortKey{{big_endian_word(bytes), big_endian_word(bytes + 8), big_endian_word(bytes + 16)}, index};
}

// Sorts keys[0, n), whose prefixes agree before byte `byte`, one byte at a
// time from the front (names of a family share long prefixes, which a
// comparison sort would compare again and again); a few keys are sorted by
// insertion, and names past the prefix by comparison. Names hold no NUL
// bytes, so equal prefixes of names up to 24 bytes mean equal names.
void sort_keys(std::span<const Node> nodes, SortKey* keys, SortKey* scratch, std::size_t n, unsigned byte) {
  constexpr std::size_t kFew = 48;
  auto byte_of = [](const SortKey& k, unsigned b) {
    return static_cast<unsigned>(k.prefix[b / 8] >> (56 - 8 * (b % 8))) & 0xFFu;
  };
  auto before = [nodes](const SortKey& x, const SortKey& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    return nodes[x.index].name < nodes[y.index].name;
  };
  for (;;) {
    if (byte == sizeof(SortKey::prefix)) {
      std::sort(keys, keys + n, before);
      return;
    }
    if (n < kFew) {
      for (std::size_t i = 1; i < n; ++i) {
        const SortKey k = keys[i];
        std::size_t j = i;
        for (; j > 0 && before(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
        keys[j] = k;
      }
      return;
    }
    std::uint32_t count[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[byte_of(keys[i], byte)];
    if (count[byte_of(keys[0], byte)] == n) {  // one bucket: the next byte
      ++byte;
      continue;
    }
    std::uint32_t next[256];
    std::uint32_t start = 0;
    for (unsigned c = 0; c < 256; ++c) {
      next[c] = start;
      start += count[c];
    }
    for (std::size_t i = 0; i < n; ++i) scratch[next[byte_of(keys[i], byte)]++] = keys[i];
    std::copy(scratch, scratch + n, keys);
    // next[c] now ends bucket c.
    for (unsigned c = 0; c < 256; ++c) {
      if (count[c] > 1) sort_keys(nodes, keys + next[c] - count[c], scratch, count[c], byte + 1);
    }
    return;
  }
}

}  // namespace

const Evaluator::CategoryReach& Evaluator::category_reach() const {
  if (category_reach_) return *category_reach_;
  CategoryReach reach;
  const Node* root = find("Root");
  if (root && root->type == NodeKind::category) {
    reach.every = false;
    reach.reached.assign(nodes_.size(), 0);
    std::vector<const Node*> stack{root};
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      std::uint8_t& seen = reach.reached[static_cast<std::size_t>(node - nodes_.data())];
      if (seen) continue;
      seen = 1;
      if (node->type != NodeKind::category) continue;
      for (const auto& e : node->elements) {
        if (e.name != "pFeature") continue;
        if (const Node* feature = find(e.text)) stack.push_back(feature);
      }
    }
  }
  return category_reach_.emplace(std::move(reach));
}

std::span<const std::uint32_t> Evaluator::by_name() const {
  if (by_name_.size() == nodes_.size()) return by_name_;
  std::vector<SortKey> keys(nodes_.size());
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) keys[i] = sort_key(nodes_[i].name, i);
  std::vector<SortKey> scratch(keys.size());
  sort_keys(nodes_, keys.data(), scratch.data(), keys.size(), 0);
  by_name_.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) by_name_[i] = keys[i].index;
  return by_name_;
}

std::vector<FeatureInfo> Evaluator::features(RegisterIo& io) const {
  const CategoryReach& reach = category_reach();
  std::vector<FeatureInfo> out;
  for (const std::uint32_t position : by_name()) {
    const Node& node = nodes_[position];
    std::string_view name = node.name;
    if (name.starts_with("__")) continue;
    if (!reach.reaches(position)) continue;
    if (!listed_kind(node.type)) continue;
    if (auto vis = element_text(node.elements, "Visibility"); vis && *vis == "Invisible") continue;

    // Each listed feature is one request: its value, writability, choices
    // and bounds share one evaluation of the nodes they reach.
    RequestScope scope(*this, name);
    FeatureInfo f = describe(node);
    try {
      if (chain_availability(io, name) == Availability::not_implemented) continue;
      bool live = true;
      try {
        f.value = value(io, name, 0).to_json();
      } catch (const Error& e) {
        pass_evaluation_limit(e);
        if (e.has(port_not_live_code)) {
          // Chunk and event features wait for a frame or an event to supply
          // their port: until then they are listed as unavailable, not broken.
          live = false;
          f.error = std::string(kUnavailableText);
        } else {
          f.error = e.text();
        }
      } catch (const std::exception& e) {
        f.error = error_text(e);
      }
      try {
        if (live) check_writable(io, name);
        f.writable = live;
      } catch (const Error& e) {
        pass_evaluation_limit(e);
        f.writable = false;
      }
      f.choices = entry_symbols(io, name, node.elements);
      Bounds b = node_bounds(node, io, 0);
      f.min = b.min;
      f.max = b.max;
      f.inc = b.inc;
    } catch (const Error& e) {
      if (!e.has(evaluation_limit_code)) throw;
      // Too complex to evaluate: listed with the reason instead of a value.
      f = describe(node);
      f.error = e.text();
    }
    out.push_back(std::move(f));
  }
  return out;
}

Bounds Evaluator::bounds(RegisterIo& io, std::string_view name) const {
  RequestScope scope(*this, name);
  return node_bounds(node_named(*this, name), io, 0);
}

std::vector<std::string> Evaluator::choices(RegisterIo& io, std::string_view name) const {
  RequestScope scope(*this, name);
  return entry_symbols(io, name, node_named(*this, name).elements);
}

void Evaluator::execute(RegisterIo& io, std::string_view name) {
  RequestScope scope(*this, name);
  check_access(io, name, Access::write, 0);
  const Node& node = node_named(*this, name);
  if (node.type != NodeKind::command) fail(fmt::format("{} is not a command", name));
  const WriteScope writing(*this, nullptr, WriteMode::apply);
  Value command = command_value(io, node);
  if (auto target = element_text(node.elements, "pValue")) {
    write(io, *target, command, 1, WriteMode::apply);
    check_device_error(io, node.elements, 0);
    return;
  }
  auto slot = literal_slot(io, node, 0);
  if (!slot) fail("command has no pValue or Value");
  node.store_written(*slot, command);
  device_changed();
}

}  // namespace rudivedava::genicam
