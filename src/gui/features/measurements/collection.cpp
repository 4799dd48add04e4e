/*
 * Turns the loosely typed JSON record into the panel's configuration and back, and words the run's
 * state. Reading starts from the defaults and lets a well-formed member replace its own default,
 * so a damaged record costs a setting and not the panel; the rules a start applies are not checked
 * here. collection_from builds the panel's first state on that reading, and new_measurement_id
 * names measurements added afterwards.
 */
#include "gui/features/measurements/collection.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>

#include "gui/features/measurements/config.hpp"

namespace rudivedava::gui::features::measurements {

namespace {

// A member of the wrong type counts as absent, and a value that is no object gives the fallback
// without a lookup.
std::string text_of(const json::Value& v, const char* key, std::string fallback) {
  if (!v.is_object()) return fallback;
  const auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::optional<ai::Provider> provider_named(std::string_view word) {
  for (auto p : {ai::Provider::openai, ai::Provider::gemini, ai::Provider::claude})
    if (ai::provider_word(p) == word) return p;
  return std::nullopt;
}

}  // namespace

Preferences Preferences::defaults() {
  Preferences p;
  p.model = {ai::Provider::openai, std::string(ai::default_model(ai::Provider::openai))};
  p.measurements = {{"tubes", "Tube count", "Count the number of tubes visible in the image.", "tubes"}};
  return p;
}

Preferences read_preferences(const json::Value& record) {
  Preferences p = Preferences::defaults();
  if (!record.is_object()) return p;
  if (const auto m = record.find("model"); m != record.end() && m->is_object()) {
    // The provider is settled first because a missing model text falls back to that provider's
    // default. An unknown provider leaves the whole default pair, so the stored model is not
    // joined to a provider it was not stored with.
    if (const auto provider = provider_named(text_of(*m, "provider", ""))) {
      p.model.provider = *provider;
      p.model.model = text_of(*m, "model", std::string(ai::default_model(*provider)));
    }
  }
  if (const auto list = record.find("measurements"); list != record.end() && list->is_array()) {
    // An array replaces the default measurement even when it is empty. An item that is no object
    // still takes a slot, with four empty texts.
    p.measurements.clear();
    for (const auto& item : *list) {
      if (p.measurements.size() == kMaxMeasurements) break;
      p.measurements.push_back(
          {text_of(item, "id", ""), text_of(item, "label", ""), text_of(item, "prompt", ""), text_of(item, "unit", "")});
    }
  }
  if (const auto i = record.find("interval_seconds"); i != record.end()) {
    // The range is not applied: 7200 is kept as stored and refused by a start, while -5 leaves the
    // default 30.
    if (i->is_number_unsigned()) p.interval_seconds = i->get<std::uint64_t>();
    else if (i->is_number_integer() && i->get<std::int64_t>() >= 0) p.interval_seconds = i->get<std::uint64_t>();
  }
  if (const auto k = record.find("keys_open"); k != record.end() && k->is_boolean()) p.keys_open = k->get<bool>();
  return p;
}

void write_preferences(json::Value& record, const Preferences& p) {
  if (!record.is_object()) record = json::Value::object();
  record["model"] = json::Value{{"provider", ai::provider_word(p.model.provider)}, {"model", p.model.model}};
  json::Value list = json::Value::array();
  for (const auto& m : p.measurements)
    list.push_back(json::Value{{"id", m.id}, {"label", m.label}, {"prompt", m.prompt}, {"unit", m.unit}});
  record["measurements"] = std::move(list);
  record["interval_seconds"] = p.interval_seconds;
}

Collection collection_from(const json::Value& record) {
  Collection c;
  c.loaded = true;
  c.preferences = read_preferences(record);
  c.interval_text = std::to_string(c.preferences.interval_seconds);
  return c;
}

std::string new_measurement_id() {
  static std::atomic<std::uint64_t> counter{0};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Two quick calls can read the same clock value; the counter then tells their ids apart.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return fmt::format("measurement-{}-{}", ns < 0 ? 0 : static_cast<std::uint64_t>(ns), counter.fetch_add(1));
}

std::string state_line(const video_analytics::Status& s) {
  // Measuring without running is a stopped run whose last request is still out, so the pair is
  // tested before either flag alone.
  const char* word = s.running && s.measuring ? "Measuring sampled image…"
                     : s.running              ? "Collecting"
                     : s.measuring            ? "Finishing cancelled request…"
                                              : "Stopped";
  return fmt::format("{} · {} measurements", word, s.recorded);
}

}  // namespace rudivedava::gui::features::measurements
