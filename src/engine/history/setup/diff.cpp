/*
 * Turns a finished plan into the reply that shows how a saved setup differs from the camera. Each
 * row lands in one of three lists (matched, changes or not applied), and the totals, overall risk
 * and automatic control summary are filled in afterwards. It works from the plan alone and reads
 * nothing from the camera.
 */
#include "engine/history/setup/diff.hpp"

#include <cmath>

#include "engine/history/setup/read.hpp"
#include "setup/feature_names.hpp"
#include "setup/match.hpp"

namespace rudivedava::engine::history::setup {

namespace {

replies::SetupRow row_start(const PlanRow& row) {
  replies::SetupRow out;
  out.feature = row.feature;
  out.at = row.at;
  return out;
}

// A NaN or infinite balance is reported as absent.
std::optional<double> balance(bool present, double value) {
  if (!present || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string_view auto_action(const Plan& p) {
  if (!p.auto_now) return p.setup_auto ? "enter" : "none";
  if (!p.setup_auto) return "release";
  // Balances of 0.5 and 0.5000005 count as equal and give "none"; 0.5 and 0.51 give "balance".
  return std::fabs(p.auto_now_balance - p.setup_auto_balance) <= 0.000001 ? "none" : "balance";
}

}  // namespace

std::string_view change_risk(std::string_view feature) {
  return st::image_quality(feature) || bank_wise(feature) ? "reversible" : "disruptive";
}

replies::SetupReply diff_rows(const Plan& plan, const types::CameraInfo& camera,
                              const std::optional<std::set<Address>>& unavailable) {
  replies::SetupReply doc;
  bool disruptive = false;
  for (const auto& row : plan.rows) {
    replies::SetupRow out = row_start(row);
    // Deferred rows carry the change verdict, so this test must come before the one for change, or
    // a value that stayed unavailable would be listed as a change.
    if (row.deferred() && unavailable && unavailable->contains(row.address)) {
      out.status = std::string(verdict_word(row.pending_verdict));
      out.saved = scalar_json(row.saved);
      out.reason = "still not available after the other changes in this setup";
      doc.not_applied.push_back(std::move(out));
    } else if (row.verdict == same) {
      out.value = row.saved_value;
      doc.matched.push_back(std::move(out));
    } else if (row.verdict == change) {
      const std::string_view risk = change_risk(row.feature);
      // One disruptive change marks the whole setup disruptive. Rows that are not applied have no
      // say in it.
      disruptive |= risk == "disruptive";
      out.saved = row.saved_value;
      // A deferred row whose value could not be read has no current value and shows null.
      out.current = row.current_value ? *row.current_value : json::Value(nullptr);
      out.risk = std::string(risk);
      out.stream_locked = row.stream_locked;
      out.deferred = row.deferred();
      out.warning = row.warning;
      doc.changes.push_back(std::move(out));
    } else {
      const std::string_view word = verdict_word(row.verdict);
      out.status = std::string(word);
      out.saved = scalar_json(row.saved);
      // Rows without a reason of their own fall back to the verdict word.
      out.reason = row.reason ? *row.reason : std::string(word);
      doc.not_applied.push_back(std::move(out));
    }
  }
  doc.setup = plan.name;
  doc.digest = plan.digest;
  doc.camera = replies::SetupCamera{camera.id, camera.vendor, camera.model, camera.serial};
  doc.match = std::string(st::match_word(static_cast<st::MatchKind>(plan.match_kind)));
  doc.warnings = plan.notes;
  doc.unchanged = doc.matched.size();
  doc.risk = disruptive ? "disruptive" : "reversible";
  doc.restarts_stream = plan.restart_stream;
  doc.blocked = plan.stop_first;
  doc.auto_change.current = balance(plan.auto_now, plan.auto_now_balance);
  doc.auto_change.saved = balance(plan.setup_auto, plan.setup_auto_balance);
  doc.auto_change.action = std::string(auto_action(plan));
  // The switch of automatic control has its own risk and does not affect the overall one above.
  doc.auto_change.risk = "reversible";
  return doc;
}

std::vector<std::pair<Address, json::Value>> applicable_values(const std::vector<PlanRow>& rows) {
  std::vector<std::pair<Address, json::Value>> out;
  for (const auto& r : rows) {
    // Deferred rows pass this test through their change verdict, so the restore tries them too.
    if (r.verdict == same || r.verdict == change) out.emplace_back(r.address, r.saved_value);
  }
  return out;
}

}  // namespace rudivedava::engine::history::setup
