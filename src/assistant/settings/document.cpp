/*
 * Converts assistant settings between JSON and Settings and checks them. Reading is forgiving:
 * from_value replaces each part it cannot use with its default, adds a warning and goes on, and it
 * does not fail as a whole. Settings::validate is strict and returns the first problem it meets.
 * Both rest on the same checks for providers, limits and prices, and the field tables serve
 * reading and encode alike, so the member names agree in both directions.
 */
#include "assistant/settings/document.hpp"

#include <algorithm>
#include <array>

#include "json/fields.hpp"

namespace rudivedava::assistant::provider {

// Found by the field tables through argument-dependent lookup.
constexpr std::string_view kEffortWords[] = {"low", "medium", "high"};
constexpr std::string_view kVisionWords[] = {"auto", "on", "off"};
static json::WordSet words_of(Effort) { return {kEffortWords, "variant identifier"}; }
static json::WordSet words_of(VisionSetting) { return {kVisionWords, "variant identifier"}; }

}  // namespace rudivedava::assistant::provider

namespace rudivedava::assistant::settings {

constexpr std::string_view kModeWords[] = {"plan"};
static json::WordSet words_of(AutonomyMode) { return {kModeWords, "variant identifier"}; }

namespace {

using limits_defaults::Limits;
// A defaulted member may be absent from the JSON and keeps the struct's own value; a required one
// makes the record unreadable when it is absent.
constexpr auto D = json::Presence::defaulted;
constexpr auto R = json::Presence::required;

constexpr json::Field<ProviderSettings> kProviderFields[] = {
    json::field<&ProviderSettings::model>("model", D),
    json::field<&ProviderSettings::base_url>("base_url", D),
    json::field<&ProviderSettings::account_id>("account_id", D),
    json::field<&ProviderSettings::gateway_id>("gateway_id", D),
    json::field<&ProviderSettings::region>("region", D),
    json::field<&ProviderSettings::profile>("profile", D),
    json::field<&ProviderSettings::project>("project", D),
    json::field<&ProviderSettings::location>("location", D),
    json::field<&ProviderSettings::endpoint>("endpoint", D),
    json::field<&ProviderSettings::effort>("effort", D),
    json::field<&ProviderSettings::vision>("vision", D),
    json::field<&ProviderSettings::saved_key>("saved_key", D),
};
// Unknown members are refused, so one misspelled name makes the entry unreadable and from_value
// drops all of it, not just that member.
constexpr json::Record<ProviderSettings> kProvider{"struct ProviderSettings", kProviderFields, json::Unknown::refuse,
                                                   json::Positional::described};

// Limits reads and writes itself, so this adapter lets a field table hold it like any other
// member.
struct LimitsCodec {
  static Limits read(const json::In& in) { return Limits::read(in); }
  static void write(json::Writer& w, const Limits& l) { l.write(w); }
  static json::Value value(const Limits& l) { return l.to_value(); }
};

constexpr json::Field<Autonomy> kAutonomyFields[] = {
    json::field<&Autonomy::limits, LimitsCodec>("limits", D),
    json::field<&Autonomy::see_images>("see_images", D),
    json::field<&Autonomy::mode>("mode", D),
};
constexpr json::Record<Autonomy> kAutonomy{"struct Autonomy", kAutonomyFields, json::Unknown::refuse,
                                           json::Positional::described};

// All four are required, so an entry with one amount left out is ignored with a warning instead of
// being loaded with a default in its place.
constexpr json::Field<Prices> kPriceFields[] = {
    json::field<&Prices::input>("input", R),
    json::field<&Prices::output>("output", R),
    json::field<&Prices::cache_read>("cache_read", R),
    json::field<&Prices::cache_write>("cache_write", R),
};
constexpr json::Record<Prices> kPrices{"struct Prices", kPriceFields, json::Unknown::refuse,
                                       json::Positional::described};

// Turns the exceptions of the JSON readers into an empty result, so that one bad part does not end
// the whole load. Only Error is caught; anything else, such as a failed allocation, passes
// through.
template <class T, class Fn>
std::optional<T> attempt(Fn&& fn) {
  try {
    return fn();
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Returns every message for the entry joined by spaces, or nothing when the entry is valid, so a
// result that is set means failure.
std::optional<std::string> provider_problem(ProviderId id, const ProviderSettings& s) {
  const provider::SettingsErrors errors = ProviderSettings::validate(s, id);
  if (errors.empty()) return std::nullopt;
  std::vector<std::string> messages;
  for (const auto& e : errors) messages.push_back(e.message);
  return joined(messages);
}

// Built once, in the order of ProviderId::all(). from_value uses the position of the word it finds
// as an index into that list, so the two orders must stay the same.
const std::vector<std::string_view>& provider_words() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> w;
    for (ProviderId id : ProviderId::all()) w.push_back(id.id());
    return w;
  }();
  return words;
}

constexpr std::string_view kPriceWarning = "An invalid assistant price entry was ignored.";
constexpr std::string_view kPriceError =
    "Use a provider/model price with finite, nonnegative USD amounts per million tokens.";

}  // namespace

std::string_view vision_json(provider::VisionSetting vision) { return provider::vision_word(vision); }

bool valid_price_key(std::string_view key) {
  // Only the first slash separates provider from model, so "openai/a/b" is the provider "openai"
  // with the model "a/b". A second slash right after the first is refused below, as are two dots
  // in a row.
  const auto slash = key.find('/');
  if (slash == std::string_view::npos || !ProviderId::from_text(key.substr(0, slash))) return false;
  const std::string_view model = key.substr(slash + 1);
  if (model.empty() || model.size() > 200 || model.front() == '/' || model.find("..") != std::string_view::npos) {
    return false;
  }
  // Compares plain ASCII ranges, so the outcome does not depend on the locale and any byte outside
  // ASCII is refused.
  return std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-./:@_").find(c) != std::string_view::npos;
  });
}

// Checks in a fixed order, version, providers, limits and then prices, and stops at the first part
// with a problem. An empty result means the settings are valid.
std::optional<std::string> Settings::validate() const {
  if (version != 1) return "Use assistant settings version 1.";
  for (const auto& [id, entry] : providers) {
    if (auto problem = provider_problem(id, entry)) return problem;
  }
  if (auto issues = Limits::validate(autonomy.limits); !issues.empty()) return joined(issues);
  for (const auto& [key, price] : prices) {
    // validate on a price is true when the price is good, the opposite sense of the checks above,
    // hence the negation.
    if (!valid_price_key(key) || !price.validate()) return std::string(kPriceError);
  }
  return std::nullopt;
}

// A provider without an entry gets default settings, and asking for them does not add an entry to
// the map.
ProviderSettings Settings::provider_settings(ProviderId id) const {
  auto it = providers.find(id);
  return it == providers.end() ? ProviderSettings{} : it->second;
}

std::optional<std::string> Settings::set_provider_settings(ProviderId id, ProviderSettings settings) {
  // The check runs before the assignment, so refused settings leave the earlier entry in place.
  if (auto problem = provider_problem(id, settings)) return problem;
  providers[id] = std::move(settings);
  return std::nullopt;
}

std::optional<Prices> Settings::model_prices(ProviderId id, std::string_view model) const {
  // This provider gets default prices for any model, and an entry in the price map is not
  // consulted. For the others an empty result means that no price is recorded, which callers must
  // keep apart from a price of zero.
  if (id.id() == "apple_foundation_models") return Prices{};
  auto it = prices.find(std::string(id.id()) + "/" + std::string(model));
  if (it == prices.end()) return std::nullopt;
  return it->second;
}

LoadedSettings from_value(const json::Value& value) {
  LoadedSettings out;
  // An absent member and a null one look the same, so the null that encode writes when no provider
  // is selected loads without a warning.
  const auto member = [&](const char* key) -> const json::Value* {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() || it->is_null() ? nullptr : &*it;
  };
  const json::Value* version = value.is_object() && value.contains("version") ? &value["version"] : nullptr;
  // Nothing else is read unless the version is the integer 1; a missing version, the string "1" or
  // the number 2 gives the defaults and a single warning.
  if (version == nullptr || !version->is_number_integer() || *version != 1) {
    out.warnings.emplace_back("Assistant settings have an unreadable version; using defaults.");
    return out;
  }
  Settings& s = out.settings;
  if (const json::Value* p = member("provider")) {
    const auto index = attempt<std::size_t>([&] {
      return json::In(*p).word(provider_words(), "a provider id");
    });
    if (index) {
      s.provider = ProviderId::all()[*index];
    } else {
      out.warnings.emplace_back("The selected assistant provider is unknown; choose a provider in Settings.");
    }
  }
  if (const json::Value* p = member("providers")) {
    if (!p->is_object()) {
      out.warnings.emplace_back("The assistant provider settings are unreadable; using defaults.");
    } else {
      for (const auto& [key, entry] : p->items()) {
        // Each entry stands alone: an unknown id or a bad record costs that entry and a warning,
        // and the rest still load.
        const auto id = ProviderId::from_text(key);
        if (!id) {
          out.warnings.emplace_back("An unknown assistant provider entry was ignored.");
          continue;
        }
        auto read = attempt<ProviderSettings>([&] { return json::read_record(json::In(entry), kProvider); });
        // The record must first be readable and then pass the provider's own checks; the order
        // matters because the second test dereferences the first result.
        if (read && !provider_problem(*id, *read)) {
          s.providers[*id] = std::move(*read);
        } else {
          out.warnings.push_back("The " + std::string(id->name()) + " settings entry is invalid; using its defaults.");
        }
      }
    }
  }
  if (const json::Value* a = member("autonomy")) {
    auto read = attempt<Autonomy>([&] { return json::read_record(json::In(*a), kAutonomy); });
    // The block is taken whole or not at all: one limit out of range also puts see_images and mode
    // back to their defaults.
    if (read && Limits::validate(read->limits).empty()) {
      s.autonomy = *read;
    } else {
      out.warnings.emplace_back("The assistant task defaults are invalid; using safe defaults.");
    }
  }
  if (const json::Value* p = member("prices")) {
    if (!p->is_object()) {
      out.warnings.emplace_back("The assistant prices are unreadable; no prices were loaded.");
    } else {
      for (const auto& [key, entry] : p->items()) {
        auto read = attempt<Prices>([&] { return json::read_record(json::In(entry), kPrices); });
        // The key is checked as well as the amounts, by the rules validate uses, so loaded prices
        // do not fail it later. Each bad entry adds the same warning again.
        if (read && valid_price_key(key) && read->validate()) {
          s.prices[key] = *read;
        } else {
          out.warnings.emplace_back(kPriceWarning);
        }
      }
    }
  }
  return out;
}

// Writes the settings as they are, without calling validate. The provider and price members are
// named by the same ids and keys that from_value looks up, so what is written can be read back.
std::string encode(const Settings& s) {
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  w.begin_object();
  w.key("version").u64(s.version);
  w.key("provider");
  if (s.provider) {
    w.string(s.provider->id());
  } else {
    w.null();
  }
  w.key("providers").begin_object();
  for (const auto& [id, entry] : s.providers) {
    w.key(id.id());
    json::write_record(w, entry, kProvider);
  }
  w.end_object();
  w.key("autonomy");
  json::write_record(w, s.autonomy, kAutonomy);
  w.key("prices").begin_object();
  for (const auto& [key, price] : s.prices) {
    w.key(key);
    json::write_record(w, price, kPrices);
  }
  w.end_object();
  w.end_object();
  return out;
}

// Describes the settings document as data. The provider and limit shapes come from
// default-constructed values and follow their types, while the autonomy flags, version, size and
// file mode are written out here and must be changed by hand along with the code they describe.
json::Value schema_contract() {
  json::Value providers = json::Value::object();
  providers["<id>"] = ProviderSettings{}.to_json();
  json::Value shape = {
      {"version", 1},
      {"provider", "provider id or null"},
      {"providers", providers},
      {"autonomy", {{"limits", Limits{}.to_value()}, {"see_images", false}, {"mode", "plan"}}},
      {"prices", json::Value::object()},
  };
  return {
      {"path", "<state_dir>/assistant.json"},
      {"version", 1},
      {"max_bytes", 65536},
      {"mode", "0600"},
      {"atomic", true},
      {"prices_unit", "USD per million tokens"},
      {"shape", shape},
  };
}

}  // namespace rudivedava::assistant::settings
