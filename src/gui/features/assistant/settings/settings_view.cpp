/*
 * Builds the assistant section of the Settings window as an element tree, drawn from a const
 * State, a palette and an animation phase. The tree is put together from top to bottom and ends
 * early while the section is collapsed, its settings are not loaded or no provider is chosen.
 * Controls carry the Input they would send; leaving that message out is how a button is disabled
 * and how a field stops reporting edits. The last function wraps those Inputs into the assistant's
 * own message type for the window. The wording helpers test their cases in order of priority, so
 * moving a line changes which of several true statements the user reads.
 */
#include "gui/features/assistant/settings/settings_view.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "assistant/vision/vision.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::settings {

namespace {

namespace rp = rudivedava::assistant::provider;
using Element = ui::Element<Input>;
using pieces::column;
using pieces::row;
using platform::FontWeight;
using ui::Length;

bool is(ProviderId p, std::string_view id) { return p.id() == id; }
bool on_device(ProviderId p) { return p == kOnDevice; }

Element text(std::string t, float size, Color colour, FontWeight weight = FontWeight::regular) {
  return pieces::text<Input>(std::move(t), size, colour, weight);
}
Element muted(std::string t, const Palette& p) { return pieces::paragraph<Input>(std::move(t), 12, p.text_secondary); }

// Every button of the section keeps 5 above and below its label and 10 at
// the sides.
std::unique_ptr<button::Button<Input>> button_of(Element content, button::StyleFn look, std::string label,
                                                 std::optional<Input> press) {
  // An empty press leaves on_press empty, which is how callers get a disabled button; there is no
  // separate enabled flag.
  auto b = std::make_unique<button::Button<Input>>(std::move(content));
  b->style = std::move(look);
  b->padding = {5, 10};
  b->label = std::move(label);
  b->on_press = std::move(press);
  return b;
}

Element labelled_button(std::string t, std::string label, std::optional<Input> press, const Palette& p,
                        button::StyleFn look = style::neutral) {
  // Taken before press is moved into the button below. The label has to be dimmed here because the
  // text element gets a fixed colour when it is built.
  const Color c = press ? p.text : p.text_secondary;
  return button_of(text(std::move(t), 13, c), std::move(look), std::move(label), std::move(press));
}

std::string join(const std::vector<std::string>& parts, std::string_view with) {
  std::string out;
  // The separator goes in only once out holds something: {"A", "B"} with " or " gives "A or B", a
  // single part stands alone and an empty list gives an empty string.
  for (const auto& s : parts) out += (out.empty() ? "" : std::string(with)) + s;
  return out;
}

std::string lower(std::string_view t) {
  std::string out(t);
  // Only the bytes A to Z change, whatever the locale, so other bytes, UTF-8 sequences among them,
  // pass through: "Base URL" becomes "base url". The unsigned parameter keeps bytes above 127 from
  // being negative.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return out;
}

std::string_view field_label(Field f) {
  // Indexed by the numeric value of the Field, with no range check. The labels must keep the order
  // of the enumerators, and a new Field needs its label at the matching place.
  constexpr std::string_view labels[] = {"Model",   "Base URL", "Endpoint", "Account ID", "Gateway ID",
                                         "Region",  "Profile",  "Project",  "Location"};
  return labels[static_cast<std::size_t>(f)];
}

std::string field_help(ProviderId provider, Field f) {
  switch (f) {
    case Field::model:
      // These providers get their own wording instead of the promise below that a blank field uses
      // the fallback model.
      if (is(provider, "azure")) return "Enter your Azure deployment name. It must support tool calls.";
      if (is(provider, "lmstudio") || is(provider, "custom"))
        return "Enter the model ID reported by your server. It must support tool calls.";
      return fmt::format("Leave blank to use {}.", fallback_model(provider));
    case Field::base_url:
      return "Use the API root, including /v1 for an OpenAI-compatible server. Do not include /chat/completions.";
    case Field::endpoint: return "Your Azure resource URL, such as https://my-resource.openai.azure.com.";
    case Field::account_id: return "Cloudflare account ID used to route the request.";
    case Field::gateway_id: return "Optional Cloudflare AI Gateway ID.";
    case Field::region: return "AWS region where the model is available, such as us-east-1.";
    case Field::profile: return "Optional local AWS profile name. Leave blank for the default credential chain.";
    case Field::project: return "Google Cloud project ID for ADC. Gemini API key access can leave this blank.";
    // Leaves the switch for the return below it, so every path out of the function returns a text.
    case Field::location: break;
  }
  return "Leave blank for global, or use a location such as us-central1.";
}

std::string field_placeholder(ProviderId provider, Field f) {
  if (f == Field::model) return std::string(fallback_model(provider));
  // A placeholder is only a hint: the field's own value stays empty, and nothing shown this way is
  // stored. The custom provider gets no hint for its base URL.
  if (f == Field::base_url) return is(provider, "custom") ? std::string() : std::string(rp::entry(provider).base_url);
  return {};
}

// The variables that stand in for a missing value of the field.
std::vector<std::string_view> env_names(ProviderId p, Field f) {
  // Where a field has several variables their order counts: field_guidance names the first one
  // that is set, so AWS_REGION is named before AWS_DEFAULT_REGION when both exist.
  if (is(p, "vertex") && f == Field::project) return {"GOOGLE_CLOUD_PROJECT"};
  if (is(p, "vertex") && f == Field::location) return {"GOOGLE_CLOUD_LOCATION"};
  if (is(p, "bedrock") && f == Field::region) return {"AWS_REGION", "AWS_DEFAULT_REGION"};
  if (is(p, "bedrock") && f == Field::profile) return {"AWS_PROFILE"};
  if (is(p, "azure") && f == Field::endpoint) return {"AZURE_OPENAI_ENDPOINT"};
  if (is(p, "cloudflare") && f == Field::account_id) return {"CLOUDFLARE_ACCOUNT_ID"};
  if (is(p, "ollama") && f == Field::base_url) return {"OLLAMA_HOST"};
  return {};
}

const char* vision_label(rp::VisionSetting v) {
  return v == rp::VisionSetting::on ? "On" : v == rp::VisionSetting::off ? "Off" : "Auto";
}
const char* effort_label(rp::Effort e) {
  return e == rp::Effort::high ? "High" : e == rp::Effort::medium ? "Medium" : "Low";
}

template <class T>
Element picker(std::vector<Choice> options, std::optional<std::size_t> selected, std::string label,
               std::optional<std::string> placeholder, bool enabled, std::function<Input(const Choice&)> select) {
  auto d = std::make_unique<pick_list::Dropdown<Choice, Input>>();
  // The selected entry is copied out before the next line moves the list away. An index past the
  // end, or none, leaves the dropdown without a selection, so it has only its placeholder to show.
  if (selected && *selected < options.size()) d->selected = options[*selected];
  d->options = std::make_shared<const std::vector<Choice>>(std::move(options));
  // The id is derived from the label, and has to be made before the label is moved on the next
  // line. Two pickers with the same label would ask for the same id, so labels must differ within
  // the section.
  d->id = ui::named_id(fmt::format("assistant-settings:{}", label));
  d->label = std::move(label);
  d->placeholder = std::move(placeholder);
  d->enabled = enabled;
  d->text_size = d->menu_text_size = 13;
  d->padding = {6, 10};
  d->on_select = std::make_shared<std::function<Input(const Choice&)>>(std::move(select));
  return d;
}

Element key_block(const State& s, ProviderId provider, const Palette& p) {
  const bool busy = s.busy();
  const bool acceptable = valid_key(s.key.view());
  // An empty key is neither acceptable nor invalid: the field shows no error, yet there is nothing
  // to save. A typed "ab c" is invalid because of its space, so it gets the error and cannot be
  // saved.
  const bool invalid = !s.key.empty() && !acceptable;
  auto col = column<Input>(6);
  const std::string label = key_label(provider);
  col->push(text(label, 12, p.text_secondary));
  col->push(pieces::paragraph<Input>(key_help(provider), 12, p.text_secondary));
  constexpr std::string_view kStored = "Stored securely in the OS credential store. Never saved in app preferences.";
  // The key goes in as a shared handle and the field's plain value stays empty. While this field
  // lives it holds a share, so the block that wipe_key lets go of is zero-filled only after the
  // field is gone too.
  auto field = text_input::text_field<Input>(label, "")
                   .with_secret(s.key.handle())
                   .with_id(ui::named_id("assistant-settings:key"))
                   .with_label(fmt::format("{} assistant API key", provider.name()))
                   .with_description(std::string(kStored));
  if (invalid) field.with_error(std::string(kInvalidKey));
  field.input.padding = {6, 10};
  field.input.text_size = 13;
  if (invalid)
    field.input.style = [](const Theme& theme, style::InputStatus status) {
      auto look = style::input(theme, status);
      look.border = {Palette::from(theme).danger, 1.5f, 6};
      return look;
    };
  // While a check or test runs the field gets neither handler, so typing and submitting send
  // nothing and the key stays as it was when the work began.
  if (!busy) {
    // The text is put into a SecretBuffer at once and travels behind a shared pointer, so copying
    // the message copies the pointer and not the key.
    field.with_on_input(std::make_shared<std::function<Input(const std::string&)>>(
        [](const std::string& t) { return input::KeyEdited{std::make_shared<const sys::SecretBuffer>(t)}; }));
    // Submitting from the field obeys the same condition as the Save key button below; keep the
    // two in step.
    if (acceptable) field.with_on_submit(input::SaveKey{});
  }
  col->push(std::make_unique<text_input::TextField<Input>>(std::move(field)));
  col->push(muted(std::string(kStored), p));
  col->push(muted("Environment credentials take precedence over saved keys.", p));
  auto buttons = row<Input>(8);
  // Both start empty, which means disabled. Saving depends on the typed key, removing on the
  // provider's saved_key mark, so a saved key can be removed while the field is empty or holds an
  // invalid text.
  std::optional<Input> save, remove;
  if (!busy && acceptable) save = input::SaveKey{};
  if (!busy && s.stored(provider).saved_key) remove = input::RemoveKey{};
  buttons->push(labelled_button("Save key", "Save assistant API key in OS credential store", save, p,
                                button::StyleFn(style::secondary)));
  buttons->push(labelled_button("Remove saved key", "Remove saved assistant API key", remove, p,
                                button::StyleFn(style::secondary)));
  col->push(std::move(buttons));
  col->push(muted("OpenAI, Gemini and Claude keys are shared with prompt measurements.", p));
  return col;
}

std::string status_line(const State& s, ProviderId provider) {
  const bool local = on_device(provider);
  // A running check comes first, since a status still held from before it may be out of date.
  if (s.checking) return local ? "Checking local AI availability…" : "Checking credentials…";
  if (!s.status)
    return local ? "Local AI availability is checked while this section is shown."
                 : "Credential status is checked only for this provider while this section is shown.";
  if (s.status->ready) return fmt::format("Ready · {}", s.status->source);
  // Reached only when the status is not ready. With a key marked as saved, the likely trouble is
  // reading it, so the user is pointed there instead of to the list of missing items.
  if (s.stored(provider).saved_key) return "Check the saved key. It may be locked or no longer available.";
  return fmt::format("Needs setup · {}", join(s.status->missing, " "));
}

Element test_result(const State& s, const Palette& p) {
  // A blank line of the same text size, not an absent element, so the column has a child here
  // whether or not a test has been run.
  if (!s.test) return text(" ", 12, p.text_secondary);
  auto col = column<Input>(6);
  if (s.test->passed()) {
    auto line = row<Input>(6);
    line->push(icon<Input>(Icon::check_circle, p.ink(p.success), 12));
    line->push(pieces::paragraph<Input>(std::string(kPassed), 12, p.ink(p.success)));
    col->push(accessibility::label::label<Input>(std::move(line), platform::Role::status, std::string(kPassed)));
    std::optional<Input> open;
    // A passed test alone is not enough: the button stays disabled while an edit is unsaved or a
    // request unanswered, because the pass may not cover what the fields show now.
    if (s.ready_for_quick_command()) open = input::OpenQuickCommand{};
    // The label takes the emphasis style's own text colour.
    auto b = button::labelled<Input>("Open Quick Command", {platform::FontFamily::sans, 13, FontWeight::regular});
    b->padding = {5, 10};
    b->style = style::emphasis;
    b->label = "Assistant setup complete: open Quick Command";
    b->on_press = std::move(open);
    col->push(std::move(b));
    return col;
  }
  // Dereferenced without a check, so this relies on a test that has not passed carrying a failure.
  const auto& failure = *s.test->failure;
  // The message comes from outside the section, so it is redacted before display. The same
  // redacted string serves as the accessible label below, which keeps the raw text out of both.
  const std::string said = fmt::format("Failed · {}", tools::redact::for_output_text(failure.message));
  auto line = row<Input>(6);
  line->push(icon<Input>(Icon::warning_circle, p.ink(p.danger), 12));
  line->push(pieces::paragraph<Input>(said, 12, p.ink(p.danger)));
  col->push(accessibility::label::label<Input>(std::move(line), platform::Role::alert, said));
  // The disclosure appears only when the provider said something. Its message carries the wanted
  // state, the opposite of the present one, and the text below goes through the same redaction.
  if (failure.provider_message) {
    col->push(section("Connection details", std::nullopt, input::DetailsToggled{!s.details_open}, p,
                      s.details_open ? 1.0f : 0.0f));
    if (s.details_open)
      col->push(muted(fmt::format("Provider said: {}", tools::redact::for_output_text(*failure.provider_message)), p));
  }
  return col;
}

}  // namespace

// Draws a disclosure header, a caret with a title and perhaps a summary; the caller adds the
// content under it. Calls written section<Input>(text, palette) name a template and do not come
// here.
Element section(std::string title, std::optional<std::string> summary, Input message, const Palette& p,
                float progress) {
  auto r = row<Input>(6);
  // Anything above 0.5 counts as open, for the caret here and for the expanded state reported to
  // accessibility below, so the two cannot disagree. The calls in this section pass just 0 or 1.
  r->push(icon<Input>(progress > 0.5f ? Icon::caret_down : Icon::caret_right, p.text_secondary, 11));
  // Copied, not moved: the title is used again as the button's accessible label.
  r->push(text(title, 13, p.text, FontWeight::medium));
  const bool summed = summary.has_value();
  if (summed) {
    r->push(std::make_unique<ui::Space<Input>>(Length::fill(), Length::shrink()));
    r->push(text(*summary, 11, p.text_secondary));
    // One length for each child, in the order pushed: caret, title, spacer, summary. The filling
    // spacer drives the summary to the right edge, which also needs the row and the button to fill
    // the width. Adding a child means adding a length.
    r->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};
    r->width = Length::fill();
  }
  auto b = button_of(std::move(r), style::plain, std::move(title), std::move(message));
  b->padding = {3, 6};
  if (summed) b->width = Length::fill();
  b->role = platform::Role::disclosure;
  b->expanded = progress > 0.5f;
  b->description = std::move(summary);
  return b;
}

std::string_view fallback_model(ProviderId p) { return rp::entry(p).default_model; }

std::string_view status_text(const State& s, ProviderId p) {
  // Test and status describe the selected provider only, so any other row skips to what is known
  // without a check. Within the block the most current fact wins: a ready status with a failed
  // test reads "Connection failed".
  if (s.settings.provider == p) {
    if (s.testing || s.test_profile) return "Testing connection";
    if (s.checking) return on_device(p) ? "Checking availability" : "Checking credentials";
    if (s.test) return s.test->passed() ? "Connection passed" : "Connection failed";
    if (s.status) return s.status->ready ? "Ready" : "Needs setup";
  }
  // Environment credentials are looked at before a saved key because they take precedence over it.
  // The selected provider arrives here too when it has neither a test nor a status.
  if (s.env_credentials.contains(p)) return "Environment credentials";
  if (auto it = s.settings.providers.find(p); it != s.settings.providers.end() && it->second.saved_key)
    return "Saved key";
  return "Not checked";
}

std::optional<std::string> summary(const State& s) {
  // An open section already shows these facts, so the header gets no summary; section then also
  // drops the spacer and the full width.
  if (s.expanded()) return std::nullopt;
  // Checked before the provider, since until the load an empty provider does not mean that none
  // was set up.
  if (!s.loaded) return "Choose a provider";
  if (!s.settings.provider) return "Not set up";
  const ProviderId p = *s.settings.provider;
  const auto stored = s.stored(p);
  return fmt::format("{} · {} · {}", p.name(), stored.model ? *stored.model : std::string(fallback_model(p)),
                     status_text(s, p));
}

std::vector<std::string> suggested_models(ProviderId p) {
  std::vector<std::string> out;
  // The model of these two depends on the user's own server, so there is nothing to suggest; view
  // leaves the picker out for an empty list.
  if (is(p, "lmstudio") || is(p, "custom")) return out;
  auto add = [&](std::string_view m) {
    // Skips empty names and repeats while keeping the order of first appearance. With a fallback
    // "a" and suggestions "b", "a", "b" the list becomes "a", "b".
    if (!m.empty() && std::find(out.begin(), out.end(), m) == out.end()) out.emplace_back(m);
  };
  add(fallback_model(p));
  for (auto m : rp::entry(p).suggested_models) add(m);
  add(rp::entry(p).default_model);
  return out;
}

std::vector<Field> extra_fields(ProviderId p) {
  std::vector<Field> out;
  const auto& keys = rp::entry(p).settings;
  // Walks kFields and not the provider's own list, so the fields appear in the same relative order
  // for every provider. The model is left out because view draws it first itself, and a catalogue
  // key that matches no Field is ignored.
  for (Field f : kFields)
    if (f != Field::model && std::find(keys.begin(), keys.end(), field_key(f)) != keys.end()) out.push_back(f);
  return out;
}

std::string field_guidance(const State& s, Field f) {
  const ProviderId p = s.effective();
  // A region obtained through the AWS profile is reported before one from the environment. If the
  // lookup has ended without a region, neither return applies and the environment and then the
  // plain help get their turn.
  if (f == Field::region)
    if (auto profile = s.region_profile()) {
      if (s.region_lookups.contains(*profile)) return "Checking the selected AWS profile for its region…";
      if (auto it = s.profile_regions.find(*profile); it != s.profile_regions.end() && it->second)
        return fmt::format("Using {} from AWS profile {}. Enter a region to override it.", *it->second, *profile);
    }
  // A stored value hides the environment hint, as the variable only stands in for a missing one.
  // The reference returned here points into a temporary, so it must not be kept beyond this
  // condition.
  if (!field_value(s.stored(p), f))
    for (auto name : env_names(p, f))
      if (s.env_values.contains(std::string(name)))
        return fmt::format("Using {} from this app’s environment. Enter a value to override it.", name);
  return field_help(p, f);
}

std::optional<std::string> field_problem(const State& s, Field f, const Problems& problems) {
  const bool stored = field_value(s.stored(s.effective()), f).has_value();
  // A blank field stays unmarked until a test has been asked for, so a newly chosen provider does
  // not open full of errors. A field with a value shows its problem straight away.
  if (!stored && !s.test_requested) return std::nullopt;
  for (const auto& problem : problems)
    if (problem.field == field_key(f)) return problem.message;
  return std::nullopt;
}

std::string key_label(ProviderId p) {
  if (is(p, "vertex")) return "Google Cloud API key (Gemini only)";
  if (is(p, "bedrock")) return "Bedrock bearer token (optional)";
  if (is(p, "ollama")) return "API key (optional for local Ollama)";
  if (is(p, "lmstudio")) return "API token (optional)";
  if (is(p, "custom")) return "API key (if your server requires one)";
  return "API key";
}

std::string key_help(ProviderId p) {
  if (is(p, "vertex"))
    return "Use Google Application Default Credentials (ADC), or save a Google Cloud API key for Gemini. Claude on "
           "Vertex AI requires ADC and a project ID.";
  if (is(p, "bedrock"))
    return "Use your local AWS profile or AWS credential chain, or save a Bedrock bearer token here. AWS access key "
           "IDs and secret access keys belong in your AWS configuration.";
  if (is(p, "ollama"))
    return fmt::format("Start Ollama and choose an installed model. Local servers need no API key; {} requires "
                       "OLLAMA_API_KEY or a saved key.",
                       rudivedava::assistant::credentials::kHostedOllama);
  if (is(p, "lmstudio"))
    return "Start the LM Studio server and enter a loaded model ID. Save a token only if the server requires "
           "authentication.";
  if (is(p, "custom"))
    return "Use a server with OpenAI-compatible chat completions and tool calls. A key is optional when your server "
           "allows unauthenticated requests.";
  // The variable names come from the provider's catalogue entry and are joined as alternatives:
  // two names A and B end the sentence with "with A or B".
  std::vector<std::string> vars;
  for (auto v : rp::entry(p).env_vars) vars.emplace_back(v);
  return fmt::format("Save a {} API key here, or launch Rudivedava with {}.", p.name(), join(vars, " or "));
}

std::string test_label(const State& s) {
  // The region lookup that comes before a Bedrock test has its own label, as testing is not what
  // the user is waiting for yet.
  if (s.test_profile) return "Checking AWS profile region…";
  if (s.testing) return "Testing connection…";
  // With a usable key typed, the one button both saves and tests, and the label says so before it
  // is pressed. An invalid key falls through to the plain label, and view disables the button.
  if (valid_key(s.key.view())) return "Save key and test connection";
  return on_device(s.effective()) ? "Test local AI" : "Test connection";
}

Element provider_fields_view(const State& s, Field f, const Problems& problems, const Palette& p) {
  const ProviderId provider = s.effective();
  auto col = column<Input>(6);
  const std::string label(field_label(f));
  col->push(text(label, 12, p.text_secondary));
  // A copy on purpose: stored() returns its settings by value, so a reference into them would
  // dangle after this statement.
  const std::optional<std::string> value = field_value(s.stored(provider), f);
  auto field = text_input::text_field<Input>(field_placeholder(provider, f), value ? *value : std::string())
                   .with_id(ui::named_id(fmt::format("assistant-settings:{}", label)))
                   .with_label(fmt::format("Assistant {}", lower(label)));
  field.input.padding = {6, 10};
  field.input.text_size = 13;
  // The unfiltered list is narrowed to this field. The result drives both the red border and the
  // message under the field, so they appear together.
  const auto problem = field_problem(s, f, problems);
  if (problem)
    field.input.style = [](const Theme& theme, style::InputStatus status) {
      auto look = style::input(theme, status);
      look.border = {Palette::from(theme).danger, 1.5f, look.border.radius};
      return look;
    };
  // No edits are reported before the settings are loaded or during a check or test. The handler
  // captures the Field by value because it runs long after this call has returned.
  if (s.loaded && !s.busy())
    field.with_on_input(std::make_shared<std::function<Input(const std::string&)>>([f](const std::string& t) {
      return input::FieldEdited{f, t};
    }));
  col->push(std::make_unique<text_input::TextField<Input>>(std::move(field)));
  col->push(muted(field_guidance(s, f), p));
  if (problem) col->push(section<Input>(*problem, p));
  return col;
}

Element view(const State& s, const Palette& p, std::uint8_t phase) {
  auto col = column<Input>(12);
  const bool expanded = s.expanded();
  // The header asks for the opposite of what is drawn, not of the open flag: a notice or a typed
  // key can hold the section expanded while open is false.
  col->push(section("AI assistant", summary(s), input::Open{!expanded}, p, expanded ? 1.0f : 0.0f));
  if (!expanded) return col;
  // Nothing can be chosen before the load, but a notice is still drawn here, otherwise a worker
  // that failed to start would leave no explanation.
  if (!s.loaded) {
    col->push(muted(s.loading ? "Loading assistant settings…" : "Open Settings to load assistant providers.", p));
    if (s.notice) col->push(section<Input>(*s.notice, p));
    return col;
  }
  const bool busy = s.busy();

  // The provider picker: every catalogue entry with its status.
  std::vector<Choice> rows;
  std::optional<std::size_t> chosen;
  for (const ProviderId id : ProviderId::all()) {
    // Taken before the push, when the row count equals the index this provider is about to get:
    // for the third entry it is 2.
    if (s.settings.provider == id) chosen = rows.size();
    rows.push_back({std::string(id.id()), fmt::format("{} · {}", id.name(), status_text(s, id))});
  }
  // Each choice carries the provider's id as text, and the handler turns it back into a
  // ProviderId, with Anthropic for a text it does not know.
  auto providers = column<Input>(6);
  providers->push(text("Provider", 12, p.text_secondary));
  providers->push(picker<Choice>(
      std::move(rows), chosen, "Assistant provider", "Choose a provider…", !busy,
      [](const Choice& c) { return input::ProviderSelected{ProviderId::from_text(c.value).value_or(kAnthropic)}; }));
  col->push(std::move(providers));
  if (!s.settings.provider) {
    col->push(muted("Choose a provider for natural language captures in Quick Command. External agents can use the "
                    "CLI without an app provider. No request is sent when you open Settings.",
                    p));
    return col;
  }
  // Set from here on because of the return above, so effective(), which the field helpers use,
  // names this same provider.
  const ProviderId provider = *s.settings.provider;
  const ProviderSettings current = s.stored(provider);
  // Worked out once and handed to each field, so the field marks and the hint near the test button
  // rest on the same list.
  const Problems problems = s.field_problems();

  if (on_device(provider)) {
    col->push(muted("Uses the on-device Apple Intelligence model. Requires macOS 26 or later, a supported Mac, and "
                    "Apple Intelligence enabled with its model downloaded. No API key or server is needed. Requests "
                    "stay on this Mac; there is no automatic cloud fallback.",
                    p));
  } else {
    col->push(provider_fields_view(s, Field::model, problems, p));
    // This picker is a shortcut and not a setting: it never shows a selection, and a choice sends
    // ModelChosen, while the field above shows the model in force.
    if (auto models = suggested_models(provider); !models.empty()) {
      std::vector<Choice> options;
      for (auto& m : models) options.push_back({m, m});
      col->push(picker<Choice>(std::move(options), std::nullopt, "Suggested assistant model",
                               "Choose a suggested model…", !busy,
                               [](const Choice& c) { return input::ModelChosen{c.value}; }));
    }
    for (Field f : extra_fields(provider)) col->push(provider_fields_view(s, f, problems, p));
  }

  // The note compares the edited settings with the baseline kept for this provider; without a
  // baseline there is nothing to compare and no note.
  if (auto it = s.baseline.find(provider); it != s.baseline.end())
    if (auto note = ProviderSettings::changed_host_note(current, provider, it->second))
      col->push(pieces::paragraph<Input>(*note, 12, p.ink(p.warning)));
  for (const auto& note : ProviderSettings::connection_notes(current, provider))
    col->push(pieces::paragraph<Input>(note, 12, p.ink(p.warning)));

  // Kept in a variable so that the visible text and the status announced to accessibility are the
  // same string.
  const std::string line = status_line(s, provider);
  col->push(accessibility::label::label<Input>(muted(line, p), platform::Role::status, line));

  if (on_device(provider)) {
    col->push(muted("Text only: the local model can use numeric measurements and permitted tool results, but cannot "
                    "inspect camera images.",
                    p));
  } else {
    col->push(key_block(s, provider, p));
    if (!s.key.empty() && !valid_key(s.key.view())) col->push(section<Input>(std::string(kInvalidKey), p));

    auto images = column<Input>(6);
    images->push(text("See camera images", 12, p.text_secondary));
    // An unset choice is shown as Auto and resolved as such below, without being written to the
    // settings.
    const auto vision = current.vision.value_or(rp::VisionSetting::automatic);
    std::vector<Choice> vision_options;
    // The value of the setting is cast to an index into this list, so the order here must follow
    // the enumerators. Reordering one side alone would show the wrong choice as selected, though
    // picking would still work, as it goes by word.
    for (auto v : {rp::VisionSetting::automatic, rp::VisionSetting::on, rp::VisionSetting::off})
      vision_options.push_back({std::string(rp::vision_word(v)), vision_label(v)});
    images->push(picker<Choice>(std::move(vision_options), static_cast<std::size_t>(vision), "Assistant camera images",
                                std::nullopt, !busy, [](const Choice& c) {
                                  const auto v = c.value == "on"    ? rp::VisionSetting::on
                                                 : c.value == "off" ? rp::VisionSetting::off
                                                                    : rp::VisionSetting::automatic;
                                  return input::VisionChosen{v};
                                }));
    // A blank model is resolved as the fallback the field's help promises, so the line below
    // describes that model and not an empty name.
    const std::string model = current.model ? *current.model : std::string(fallback_model(provider));
    const auto decision = rudivedava::assistant::vision::resolve(provider, model, vision, std::nullopt);
    // Sending images wins outright. When they are not sent, only Auto can read as unknown; an
    // explicit Off is always plain "Off".
    const char* resolved = decision.sends_images()                                          ? "On"
                           : vision == rp::VisionSetting::automatic && decision.support == 2 ? "Unknown · off until support is known"
                                                                                             : "Off";
    images->push(muted(
        fmt::format("Resolved: {}. Auto uses known model support; task images still need your consent.", resolved), p));
    // The image test: a generated picture whose colour the model must name.
    std::optional<Input> image_test;
    // An invalid typed key blocks the test just as it does for the connection test below, while an
    // empty one does not. The true in the message asks for the image test.
    if (!busy && !s.test_profile && !s.testing && (s.key.empty() || valid_key(s.key.view())))
      image_test = input::TestConnection{true};
    images->push(labelled_button("Test camera images", "Test whether the assistant model reads camera images",
                                 std::move(image_test), p));
    col->push(std::move(images));

    if (!is(provider, "huggingface") && !is(provider, "lmstudio") && !is(provider, "custom")) {
      auto effort = column<Input>(6);
      effort->push(text("Reasoning effort", 12, p.text_secondary));
      std::vector<Choice> effort_options;
      // As with the image setting, the cast below uses the enum's value as an index, so this order
      // must match it. An unset effort is shown as Low.
      for (auto e : {rp::Effort::low, rp::Effort::medium, rp::Effort::high})
        effort_options.push_back({std::string(rp::effort_word(e)), effort_label(e)});
      effort->push(picker<Choice>(std::move(effort_options),
                                  static_cast<std::size_t>(current.effort.value_or(rp::Effort::low)),
                                  "Assistant reasoning effort", std::nullopt, !busy, [](const Choice& c) {
                                    const auto e = c.value == "high"     ? rp::Effort::high
                                                   : c.value == "medium" ? rp::Effort::medium
                                                                         : rp::Effort::low;
                                    return input::EffortChosen{e};
                                  }));
      col->push(std::move(effort));
    }
  }

  // The test button: the activity indicator while a test or its region lookup runs.
  const bool running = s.testing || s.test_profile.has_value();
  std::optional<Input> test;
  if (!busy && !s.test_profile && (s.key.empty() || valid_key(s.key.view()))) test = input::TestConnection{};
  Element content;
  if (running) {
    // Disabled, but in its resting look: the label in the text colour.
    auto r = row<Input>(8);
    // The phase wraps after eight steps: 7 stays 7, 8 becomes 0 and 13 becomes 5.
    r->push(spinner<Input>(13, p.text_secondary, static_cast<std::uint8_t>(phase % 8)));
    r->push(text(test_label(s), 13, p.text));
    content = std::move(r);
  } else {
    content = text(test_label(s), 13, test ? p.text : p.text_secondary);
  }
  // The style function captures running by value, since it is called when the button is drawn,
  // after this function has returned. While running, the message is empty in every case, so the
  // steady look sits on a disabled button.
  auto b = button_of(
      std::move(content),
      [running](const Theme& theme, style::ButtonStatus status) {
        return style::neutral_steady(running, theme, status);
      },
      "Test assistant connection", std::move(test));
  auto test_block = column<Input>(6);
  // Cancel is offered for the test itself and not during the region lookup before it, when only
  // testing's companion test_profile is set.
  if (s.testing) {
    // A provider that never answers must not hold the section: the test
    // can be given up.
    auto r = row<Input>(8);
    r->push(std::move(b));
    r->push(button_of(text("Cancel", 13, p.text), style::plain, "Cancel assistant connection test",
                      input::CancelTest{}));
    test_block->push(std::move(r));
  } else {
    test_block->push(std::move(b));
  }
  test_block->push(muted(on_device(provider) ? std::string("Runs a small local tool-call test through Apple "
                                                           "Intelligence. No camera information or images are included.")
                                             : fmt::format("Sends a small test request to {}. API usage may incur "
                                                           "charges. No camera information or images are sent.",
                                                           provider.name()),
                         p));
  col->push(std::move(test_block));
  // The full list also counts blank fields whose message field_problem still holds back, so this
  // hint can appear before any field is marked.
  if (!problems.empty())
    col->push(muted("Complete the provider fields above. Test connection will show any missing fields.", p));
  col->push(test_result(s, p));
  if (s.confirmation) col->push(muted(*s.confirmation, p));
  if (s.notice) col->push(section<Input>(*s.notice, p));
  return col;
}

ui::Element<assistant::Msg> section_view(const State& state, const Palette& palette, std::uint8_t phase) {
  // Every Input raised anywhere in the tree is wrapped in SettingsInput here, so the builders
  // above need not know the window's message type.
  return ui::map(view(state, palette, phase), [](Input i) -> assistant::Msg { return SettingsInput{std::move(i)}; });
}

}  // namespace rudivedava::gui::features::assistant::settings
