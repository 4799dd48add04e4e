// The session vocabulary against nlohmann::json on the same text: decoding
// and checking a 4 KiB set_many request and writing its worker line, and
// writing the camera records and the whole snapshot of a 16-camera session
// with 500 features each. The same request is also decoded and checked
// through the operations' rows against a frozen copy of the decoder they
// replaced (a word list, a positional table and a check switch). Each case runs in a fresh process of its own (this
// program started again with --case), so that what an earlier case left in
// the allocator cannot change a later one, and within a case ours and the
// reference alternate in every iteration.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "fixtures/owner.hpp"
#include "json/fields.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "process/process.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/snapshot.hpp"

namespace {

using rudivedava::json::Value;
namespace session = rudivedava::session;

// 32 values (the most a set_many takes), padded to about 4 KiB by their texts.
const std::string& request() {
  static const std::string text = [] {
    std::string out = R"({"op":"set_many","values":[)";
    for (int i = 0; i < 32; ++i) {
      if (i) out += ',';
      out += fmt::format(R"({{"feature":"Feature{:02}","value":"{}"}})", i, std::string(90, static_cast<char>('a' + i % 26)));
    }
    return out + "]}";
  }();
  return text;
}

void BM_SetMany(benchmark::State& state) {
  const std::string& text = request();
  rdv_bench::paired(
      state,
      [&] {
        Value v = Value::parse(text);
        std::string line = v.dump();
        benchmark::DoNotOptimize(line);
      },
      [&] {
        session::SessionCommand command = session::SessionCommand::from_json_slice(text);
        command.validate(rdv_fixtures::families());
        std::string line;
        command.write_value(line);
        benchmark::DoNotOptimize(line);
      });
}
BENCHMARK(BM_SetMany)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace

// The field table of one feature value, which the vocabulary defines.
namespace rudivedava::session {
const json::Record<FeatureValue>& record_of(const FeatureValue*);
}

namespace {

// ---- the decoder the rows replaced, frozen ---------------------------------------------
namespace frozen {

namespace json = rudivedava::json;

constexpr std::size_t kOpCount = 47;
constexpr std::string_view kWords[kOpCount] = {
    "discover", "network_scan", "optimize_network", "connect", "select", "disconnect",
    "get", "set", "set_many", "execute", "start", "stop", "undo", "redo", "replay_camera_change",
    "read_setup", "setup_diff", "apply_setup", "auto", "manual", "capture", "schedule", "jobs",
    "cancel_job", "status", "frame", "grab", "activity", "features", "xml", "read_memory",
    "write_memory", "forward", "stop_forward", "stop_forward_if", "dataset_open",
    "dataset_close", "dataset_status", "dataset_note", "dataset_query", "dataset_export",
    "dataset_open_if", "dataset_close_if", "dataset_note_if", "dataset_query_if",
    "dataset_model_query_if", "dataset_export_if",
};
// Which entries of the positional table had a reader (the others were fieldless).
constexpr bool kHasFields[kOpCount] = {
    true, true, true, true, true, false, true, true, true, true, false, false, false, false, true, false,
    true, true, true, true, true, true, false, true, false, true, true, true, false, false, true, true,
    true, false, true, true, false, false, true, true, true, true, true, true, true, true, true,
};
constexpr std::size_t kSetMany = 8;

struct Fieldless {};
using Fields = std::variant<Fieldless, session::Discover, session::NetworkScan, session::OptimizeNetwork,
                            session::Connect, session::Select, session::Get, session::Set, session::SetMany,
                            session::Execute, session::ReplayCameraChange, session::SetupDiff, session::ApplySetup,
                            session::Auto, session::Manual, session::Capture, session::Schedule, session::CancelJob,
                            session::Frame, session::Grab, session::Activity, session::ReadMemory,
                            session::WriteMemory, session::Forward, session::StopForwardIf>;

constexpr json::Field<session::SetMany> kSetManyFields[] = {json::field<&session::SetMany::values>("values")};
constexpr json::Record<session::SetMany> kSetManyRecord{"struct variant SessionCommand::SetMany", kSetManyFields,
                                                        json::Unknown::refuse, json::Positional::counted};

struct Command {
  std::size_t op;
  Fields fields;
};

std::size_t op_index(const json::In& in) {
  const json::Value& v = in.value();
  if (!v.is_string()) in.fail(fmt::format("invalid type: {}, expected variant identifier", json::describe(v)));
  const std::string& word = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kOpCount; ++i) {
    if (kWords[i] == word) return i;
  }
  in.fail(fmt::format("unknown variant `{}`, expected {}", word, json::one_of(kWords)));
}

// The object form as it was read: the fieldless scan, the word, then the
// operation's entry; only set_many's entry is kept.
Command decode(std::string_view bytes) {
  const json::Value doc = json::parse(bytes);
  const json::In in(doc);
  const json::Value& v = in.value();
  if (v.is_object() && !v.empty()) {
    auto op_it = v.find("op");
    if (op_it != v.end() && op_it->is_string()) {
      const std::string& word = op_it->get_ref<const std::string&>();
      for (std::size_t i = 0; i < kOpCount; ++i) {
        if (kWords[i] != word || kHasFields[i]) continue;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (it.key() != "op") in.fail(fmt::format("unknown field `{}`; this operation only accepts `op`", it.key()));
        }
      }
    }
  }
  if (!v.is_object()) in.fail("expected an object");
  json::ObjectIn obj(in);
  std::optional<std::size_t> op;
  obj.visit([&](const json::ObjectIn::Member& m) {
    if (m.key == "op") op = op_index(m.value);
  });
  if (!op) in.fail("missing field `op`");
  if (*op != kSetMany) in.fail("only set_many is kept here");
  session::SetMany out{};
  json::read_object(obj, kSetManyRecord, out, "op");
  Command command{*op, Fields(std::move(out))};
  // The fields must be the operation's own.
  if (command.fields.index() != 8) throw rudivedava::Error("the operation was given the fields of another");
  return command;
}

void validate(const Command& command) {
  switch (command.op) {
    case kSetMany: {
      const auto& values = std::get<session::SetMany>(command.fields).values;
      if (values.empty() || values.size() > 32) throw rudivedava::Error("set_many takes 1..32 feature values");
      for (const auto& v : values) session::validate_feature_name(v.feature);
      break;
    }
    default: break;
  }
}

}  // namespace frozen

void BM_SetManyRows(benchmark::State& state) {
  const std::string& text = request();
  rdv_bench::paired(
      state,
      [&] {
        frozen::Command command = frozen::decode(text);
        frozen::validate(command);
        benchmark::DoNotOptimize(command);
      },
      [&] {
        session::SessionCommand command = session::SessionCommand::from_json_slice(text);
        command.validate(rdv_fixtures::families());
        benchmark::DoNotOptimize(command);
      });
}
BENCHMARK(BM_SetManyRows)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

const std::vector<session::CameraSnapshot>& cameras() {
  static const std::vector<session::CameraSnapshot> list = [] {
    std::vector<rudivedava::genicam::FeatureInfo> features;
    for (int i = 0; i < 500; ++i) {
      rudivedava::genicam::FeatureInfo f;
      f.name = fmt::format("Feature{}", i);
      f.display_name = fmt::format("Feature number {}", i);
      f.kind = i % 2 ? "Integer" : "Enumeration";
      f.value = i % 2 ? Value(i * 10) : Value("Continuous");
      f.writable = i % 3 != 0;
      f.description = "A feature of the benchmark camera.";
      if (i % 2) {
        f.min = 0;
        f.max = 1e6;
        f.inc = 1;
      } else {
        f.choices = {"Off", "Once", "Continuous"};
      }
      features.push_back(f);
    }
    auto shared = std::make_shared<const std::vector<rudivedava::genicam::FeatureInfo>>(std::move(features));
    std::vector<session::CameraSnapshot> out(16);
    for (int c = 0; c < 16; ++c) {
      out[c].info.id = fmt::format("sim:{}", c);
      out[c].features = shared;
      out[c].streaming = true;
      out[c].frames = 1000 + c;
      out[c].fps = 29.97;
      out[c].worker_pid = 4000 + c;
    }
    return out;
  }();
  return list;
}

// Our writer's text of `write` against nlohmann's dump of the same document.
template <class Write>
void written_vs_dumped(benchmark::State& state, const Value& doc, Write&& write) {
  rdv_bench::paired(
      state,
      [&] {
        std::string out = doc.dump();
        benchmark::DoNotOptimize(out);
      },
      [&] {
        std::string out;
        rudivedava::json::Writer w(out);
        write(w);
        benchmark::DoNotOptimize(out);
      });
}

void BM_Cameras(benchmark::State& state) {
  written_vs_dumped(state, session::cameras_to_value(cameras()), [](rudivedava::json::Writer& w) {
    w.begin_array();
    for (const auto& c : cameras()) c.write(w);
    w.end_array();
  });
}
BENCHMARK(BM_Cameras)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The session as a camera worker's reply line holds it: 16 cameras, the
// first of them viewed at the top level.
const session::SessionSnapshot& snapshot() {
  static const session::SessionSnapshot s = [] {
    session::SessionSnapshot out;
    out.cameras = cameras();
    for (const auto& c : out.cameras) out.devices.push_back(c.info);
    out.select_view(out.cameras.front().info.id);
    return out;
  }();
  return s;
}

void BM_Snapshot(benchmark::State& state) {
  written_vs_dumped(state, snapshot().to_value(), [](rudivedava::json::Writer& w) { snapshot().write(w); });
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

struct Case {
  const char* name;  // the benchmark
  const char* label;
  const char* target;
};
constexpr Case kCases[] = {
    {"BM_SetMany", "set_many decode+validate+write / nlohmann parse+dump", "target <= 2.0"},
    {"BM_SetManyRows", "set_many decode+validate through the rows / the decoder they replaced", "target <= 1.05"},
    {"BM_Cameras", "16 camera records x 500 features written / nlohmann dump", "target <= 1.5"},
    {"BM_Snapshot", "session snapshot, 16 cameras x 500 features, written / nlohmann dump", "target <= 1.5"},
};

// One case in this process: its benchmark alone, then its ratio.
int run_case(const Case& c, int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string filter = std::string("--benchmark_filter=^") + c.name + "/";
  args.erase(args.begin() + 1);  // the --case argument
  args.push_back(filter.data());
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  auto& r = rdv_bench::run_all(n, args.data());
  if (std::string_view(c.name).starts_with("BM_SetMany")) fmt::print("set_many request: {} bytes\n", request().size());
  r.print_measured_ratio(c.label, std::string(c.name) + "/min_time:2.000/real_time", c.target);
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kCase = "--case=";
  if (argc >= 2 && std::string_view(argv[1]).starts_with(kCase)) {
    const std::string_view name = std::string_view(argv[1]).substr(kCase.size());
    for (const Case& c : kCases) {
      if (name == c.name) return run_case(c, argc, argv);
    }
    fmt::print(stderr, "no case {}\n", name);
    return 2;
  }
  int status = 0;
  for (const Case& c : kCases) {
    rudivedava::process::Command child;
    child.program = "/proc/self/exe";
    child.args = {std::string(kCase) + c.name};
    for (int i = 1; i < argc; ++i) child.args.emplace_back(argv[i]);
    if (rudivedava::process::spawn(child).wait() != 0) status = 1;
  }
  return status;
}
