/*
 * Turns a checked tool call into the request a person sees, writes the person's answer as JSON,
 * derives the key of a run-wide grant, and compares a call checked again with the approved one.
 * Texts for display and values for comparison take separate paths: make redacts what it copies for
 * showing, while binding and recheck_approved read the call itself. Two calls that look alike
 * after redaction can therefore still count as different.
 */
#include "assistant/approval/approval.hpp"

#include "sys/sha256.hpp"
#include "tools/run/executor.hpp"
#include "tools/run/run.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::approval {

namespace {

// The object test must come first, because args may hold any JSON value. A camera that is missing
// or not a string gives nullopt, so {"camera": 3} counts as no camera both in the request shown
// and in the grant key.
std::optional<std::string> camera_argument(const json::Value& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("camera");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(nullptr); }

}  // namespace

ApprovalRequest ApprovalRequest::make(std::uint64_t request_id, std::string_view run_id, const tools::exec::Checked& call,
                                      std::uint64_t expires_at_ms) {
  using tools::redact::for_output_text;
  ApprovalRequest r;
  r.run_id = for_output_text(run_id);
  r.request_id = request_id;
  r.tool = call.call.tool;
  r.title = for_output_text(call.title);
  r.summary = for_output_text(call.summary);
  for (const auto& [label, value] : call.facts) r.facts.emplace_back(for_output_text(label), for_output_text(value));
  for (const auto& reason : call.reasons) r.reasons.push_back(for_output_text(reason));
  if (auto camera = camera_argument(call.call.args)) r.camera = for_output_text(*camera);
  r.call_id = call.id;
  r.expires_at_ms = expires_at_ms;
  // ApprovalPolicy::record also refuses to remember a human_only approval; the two tests have to
  // stay in step.
  r.remember_allowed = call.risk != tools::Risk::human_only;
  r.risk = call.risk;
  return r;
}

std::string_view ApprovalDecision::word() const {
  switch (kind) {
    case Kind::approved: return "approved";
    case Kind::denied: return "denied";
    case Kind::timeout: return "timeout";
    case Kind::cancelled: return "cancelled";
  }
  // Reached only if kind holds a value outside the enum; timeout is an answer that permits
  // nothing.
  return "timeout";
}

json::Value ApprovalDecision::to_json() const {
  json::Value out = json::Value::object();
  out["decision"] = word();
  if (kind == Kind::approved) {
    out["by"] = by.to_value();
    out["scope"] = for_run ? "run" : "once";
  } else if (kind == Kind::denied) {
    out["by"] = by.to_value();
    // A denial without a note keeps the key, with null as its value.
    out["note"] = optional_text(note);
  }
  return out;
}

ApprovalBinding binding(const tools::exec::Checked& call) {
  ApprovalBinding b;
  b.tool = call.call.tool;
  b.risk = call.risk;
  b.camera = camera_argument(call.call.args);
  b.resources = call.resources;
  // For a call that stays on the computer egress remains nullopt, which never equals a hash, so
  // the two sorts of call cannot share a grant.
  if (call.leaves_computer) {
    json::Value target = json::Value::object();
    const json::Value& args = call.call.args;
    // A missing url is written as null, so the hashed object has the same keys for each call.
    target["url"] = args.is_object() && args.contains("url") ? args.at("url") : json::Value(nullptr);
    if (const auto& d = call.destination) {
      // A change in one of these values, say insecure going from false to true, gives another
      // hash, and an earlier grant no longer covers the call.
      target["destination"] = {{"name", d->name},         {"kind", d->kind},     {"location", d->location},
                               {"host", optional_text(d->host)}, {"remote", d->remote}, {"insecure", d->insecure},
                               {"identity", optional_text(d->digest)}};
    } else {
      target["destination"] = nullptr;
    }
    b.egress = sys::sha256_hex(json::dump(target));
  }
  return b;
}

bool recheck_approved(const tools::exec::Checked& approved, const tools::exec::Checked& current) {
  using tools::Severity;
  // An error refuses the call by itself, even if the approved check carried the same issue and all
  // else is equal.
  for (const auto& issue : current.issues)
    if (issue.severity == Severity::error) return true;
  if (approved.id != current.id) return true;
  if (approved.call != current.call || approved.risk != current.risk) return true;
  if (approved.title != current.title || approved.summary != current.summary) return true;
  if (tools::exec::comparable_facts(approved) != tools::exec::comparable_facts(current)) return true;
  if (approved.reasons != current.reasons || approved.leaves_computer != current.leaves_computer) return true;
  if (approved.folder != current.folder || approved.resources != current.resources) return true;
  if (!tools::exec::same_destination(approved.destination, current.destination)) return true;
  if (approved.issues != current.issues) return true;
  const auto ops_a = tools::exec::comparable_ops(approved);
  const auto ops_b = tools::exec::comparable_ops(current);
  // Operations that cannot be compared count as changed: if either side is empty the call is
  // refused, also when both are.
  return !ops_a || !ops_b || *ops_a != *ops_b;
}

}  // namespace rudivedava::assistant::approval
