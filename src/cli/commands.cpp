// The top-level command set: names, visible aliases and about texts in the
// order the help lists them.

#include <array>

#include "cli/cli.hpp"

namespace rudivedava::cli {

namespace {

struct TopLevel {
  const char* name;
  std::array<const char*, 2> aliases;
  // Commands that carry subcommands whose grammar this build does not
  // declare yet take their words as they come, so that running one says
  // plainly that it is not available instead of refusing valid words.
  bool grouped;
  const char* about;
};

constexpr std::array<TopLevel, 51> kCommands{{
    {"assistant", {}, true, "Configure an AI provider, plan captures or run a bounded camera task"},
    {"tools", {}, true, "List, check and run shared image and data tools for people and external agents"},
    {"workflow", {}, true, "Validate and apply repeatable multi-camera setup, capture and recording plans"},
    {"gui", {}, false, "Open the desktop GUI and expose its local automation session"},
    {"discover", {"list", "cameras"}, false,
     "Discover GigE Vision, USB3 Vision, ONVIF, host cameras, document scanners and cameras on saved hubs"},
    {"simulate", {}, true, "Host virtual GigE Vision, RTSP or ONVIF cameras using looping test data"},
    {"network-scan", {}, false, "Inspect GigE interfaces and reachability; tune connected cameras together"},
    {"scanners", {}, false, "List document scanners using the platform scanner driver"},
    {"info", {}, false, "Show camera identity and all readable features"},
    {"features", {}, false, "List GenICam features, including access, values, bounds and units"},
    {"get", {}, false, "Read one or more GenICam features"},
    {"set", {}, false, "Set one or more FEATURE=VALUE assignments (in the given order)"},
    {"undo", {}, false, "Undo the latest reversible camera change in an existing session"},
    {"redo", {}, false, "Redo the latest undone camera change in an existing session"},
    {"history", {}, false, "Show the next undo and redo labels for the selected or addressed camera"},
    {"execute", {}, false, "Execute a GenICam command such as TriggerSoftware"},
    {"setup", {"setups"}, true, "Save a tuned camera's settings by name and restore them later, with a preview of what changes"},
    {"connect", {}, false, "Connect a camera in an existing persistent session"},
    {"select", {}, false, "Set the session's default camera for CLI calls without --camera"},
    {"activity", {}, false, "Observe all participants' actions, optionally waiting for a revision change"},
    {"disconnect", {}, false, "Disconnect the camera in a persistent session"},
    {"start", {}, false, "Start live acquisition in a persistent session"},
    {"stop", {}, false, "Stop live acquisition in a persistent session"},
    {"auto", {}, false, "Let Rudivedava tune exposure, gain and frame rate in a persistent session"},
    {"manual", {}, false, "Stop auto mode and hold the current exposure, gain and white balance in a persistent session"},
    {"forward", {"record"}, false, "Record bounded video or forward frames to MediaMTX/NVR (RTSP, SRT, RTMP, UDP)"},
    {"stop-forward", {}, false, "Stop the encoder in a persistent session"},
    {"onvif", {}, true, "Discover/resolve ONVIF camera profiles and RTSP stream URIs"},
    {"native", {}, false, "List host-driver cameras (V4L2)"},
    {"ffmpeg", {}, false, "Inspect bundled FFmpeg, codecs and supported protocols"},
    {"capture", {}, false, "Capture complete frames to files; existing files are never overwritten"},
    {"jobs", {}, false, "List capture schedules in a persistent session"},
    {"cancel", {}, false, "Cancel a scheduled capture job on the selected camera"},
    {"destination", {"destinations"}, true, "Manage saved folders on this computer, removable disks and mounted drives"},
    {"hub", {"hubs"}, true,
     "Save Home Assistant, Frigate, go2rtc and UniFi Protect servers and open their cameras as hub:NAME/CAMERA"},
    {"login", {"logins"}, true,
     "Save user names and passwords for rtsp://, rtsps:// and ONVIF cameras in the OS credential store"},
    {"volumes", {}, false, "List mounted external, removable and network volumes (Linux omits read-only ones)"},
    {"resources", {}, true, "Manage CPU and camera-buffer limits; show current resource headroom"},
    {"storage", {}, true, "Show owned file usage and reserved recording space"},
    {"compatibility", {}, false, "Show connection routes, including mirrorless cameras via HDMI capture devices"},
    {"status", {}, false, "Show the state of an existing persistent session"},
    {"serve", {}, false, "Run a persistent headless camera session in the foreground"},
    {"sessions", {}, false, "List local GUI and headless sessions"},
    {"rpc", {}, false, "Send a SessionCommand JSON object from stdin to an existing session"},
    {"xml", {}, false, "Print the GenICam XML from a connected camera"},
    {"memory", {}, true, "Read or write raw camera memory for protocol debugging"},
    {"dataset", {}, true, "Catalog captures and recordings in a DuckDB dataset and export analysis bundles"},
    {"doctor", {}, false,
     "Check this computer (efficiency mode, GPU, session and state folders, GigE and USB limits, storage budget) and print a "
     "fix under each warning; --json adds interfaces and compiled capabilities"},
    {"version", {}, false, "Print this build's version and what the last update check found; --check asks the release list now"},
    {"schema", {}, false, "Emit the versioned CLI and session automation contract as JSON"},
    {"completions", {}, false, "Generate native shell completions (bash, zsh, fish, PowerShell, Elvish)"},
}};

}  // namespace

void declare_commands(CommandDef& root) {
  for (const auto& t : kCommands) {
    CommandDef c;
    c.name = t.name;
    for (const char* a : t.aliases) {
      if (a != nullptr) c.aliases.emplace_back(a);
    }
    c.about = t.about;
    if (t.grouped) {
      Arg rest;
      rest.id = "args";
      rest.value_name = "ARGS";
      rest.positional = true;
      rest.multiple = true;
      rest.bytes = true;
      rest.help = "The subcommand and its arguments";
      c.args.push_back(std::move(rest));
    }
    root.commands.push_back(std::move(c));
  }
}

}  // namespace rudivedava::cli
