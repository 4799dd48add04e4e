// The tools' JSON paths against nlohmann::json on the same input: reading a
// 256 KiB document of 64 tool calls with the strict tool reader and holding
// every call against its tool's schema, against parsing the text; and the
// output redaction of a 24 KiB tool result, against writing it out.

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "json/json.hpp"
#include "tools/call.hpp"
#include "tools/catalogue.hpp"
#include "tools/plan/strict_json.hpp"
#include "tools_redact/redact.hpp"
#include "tools/schema/schema.hpp"

using rudivedava::json::Value;
namespace tools = rudivedava::tools;

namespace {

// Arguments of a few tools, each padded with long texts so that 64 calls
// fill just under 256 KiB.
Value arguments(int i, const std::string& filler) {
  switch (i % 4) {
    case 0:
      return Value::parse(fmt::format(R"({{"text":"note {} {}"}})", i, filler));
    case 1: {
      Value values = Value::array();
      for (int k = 0; k < 16; ++k) values.push_back({{"feature", fmt::format("Feature{}", k)}, {"value", filler.substr(0, 200)}, {"expect", nullptr}});
      return {{"camera", "gige:192.168.1.10"}, {"values", values}, {"restart_stream", false}};
    }
    case 2:
      return {{"sql", "SELECT * FROM captures WHERE note = '" + filler + "'"}, {"limit", 100.0}, {"timeout", "5s"}};
    default:
      return {{"camera", "sim:0"}, {"count", 3}, {"format", "png"}, {"file_name", "shot-{seq}.png"}, {"destination", nullptr},
              {"tags", Value::array({{{"key", "note"}, {"value", filler.substr(0, 250)}}})}};
  }
}

const char* tool_of(int i) {
  static const char* const names[] = {"annotate_dataset", "set_camera_features", "query_dataset", "capture_photos"};
  return names[i % 4];
}

const std::string& plan_text() {
  static const std::string text = [] {
    Value calls = Value::array();
    const std::string filler(3'000, 'x');
    for (int i = 0; i < 64; ++i) calls.push_back({{"tool", tool_of(i)}, {"args", arguments(i, filler)}});
    std::string out = rudivedava::json::dump({{"version", 1}, {"calls", calls}});
    // Pad the last note to land just under the reader's limit.
    const std::size_t room = tools::plan::kMaxStrictJsonBytes - out.size() - 16;
    calls[0]["args"]["text"] = calls[0]["args"]["text"].get<std::string>() + std::string(room, 'y');
    return rudivedava::json::dump({{"version", 1}, {"calls", calls}});
  }();
  return text;
}

// Reads the plan with the strict tool reader and holds every call against
// its tool's schema; the count of issues, 0 when all conform.
std::size_t read_and_check(const std::string& text) {
  Value doc = tools::plan::read_strict_json(text);
  auto calls = tools::read_calls(doc["calls"]);
  std::size_t issues = 0;
  for (const tools::ToolCall& call : *calls) {
    const tools::ToolEntry* entry = tools::entry(call.tool);
    issues += tools::schema::check(entry->name, call.args, entry->schema()).issues.size();
  }
  return issues;
}

void BM_StrictReadAndCheck_vs_NlohmannParse(benchmark::State& state) {
  const std::string& text = plan_text();
  if (read_and_check(text) != 0) {
    state.SkipWithError("the calls do not conform");
    return;
  }
  rdv_bench::paired(state, [&] { benchmark::DoNotOptimize(Value::parse(text)); },
                    [&] { benchmark::DoNotOptimize(read_and_check(text)); });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StrictReadAndCheck_vs_NlohmannParse)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A camera listing as an observation tool returns it: identities, stream
// URLs (some with sign-in details), feature values and sentences.
const Value& tool_result() {
  static const Value result = [] {
    Value cameras = Value::array();
    for (int i = 0; rudivedava::json::dump({{"cameras", cameras}}).size() < 24 * 1024; ++i) {
      Value features = Value::array();
      for (int k = 0; k < 4; ++k) {
        features.push_back({{"name", fmt::format("ExposureTime{}", k)}, {"value", 1000 + k}, {"unit", "us"}, {"writable", true}});
      }
      cameras.push_back({{"id", fmt::format("rtsp://viewer:secret{}@10.0.0.{}:554/stream1?token=abc", i, i % 250)},
                         {"name", fmt::format("Line {} camera", i)},
                         {"serial", fmt::format("SN{:08x}", i * 7919)},
                         {"status", "Live view running at 30 fps; last frame 12 ms ago, no errors since connecting."},
                         {"output", fmt::format("/home/ana/Captures/line-{}/shot-{{seq}}.png", i)},
                         {"features", features}});
    }
    return Value{{"cameras", cameras}, {"count", cameras.size()}};
  }();
  return result;
}

// for_output consumes its value: each run redacts a copy made before its
// clock starts.
void BM_ForOutput_vs_Dump(benchmark::State& state) {
  const Value& v = tool_result();
  rdv_bench::paired_prepared(
      state, [&] { benchmark::DoNotOptimize(v.dump()); }, [&] { return v; },
      [](Value copy) { return tools::redact::for_output(std::move(copy)); });
}
BENCHMARK(BM_ForOutput_vs_Dump)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  fmt::print("plan document: {} bytes of {} calls, tool result: {} bytes\n", plan_text().size(), 64,
             rudivedava::json::dump(tool_result()).size());
  r.print_measured_ratio("strict tool read and schema check / nlohmann parse",
                         "BM_StrictReadAndCheck_vs_NlohmannParse/min_time:2.000", "target <= 2.0");
  r.print_measured_ratio("for_output / nlohmann dump", "BM_ForOutput_vs_Dump/min_time:2.000", "target <= 3.0");
  benchmark::Shutdown();
  return 0;
}
