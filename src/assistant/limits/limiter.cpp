#include "assistant/limits/limiter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "json/fields.hpp"

namespace rudivedava::assistant::limits {

namespace {

constexpr double kMaxFinite = std::numeric_limits<double>::max();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::uint64_t add64(std::uint64_t a, std::uint64_t b) { return usage::saturating_add(a, b); }
std::uint64_t sub64(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint32_t add32(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = add64(a, b);
  return sum > kMax32 ? kMax32 : static_cast<std::uint32_t>(sum);
}
std::uint32_t sub32(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }
double d(std::uint64_t v) { return static_cast<double>(v); }

LimitReached reached(std::string_view limit, double used, double max) { return {std::string(limit), used, max}; }

// A sum of counters over its maximum, the sum taken without overflow.
std::optional<LimitReached> over(std::string_view limit, std::uint64_t counter, std::uint64_t add, std::uint64_t max) {
  const std::uint64_t sum = add64(counter, add);
  if (sum > max) return reached(limit, d(sum), d(max));
  return std::nullopt;
}

constexpr auto D = json::Presence::defaulted;

constexpr json::Field<Remaining> kRemainingFields[] = {
    json::field<&Remaining::rounds>("rounds", D),
    json::field<&Remaining::wall_ms>("wall_ms", D),
    json::field<&Remaining::input_tokens>("input_tokens", D),
    json::field<&Remaining::output_tokens>("output_tokens", D),
    json::field<&Remaining::cost_usd>("cost_usd", D),
    json::field<&Remaining::images>("images", D),
    json::field<&Remaining::captures>("captures", D),
    json::field<&Remaining::bytes>("bytes", D),
    json::field<&Remaining::recordings>("recordings", D),
    json::field<&Remaining::data_bytes>("data_bytes", D),
    json::field<&Remaining::export_bundle_bytes>("export_bundle_bytes", D),
    json::field<&Remaining::setting_changes>("setting_changes", D),
};
constexpr json::Record<Remaining> kRemaining{"struct Remaining", kRemainingFields, json::Unknown::skip};

}  // namespace

std::string_view limit_label(std::string_view limit) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"wall", "time"},
      {"input_tokens", "input-token"},
      {"output_tokens", "output-token"},
      {"cost", "estimated cost"},
      {"bytes", "data"},
      {"data_bytes", "catalog export bytes"},
      {"setting_changes", "settings-change"},
      {"recording_ms", "recording-duration"},
      {"identical_calls", "identical-action"},
      {"consecutive_errors", "consecutive-error"},
  };
  for (const auto& [name, label] : kLabels) {
    if (name == limit) return label;
  }
  return limit;  // rounds, images, captures, recordings
}

std::string LimitReached::text() const {
  return fmt::format("The assistant task reached its {} limit.", limit_label(limit));
}

Error LimitReached::error() const { return Error::with_record(*this, text()); }

json::Value TaskUsage::to_value() const {
  return json::Value{{"rounds", rounds},
                     {"usage", usage.to_json()},
                     {"cost_usd", cost_usd && std::isfinite(*cost_usd) ? json::Value(*cost_usd) : json::Value()},
                     {"images", images},
                     {"captures", captures},
                     {"bytes", bytes},
                     {"recordings", recordings},
                     {"data_bytes", data_bytes},
                     {"setting_changes", setting_changes}};
}

json::Value Remaining::to_value() const {
  json::Value out = json::record_value(*this, kRemaining);
  if (!cost_usd || !std::isfinite(*cost_usd)) out["cost_usd"] = nullptr;
  return out;
}

Result<Limiter, LimitConfigError> Limiter::create(const Limits& limits, std::uint64_t started_ms,
                                                  std::uint64_t storage_budget, std::optional<Prices> prices) {
  LimitConfigError refused{Limits::validate(limits)};
  if (limits.max_bytes > storage_budget)
    refused.issues.emplace_back("Choose a data limit within the remaining storage budget and free disk space.");
  if (prices) {
    if (!prices->validate()) refused.issues.emplace_back("Enter finite, nonnegative prices in US dollars per million tokens.");
  } else if (limits.max_cost_usd) {
    refused.issues.emplace_back("Set prices for this model before choosing an estimated cost limit.");
  }
  if (!refused.issues.empty()) return unexpected(std::move(refused));
  Limiter limiter;
  limiter.limits_ = limits;
  limiter.prices_ = prices;
  limiter.started_ms_ = started_ms;
  return limiter;
}

std::uint64_t Limiter::input_used() const {
  return add64(add64(used_.usage.input, used_.usage.cache_read), used_.usage.cache_write);
}

std::optional<LimitReached> Limiter::check_common(std::uint64_t now_ms) const {
  if (now_ms >= add64(started_ms_, limits_.max_wall_ms))
    return reached("wall", d(sub64(now_ms, started_ms_)), d(limits_.max_wall_ms));
  if (input_used() > limits_.max_input_tokens)
    return reached("input_tokens", d(input_used()), d(limits_.max_input_tokens));
  if (used_.usage.output > limits_.max_output_tokens)
    return reached("output_tokens", d(used_.usage.output), d(limits_.max_output_tokens));
  if (used_.cost_usd && limits_.max_cost_usd && *used_.cost_usd > *limits_.max_cost_usd)
    return reached("cost", *used_.cost_usd, *limits_.max_cost_usd);
  return std::nullopt;
}

std::optional<LimitReached> Limiter::check_request(std::uint64_t now_ms, const Projection& projection) const {
  if (auto hit = check_common(now_ms)) return hit;
  if (used_.rounds >= limits_.max_rounds)
    return reached("rounds", d(add64(used_.rounds, 1)), d(limits_.max_rounds));
  if (auto hit = over("input_tokens", input_used(), projection.input_tokens, limits_.max_input_tokens)) return hit;
  if (auto hit = over("output_tokens", used_.usage.output, projection.output_tokens, limits_.max_output_tokens))
    return hit;
  if (limits_.max_cost_usd) {
    Usage projected;
    projected.input = projection.input_tokens;
    projected.output = projection.output_tokens;
    const double cost = Usage::estimated_cost(projected, prices_).value_or(kMaxFinite);
    double used = used_.cost_usd.value_or(0) + cost;
    if (!(used <= kMaxFinite)) used = kMaxFinite;
    if (used > *limits_.max_cost_usd) return reached("cost", used, *limits_.max_cost_usd);
  }
  return std::nullopt;
}

void Limiter::record_usage(const Usage& reply) {
  const std::optional<double> estimate = Usage::estimated_cost(reply, prices_);
  const double reply_cost = estimate.value_or(kMaxFinite);
  const bool costed = prices_.has_value() || estimate.has_value();
  const bool tokens_counted = input_used() != 0 || used_.usage.output != 0;
  const bool nothing_counted = !tokens_counted && !used_.usage.provider_cost_usd;

  if (used_.cost_usd) {
    if (costed) {
      const double sum = *used_.cost_usd + reply_cost;
      used_.cost_usd = std::isfinite(sum) ? sum : kMaxFinite;
    } else {
      used_.cost_usd.reset();
    }
  } else if (costed && !tokens_counted) {
    used_.cost_usd = reply_cost;
  }

  Usage& total = used_.usage;
  if (nothing_counted) {
    total.provider_cost_usd = reply.provider_cost_usd;
  } else if (total.provider_cost_usd && reply.provider_cost_usd) {
    const double sum = *total.provider_cost_usd + *reply.provider_cost_usd;
    total.provider_cost_usd = std::isfinite(sum) ? std::optional<double>(sum) : std::nullopt;
  } else {
    total.provider_cost_usd.reset();
  }
  usage::add_counts(total, reply);
}

std::optional<LimitReached> Limiter::record_call(const tools::ToolCall& call) {
  if (last_call_ && last_call_->tool == call.tool && same_value(last_call_->args, call.args)) {
    identical_calls_ = add32(identical_calls_, 1);
  } else {
    last_call_ = call;
    identical_calls_ = 1;
  }
  if (identical_calls_ > limits_.max_identical_calls)
    return reached("identical_calls", identical_calls_, limits_.max_identical_calls);
  return std::nullopt;
}

std::optional<LimitReached> Limiter::check_tool(std::uint64_t now_ms, const ToolImpact& impact) const {
  if (auto hit = check_common(now_ms)) return hit;
  const std::uint64_t elapsed = sub64(now_ms, started_ms_);
  if (elapsed > limits_.max_wall_ms || impact.wall_ms > limits_.max_wall_ms - elapsed)
    return reached("wall", d(add64(elapsed, impact.wall_ms)), d(limits_.max_wall_ms));
  if (auto hit = over("images", used_.images, impact.images, limits_.max_images)) return hit;
  if (auto hit = over("captures", used_.captures, impact.captures, limits_.max_captures)) return hit;
  if (auto hit = over("recordings", used_.recordings, impact.recordings, limits_.max_recordings)) return hit;
  if (auto hit = over("setting_changes", used_.setting_changes, impact.setting_changes, limits_.max_setting_changes))
    return hit;
  if (auto hit = over("bytes", used_.bytes, impact.bytes, limits_.max_bytes)) return hit;
  if (auto hit = over("data_bytes", used_.data_bytes, impact.data_bytes, limits_.max_data_bytes)) return hit;
  if (impact.recording_ms && *impact.recording_ms > limits_.max_recording_ms)
    return reached("recording_ms", d(*impact.recording_ms), d(limits_.max_recording_ms));
  return std::nullopt;
}

void Limiter::accumulate_usage(const ToolImpact& impact) {
  used_.bytes = add64(used_.bytes, impact.bytes);
  used_.data_bytes = add64(used_.data_bytes, impact.data_bytes);
  used_.images = add32(used_.images, impact.images);
  used_.captures = add32(used_.captures, impact.captures);
  used_.recordings = add32(used_.recordings, impact.recordings);
  used_.setting_changes = add32(used_.setting_changes, impact.setting_changes);
}

void Limiter::add_round() { used_.rounds = add32(used_.rounds, 1); }
void Limiter::add_image() { used_.images = add32(used_.images, 1); }

std::vector<Notice> Limiter::notices(std::uint64_t now_ms) {
  struct Entry {
    std::string_view limit;
    double used;
    double max;
  };
  std::vector<Entry> entries = {
      {"rounds", d(used_.rounds), d(limits_.max_rounds)},
      {"wall", d(sub64(now_ms, started_ms_)), d(limits_.max_wall_ms)},
      {"input_tokens", d(input_used()), d(limits_.max_input_tokens)},
      {"output_tokens", d(used_.usage.output), d(limits_.max_output_tokens)},
      {"images", d(used_.images), d(limits_.max_images)},
      {"captures", d(used_.captures), d(limits_.max_captures)},
      {"bytes", d(used_.bytes), d(limits_.max_bytes)},
      {"recordings", d(used_.recordings), d(limits_.max_recordings)},
      {"data_bytes", d(used_.data_bytes), d(limits_.max_data_bytes)},
      {"setting_changes", d(used_.setting_changes), d(limits_.max_setting_changes)},
  };
  if (used_.cost_usd && limits_.max_cost_usd) entries.push_back({"cost", *used_.cost_usd, *limits_.max_cost_usd});
  std::vector<Notice> out;
  for (const Entry& e : entries) {
    if (!(e.max > 0 && e.used >= 0.8 * e.max) || noticed_.contains(e.limit)) continue;
    noticed_.emplace(e.limit);
    out.push_back({fmt::format("80% of the {} limit used; finish soon.", limit_label(e.limit)), std::string(e.limit),
                   e.used, e.max});
  }
  return out;
}

Remaining Limiter::remaining(std::uint64_t now_ms) const {
  Remaining r;
  r.rounds = sub32(limits_.max_rounds, used_.rounds);
  r.wall_ms = sub64(add64(started_ms_, limits_.max_wall_ms), now_ms);
  r.input_tokens = sub64(limits_.max_input_tokens, input_used());
  r.output_tokens = sub64(limits_.max_output_tokens, used_.usage.output);
  r.images = sub32(limits_.max_images, used_.images);
  r.captures = sub32(limits_.max_captures, used_.captures);
  r.bytes = sub64(limits_.max_bytes, used_.bytes);
  r.recordings = sub32(limits_.max_recordings, used_.recordings);
  r.data_bytes = sub64(limits_.max_data_bytes, used_.data_bytes);
  r.export_bundle_bytes = std::min(r.bytes, r.data_bytes) / 2;
  r.setting_changes = sub32(limits_.max_setting_changes, used_.setting_changes);
  if (limits_.max_cost_usd) r.cost_usd = std::max(0.0, *limits_.max_cost_usd - used_.cost_usd.value_or(0));
  return r;
}

bool same_value(const json::Value& a, const json::Value& b) {
  using T = json::Value::value_t;
  const T ta = a.type();
  const T tb = b.type();
  const bool ia = ta == T::number_integer || ta == T::number_unsigned;
  const bool ib = tb == T::number_integer || tb == T::number_unsigned;
  if (ia && ib) {
    // A signed and an unsigned integer are equal when they hold one value.
    if (ta == tb) return ta == T::number_integer ? a.get_ref<const json::Value::number_integer_t&>() ==
                                                       b.get_ref<const json::Value::number_integer_t&>()
                                                 : a.get_ref<const json::Value::number_unsigned_t&>() ==
                                                       b.get_ref<const json::Value::number_unsigned_t&>();
    const auto s = ta == T::number_integer ? a.get<std::int64_t>() : b.get<std::int64_t>();
    const auto u = ta == T::number_unsigned ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
    return s >= 0 && static_cast<std::uint64_t>(s) == u;
  }
  if (ta != tb) return false;
  switch (ta) {
    case T::null:
      return true;
    case T::boolean:
      return a.get<bool>() == b.get<bool>();
    case T::number_float:
      return a.get<double>() == b.get<double>();
    case T::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case T::array: {
      const auto& x = a.get_ref<const json::Value::array_t&>();
      const auto& y = b.get_ref<const json::Value::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_value(x[i], y[i])) return false;
      }
      return true;
    }
    case T::object: {
      const auto& x = a.get_ref<const json::Value::object_t&>();
      const auto& y = b.get_ref<const json::Value::object_t&>();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !same_value(i->second, j->second)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

namespace {

bool is_image_data_url(const json::Value& v) {
  return v.is_string() && v.get_ref<const std::string&>().starts_with("data:image/");
}

void erase_in(json::Value& object, std::string_view holder, std::string_view key) {
  auto it = object.find(holder);
  if (it != object.end() && it->is_object()) it->erase(std::string(key));
}

void strip_object(json::Value& v) {
  auto type = v.find("type");
  if (type != v.end() && type->is_string() && type->get_ref<const std::string&>() == "image") erase_in(v, "source", "data");
  erase_in(v, "inlineData", "data");
  if (auto image = v.find("image"); image != v.end() && image->is_object()) erase_in(*image, "source", "bytes");
  if (auto url = v.find("image_url"); url != v.end()) {
    if (is_image_data_url(*url)) {
      *url = "[camera image]";
    } else if (url->is_object()) {
      auto inner = url->find("url");
      if (inner != url->end() && is_image_data_url(*inner)) *inner = "[camera image]";
    }
  }
}

// Depth first: an object's own image payloads go before its values are
// visited.
void strip_images(json::Value& v) {
  if (v.is_object()) strip_object(v);
  if (v.is_structured()) {
    for (auto& item : v) strip_images(item);
  }
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

Projection projection_from_body(const json::Value& body, const std::vector<ImageSize>& images, std::uint8_t protocol,
                                std::uint64_t max_output_tokens) {
  json::Value copy = body;
  strip_images(copy);
  std::uint64_t input = ceil_div(json::dump(copy).size(), 3);
  for (const ImageSize& image : images) {
    const std::uint64_t tokens = protocol == kMessagesProtocol ? ceil_div(image.width, 28) * ceil_div(image.height, 28)
                                                               : 1600;
    input = add64(input, tokens);
  }
  return {input, max_output_tokens};
}

}  // namespace rudivedava::assistant::limits
