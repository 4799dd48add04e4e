#pragma once
// Results for people of the commands that have no summary of their own
// elsewhere: live acquisition and automatic control, the end of a stream
// or recording, device memory, external volumes, save destinations, the
// compatibility guide, the virtual camera, ONVIF streams and the FFmpeg
// report. Each text function builds its lines and prints nothing; those
// of session replies (acquisition, automatic control, the feature table,
// the end of a stream or recording, device memory) read the replies'
// records, volumes, ONVIF streams and the compatibility guide print from the
// values they were made as, the presets, the virtual camera and the FFmpeg
// report from the records their runs make, and the host reports' documents
// are read once into records in which a member left out reads as absent or
// empty.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/invocation.hpp"
#include "cli/destinations.hpp"
#include "compatibility/compatibility.hpp"
#include "json/json.hpp"
#include "media/program.hpp"
#include "onvif/onvif.hpp"
#include "replies/forward.hpp"
#include "session_protocol/replies.hpp"
#include "simulation/simulation.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::cli {

// A virtual camera that serves: what it serves, by its preset, in this
// process. Its document is the endpoints' with "ready", "preset" and "pid".
struct SimulationReady {
  simulation::server::Endpoints endpoints;
  std::string preset;
  std::uint64_t pid = 0;
};
json::Value document_of(const SimulationReady& ready);

}  // namespace rudivedava::cli

namespace rudivedava::cli::human {

// "Label: value" lines, the values lined up one column after the longest
// label.
std::string aligned_lines(const std::vector<std::pair<std::string, std::string>>& lines);

// `start` and `stop`: the camera, whether it streams, the next undo.
std::string stream_text(const session::StreamReply& result);
// `auto` and `manual` (`revert` tells what manual did to the values).
std::string auto_text(const session::AutoReply& result, bool manual, bool revert);
// `stop-forward`: what ended, with the warnings about its frames.
std::pair<std::string, std::vector<std::string>> stop_forward_text(const replies::StopForwardReply& result,
                                                                   std::uint64_t now_ms);
// `memory read` as hexadecimal, sixteen bytes a line after their address;
// `memory write` as the bytes written.
std::string memory_read_text(const session::MemoryReadReply& result);
std::string memory_write_text(const session::MemoryWriteReply& result);
std::string volumes_text(const std::vector<volumes::Volume>& list);
std::string destination_text(const DestinationResult& result);
std::string compatibility_text(const compatibility::Guide& result);
std::string presets_text(const simulation::PresetListing& listing);
// The ready lines of `simulate run`; `duration` is the option as typed.
std::string simulation_text(const SimulationReady& ready, const std::optional<std::string>& duration);
std::string onvif_streams_text(const std::vector<onvif::OnvifStream>& streams);
std::string ffmpeg_text(const media::FfmpegInfo& result);
// `features`: each feature's value with its unit, its access and its bounds
// (range and step, or the choices of an enumeration). `filter` is the one
// the list was narrowed by, if any.
std::string features_table(const session::FeaturesReply& result, const std::optional<std::string>& filter);

}  // namespace rudivedava::cli::human

namespace rudivedava::cli {

// The printers of the rows of the commands above: true when one printed.
bool print_features(const Invocation& cli, const session::FeaturesReply& result);
bool print_stream(const Invocation& cli, const session::StreamReply& result);  // start, stop
bool print_auto(const Invocation& cli, const session::AutoReply& result);
bool print_manual(const Invocation& cli, const session::AutoReply& result);
bool print_stop_forward(const Invocation& cli, const replies::StopForwardReply& result);
// `memory read` and `memory write`; print_memory reads a reply as its
// operation's record first (`rpc`).
bool print_memory_read(const Invocation& cli, const session::MemoryReadReply& result);
bool print_memory_write(const Invocation& cli, const session::MemoryWriteReply& result);
bool print_memory(const Invocation& cli, const json::Value& result);
// `simulate presets` and a virtual camera that is ready, with the next step.
void print_presets(const simulation::PresetListing& listing);
void print_simulation_ready(const SimulationReady& ready, const std::optional<std::string>& duration);

}  // namespace rudivedava::cli
