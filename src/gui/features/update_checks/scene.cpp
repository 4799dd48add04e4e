// The screenshot scenes of the Software Update sheet: a sample release and
// each state the sheet can show, without a network, a release list or a
// settings file. A scene's state writes nothing, starts no check and
// announces nothing.
#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "gui/features/update_checks/update_checks.hpp"
#include "updates/check.hpp"
#include "updates/report.hpp"
#include "updates/version.hpp"

namespace rudivedava::gui::features::update_checks {

namespace {

using scene::Moment;
using scene::Phase;

// Shared by the release, its links and the skipped version, which must be equal for the skipped
// scene to show this release as skipped.
constexpr std::string_view kSampleVersion = "9.9.0";
// An example checksum: not the digest of any file.
constexpr std::string_view kSampleSha256 = "4f0c3d8e2a61b59c7d0e13f2a8b6c94d5e7f01a23b4c5d6e7f8091a2b3c4d5e6";

// Builds the release in memory. The date is today's in UTC, so the sample never looks old, and the
// platform is fixed so that pictures agree whatever machine draws them.
checks::Outcome sample_release() {
  checks::Outcome o;
  o.latest = std::string(kSampleVersion);
  o.date = fmt::format("{:%Y-%m-%d}", std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  o.url = fmt::format("{}tag/v{}", checks::kReleasePagesPrefix, kSampleVersion);
  o.highlights = {"Faster previews for high-resolution GigE Vision cameras", "Recordings can stop at a chosen size",
                  "Clearer messages when a camera is busy"};
  checks::Download d;
  d.name = fmt::format("rudivedava-{}-linux-x86_64.tar.gz", kSampleVersion);
  d.url = fmt::format("{}download/v{}/{}", checks::kReleasePagesPrefix, kSampleVersion, d.name);
  d.sha256 = std::string(kSampleSha256);
  d.size = 52'000'000;
  d.platform = checks::platform_label("linux", "x86_64");
  o.platform = d.platform;
  o.download = std::move(d);
  return o;
}

// The position in this list is the index that take uses, and demo_release compares the words
// themselves. A word added here also needs a branch there, or it would end in the last one and
// show a check in progress.
constexpr std::array<std::string_view, 7> kScenes = {"updates",         "updates-none",    "updates-failed",
                                                     "updates-skipped", "updates-current", "updates-managed",
                                                     "updates-checking"};

// The index is a template argument, so each table entry gets a function of its own with its scene
// word built in.
template <std::size_t I>
void take(ScenePart& p, const Moment&) {
  demo_release(p.state, kScenes[I], false, p.may_open);
}

constexpr scene::Entry<ScenePart> kWords[] = {
    {kScenes[0], Phase::start_up, take<0>}, {kScenes[1], Phase::start_up, take<1>},
    {kScenes[2], Phase::start_up, take<2>}, {kScenes[3], Phase::start_up, take<3>},
    {kScenes[4], Phase::start_up, take<4>}, {kScenes[5], Phase::start_up, take<5>},
    {kScenes[6], Phase::start_up, take<6>},
};

}  // namespace

// Returns whether the word names one of these scenes. With confirm_only it answers that question
// and leaves the state untouched.
bool demo_release(State& s, std::string_view scene, bool confirm_only, bool may_open) {
  if (std::find(kScenes.begin(), kScenes.end(), scene) == kScenes.end()) return false;
  if (confirm_only) return true;
  // Marks the state as a demo and clears settings, failure and policy block before the branches,
  // so each branch sets only what makes its scene different.
  s.demo = true;
  s.settings = checks::Settings{};
  s.settings.last_checked = checks::rfc3339(std::chrono::system_clock::now());
  s.last_failure.reset();
  s.policy_block.reset();
  if (scene == "updates") {
    s.settings.last_outcome = sample_release();
  } else if (scene == "updates-none") {
    // An outcome that is present but empty: a check has run and found no release, unlike settings
    // that hold no outcome at all.
    s.settings.last_outcome = checks::Outcome{};
  } else if (scene == "updates-failed") {
    checks::Outcome failed;
    // Stored as the error's code, the form in which an outcome holds a failure, while last_failure
    // stays empty.
    failed.error = std::string(checks::UpdateError(checks::UpdateError::Kind::timeout).code());
    s.settings.last_outcome = std::move(failed);
  } else if (scene == "updates-skipped") {
    s.settings.last_outcome = sample_release();
    s.settings.skipped = std::string(kSampleVersion);
  } else if (scene == "updates-current") {
    checks::Outcome current;
    // The latest release equals the running version, so there is nothing newer to offer.
    current.latest = std::string(checks::kRunningVersion);
    s.settings.last_outcome = std::move(current);
  } else if (scene == "updates-managed") {
    // Only the description of the first policy path is used; no policy file is read here, so the
    // scene works where none exists.
    s.policy_block = checks::PolicySource::file(checks::policy_paths().front()).describe();
  } else {
    // Checking for good: no worker runs, so no answer ever ends it.
    s.checking = true;
    // Shows the check as one the person asked for, not one started by the schedule.
    s.automatic = false;
  }
  // Without may_open the scene's state is prepared but the sheet stays as it was. A sheet opened
  // here starts at its top, so it has no rule under the header.
  if (may_open) {
    s.open = true;
    s.divider = false;
  }
  return true;
}

std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::update_checks
