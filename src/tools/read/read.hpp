#pragma once
// The twelve observation tools and the one door they run through. They
// only look: each reads the gathered context, and a few ask the session
// one question through the host (a status, a frame, a discovery, a setup
// comparison, a dataset query). Results are redacted for their audience
// and kept under 24 KiB before anyone sees them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "scheduling/jobs.hpp"
#include "session_protocol/snapshot.hpp"
#include "tools/arguments/observation.hpp"
#include "tools/call.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/issue.hpp"
#include "tools/read_core/options.hpp"

namespace rudivedava::auto_ {
struct AutoStatus;
}

namespace rudivedava::tools::read {

template <class T>
using Outcome = Result<T, std::vector<Issue>>;

// ---- the door --------------------------------------------------------------------

// Runs one observation call through `host`, whose picture `ctx` is: the
// tool's checks, its handler, then redaction for the audience and the
// bound. Refusals are issues, never exceptions.
Outcome<ReadOutput> run_read(const context::ToolHost& host, const context::Context& ctx, const ToolCall& call,
                             const ReadOptions& options);

// The checks of one observation call against the context alone; nothing
// is asked of the host.
std::optional<std::vector<Issue>> preflight(const context::Context& ctx, const ToolCall& call, bool output_form,
                                            std::chrono::nanoseconds time_left);

// ---- overview and cameras ------------------------------------------------------

enum class CameraForm : std::uint8_t { brief, detailed };

ReadOutput get_overview(const context::Context& ctx, bool output_form);
Outcome<ReadOutput> list_cameras(const context::ToolHost& host, const context::Context& ctx, const ReadOptions& options,
                                 bool discover, bool include_simulated);
json::Value camera_json(const context::Context& ctx, const session::CameraSnapshot& camera, CameraForm form);
json::Value discovered_json(const context::Context& ctx, const std::vector<types::CameraInfo>& devices,
                            bool include_simulated);
// The value of the first feature named exactly `name`, when it has one.
std::optional<json::Value> feature_value(const session::CameraSnapshot& camera, std::string_view name);
// "+02:00", "-05:30", "+00:00"; seconds only when they are not zero.
std::string offset_text(std::int64_t offset_seconds);

// ---- storage and destinations --------------------------------------------------

json::Value default_folder_json(const context::Context& ctx);
json::Value destinations_json(const std::vector<context::DestinationInfo>& destinations);
json::Value storage_json(const context::Context& ctx);
ReadOutput list_destinations(const context::Context& ctx);
ReadOutput get_storage(const context::Context& ctx);

// ---- jobs ------------------------------------------------------------------------

json::Value job_value(const context::Zone& zone, std::string_view camera, const scheduling::CaptureJob& job);
// None when the camera neither records nor streams.
std::optional<json::Value> forwarding_value(const context::Context& ctx, const session::CameraSnapshot& camera);
Outcome<ReadOutput> list_jobs(const context::Context& ctx, const std::optional<std::string>& camera, bool output_form);

// ---- features --------------------------------------------------------------------

// One of the 39 imaging-control names or the Binning, Decimation, Focus,
// Zoom and Iris families.
bool imaging_control(std::string_view name);
json::Value feature_json(const genicam::FeatureInfo& feature, const std::optional<auto_::AutoStatus>& status);
Outcome<ReadOutput> get_camera_features(const context::ToolHost& host, const context::Context& ctx,
                                        const ReadOptions& options, const arguments::FeaturesArgs& args);

// ---- frame inspection --------------------------------------------------------------

struct InspectPlan {
  const session::CameraSnapshot* camera = nullptr;
  std::uint32_t fresh = 1;
  std::uint32_t max_dimension = 1024;
  std::optional<arguments::RegionArg> region;
};
Outcome<InspectPlan> check_inspect(const context::Context& ctx, const arguments::InspectArgs& args, bool output_form);
Outcome<ReadOutput> inspect_frame(const context::ToolHost& host, const context::Context& ctx, const ReadOptions& options,
                                  const arguments::InspectArgs& args);
// Standard Base64 with padding, or none.
std::optional<std::string> decode_base64(std::string_view text);

// ---- waiting -------------------------------------------------------------------------

struct WaitPlan {
  std::optional<std::string> camera;  // the connected camera's id
  std::uint64_t timeout_ms = 0;
  std::uint64_t frames = 0;
  std::uint64_t job_id = 0;
};
Outcome<WaitPlan> check_wait(const context::Context& ctx, const arguments::WaitArgs& args, bool output_form,
                             std::chrono::nanoseconds time_left);
std::optional<Issue> check_wait_state(const std::vector<session::CameraSnapshot>& cameras, arguments::WaitCondition until,
                                      const std::optional<std::string>& camera, std::uint64_t job_id);
json::Value auto_status_json(const auto_::AutoStatus& status);

// The wait's clock and sleep; tests give their own.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  static WaitClock steady();
};
Outcome<ReadOutput> wait_for(const context::ToolHost& host, const context::Context& ctx, const ReadOptions& options,
                             const arguments::WaitArgs& args, const WaitClock& clock = WaitClock::steady());

}  // namespace rudivedava::tools::read
