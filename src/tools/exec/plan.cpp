#include "tools/exec/plan.hpp"

#include "error/error.hpp"
#include "hint/unicode.hpp"
#include "sys/text.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::exec {

namespace {

// A URL whose authority holds user information: "scheme://user:pass@host".
bool has_user_info(std::string_view camera) {
  const auto scheme = camera.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = camera.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

}  // namespace

std::size_t FeatureIndex::FoldedHash::operator()(std::string_view s) const noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the lower-cased bytes
  for (const char c : s) h = (h ^ static_cast<unsigned char>(sys::ascii_lower(c))) * 0x100000001b3ULL;
  return static_cast<std::size_t>(h);
}

bool FeatureIndex::FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  return sys::iequals_ascii(a, b);
}

const genicam::FeatureInfo* FeatureIndex::find(const session::FeatureList& features, std::string_view name) {
  if (!features) return nullptr;
  List& list = lists_[features.get()];
  if (list.walks < kWalks) {
    ++list.walks;
    for (const auto& f : *features) {
      if (sys::iequals_ascii(f.name, name)) return &f;
    }
    return nullptr;
  }
  if (list.names.empty()) {
    list.names.reserve(features->size());
    for (std::size_t i = 0; i < features->size(); ++i) list.names.try_emplace((*features)[i].name, i);
  }
  const auto found = list.names.find(name);
  return found == list.names.end() ? nullptr : &(*features)[found->second];
}

PlanState::PlanState(const context::Context& ctx, Audience audience)
    : destinations(ctx.destinations), output_form(audience == Audience::person) {
  if (ctx.snapshot.dataset && ctx.snapshot.dataset->slot_id) dataset = *ctx.snapshot.dataset->slot_id;
  for (const auto& camera : ctx.snapshot.cameras) {
    const std::string& id = camera.info.id;
    connected.insert(id);
    streaming[id] = camera.streaming;
    if (camera.forwarding) forwarding.insert(id);
    // Of two cameras with one id, the later one's state stands.
    if (camera.forwarding && camera.forwarding_id) {
      forwarding_ids[id] = *camera.forwarding_id;
    } else {
      forwarding_ids.erase(id);
    }
    std::uint64_t active = 0;
    for (const auto& job : camera.jobs) active += job.active() ? 1 : 0;
    active_jobs[id] = active;
  }
}

Result<ResolvedCamera, Issue> PlanState::resolve_camera(const context::Context& ctx, std::string_view field,
                                                        std::string_view text) const {
  const std::string_view trimmed = hint::trim_white_space(text);
  for (const auto& id : connected) {
    if (sys::iequals_ascii(id, trimmed)) return ResolvedCamera{ResolvedCamera::Kind::connected, id};
  }
  auto resolved = tools::resolve_camera(ctx.families, ctx.snapshot, field, text, !output_form);
  if (!resolved || resolved->kind == ResolvedCamera::Kind::connected) return resolved;
  if (!output_form && (has_user_info(resolved->camera) || redact::for_output_text(resolved->camera) != resolved->camera)) {
    return unexpected(issue_for_field(
        std::string(field), "Remove the password from the URL. Connect password-protected streams outside the assistant."));
  }
  return resolved;
}

Checked::Checked(StepId step, const ToolCall& requested) : id(step), call(requested) {
  if (const ToolEntry* entry = tools::entry(requested.tool)) {
    title = std::string(entry->title);
    risk = entry->risk;
  } else {
    title = requested.tool;
  }
  summary = title;
}

void Checked::issue(Issue found) {
  found.message = redact::for_output_error(found.message, call.args);
  issues.push_back(std::move(found));
}

bool Checked::passes() const {
  for (const auto& i : issues) {
    if (i.severity == Severity::error) return false;
  }
  return true;
}

json::Value Checked::value() const {
  json::Value o = json::Value::object();
  o["id"] = id;
  o["call"] = tool_call_json(call);
  o["title"] = title;
  o["summary"] = summary;
  json::Value fact_list = json::Value::array();
  for (const auto& [label, fact] : facts) fact_list.push_back(json::Value::array({label, fact}));
  o["facts"] = std::move(fact_list);
  json::Value issue_list = json::Value::array();
  for (const auto& i : issues) issue_list.push_back(issue_json(i));
  o["issues"] = std::move(issue_list);
  o["risk"] = std::string(risk_word(risk));
  o["reasons"] = reasons;
  o["leaves_computer"] = leaves_computer;
  try {
    o["commands"] = ops_json(commands);
  } catch (const Error&) {
    // Only a destination folder that is not UTF-8 cannot be shown; its
    // check has refused the step already.
    o["commands"] = json::Value::array();
  }
  return redact::for_output(std::move(o));
}

std::string debug_text(const Checked& checked) { return json::dump(checked.value()); }

}  // namespace rudivedava::tools::exec
