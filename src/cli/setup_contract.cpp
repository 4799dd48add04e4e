// The `setup` section of the automation contract, its request examples and
// its sentence on restoring setups.

#include <fmt/format.h>

#include "cli/schema.hpp"
#include "setup/setup.hpp"
#include "setup/store.hpp"

namespace rudivedava::cli::setup {

namespace {

using V = json::Value;

using contract::texts;

// Builds one JSON object that describes the setup feature: prose on capturing, comparing and
// restoring, an example document, exit codes and size limits. contract() stores it under "setup"
// and adds a sentence to the document's "writes" text. Nothing here reads the store or a camera:
// apart from the limits, which come from constants, the words and numbers are literals and have to
// be edited together with the behaviour they describe. Keys are assigned in alphabetical order,
// inside the nested objects too.
V section() {
  V s = V::object();
  // The pass count and the 90 s in these strings are typed by hand, and the 4 passes stand in both
  // failure and order, so a new value has to reach both. The exit numbers, 2 for an unconfirmed
  // disruptive change and 5 for a strict dry run, appear again in exit_codes below and must agree
  // with it.
  s["apply"] = V{
      {"confirmation",
       "The CLI refuses disruptive changes without --yes (exit 2, naming the setup diff and setup apply --yes commands for the same "
       "session, camera and --file), and sends the reviewed disruptive changes as confirmed_disruptive [{feature, at}]; the worker "
       "compares again and refuses (exit 2), changing nothing, a disruptive change at a feature and bank outside that list. A bare "
       "feature name confirms only a value without banks. RPC, browser and workflow callers that omit confirmed_disruptive have no "
       "confirmation gate (as with set_many), but the model, kind and busy checks always apply."},
      {"digest", "apply_setup with digest refuses a setup changed since that digest was reviewed"},
      {"failure",
       "any value that does not take within 4 passes or 90 s restores every captured value and fails with \"Restoring setup NAME "
       "failed; every value was put back\", adding whether a stopped stream was restarted; nothing is recorded in history"},
      {"order",
       "geometry and pixel format first; then switches that disarm (TriggerMode Off, LineMode Input, *Enable false); other modes; "
       "other values; switches that arm or drive (TriggerMode On, LineMode Output, *Enable true) after their sources; auto flags; "
       "selectors last. Up to 4 passes retry values an earlier write unlocked, made available or moved, then every saved value, "
       "changed or matched, is verified"},
      {"result",
       "the diff fields plus applied (values changed, including matched values written again after an earlier write moved them), "
       "auto_changed, restarted_stream, auto and camera_change"},
      {"stream",
       "a running stream is stopped once and started again when the setup changes Width, Height, PixelFormat, binning, decimation, "
       "offsets, a video mode, or a value the camera locks while acquiring; refused while recording, forwarding or scheduled captures "
       "run"},
      {"strict",
       "refuses, changing nothing, when any value is missing, read-only, invalid or refused, or when a deferred value stays "
       "unavailable; CLI --dry-run --strict fails the same way (exit 5) for values the diff already lists"}};
  // The eight selectors named here are the ones whose banks are all read; a value under another
  // selector is covered only by the words "at the selected bank". The example document below
  // follows this text: Gain carries its GainSelector bank, and BalanceRatio is skipped because a
  // firmware auto drives it.
  s["captured"] =
      "Every writable configuration value at the selected bank, and every bank of GainSelector, BlackLevelSelector, "
      "BalanceRatioSelector, TriggerSelector, LineSelector, UserOutputSelector, CounterSelector and TimerSelector, including values "
      "unavailable at the selected bank (an output line's source while an input line is selected). Never: transport, network, "
      "stream-channel (DeviceStreamChannel*), user-set, file, chunk and event settings, commands, registers, DeviceUserID, values a "
      "firmware auto drives, values Rudivedava auto exposure manages (auto records its balance instead), stream state, capture "
      "settings, credentials or addresses. Banks that cannot be read are listed in skipped; banks that are read-only or not available "
      "are listed only when another bank of the value was saved. Media sources store only transport and model.";
  s["cli"] =
      "setup save NAME [--note TEXT] [--replace] | list | show NAME | diff NAME [--file PATH] [--allow-other-model] | apply NAME "
      "[--file PATH] [--dry-run] [--strict] [--allow-other-model] [--yes] | delete NAME | import FILE [--name NAME] [--replace]; save, "
      "diff and apply need --camera or --session";
  // In fields, a trailing ? marks a key that a row may lack, and [{...}] a list of rows with those
  // keys. current has no ? because a deferred row still carries it, as null.
  s["diff"] = V{
      {"auto_change", "Rudivedava auto exposure balance now and in the setup; action none, enter, balance or release; always reversible"},
      {"deferred",
       "true for a value unavailable now (current null) that an earlier write in this setup should make available; it is written after "
       "the others, and moves to not_applied in the result if it stays unavailable"},
      {"fields", texts({"setup", "digest", "camera", "match", "warnings",
                        "changes[{feature,at?,saved,current,risk,stream_locked,deferred?,warning?}]", "unchanged",
                        "matched[{feature,at?,value}]", "not_applied[{feature,at?,status,saved,reason}]", "risk", "restarts_stream",
                        "blocked", "auto_change{current,saved,action,risk}"})},
      {"risk",
       "reversible when every change only affects the image (exposure, gain, white balance, ...) or selects another bank of a selector "
       "setups read bank by bank; disruptive otherwise, such as trigger and I/O line settings"},
      {"status", texts({"missing", "read_only", "invalid", "skipped", "refused"})},
      {"stream_locked",
       "geometry and pixel format, or a value the camera locks (pIsLocked) while acquiring that no other change in this setup unlocks"},
      {"warning",
       "a value outside the camera's current limits: unless an earlier change in this setup widens them, the restore fails and puts "
       "every value back, strict or not"}};
  // The example document is put together from parts, deepest first. Arrays start from V::array()
  // and grow by push_back, so a list with a single entry, such as bank or skipped, still comes out
  // as an array.
  V values = V::array();
  values.push_back(V{{"feature", "PixelFormat"}, {"value", "Mono8"}});
  values.push_back(V{{"feature", "Width"}, {"value", 640}});
  // Gain is the one example value with an "at" list: its 2.5 belongs to GainSelector = All. The
  // other values leave the key out because they have no bank.
  V bank = V::array();
  bank.push_back(V{{"selector", "GainSelector"}, {"value", "All"}});
  values.push_back(V{{"at", bank}, {"feature", "Gain"}, {"value", 2.5}});
  values.push_back(V{{"feature", "ExposureTime"}, {"value", 10000.0}});
  V skipped = V::array();
  skipped.push_back(V{{"feature", "BalanceRatio"}, {"reason", "set by BalanceWhiteAuto = Continuous"}});
  V document = V::object();
  document["auto"] = nullptr;
  document["camera"] =
      V{{"kind", "area_scan"}, {"model", "Pattern camera"}, {"serial", "SIM0"}, {"transport", "simulator"}, {"vendor", "Rudivedava"}};
  document["name"] = "bench";
  document["note"] = "Ring light at 60%";
  document["saved_at"] = "2026-10-25T14:03:11Z";
  document["skipped"] = std::move(skipped);
  document["values"] = std::move(values);
  document["version"] = 1;
  s["document"] = std::move(document);
  // For another camera model the number depends on the caller: setup apply refuses with 2, setup
  // diff still previews and ends with 0, and an RPC caller gets 5. One number can also stand for
  // several causes, for example 2 for a taken name and for a missing --yes, so a script can't tell
  // the cause from the number alone.
  s["exit_codes"] = V{{"blocked by recording, forwarding or schedules", 3},
                      {"disruptive change not in confirmed_disruptive", 2},
                      {"disruptive without --yes", 2},
                      {"missing setup", 3},
                      {"name taken, invalid name or document", 2},
                      {"other model (CLI apply)", 2},
                      {"other model (CLI diff)", 0},
                      {"other model (RPC)", 5},
                      {"restore failed (rolled back)", 1},
                      {"setup changed since review", 1},
                      {"strict refusal", 5},
                      {"strict refusal (CLI --dry-run --strict)", 5}};
  // Taken from the constants in the setup namespace, so a changed limit shows up here by itself.
  // kMaxValues is also printed in the sentence that contract() adds to "writes".
  s["limits"] = V{{"bytes", rudivedava::setup::kMaxBytes},
                  {"note_chars", rudivedava::setup::kMaxNoteChars},
                  {"selectors_per_value", rudivedava::setup::kMaxBanks},
                  {"setups", rudivedava::setup::kMaxSetups},
                  {"string_bytes", rudivedava::setup::kMaxText},
                  {"values", rudivedava::setup::kMaxValues}};
  // The outcomes differ in what a restore does next: same_model and unknown_source apply with a
  // warning, while other_model is refused unless it is allowed. Transport doesn't count, so the
  // same camera reached another way is still same_camera.
  s["match"] = V{
      {"other_model",
       "apply is refused unless allow_other_model (CLI --allow-other-model); then only settings both cameras share change, and warnings "
       "names both models. CLI setup diff previews it anyway, with that note in warnings and a hint on stderr that its "
       "--allow-other-model leaves out"},
      {"same_camera", "same vendor, model and serial (hub cameras: same hub:NAME/CAMERA id); transport is ignored"},
      {"same_model", "same vendor and model, another serial; applies with a warning"},
      {"unknown_source", "a webcam, stream or file of the same kind; Rudivedava cannot tell whether it is the same source; applies with a warning"}};
  s["purpose"] =
      "A setup is a named, host-side snapshot of one camera's writable configuration values. It is previewed as a diff against a "
      "connected camera and restored as one camera change with one undo token. Camera user sets are never read or written.";
  s["rpc"] = V{{"apply_setup",
                "{name} or {setup: DOCUMENT}, optional digest, allow_other_model, strict, confirmed_disruptive: [FEATURE | {feature, at: "
                "[{selector, value}]}]"},
               {"read_setup", "read-only, no arguments: the values a new setup would save"},
               {"setup_diff", "read-only: {name} or {setup: DOCUMENT}, optional allow_other_model"}};
  s["store"] = V{
      {"backup",
       "setup show NAME --json > FILE writes the document inside the --json envelope; setup import FILE and setup diff|apply --file FILE "
       "accept that file or the bare document (the envelope's result). An inline setup field (RPC, workflows) takes either form"},
      {"dir", "setups/ in the state directory (setup list --json reports dir); one <lowercase name>.json per setup, private (0700 "
              "directory, 0600 files)"},
      {"names", "1-64 ASCII letters, digits, '.', '-' and '_'; not starting or ending with '.'; not a reserved Windows device name such "
                "as con or nul; unique ignoring case"},
      {"unreadable",
       "setup list lists a file it cannot read, or one holding a setup named differently from its file, under its file name with status "
       "unreadable or newer_version and a reason, and no camera, date or values. A newer_version file needs a newer Rudivedava: using or "
       "importing one exits 5 (unsupported). Using an unreadable one exits 3 (unavailable); setup delete NAME removes it without reading "
       "it"}};
  // The caps of 40 and 20 rows belong to the preview tool's summary; the diff entry above names no
  // such cap, so a caller that needs the full lists can use setup_diff.
  s["tools"] = V{
      {"apply_camera_setup",
       "sends apply_setup with name, digest and confirmed_disruptive; reversible when every value that may change is an image-quality "
       "setting, else human_only (--confirmed-by-user)"},
      {"list_camera_setups", "observe: saved setups, with their match against an optional connected camera"},
      {"preview_camera_setup",
       "observe: the diff summary, at most 40 changes and 20 not_applied rows, with truncated, and approval (reversible or human_only, "
       "with approval_reason) as apply_camera_setup would check it"},
      {"writes", "no tool saves, imports or deletes a setup"}};
  s["workflow"] = V{{"camera", "sim:0"}, {"command", V{{"name", "bench"}, {"op", "apply_setup"}}}};
  return s;
}

}  // namespace

// Meant to run once per document: a second call would replace "setup" with an equal object but
// append the sentence to "writes" again.
void contract(json::Value& document) {
  document["setup"] = section();
  // Looked up only after "setup" has been inserted, so no insertion comes between taking the
  // iterator and writing through it. A document without "writes", or with one that isn't a string,
  // gets no sentence.
  auto writes = document.find("writes");
  // The sentence is a format string: the first {} takes the old text, which stays in front, and
  // the second the value limit. A literal brace added here would have to be doubled, unlike in the
  // plain strings of section().
  if (writes != document.end() && writes->is_string()) {
    *writes = fmt::format(
        "{} apply_setup restores up to {} values as one camera change with one undo token; a failure restores every value, and "
        "stream-locked changes restart the stream once and are refused while recording, forwarding or scheduled captures run.",
        writes->get<std::string>(), rudivedava::setup::kMaxValues);
  }
}

}  // namespace rudivedava::cli::setup
