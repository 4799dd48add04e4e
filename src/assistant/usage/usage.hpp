#pragma once
// Token usage of one model reply, read from each wire protocol's own words
// into one record (missing counts estimated from text sizes and marked so),
// and its cost in US dollars.

#include <cmath>
#include <cstdint>
#include <optional>

#include "json/json.hpp"

namespace rudivedava::assistant {

// US dollars per one million tokens. A value that is not finite or is below
// zero counts as no price.
struct Prices {
  double input = 0;
  double output = 0;
  double cache_read = 0;
  double cache_write = 0;

  // All four finite and not below zero.
  bool validate() const {
    return std::isfinite(input) && input >= 0 && std::isfinite(output) && output >= 0 &&
           std::isfinite(cache_read) && cache_read >= 0 && std::isfinite(cache_write) && cache_write >= 0;
  }
  bool operator==(const Prices&) const = default;
};

struct Usage {
  std::uint64_t input = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_write = 0;
  std::uint64_t output = 0;
  std::optional<std::uint64_t> reasoning;
  std::optional<double> provider_cost_usd;
  bool estimated = false;

  // protocol: 1 Responses, 2 Messages, 3 generateContent, 4 Converse, any
  // other value chat completions.
  static Usage from_protocol(std::uint8_t protocol, const json::Value& reply, std::uint64_t input_bytes,
                             std::uint64_t output_bytes);
  // The provider's own cost when it gave one, else the estimate from prices.
  static std::optional<double> estimated_cost(const Usage& usage, const std::optional<Prices>& prices);

  // All seven keys; absent reasoning and cost are null.
  json::Value to_json() const;
  bool operator==(const Usage&) const = default;
};

namespace usage {

Usage chat(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes);
Usage responses(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes);
Usage messages(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes);
Usage generate(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes);
Usage converse(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes);
// The on-device model's counts ("local_usage"), or none.
std::optional<Usage> local(const json::Value& reply);

// Adds saturating at the largest value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// Adds the token counts of `more` to `total` (saturating), its reasoning
// count when it has one, and its estimate flag; costs are left to the
// caller, whose rules for them differ.
void add_counts(Usage& total, const Usage& more);

}  // namespace usage

}  // namespace rudivedava::assistant
