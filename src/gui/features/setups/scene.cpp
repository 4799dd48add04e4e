// The setups sheet's screenshot scenes: the sample setups of the list, the
// save form's sample reading and the sample comparison, staged so that
// nothing reads or writes the store or sends anything to the camera.
#include <stdexcept>

#include "gui/features/setups/setups.hpp"

namespace rudivedava::gui::features::setups {

namespace {

using replies::SetupRow;
using scene::Moment;

// A row of the changes list, so both sides are filled in; the risk text matters, because
// sample_comparison looks for the exact word "disruptive" when it works out the risk of the whole
// reply.
SetupRow change(std::string feature, std::vector<setup::Bank> at, json::Value saved, json::Value current,
                std::string risk, bool stream_locked) {
  SetupRow r;
  r.feature = std::move(feature);
  r.at = std::move(at);
  r.saved = std::move(saved);
  r.current = std::move(current);
  r.risk = std::move(risk);
  r.stream_locked = stream_locked;
  return r;
}

// Fills the single value field and leaves saved and current unset, since both sides agree in a
// matched row.
SetupRow matched(std::string feature, std::vector<setup::Bank> at, json::Value value) {
  SetupRow r;
  r.feature = std::move(feature);
  r.at = std::move(at);
  r.value = std::move(value);
  return r;
}

// Only a saved side is given, with the reason it stays out of the restore; there is no camera
// value to set against it.
SetupRow not_applied(std::string feature, std::vector<setup::Bank> at, std::string saved, std::string reason) {
  SetupRow r;
  r.feature = std::move(feature);
  r.at = std::move(at);
  r.status = "missing";
  r.saved = json::Value(std::move(saved));
  r.reason = std::move(reason);
  return r;
}

// Leaves status unset, which marks the setup as usable: compare sends nothing for a summary that
// has one.
setup::Summary readable(std::string name, std::string vendor, std::string model, std::string serial,
                        types::Transport transport, std::string saved_at, std::string note, std::uint64_t values) {
  setup::Summary s;
  s.name = std::move(name);
  s.transport = transport;
  s.vendor = std::move(vendor);
  s.model = std::move(model);
  s.serial = std::move(serial);
  s.saved_at = std::move(saved_at);
  s.note = std::move(note);
  s.values = values;
  return s;
}

// A set status is what keeps compare from asking the camera about this setup. The reason passes
// through setup::printable before it is shown.
setup::Summary damaged(std::string name, setup::SummaryStatus status, std::string_view reason) {
  setup::Summary s;
  s.name = std::move(name);
  s.status = status;
  s.reason = setup::printable(reason);
  return s;
}

// The names bench-basler and line-2-mono are also written out in compare_scene, so rename them in
// both places or the selected setup will have no summary for find_summary to return.
std::vector<setup::Summary> sample_setups() {
  return {readable("bench-basler", "Basler", "acA1920-40gm", "23456789", types::Transport::of("gig_e"),
                   "2026-09-14T09:12:00Z", "Tuned for the inspection bench", 42),
          readable("line-2-mono", "Rudivedava", "Pattern camera", "SIM0", types::Transport::of("simulator"),
                   "2026-10-25T14:03:11Z", "Ring light at 60%", 6),
          damaged("line-3-copy", setup::SummaryStatus::unreadable,
                  "line-3-copy.json holds a setup named line-3, not line-3-copy"),
          damaged("night-shift", setup::SummaryStatus::newer_version,
                  "setup version 2 was written by a newer Rudivedava; this one reads version 1")};
}

// The pointer leads into p.cameras and lasts no longer than that list. It is null both when
// nothing is selected and when the selected id is not among the cameras, so callers need a
// fallback.
const session::CameraSnapshot* selected(const ScenePart& p, const Moment& m) {
  if (!m.selection) return nullptr;
  for (const auto& c : p.cameras)
    if (c.info.id == *m.selection) return &c;
  return nullptr;
}

// What every setups word starts from: the sheet open on the list of the
// four sample setups, staged.
Sheet& staged(ScenePart& p, const Moment& m) {
  Sheet& s = p.state.sheet;
  // Starting from a fresh Sheet keeps one scene's error, confirmation or mode out of the next.
  // Anything a scene adds must therefore be set after this call.
  s = Sheet{};
  s.open = true;
  // With still set, show returns before it starts a job or a camera operation, and keeps_up turns
  // upkeep off, so the sample data is not replaced by live answers.
  s.still = true;
  s.camera = m.selection;
  s.folder = setup::Store::session().folder();
  s.list = sample_setups();
  return s;
}

// Uses the selected camera's own identity if there is one, and otherwise the same vendor, model
// and serial that sample_setups gives line-2-mono.
setup::Reading sample_reading(const ScenePart& p, const Moment& m) {
  setup::Reading r;
  if (const auto* c = selected(p, m)) {
    r.camera = setup::SavedCamera::from_info(c->info, p.families);
  } else {
    r.camera.vendor = "Rudivedava";
    r.camera.model = "Pattern camera";
    r.camera.serial = "SIM0";
  }
  // Six values, the count that sample_setups states for line-2-mono. The literals choose the
  // stored type through sample_value: 30.0 is kept as a double, while 640 becomes an integer.
  r.values = {sample_value("PixelFormat", "Mono8"), sample_value("Width", 640), sample_value("Height", 480),
              sample_value("AcquisitionFrameRate", 30.0), sample_value("Gain", 0.0),
              sample_value("BlackLevel", 4.0)};
  // LineSource appears twice because a skipped value is told apart by its bank as well as its
  // feature, here Line3 and Line0.
  r.skipped = {{"ExposureTime", {}, "set by ExposureAuto = Continuous"},
               {"LineSource", {{"LineSelector", "Line3"}}, "could not read: timed out"},
               {"LineSource", {{"LineSelector", "Line0"}}, "read-only"}};
  return r;
}

void compare_scene(ScenePart& p, const Moment& m, bool other_model, bool blocked) {
  Sheet& s = staged(p, m);
  s.mode = Mode::Compare;
  // The selection must be set before sample_comparison is called below, which dereferences it for
  // the setup's name.
  s.selected = other_model ? "bench-basler" : "line-2-mono";
  std::optional<replies::SetupCamera> camera;
  if (const auto* c = selected(p, m)) camera = replies::SetupCamera{c->info.id, c->info.vendor, c->info.model, c->info.serial};
  s.comparison = sample_comparison(*s.selected, camera, other_model, blocked);
}

// Same model and not blocked is the one combination that includes the disruptive TriggerMode row,
// so this scene has four changes, where the blocked and mismatch scenes have three.
void restore_scene(ScenePart& p, const Moment& m) { compare_scene(p, m, false, false); }

// In each entry the call to staged, compare_scene or restore_scene comes first, because it
// replaces the whole sheet; the entry then alters only what its picture needs.
constexpr scene::Entry<ScenePart> kWords[] = {
    {"setups", scene::Phase::live, [](ScenePart& p, const Moment& m) { staged(p, m); }},
    {"setups-empty", scene::Phase::live,
     [](ScenePart& p, const Moment& m) { staged(p, m).list = std::vector<setup::Summary>{}; }},
    {"setup-save", scene::Phase::live,
     [](ScenePart& p, const Moment& m) {
       Sheet& s = staged(p, m);
       s.mode = Mode::Save;
       s.name = "line-2-mono";
       s.note = "Ring light at 60%";
       s.skipped_open = true;
       s.reading = sample_reading(p, m);
     }},
    {"setup-auto", scene::Phase::live,
     [](ScenePart& p, const Moment& m) {
       restore_scene(p, m);
       // std::get throws if the variant holds anything else; restore_scene has just stored a
       // SetupReply, so it holds here.
       auto& doc = std::get<replies::SetupReply>(p.state.sheet.comparison);
       // Dropping the rows leaves the automatic change as the only one, and the risk and stream
       // restart, which were worked out for the old rows, have to be set again by hand.
       doc.changes.clear();
       doc.risk = "reversible";
       doc.restarts_stream = false;
       doc.auto_change = {std::nullopt, 0.25, "enter", "reversible"};
     }},
    {"setup-failed", scene::Phase::live,
     [](ScenePart& p, const Moment& m) {
       restore_scene(p, m);
       p.state.sheet.error =
           "Restoring setup line-2-mono failed; every value was put back: TriggerMode did not take the value On";
     }},
    {"setup-restore", scene::Phase::live, [](ScenePart& p, const Moment& m) { restore_scene(p, m); }},
    {"setup-confirm", scene::Phase::live,
     [](ScenePart& p, const Moment& m) {
       restore_scene(p, m);
       p.state.sheet.confirming = true;
       // The guard time counts from the scene's own moment, the same field restore fills from the
       // context's clock.
       p.state.sheet.confirm_since = m.now;
     }},
    {"setup-waiting", scene::Phase::live,
     [](ScenePart& p, const Moment& m) {
       restore_scene(p, m);
       // A restore that never answers: the footer shows it running.
       p.state.sent.restoring = 1;
     }},
    {"setup-blocked", scene::Phase::live, [](ScenePart& p, const Moment& m) { compare_scene(p, m, false, true); }},
    {"setup-mismatch", scene::Phase::live, [](ScenePart& p, const Moment& m) { compare_scene(p, m, true, false); }},
};

}  // namespace

replies::SetupReply sample_comparison(std::string_view setup, const std::optional<replies::SetupCamera>& camera,
                                      bool other_model, bool blocked) {
  replies::SetupReply d;
  d.setup = std::string(setup);
  d.digest = "sha256:" + std::string(64, '0');
  if (camera) d.camera = *camera;
  d.match = other_model ? "other_model" : "same_camera";
  d.changes = {change("Width", {}, std::uint64_t{640}, std::uint64_t{320}, "reversible", true),
               change("ExposureTime", {}, 10000.0, 5000.0, "reversible", false),
               change("Gain", {{"GainSelector", "All"}}, 0.0, 3.0, "reversible", false)};
  // The disruptive row is left out for another model and for a blocked restore, so in those
  // replies the loop below finds nothing and the risk stays reversible.
  if (!other_model && !blocked)
    d.changes.push_back(change("TriggerMode", {{"TriggerSelector", "FrameStart"}}, "On", "Off", "disruptive", false));
  d.matched = {matched("PixelFormat", {}, "Mono8"), matched("Height", {}, std::uint64_t{480}),
               matched("AcquisitionFrameRate", {}, 30.0),
               matched("BlackLevel", {{"BlackLevelSelector", "All"}}, 4.0)};
  // Adds one row per line, Line0 to Line3, which brings the matched rows from four to eight.
  if (!other_model)
    for (int i = 0; i < 4; ++i)
      d.matched.push_back(matched("LineInverter", {{"LineSelector", "Line" + std::to_string(i)}}, false));
  if (other_model)
    d.not_applied.push_back(not_applied("LineSource", {{"LineSelector", "Line2"}}, "ExposureActive",
                                        "LineSelector is not on this camera"));
  d.not_applied.push_back(not_applied("Scan3dOutputMode", {}, "Calibrated", "not on this camera"));
  // Has to follow the last matched row: it gives 8 for the same camera and 4 for another model.
  d.unchanged = d.matched.size();
  d.risk = "reversible";
  // One disruptive row is enough to raise the whole reply's risk, so the search stops at the
  // first.
  for (const auto& c : d.changes)
    if (c.risk == "disruptive") {
      d.risk = "disruptive";
      break;
    }
  d.restarts_stream = true;
  if (blocked) d.blocked = "Stop recording first: this setup changes Width.";
  d.auto_change = {std::nullopt, std::nullopt, "none", "reversible"};
  return d;
}

setup::SetupValue sample_value(std::string_view feature, const json::Value& scalar) {
  setup::SetupValue v;
  v.feature = std::string(feature);
  // The unsigned test comes before the integer test because a JSON library such as nlohmann's
  // answers yes to both for an unsigned number; swapped, std::uint64_t{640} would be stored as
  // signed. Null, arrays and objects end in the throw.
  if (scalar.is_boolean()) v.value.v = scalar.get<bool>();
  else if (scalar.is_number_unsigned()) v.value.v = scalar.get<std::uint64_t>();
  else if (scalar.is_number_integer()) v.value.v = scalar.get<std::int64_t>();
  else if (scalar.is_number_float()) v.value.v = scalar.get<double>();
  else if (scalar.is_string()) v.value.v = scalar.get<std::string>();
  else throw std::logic_error("a scalar");
  return v;
}

// The span refers to a table with static storage, so it stays valid after the call.
std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::setups
