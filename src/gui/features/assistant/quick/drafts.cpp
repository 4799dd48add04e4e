/*
 * Holds what the person types into the fields of the plan cards, turns it into tool arguments and
 * keeps it in step with the plan. In Drafts::edit the text is parsed by accept_whole or
 * accept_dotted according to the field's kind, set_argument writes the result into a copy of the
 * step's call, and the plan takes that copy. Texts, errors, secrets and marks are sorted by step
 * id and then field key, which lets whole steps or the parts of one field be dropped together.
 * When the plan's steps are replaced, follow_plan compares old and new and drops the drafts that
 * no longer fit.
 */
#include "gui/features/assistant/quick/drafts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "error/error.hpp"
#include "hint/unicode.hpp"
#include "sys/text.hpp"
#include "tools/catalogue.hpp"
#include "tools/duration.hpp"
#include "tools/plan/strict_json.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::drafts {

namespace {

using rudivedava::assistant::agent::Plan;
using rudivedava::assistant::agent::PlanStep;

// Works on any char: a byte of a multi-byte character is simply no digit, where std::isdigit would
// need a cast first.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The field of an entry of a map or a set.
template <class V>
const FieldRef& ref_of(const std::pair<const FieldRef, V>& entry) {
  return entry.first;
}
// With this overload beside the one for pairs, the erase helpers below serve maps and sets alike.
const FieldRef& ref_of(const FieldRef& entry) { return entry; }

// The kinds by their place among the catalogue's field kinds.
enum Kind : std::size_t {
  // These numbers must follow the order of the alternatives in the field kind's variant, because
  // kind_of returns the variant's index. If the two drift apart, fields are parsed by another
  // kind's rules.
  kDuration = 3,
  kInteger = 5,
  kNumber = 6,
  kChoice = 9,
  kSwitch = 10,
  kTags = 13,
  kNames = 14,
  kSecret = 15,
  kSettings = 16,
  kRegion = 17,
};

// The kinds whose parts have dotted keys of their own, such as region.x.
bool list_or_region(std::size_t kind) { return kind == kTags || kind == kNames || kind == kSettings || kind == kRegion; }

std::string_view base_of(std::string_view key) { return key.substr(0, key.find('.')); }

// Null when the step is gone. The pointer leads into the plan's own steps, so edit finishes
// reading through it before it calls plan.edit.
const PlanStep* find_step(const Plan& plan, tools::StepId id) {
  for (const auto& s : plan.steps())
    if (s.id == id) return &s;
  return nullptr;
}

// Drops the entries of `step` whose key begins with `prefix`.
template <class Map>
void erase_prefixed(Map& map, tools::StepId step, std::string_view prefix) {
  // The entries are sorted, so those with the prefix lie together: the scan starts where the
  // prefix would stand and ends at the first key without it or at the next step.
  for (auto it = map.lower_bound(FieldRef{step, std::string(prefix)}); it != map.end() && ref_of(*it).first == step;) {
    if (!std::string_view(ref_of(*it).second).starts_with(prefix)) break;
    it = map.erase(it);
  }
}

template <class Map>
void erase_steps_not_in(Map& map, const std::set<tools::StepId>& keep) {
  // Erasing returns the following iterator, so the loop moves on either way without using an
  // erased one.
  for (auto it = map.begin(); it != map.end();) it = keep.contains(ref_of(*it).first) ? std::next(it) : map.erase(it);
}

// Decimal digits with an optional sign, fraction and exponent; anything else
// (hexadecimal, words) is no number here.
bool decimal_form(std::string_view t) {
  // Accepts 5, -.5, 1. and 2e-3. Refuses a lone dot, 1e and 0x10: a digit is needed before the
  // exponent and another after its e, and nothing may follow.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

std::optional<double> finite_number(std::string_view t) {
  if (!decimal_form(t)) return std::nullopt;
  // from_chars does not accept a plus sign. The text cannot be empty here, since decimal_form
  // requires a digit.
  if (t.front() == '+') t.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A text such as 1e999 has the right form but does not fit a double, and is refused here.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// An optional sign and then digits only: +7 gives 7, while 1.0 and a lone sign give nothing. A
// number beyond 64 bits fails in from_chars instead of wrapping.
std::optional<std::int64_t> whole_number(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || !std::all_of(t.begin(), t.end(), is_digit)) return std::nullopt;
  // Read with its sign so that the lowest value still fits.
  std::string text = negative ? "-" + std::string(t) : std::string(t);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A parse error becomes an empty result, so that each caller can answer in its own field's words.
std::optional<json::Value> strict_json(std::string_view text) {
  try {
    return tools::plan::read_strict_json(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Holds either a value or an error. A JSON null is a value too: it stands for an optional field
// left empty, and must not be confused with an empty optional.
struct Accepted {
  std::optional<json::Value> value;
  std::string error;  // when refused
};

Accepted refuse(std::string error) { return {std::nullopt, std::move(error)}; }

Accepted accept_whole(const tools::FieldSpec& field, std::string_view text) {
  const std::string_view trimmed = hint::trim_white_space(text);
  // Comes before the switch, so clearing an optional field is accepted for each kind. The null
  // written then reads as a missing argument through member.
  if (trimmed.empty() && field.optional) return {json::Value(nullptr), {}};
  switch (kind_of(field)) {
    case kDuration: {
      auto parsed = tools::parse_duration_field(trimmed);
      if (!parsed) return refuse(parsed.error());
      // Parsing only checks the duration; the argument keeps the typed form without its outer
      // white space.
      return {json::Value(std::string(trimmed)), {}};
    }
    case kInteger: {
      const auto& bounds = *field.kind.as<tools::FieldKind::Integer>();
      const auto v = whole_number(trimmed);
      // Both bounds are allowed: with 1 to 100, the text 100 passes and 101 is refused.
      if (!v || *v < bounds.min || *v > bounds.max)
        return refuse(fmt::format("Enter a whole number from {} to {}.", bounds.min, bounds.max));
      return {json::Value(*v), {}};
    }
    case kNumber: {
      const auto& bounds = *field.kind.as<tools::FieldKind::Number>();
      const auto v = finite_number(trimmed);
      if (!v || *v < bounds.min || *v > bounds.max)
        return refuse(fmt::format("Enter a number from {} to {}.", json::plain_decimal(bounds.min),
                                  json::plain_decimal(bounds.max)));
      return {json::Value(*v), {}};
    }
    case kChoice:
      for (const auto& option : field.kind.as<tools::FieldKind::Choice>()->options)
        if (option.value == trimmed) return {json::Value(std::string(trimmed)), {}};
      return refuse("Choose an option from the list.");
    case kSwitch:
      if (trimmed == "true" || trimmed == "false") return {json::Value(trimmed == "true"), {}};
      return refuse("Choose on or off.");
    case kTags:
    case kSettings: {
      auto v = strict_json(text);
      if (!v || !v->is_array()) return refuse("Enter a list of values.");
      return {std::move(v), {}};
    }
    case kNames: {
      auto v = strict_json(text);
      if (!v || !v->is_array() || !std::all_of(v->begin(), v->end(), [](const json::Value& e) { return e.is_string(); }))
        return refuse("Enter a list of names.");
      return {std::move(v), {}};
    }
    // edit already turns away fields marked secret; this also covers a field of the secret kind
    // without that mark.
    case kSecret: return refuse("Enter secrets only in their secure fields.");
    case kRegion: {
      auto v = strict_json(text);
      if (!v || !v->is_object()) return refuse("Enter left, top, width and height from 0 to 1.");
      return {std::move(v), {}};
    }
    // The remaining kinds keep the text exactly as typed, outer white space included.
    default: return {json::Value(std::string(text)), {}};
  }
}

// Reads one part of a list or region, such as tags.0.key or region.x. Other kinds have no parts,
// so a dotted key on them is refused.
Accepted accept_dotted(const tools::FieldSpec& field, std::string_view key, std::string_view text) {
  const std::string_view trimmed = hint::trim_white_space(text);
  switch (kind_of(field)) {
    case kTags: return {json::Value(std::string(text)), {}};
    case kNames:
      // Only the form of the row is checked here; set_argument checks that the row exists.
      if (!row_number(key.substr(key.find('.') + 1))) return refuse("Choose an existing step field.");
      return {json::Value(std::string(text)), {}};
    case kSettings:
      // An emptied expect is written as null, while other parts of a setting keep an empty text as
      // it is.
      if (key.ends_with(".expect") && trimmed.empty()) return {json::Value(nullptr), {}};
      return {json::Value(std::string(text)), {}};
    case kRegion: {
      const auto v = finite_number(trimmed);
      if (!v || *v < 0.0 || *v > 1.0) return refuse("Enter a number from 0 to 1.");
      return {json::Value(*v == 0.0 ? 0.0 : *v), {}};  // −0 is the left or top edge
    }
    default: return refuse("Choose an existing step field.");
  }
}

// Rows count from 0, so row 15 is the sixteenth entry. The limit also bounds the padding in
// set_argument, which would otherwise add nulls up to whatever row the key names.
constexpr std::uint64_t kMaxListRow = 15;

// Writes the value at a dotted key and returns a message when it cannot. One row of a names list
// must exist already; other paths are created on the way. For tags.2.key with no tags yet, the
// list becomes null, null and an object holding key. A failure can leave the arguments partly
// changed, so edit passes a copy.
std::optional<std::string> set_argument(json::Value& arguments, std::string_view key, json::Value value,
                                        std::size_t kind) {
  const std::size_t dot = key.find('.');
  if (kind == kNames && dot != std::string_view::npos) {
    const auto row = row_number(key.substr(dot + 1));
    if (!arguments.is_object()) arguments = json::Value::object();
    json::Value& list = arguments[std::string(key.substr(0, dot))];
    if (!row || !list.is_array() || *row >= list.size()) return "Choose an existing list row.";
    list[*row] = std::move(value);
    return std::nullopt;
  }
  json::Value* at = &arguments;
  std::size_t from = 0;
  while (true) {
    // With no further dot the end is cut to the key's size, which is how the last segment is known
    // and the loop ends.
    const std::size_t end = std::min(key.find('.', from), key.size());
    const std::string_view segment = key.substr(from, end - from);
    if (const auto row = row_number(segment)) {
      if (*row > kMaxListRow) return "Keep lists to at most 16 entries.";
      if (!at->is_array()) *at = json::Value::array();
      while (at->size() <= *row) at->push_back(nullptr);
      at = &(*at)[*row];
    } else {
      if (!at->is_object()) *at = json::Value::object();
      at = &(*at)[std::string(segment)];
    }
    if (end == key.size()) break;
    from = end + 1;
  }
  *at = std::move(value);
  return std::nullopt;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return sys::ascii_lower(a) == sys::ascii_lower(b); }

// Keeps a file name's extension in step with the format or codec chosen.
void follow_file_name(const json::Value& before, json::Value& after, std::string_view key) {
  // Only a name whose extension agreed with the earlier choice is changed: going from png to jpeg
  // turns shot.png into shot.jpeg but leaves shot.dat alone. A missing name, or one without a dot,
  // is left as it is.
  const json::Value& name = member(before, "file_name");
  if (!name.is_string()) return;
  const std::string& text = name.get_ref<const std::string&>();
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) return;
  const std::string_view stem = std::string_view(text).substr(0, dot);
  const std::string_view extension = std::string_view(text).substr(dot + 1);
  std::optional<std::string> renamed;
  if (key == "codec") {
    const json::Value& codec = member(after, "codec");
    // Only a webm name is touched, and only when the codec is no longer av1: clip.webm becomes
    // clip.mp4.
    if (equals_ignoring_case(extension, "webm") && !(codec.is_string() && codec.get_ref<const std::string&>() == "av1"))
      renamed = std::string(stem) + ".mp4";
  } else if (key == "format") {
    auto format = [](const json::Value& args) {
      const json::Value& f = member(args, "format");
      // Arguments without a format count as png, so a first choice of another format still renames
      // a .png file.
      return f.is_string() ? f.get<std::string>() : std::string("png");
    };
    const std::string old_format = format(before);
    if (equals_ignoring_case(extension, old_format) || (old_format == "jpeg" && equals_ignoring_case(extension, "jpg")))
      renamed = std::string(stem) + "." + format(after);
  }
  if (renamed) after["file_name"] = std::move(*renamed);
}

// Looks up the part before the dot, so all rows of a list share the list's label. An unknown field
// gives its key.
std::string label_of(const std::string& tool, std::string_view key) {
  if (const auto* f = field_of(tool, base_of(key))) return std::string(f->label);
  return std::string(key);
}

}  // namespace

// A missing name, or a value that is no object, gives one shared null, so callers can test the
// result directly. A found member is returned by reference and must not be used after the object
// changes or goes.
const json::Value& member(const json::Value& object, std::string_view name) {
  static const json::Value null_value = nullptr;
  if (!object.is_object()) return null_value;
  const auto it = object.find(std::string(name));
  return it == object.end() ? null_value : *it;
}

const tools::FieldSpec* field_of(std::string_view tool, std::string_view key) {
  const tools::ToolEntry* entry = tools::entry(tool);
  if (entry == nullptr) return nullptr;
  for (const auto& f : entry->fields)
    if (f.key == key) return &f;
  return nullptr;
}

std::size_t kind_of(const tools::FieldSpec& field) { return field.kind.variant.index(); }

// Both +3 and 03 read as row 3. A negative number, an empty segment or one too large for 64 bits
// is no row, and set_argument and value_at then take the segment as an object's name.
std::optional<std::uint64_t> row_number(std::string_view segment) {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty() || !std::all_of(segment.begin(), segment.end(), is_digit)) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), v);
  if (ec != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
  return v;
}

// Follows the same path rules as set_argument but creates nothing: a row past the end or a missing
// name gives null. The result is a copy, so it outlives the arguments.
json::Value value_at(const json::Value& arguments, std::string_view key) {
  const json::Value* at = &arguments;
  std::size_t from = 0;
  while (true) {
    const std::size_t end = std::min(key.find('.', from), key.size());
    const std::string_view segment = key.substr(from, end - from);
    if (const auto row = row_number(segment)) {
      if (!at->is_array() || *row >= at->size()) return nullptr;
      at = &(*at)[*row];
    } else {
      at = &member(*at, segment);
    }
    if (end == key.size()) return *at;
    from = end + 1;
  }
}

std::optional<std::string> Secrets::secret(tools::StepId step, std::string_view field) {
  const auto it = secrets_.find(FieldRef{step, std::string(field)});
  if (it == secrets_.end()) return std::nullopt;
  return std::string(it->second.view());
}

// Returns a message only when the edit cannot be applied. Text that its field refuses is not such
// a case: the raw text goes into the arguments as a string, its error is recorded in errors, and
// the call still goes to the plan.
std::optional<std::string> Drafts::edit(Plan& plan, tools::StepId id, std::string_view key, std::string_view text) {
  const PlanStep* step = find_step(plan, id);
  if (step == nullptr) return "Choose an existing plan step.";
  const std::string_view base = base_of(key);
  const tools::FieldSpec* field = field_of(step->call.tool, base);
  if (field == nullptr) return "Choose an existing step field.";
  if (field->secret) return "Enter secrets only in their secure fields.";
  const std::size_t kind = kind_of(*field);
  const bool dotted = base.size() != key.size();
  // The whole list or region is being replaced, so drafts of its parts no longer describe it. The
  // dot in the prefix spares other fields whose keys merely begin alike.
  if (!dotted && list_or_region(kind)) {
    const std::string prefix = std::string(key) + ".";
    erase_prefixed(texts, id, prefix);
    erase_prefixed(errors, id, prefix);
    erase_prefixed(edited, id, prefix);
    erase_prefixed(visited, id, prefix);
    erase_prefixed(changed, id, prefix);
  }
  // Working on a copy leaves the plan untouched by the returns below and keeps the old arguments
  // for the comparisons.
  tools::ToolCall call = step->call;
  if (dotted && kind == kRegion && member(call.args, base).is_null()) {
    if (!call.args.is_object()) call.args = json::Value::object();
    // An unset region starts as the full picture, so typing 0.25 for region.x gives x 0.25, y 0,
    // width 1 and height 1. These are the values field_text shows for an unset region.
    call.args[std::string(base)] = json::Value{{"x", 0.0}, {"y", 0.0}, {"width", 1.0}, {"height", 1.0}};
  }
  const bool camera_from_person = step->check_flag || key == "camera";
  Accepted outcome = dotted ? accept_dotted(*field, key, text) : accept_whole(*field, text);
  const FieldRef ref{id, std::string(key)};
  if (outcome.value) {
    errors.erase(ref);
  } else {
    errors[ref] = outcome.error;
    outcome.value = json::Value(std::string(text));
  }
  if (auto failed = set_argument(call.args, key, std::move(*outcome.value), kind)) return failed;
  follow_file_name(step->call.args, call.args, key);
  // field_text prefers a draft to the arguments, so an old draft would hide the new file name.
  // This must come before the text is stored below, or an edit of file_name itself would lose its
  // draft.
  if (member(call.args, "file_name") != member(step->call.args, "file_name")) {
    texts.erase(FieldRef{id, "file_name"});
    errors.erase(FieldRef{id, "file_name"});
  }
  // Secrets were typed for the old arguments, so a real change makes the person enter them again;
  // retyping the same value keeps them.
  if (call.args != step->call.args) forget_secrets(id);
  // Stored for refused text too, so the field goes on showing what was typed, not the value read
  // from it.
  texts[ref] = std::string(text);
  edited.insert(ref);
  current = ref;
  changed.erase(ref);
  auto applied = plan.edit(id, std::move(call), camera_from_person);
  if (!applied) return applied.error().text();
  return std::nullopt;
}

std::string Drafts::field_text(tools::StepId step, std::string_view key, const json::Value& arguments) const {
  if (const auto it = texts.find(FieldRef{step, std::string(key)}); it != texts.end()) return it->second;
  // This key's value skips the redaction applied to other values below.
  if (key == "access_key_id") {
    const json::Value& v = member(arguments, key);
    return v.is_string() ? v.get<std::string>() : std::string();
  }
  if (key.starts_with("region.") && member(arguments, "region").is_null())
    return key == "region.x" || key == "region.y" ? "0" : "1";
  const json::Value v = value_at(arguments, key);
  if (v.is_null()) return {};
  if (v.is_string()) return tools::redact::for_output_text(v.get_ref<const std::string&>());
  return json::dump(tools::redact::for_output(v));
}

void Drafts::forget_secrets(tools::StepId step) {
  // The step's secrets go together with the errors of the fields they were typed in.
  erase_prefixed(secrets, step, "");
  errors.erase(FieldRef{step, "secret"});
  errors.erase(FieldRef{step, "password"});
}

// Steps are matched by id. Drafts of steps that are gone are dropped, and a step whose tool and
// arguments are unchanged keeps everything. A changed step loses its secrets, and the texts and
// errors of those edited fields whose value differs; a change of tool drops them for every edited
// field.
void Drafts::follow_plan(const std::vector<PlanStep>& before, const std::vector<PlanStep>& after) {
  std::set<tools::StepId> ids;
  for (const auto& s : after) ids.insert(s.id);
  erase_steps_not_in(texts, ids);
  erase_steps_not_in(errors, ids);
  erase_steps_not_in(secrets, ids);
  erase_steps_not_in(edited, ids);
  erase_steps_not_in(visited, ids);
  erase_steps_not_in(changed, ids);
  for (const auto& now : after) {
    const auto was = std::find_if(before.begin(), before.end(), [&](const PlanStep& s) { return s.id == now.id; });
    if (was == before.end()) continue;
    if (was->call.tool == now.call.tool && was->call.args == now.call.args) continue;
    forget_secrets(now.id);
    if (current && current->first == now.id) current.reset();
    const bool same_tool = was->call.tool == now.call.tool;
    for (auto it = edited.lower_bound(FieldRef{now.id, {}}); it != edited.end() && it->first == now.id; ++it) {
      const std::string& key = it->second;
      // Compares just the edited part: if only tags.1.key changed, text typed in tags.0.key stays.
      if (same_tool && value_at(was->call.args, key) == value_at(now.call.args, key)) continue;
      if (now.changed_by_assistant) changed[*it] = label_of(now.call.tool, key);
      // The key stays in edited, so the loop's iterator holds and a later change by the assistant
      // is marked as well.
      texts.erase(*it);
      errors.erase(*it);
    }
  }
}

// Copies each buffer, so later edits or clear do not reach a snapshot already handed out. A secret
// whose field has an error is left out.
std::shared_ptr<Secrets> Drafts::snapshot() const {
  std::map<FieldRef, sys::SecretBuffer> copies;
  for (const auto& [ref, secret] : secrets)
    if (!errors.contains(ref)) copies.emplace(ref, secret.copy());
  return std::make_shared<Secrets>(std::move(copies));
}

// Assigning a fresh object resets every member at once, including any added later.
void Drafts::clear() { *this = Drafts{}; }

}  // namespace rudivedava::gui::features::assistant::drafts
