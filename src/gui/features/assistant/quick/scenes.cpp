#include "gui/features/assistant/quick/scenes.hpp"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture_file/png.hpp"
#include "gui/features/assistant/quick/sheet_image.hpp"
#include "setup/setup.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::gui::features::assistant::scenes {

namespace {

namespace en = quick::entry;
using rudivedava::assistant::provider::ProviderId;

constexpr std::string_view kRequest = "Record the camera for 30 seconds and take one photo for the run log.";
constexpr std::string_view kReply =
    "The exposure looks balanced. This plan saves a short recording and one PNG photo in your capture folder.";

setup::Setup conveyor_line(const types::CameraInfo& camera, const camera::SourceFamilies& families) {
  setup::Setup s;
  s.name = "conveyor-line";
  s.saved_at = "2026-10-18T10:00:00Z";
  s.note = "Encoder-triggered line, strobe on Line0";
  s.camera = setup::SavedCamera::from_info(camera, families);
  const auto value = [&](std::string feature, setup::Scalar v) { s.values.push_back({std::move(feature), std::move(v), {}}); };
  value("ExposureTime", {4000.0});
  value("Gain", {6.0});
  for (const char* trigger : {"FrameStart", "LineStart", "ExposureActive"}) {
    const setup::Bank at{"TriggerSelector", trigger};
    s.values.push_back(setup_value("TriggerMode", {std::string("On")}, at));
    s.values.push_back(setup_value("TriggerSource", {std::string("Line1")}, at));
    s.values.push_back(setup_value("TriggerActivation", {std::string("FallingEdge")}, at));
  }
  for (const char* line : {"Line0", "Line1", "Line2"}) {
    const setup::Bank at{"LineSelector", line};
    s.values.push_back(setup_value("LineMode", {std::string("Output")}, at));
    s.values.push_back(setup_value("LineInverter", {true}, at));
  }
  value("TriggerSelector", {std::string("FrameStart")});
  value("LineSelector", {std::string("Line0")});
  return s;
}

// What the restore scene reads from the camera now: far from the setup.
std::vector<genicam::FeatureInfo> live_samples() {
  const auto f = sample_feature;
  return {f("ExposureTime", "Float", 12000.0),          f("Gain", "Float", 0.0),
          f("TriggerSelector", "Enumeration", "FrameStart"), f("TriggerMode", "Enumeration", "Off"),
          f("TriggerSource", "Enumeration", "Software"),  f("TriggerActivation", "Enumeration", "RisingEdge"),
          f("LineSelector", "Enumeration", "Line0"),      f("LineMode", "Enumeration", "Input"),
          f("LineInverter", "Boolean", false)};
}

std::string first_camera(const quick::QuickCommand& q) {
  const auto& cameras = q.context->snapshot.cameras;
  return cameras.empty() ? std::string("sim:0") : cameras.front().info.id;
}

void propose(quick::QuickCommand& q, std::string tool, json::Value args) {
  (void)q.plan.propose(tools::ToolCall{std::move(tool), std::move(args)});
}

void two_steps(quick::QuickCommand& q) {
  const std::string camera = first_camera(q);
  propose(q, "start_recording",
          {{"camera", camera}, {"duration", "30s"}, {"file_name", "run-{datetime}.mp4"}, {"bitrate", nullptr},
           {"codec", nullptr}, {"destination", nullptr}, {"fps", nullptr}, {"tags", nullptr}});
  propose(q, "capture_photos",
          {{"camera", camera}, {"count", 1}, {"format", "png"}, {"file_name", "run-{seq}.png"}, {"destination", nullptr},
           {"tags", nullptr}});
}

void request(quick::QuickCommand& q) {
  q.transcript.push_back(en::Request{std::string(kRequest)});
  q.see_images = true;
}

void conversation(quick::QuickCommand& q) {
  request(q);
  q.transcript.push_back(en::Images{"Inspected the camera",
                                    "Mean brightness 0.46 · highlights 0.1 % · the exposure looks balanced.",
                                    {sheet::decode_image(demo_frame())}});
  q.transcript.push_back(en::Reply{std::string(kReply)});
}

}  // namespace

genicam::FeatureInfo sample_feature(std::string name, std::string_view kind, json::Value value) {
  genicam::FeatureInfo info;
  info.display_name = name;
  info.name = std::move(name);
  info.kind = std::string(kind);
  info.value = std::move(value);
  info.writable = true;
  return info;
}

setup::SetupValue setup_value(std::string feature, setup::Scalar value, setup::Bank bank) {
  return {std::move(feature), std::move(value), {std::move(bank)}};
}

tools::read::Image demo_frame() {
  constexpr std::uint32_t kWidth = 96, kHeight = 64;
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const bool block = y >= 14 && y <= 49 && x >= 28 && x <= 67;
      const std::array<std::uint8_t, 3> c = block ? std::array<std::uint8_t, 3>{205, 93, 54}
                                                  : std::array<std::uint8_t, 3>{50, 78, 94};
      std::copy(c.begin(), c.end(), rgb.begin() + (std::size_t{y} * kWidth + x) * 3);
    }
  const auto png = frame::encode_png(rgb.data(), kWidth, kHeight, 3, {}, false);
  tools::read::Image image;
  image.caption = "Image 1: inspected workbench camera frame";
  image.mime = "image/png";
  image.width = kWidth;
  image.height = kHeight;
  image.data = std::make_shared<const std::string>(png.begin(), png.end());
  return image;
}

tools::context::Context demo_context(const session::SessionSnapshot& snapshot) {
  tools::context::Context c;
  c.now_ms = 1'792'344'960'000;
  c.zone = tools::context::Zone::fixed(-14'400);
  c.has_session = true;
  c.snapshot = snapshot;
  if (c.snapshot.cameras.empty()) {
    types::CameraInfo sim = transport::simulator::info_named("sim:0");
    sim.model = "Workbench camera";
    c.snapshot.devices = {sim};
    c.snapshot.active_camera = sim.id;
    c.snapshot.cameras.push_back(session::CameraSnapshot::from_text(json::dump(
        json::Value{{"info", sim.to_value()}, {"features", json::Value::array()}, {"streaming", true}, {"frames", 240},
                    {"dropped", 0}, {"fps", 30.0}, {"last_error", nullptr}, {"worker_pid", 12345}})));
  }
  c.setups.push_back(tools::context::SavedSetup::make(conveyor_line(c.snapshot.cameras.front().info, c.families)));
  tools::context::DestinationInfo archive;
  archive.name = "inspection-archive";
  archive.location = "~/Rudivedava/Inspection";
  archive.free_bytes = 40'000'000'000;
  c.destinations.push_back(archive);
  c.policy.on_full = "stop";
  c.policy.max_bytes = 10'737'418'240;
  c.policy.max_files = 10'000;
  c.requested_policy = c.policy;
  c.used_bytes = 1'200'000'000;
  c.files = 120;
  c.free_bytes = 40'000'000'000;
  const std::array<std::string, 2> encoders{"libx264", "libx265"};
  c.media = tools::context::MediaInfo::from_names(encoders);
  c.capture_folder = "/tmp/rudivedava-scene/captures";
  c.recording_defaults = {"h264", "4M", 30.0};
  return c;
}

quick::QuickCommand quick_command_scene(std::string_view name, const session::SessionSnapshot& snapshot) {
  quick::QuickCommand q;
  q.settings.provider = ProviderId::from_text("anthropic");
  q.context = demo_context(snapshot);
  q.screenshot = true;  // a staged sheet starts no work
  if (name == "quick-command") return q;
  if (name == "quick-command-setup") {
    q.settings.provider.reset();
    return q;
  }
  if (name == "quick-command-data-consent") {
    q.see_images = q.read_rows = true;
    return q;
  }
  if (name == "quick-command-exported") {
    propose(q, "get_overview", json::Value::object());
    q.check_plan();
    q.export_path = q.context->capture_folder / "reviewed-plan.json";
    return q;
  }
  if (name == "quick-command-setup-restore") {
    q.transcript.push_back(en::Request{"Put the camera back on the conveyor-line setup."});
    q.context->snapshot.cameras.front().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(live_samples());
    propose(q, "apply_camera_setup", {{"camera", first_camera(q)}, {"name", "conveyor-line"}, {"allow_other_model", false}});
    q.check_plan();
    return q;
  }
  if (name == "quick-command-thinking") {
    request(q);
    q.screenshot_asking = true;
    q.status = "Asking Anthropic…";
    return q;
  }
  if (name == "quick-command-error") {
    request(q);
    q.error = "The AI provider could not complete this request. Try again.";
    q.provider_message = "The service is temporarily busy.";
    q.retry_request = std::string(kRequest);
    return q;
  }
  if (name == "quick-command-done") {
    conversation(q);
    q.transcript.push_back(en::Status{"Recording started. It stops after 30 seconds.", quick::NoticeTone::success});
    q.transcript.push_back(en::Status{"Saved camera-0001.png in the capture folder.", quick::NoticeTone::success});
    return q;
  }
  conversation(q);
  two_steps(q);
  if (name == "quick-command-invalid") {
    const auto& second = q.plan.steps().at(1);
    tools::ToolCall call = second.call;
    call.args["camera"] = "gige:camera-unavailable";
    call.args["count"] = "ten";
    (void)q.plan.edit(second.id, std::move(call), second.check_flag);
  }
  q.check_plan();
  if (name == "quick-command-running") {
    q.screenshot_running = true;
    q.status = "Running step 1 of 2…";
    q.step_notes[q.plan.steps().front().id] = {"Starting the recording…", quick::StepState::running};
  }
  return q;
}

}  // namespace rudivedava::gui::features::assistant::scenes
