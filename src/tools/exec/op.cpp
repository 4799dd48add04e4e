#include "tools/exec/op.hpp"

#include <fmt/format.h>

#include "error/error.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools::exec {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

constexpr std::uint64_t kConnectTimeoutMs = 10'000;

json::Value camera_and_command(const CameraTarget& target, const PlannedCommand& command) {
  json::Value o = json::Value::object();
  o["camera"] = target.camera;
  o["command"] = command->to_value();
  return o;
}

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(nullptr); }

}  // namespace

PlannedCommand PlannedCommand::check(session::SessionCommand command, const camera::SourceFamilies& families) {
  auto checked = session::CheckedCommand::check(command, families);
  if (!checked) return PlannedCommand(std::move(command), std::move(checked).error());
  return PlannedCommand(std::move(*checked));
}

Op::Connect Op::Connect::to(std::string selector, bool saved_login, const camera::SourceFamilies& families) {
  session::Connect fields;
  fields.camera = std::move(selector);
  fields.timeout_ms = kConnectTimeoutMs;
  fields.saved_login = session::DefaultTrue{saved_login};
  return Connect(PlannedCommand::check(session::SessionCommand(std::move(fields)), families));
}

const CameraTarget* Op::target() const {
  return std::visit(
      [](const auto& op) -> const CameraTarget* {
        if constexpr (requires { op.target; }) {
          return &op.target;
        } else {
          return nullptr;
        }
      },
      v);
}

json::Value session_command_for_step(const Op& op) {
  json::Value out = std::visit(
      Overload{
          [](const Op::Command& c) {
            json::Value o = json::Value::object();
            o["command"] = c.command->to_value();
            o["dataset_from_plan"] = c.dataset_from_plan;
            return o;
          },
          [](const Op::Connect& c) {
            json::Value o = json::Value::object();
            o["op"] = "connect";
            o["selector"] = c.selector();
            return o;
          },
          [](const Op::CameraCommand& c) { return camera_and_command(c.target, c.command); },
          [](const Op::StreamCommand& c) { return camera_and_command(c.target, c.command); },
          [](const Op::ApplySetup& c) {
            json::Value o = camera_and_command(c.target, c.command);
            o["op"] = "apply_setup";
            o["changes"] = c.changes;
            o["features"] = c.features;
            o["banked"] = c.banked;
            o["auto"] = c.auto_;
            return o;
          },
          [](const Op::StopForwardIf& c) {
            json::Value o = json::Value::object();
            o["op"] = "stop_forward_if";
            o["camera"] = c.target.camera;
            o["forwarding_id"] = text_or_null(c.forwarding_id);
            return o;
          },
          [](const Op::Restartable& c) {
            json::Value o = json::Value::object();
            o["op"] = "restartable";
            o["camera"] = c.target.camera;
            json::Value commands = json::Value::array();
            for (const auto& command : c.commands) commands.push_back(command->to_value());
            o["commands"] = std::move(commands);
            return o;
          },
          [](const Op::CreateDestination& c) {
            const std::string& path = c.destination.path.native();
            if (!utf8::is_valid(path)) {
              throw Error(fmt::format("the folder of destination {} is not valid UTF-8; rename the folder or choose another",
                                      c.destination.name));
            }
            json::Value d = json::Value::object();
            d["name"] = c.destination.name;
            d["kind"] = "folder";
            d["path"] = path;
            json::Value o = json::Value::object();
            o["op"] = "create_destination";
            o["destination"] = std::move(d);
            return o;
          },
          [](const Op::Undo& c) {
            json::Value o = json::Value::object();
            o["op"] = "undo";
            o["camera"] = c.target.camera;
            o["token"] = text_or_null(c.token);
            return o;
          },
          [](const Op::Observe& c) {
            json::Value o = json::Value::object();
            o["op"] = "observe";
            o["call"] = tool_call_json(c.call);
            return o;
          },
      },
      op.v);
  return redact::for_output(std::move(out));
}

json::Value ops_json(std::span<const Op> ops) {
  json::Value out = json::Value::array();
  for (const auto& op : ops) out.push_back(session_command_for_step(op));
  return out;
}

}  // namespace rudivedava::tools::exec
