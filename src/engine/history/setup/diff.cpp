#include "engine/history/setup/diff.hpp"

#include <cmath>

#include "engine/history/setup/read.hpp"
#include "setup/feature_names.hpp"
#include "setup/match.hpp"

namespace rudivedava::engine::history::setup {

namespace {

json::Value row_start(const PlanRow& row) {
  json::Value out = json::Value::object();
  out["feature"] = row.feature;
  if (!row.at.empty()) {
    json::Value at = json::Value::array();
    for (const auto& b : row.at) {
      json::Value pair = json::Value::object();
      pair["selector"] = b.selector;
      pair["value"] = b.value;
      at.push_back(std::move(pair));
    }
    out["at"] = std::move(at);
  }
  return out;
}

json::Value balance(bool present, double value) {
  if (!present || !std::isfinite(value)) return nullptr;
  return value;
}

std::string_view auto_action(const Plan& p) {
  if (!p.auto_now) return p.setup_auto ? "enter" : "none";
  if (!p.setup_auto) return "release";
  return std::fabs(p.auto_now_balance - p.setup_auto_balance) <= 0.000001 ? "none" : "balance";
}

}  // namespace

std::string_view change_risk(std::string_view feature) {
  return st::image_quality(feature) || bank_wise(feature) ? "reversible" : "disruptive";
}

json::Value diff_rows(const Plan& plan, const types::CameraInfo& camera,
                      const std::optional<std::set<Address>>& unavailable) {
  json::Value changes = json::Value::array(), matched = json::Value::array(), not_applied = json::Value::array();
  bool disruptive = false;
  for (const auto& row : plan.rows) {
    json::Value out = row_start(row);
    if (row.deferred() && unavailable && unavailable->contains(row.address)) {
      out["status"] = verdict_word(row.pending_verdict);
      out["saved"] = scalar_json(row.saved);
      out["reason"] = "still not available after the other changes in this setup";
      not_applied.push_back(std::move(out));
    } else if (row.verdict == same) {
      out["value"] = row.saved_value;
      matched.push_back(std::move(out));
    } else if (row.verdict == change) {
      const std::string_view risk = change_risk(row.feature);
      disruptive |= risk == "disruptive";
      out["saved"] = row.saved_value;
      out["current"] = row.current_value ? *row.current_value : json::Value(nullptr);
      out["risk"] = risk;
      out["stream_locked"] = row.stream_locked;
      if (row.deferred()) out["deferred"] = true;
      if (row.warning) out["warning"] = *row.warning;
      changes.push_back(std::move(out));
    } else {
      const std::string_view word = verdict_word(row.verdict);
      out["status"] = word;
      out["saved"] = scalar_json(row.saved);
      out["reason"] = row.reason ? *row.reason : std::string(word);
      not_applied.push_back(std::move(out));
    }
  }
  json::Value doc = json::Value::object();
  doc["setup"] = plan.name;
  doc["digest"] = plan.digest;
  json::Value cam = json::Value::object();
  cam["id"] = camera.id;
  cam["vendor"] = camera.vendor;
  cam["model"] = camera.model;
  cam["serial"] = camera.serial;
  doc["camera"] = std::move(cam);
  doc["match"] = st::match_word(static_cast<st::MatchKind>(plan.match_kind));
  json::Value warnings = json::Value::array();
  for (const auto& n : plan.notes) warnings.push_back(n);
  doc["warnings"] = std::move(warnings);
  doc["unchanged"] = matched.size();
  doc["changes"] = std::move(changes);
  doc["matched"] = std::move(matched);
  doc["not_applied"] = std::move(not_applied);
  doc["risk"] = disruptive ? "disruptive" : "reversible";
  doc["restarts_stream"] = plan.restart_stream;
  doc["blocked"] = plan.stop_first ? json::Value(*plan.stop_first) : json::Value(nullptr);
  json::Value auto_change = json::Value::object();
  auto_change["current"] = balance(plan.auto_now, plan.auto_now_balance);
  auto_change["saved"] = balance(plan.setup_auto, plan.setup_auto_balance);
  auto_change["action"] = auto_action(plan);
  auto_change["risk"] = "reversible";
  doc["auto_change"] = std::move(auto_change);
  return doc;
}

std::vector<std::pair<Address, json::Value>> applicable_values(const std::vector<PlanRow>& rows) {
  std::vector<std::pair<Address, json::Value>> out;
  for (const auto& r : rows) {
    if (r.verdict == same || r.verdict == change) out.emplace_back(r.address, r.saved_value);
  }
  return out;
}

}  // namespace rudivedava::engine::history::setup
