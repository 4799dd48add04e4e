/*
 * Turns the usage part of a model's reply into one record of token counts, and works out that
 * record's cost in dollars. Usage::from_protocol picks a reader by protocol number; the reader
 * looks up its protocol's key names and passes the input and output counts it found to common,
 * which fills gaps with estimates from byte sizes. A missing or malformed count is an empty
 * optional, so odd JSON leads to an estimate or a zero instead of an error. The functions share no
 * state between calls.
 */
#include "assistant/usage/usage.hpp"

#include <cmath>
#include <limits>

namespace rudivedava::assistant {

namespace usage {

namespace {

using Count = std::optional<std::uint64_t>;

// The result points into the given value, so it is valid only while that JSON lives unchanged.
// Anything but an object gives null, which lets callers chain lookups without checking types
// first.
const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A non-negative integer within 64 bits; anything else is no count.
Count count(const json::Value& object, const char* key) {
  const json::Value* v = member(object, key);
  if (v == nullptr) return std::nullopt;
  // Unsigned is tested first because a count above the signed 64-bit maximum could not be read as
  // int64_t below.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    return i < 0 ? Count() : Count(static_cast<std::uint64_t>(i));
  }
  return std::nullopt;
}

// Reads a count one level down. A missing outer key and an outer value that is not an object both
// end as no count.
Count count(const json::Value& object, const char* outer, const char* key) {
  const json::Value* inner = member(object, outer);
  return inner == nullptr ? Count() : count(*inner, key);
}

// Falls back to the reply itself, so a bare usage object can be passed in place of a whole reply.
// A key that is present but null is still chosen; its counts are then all missing and the byte
// estimates apply.
const json::Value& usage_object(const json::Value& reply, const char* key) {
  const json::Value* u = member(reply, key);
  return u != nullptr ? *u : reply;
}

// One token per three bytes, rounded up: 10 bytes give 3 + 1 = 4 tokens, and 0 bytes give 0.
// Adding the remainder separately avoids the overflow that (bytes + 2) / 3 could have.
std::uint64_t estimate(std::uint64_t bytes) { return bytes / 3 + (bytes % 3 != 0 ? 1 : 0); }

// Stops at zero, since an unsigned 5 - 8 would wrap to a huge count when a reply reports more
// cached tokens than prompt tokens.
std::uint64_t floor_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Fills input, output and the estimate flag only, so callers may set the cache and reasoning
// fields before or after it. The flag is cleared only when both counts were reported; one reported
// count is kept beside an estimate of the other.
void common(Usage& u, Count input, Count output, std::uint64_t input_bytes, std::uint64_t output_bytes) {
  if (input && output) {
    u.input = *input;
    u.output = *output;
    u.estimated = false;
  } else if (input) {
    u.input = *input;
    u.output = estimate(output_bytes);
    u.estimated = true;
  } else {
    u.input = estimate(input_bytes);
    u.output = output ? *output : estimate(output_bytes);
    u.estimated = true;
  }
}

bool usable(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

// Tests against the remaining room before adding, because the sum itself would already have
// wrapped. The subtraction cannot underflow, as b is at most the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void add_counts(Usage& total, const Usage& more) {
  total.input = saturating_add(total.input, more.input);
  total.cache_read = saturating_add(total.cache_read, more.cache_read);
  total.cache_write = saturating_add(total.cache_write, more.cache_write);
  total.output = saturating_add(total.output, more.output);
  // One estimated part marks the whole total as estimated.
  total.estimated = total.estimated || more.estimated;
  // Reasoning stays absent until some part reports it, so "not reported" remains distinct from a
  // reported zero.
  if (more.reasoning) total.reasoning = saturating_add(total.reasoning.value_or(0), *more.reasoning);
}

Usage chat(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes) {
  const json::Value& u = usage_object(reply, "usage");
  Usage out;
  Count hit = count(u, "prompt_cache_hit_tokens");
  // The flat cache-hit count wins over the nested one. It is settled before input, which needs it
  // for the subtraction below.
  out.cache_read = hit ? *hit : count(u, "prompt_tokens_details", "cached_tokens").value_or(0);
  Count input = count(u, "prompt_cache_miss_tokens");
  if (!input) {
    // prompt_tokens includes the cached ones, so they are taken out to avoid pricing them twice:
    // 1000 prompt tokens with 800 cached give input 200 and cache_read 800. A reported miss count
    // is already net and is used as it stands.
    if (Count prompt = count(u, "prompt_tokens")) input = floor_sub(*prompt, out.cache_read);
  }
  common(out, input, count(u, "completion_tokens"), input_bytes, output_bytes);
  out.reasoning = count(u, "completion_tokens_details", "reasoning_tokens");
  if (const json::Value* cost = member(u, "cost"); cost != nullptr && cost->is_number()) {
    const double c = cost->get<double>();
    // A negative or non-finite cost is left absent, so estimated_cost can fall back to prices.
    if (usable(c)) out.provider_cost_usd = c;
  }
  return out;
}

Usage responses(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes) {
  const json::Value& u = usage_object(reply, "usage");
  Usage out;
  out.cache_read = count(u, "input_tokens_details", "cached_tokens").value_or(0);
  Count input;
  // As in chat, cached tokens are part of the total and are subtracted. Without a total, input
  // stays empty and common estimates it from bytes.
  if (Count total = count(u, "input_tokens")) input = floor_sub(*total, out.cache_read);
  common(out, input, count(u, "output_tokens"), input_bytes, output_bytes);
  out.reasoning = count(u, "output_tokens_details", "reasoning_tokens");
  return out;
}

Usage messages(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes) {
  const json::Value& u = usage_object(reply, "usage");
  // When the reply lists iterations, the result is the sum over them and the counts beside the
  // list are not read.
  if (const json::Value* iterations = member(u, "iterations"); iterations != nullptr && iterations->is_array()) {
    Usage sum;
    for (const json::Value& element : *iterations) {
      // An element may hold its own usage object or carry the counts directly; usage_object
      // handles both in the recursive call.
      const Usage e = messages(element, input_bytes, output_bytes);
      const bool fresh = sum.input == 0 && sum.cache_read == 0 && sum.cache_write == 0 && sum.output == 0;
      if (fresh) {
        sum.provider_cost_usd = e.provider_cost_usd;
      } else if (sum.provider_cost_usd && e.provider_cost_usd) {
        *sum.provider_cost_usd += *e.provider_cost_usd;
        if (!std::isfinite(*sum.provider_cost_usd)) sum.provider_cost_usd.reset();
      } else {
        sum.provider_cost_usd.reset();
      }
      add_counts(sum, e);
    }
    return sum;
  }
  Usage out;
  // Here input_tokens is stored without subtracting cached tokens, unlike in chat and responses,
  // because this protocol reports cache reads and writes apart from it.
  common(out, count(u, "input_tokens"), count(u, "output_tokens"), input_bytes, output_bytes);
  out.cache_read = count(u, "cache_read_input_tokens").value_or(0);
  out.cache_write = count(u, "cache_creation_input_tokens").value_or(0);
  return out;
}

Usage generate(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes) {
  const json::Value& u = usage_object(reply, "usageMetadata");
  Usage out;
  out.cache_read = count(u, "cachedContentTokenCount").value_or(0);
  Count input;
  if (Count prompt = count(u, "promptTokenCount")) {
    // Tool-use prompt tokens are added after the cached part is removed: prompt 1000, cached 300
    // and tool use 50 give input 750.
    input = saturating_add(count(u, "toolUsePromptTokenCount").value_or(0), floor_sub(*prompt, out.cache_read));
  }
  out.reasoning = count(u, "thoughtsTokenCount");
  Count output;
  if (Count candidates = count(u, "candidatesTokenCount")) {
    // Thought tokens are counted outside the candidates, so they are added to be priced as output:
    // 200 + 40 gives 240. With no candidates count, output is estimated from bytes even if
    // thoughts were reported.
    output = out.reasoning ? saturating_add(*candidates, *out.reasoning) : *candidates;
  }
  common(out, input, output, input_bytes, output_bytes);
  return out;
}

Usage converse(const json::Value& reply, std::uint64_t input_bytes, std::uint64_t output_bytes) {
  const json::Value& u = usage_object(reply, "usage");
  Usage out;
  // Cache counts are separate from inputTokens in this protocol too, so nothing is subtracted.
  common(out, count(u, "inputTokens"), count(u, "outputTokens"), input_bytes, output_bytes);
  out.cache_read = count(u, "cacheReadInputTokens").value_or(0);
  out.cache_write = count(u, "cacheWriteInputTokens").value_or(0);
  return out;
}

std::optional<Usage> local(const json::Value& reply) {
  const json::Value* l = member(reply, "local_usage");
  if (l == nullptr || !l->is_object()) return std::nullopt;
  Count input = count(*l, "input_tokens"), output = count(*l, "output_tokens");
  // Both counts are required; there are no byte sizes here from which to estimate a missing one.
  if (!input || !output) return std::nullopt;
  Usage out;
  out.input = *input;
  out.output = *output;
  // A cost of zero, as opposed to none, makes estimated_cost return 0 without looking at prices.
  out.provider_cost_usd = 0.0;
  out.estimated = true;
  return out;
}

}  // namespace usage

Usage Usage::from_protocol(std::uint8_t protocol, const json::Value& reply, std::uint64_t input_bytes,
                           std::uint64_t output_bytes) {
  // Zero and values above 4 also reach the chat reader, so an unknown number is not an error.
  switch (protocol) {
    case 1: return usage::responses(reply, input_bytes, output_bytes);
    case 2: return usage::messages(reply, input_bytes, output_bytes);
    case 3: return usage::generate(reply, input_bytes, output_bytes);
    case 4: return usage::converse(reply, input_bytes, output_bytes);
    default: return usage::chat(reply, input_bytes, output_bytes);
  }
}

std::optional<double> Usage::estimated_cost(const Usage& usage, const std::optional<Prices>& prices) {
  if (usage.provider_cost_usd && std::isfinite(*usage.provider_cost_usd) && *usage.provider_cost_usd >= 0)
    return usage.provider_cost_usd;
  if (!prices) return std::nullopt;
  // One bad price voids the whole estimate, even if the matching token count is zero.
  for (double p : {prices->input, prices->output, prices->cache_read, prices->cache_write}) {
    if (!std::isfinite(p) || p < 0) return std::nullopt;
  }
  // Prices are per million tokens: 200 input at 3 and 100 output at 15 give (600 + 1500) /
  // 1,000,000 = 0.0021 dollars. Reasoning has no term of its own.
  const double cost = (static_cast<double>(usage.input) * prices->input +
                       static_cast<double>(usage.cache_read) * prices->cache_read +
                       static_cast<double>(usage.cache_write) * prices->cache_write +
                       static_cast<double>(usage.output) * prices->output) /
                      1'000'000.0;
  // Finite prices can still overflow when multiplied by large counts, so the result is checked as
  // well.
  if (!std::isfinite(cost)) return std::nullopt;
  return cost;
}

json::Value Usage::to_json() const {
  return json::Value{{"input", input},
                     {"cache_read", cache_read},
                     {"cache_write", cache_write},
                     {"output", output},
                     {"reasoning", reasoning ? json::Value(*reasoning) : json::Value()},
                     {"provider_cost_usd", provider_cost_usd ? json::Value(*provider_cost_usd) : json::Value()},
                     {"estimated", estimated}};
}

}  // namespace rudivedava::assistant
