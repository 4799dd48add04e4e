#pragma once
// The camera worker process: start-up over the ring and the camera-buffer
// lease its session prepared, and the command loop that answers the
// session's lines on standard input, one reply line each on standard output.

#include <functional>
#include <string_view>

#include "engine/worker/handle.hpp"

namespace rudivedava::engine {

// Parent lines may hold this many bytes with their line feed.
inline constexpr std::size_t kMaxCommandLine = 1'048'576;

// Called with the efficiency word of a refresh line ("smooth", "efficient",
// anything else meaning "auto").
using EfficiencyHook = std::function<void(std::string_view)>;

// Reads lines from `in` and writes one reply for each to `out` until a
// shutdown line or the end of input. While an operation runs it watches for
// its session going away (`in` closed, or this process's parent ended): the
// operation is interrupted, its reply never written, and the loop returns
// as at the end of input. Throws what ends the worker: a read or write
// failure, an over-long or unterminated line, an undecodable line.
void command_loop(const WorkerHandle& worker, int in, int out, const EfficiencyHook& efficiency = {});

// The whole worker mode: the ring argument ("fd:N" or a ring file path),
// the inherited lease, the engine thread, the command loop on this thread.
// The families open the camera; the settings follow the session's
// efficiency words; saved files and recordings are admitted through
// `ledgers`; forwarders run the FFmpeg of `programs`; captured JPEGs are
// offered to the JPEG `accelerators` first. All belong to the process's
// owner and outlive the call.
void run_worker(std::string_view ring_argument, const camera::SourceFamilies& families, runtime::Settings& settings,
                storage::Ledgers& ledgers, std::shared_ptr<media::Programs> programs,
                accel::Accelerators& accelerators);

}  // namespace rudivedava::engine
