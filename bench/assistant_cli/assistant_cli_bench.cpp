// The two copies of an action log that the assistant command makes: the
// event stream following a 16 MiB log record by record (of long texts, and
// of the kinds a run writes in turn), against the same bytes read in reads
// of the same size with every line parsed into its document by simdjson
// and written on (a copy that checks every record, as the stream does),
// and against a plain read-and-write copy of them that checks nothing; and
// reading and exporting the log into a new file, against nlohmann::json's
// parse and dump of each line into a file. Ours and its references run
// alternately within every iteration, so the machine's load reaches all
// alike, and the streams are compared by the median of each side's rounds;
// the load is printed before and after.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <simdjson.h>

#include "assistant/log/export.hpp"
#include "assistant/log/log.hpp"
#include "cli/assistant/events.hpp"
#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "common/scratch.hpp"
#include "common/turns.hpp"
#include "json/json.hpp"
#include "sys/fd.hpp"

namespace {

namespace fs = std::filesystem;
namespace log_ns = rudivedava::assistant::log;
using rudivedava::json::Value;

// A new log of the records `round` writes for each round in turn, grown to
// its ordinary ceiling, about 16 MiB.
template <class Round>
log_ns::ActionLog grown(std::uint64_t start_ms, Round&& round) {
  (void)rdv_bench::scratch_root("assistant_cli");
  log_ns::ActionLog l = log_ns::ActionLog::create(log_ns::directory(), start_ms);
  try {
    for (std::uint64_t n = 1;; ++n) round(l, n, start_ms + n);
  } catch (const rudivedava::Error&) {
    // full
  }
  return l;
}

std::string repeated(std::string_view words, std::size_t size) {
  std::string text;
  while (text.size() < size) text += words;
  return text;
}

// A log of long texts.
const log_ns::ActionLog& grown_log() {
  static const log_ns::ActionLog log = [] {
    const std::string text =
        repeated("Exposure 5000 us on cam1 looks balanced; gain stays at 0 dB and the histogram is centred. ", 3000);
    return grown(1'767'268'800'000, [&](log_ns::ActionLog& l, std::uint64_t round, std::uint64_t t) {
      l.record("text", Value{{"segment", 1}, {"round", round}, {"text", text}}, t);
    });
  }();
  return log;
}

bool mixed_built = false;  // printed only when a benchmark made it

// A log of the kinds a run writes in turn: requests with usage and a small
// cost (written with an exponent), texts with line breaks and accents, tool
// calls with nested arguments, and observations with measured values.
const log_ns::ActionLog& mixed_log() {
  static const log_ns::ActionLog log = [] {
    const std::string text = repeated("L'exposition à 5000 µs paraît équilibrée;\nthe gain stays at 0 dB. ", 600);
    const Value args = {{"camera", "cam1"},
                        {"features", Value::array({"ExposureTime", "Gain", "PixelFormat"})},
                        {"region", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}},
                        {"wait_ms", 250},
                        {"strict", true}};
    log_ns::ActionLog l = grown(1'767'268'900'000, [&](log_ns::ActionLog& l, std::uint64_t round, std::uint64_t t) {
      l.record("request",
               Value{{"segment", 1}, {"round", round}, {"ms", 812}, {"stop", "tool_use"},
                     {"usage", {{"input_tokens", 5210}, {"output_tokens", 388}}}, {"cost_usd", 0.0000042 * round}},
               t);
      l.record("text", Value{{"segment", 1}, {"round", round}, {"text", text}}, t);
      l.record("tool",
               Value{{"call_id", "call-" + std::to_string(round)}, {"name", "set_features"}, {"risk", "adjust"},
                     {"args", args}, {"outcome", "ok"}, {"summary", "Set ExposureTime to 5000 on cam1."}},
               t);
      l.record("observation",
               Value{{"camera", "cam1"}, {"frame_id", round}, {"frame_ts_ns", 1'767'268'900'000'000'000 + round},
                     {"sent", false}, {"metrics", {{"mean", 117.25}, {"clipped", 0.0012}, {"sharpness", 0.61}}}},
               t);
    });
    mixed_built = true;
    return l;
  }();
  return log;
}

rudivedava::sys::Fd null_output() { return rudivedava::sys::Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void plain_copy(const fs::path& from, int out) {
  char chunk[rudivedava::cli::assistant::kEventRead];
  rudivedava::sys::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  for (ssize_t n; (n = ::read(in.get(), chunk, sizeof chunk)) > 0;) write_all(out, std::string_view(chunk, static_cast<std::size_t>(n)));
}

// The validating copy: whole lines of the reads parsed one by one into
// their documents and written on, the rest of a read kept for the next.
void simdjson_copy(const fs::path& from, int out, simdjson::dom::parser& parser) {
  using rudivedava::cli::assistant::kEventRead;
  using rudivedava::cli::assistant::kLongestRecord;
  // Room for a longest record held over, a read behind it and the padding
  // simdjson reads past a document's end.
  static std::unique_ptr<char[]> held(new char[kLongestRecord + 1 + kEventRead + simdjson::SIMDJSON_PADDING]);
  rudivedava::sys::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  std::size_t kept = 0;
  for (ssize_t n; (n = ::read(in.get(), held.get() + kept, kEventRead)) > 0;) {
    const std::size_t end = kept + static_cast<std::size_t>(n);
    std::size_t start = 0;
    for (const char* nl; (nl = static_cast<const char*>(std::memchr(held.get() + start, '\n', end - start)));) {
      const auto line = static_cast<std::size_t>(nl - held.get());
      simdjson::dom::element doc;
      if (parser.parse(held.get() + start, line - start, false).get(doc) != simdjson::SUCCESS) std::abort();
      benchmark::DoNotOptimize(doc);
      start = line + 1;
    }
    write_all(out, std::string_view(held.get(), start));
    kept = end - start;
    std::memmove(held.get(), held.get() + start, kept);
  }
  if (kept != 0) std::abort();  // the log ends with a whole line
}

// The stream, simdjson's validating copy and the plain copy, in an order
// that turns over every iteration, each side's figure the median of its
// rounds; the counter "ratio" is the stream's against simdjson's copy,
// "plain_ratio" against the plain copy.
void stream_against_copies(benchmark::State& state, const log_ns::ActionLog& log) {
  using Clock = std::chrono::steady_clock;
  const rudivedava::sys::Fd out = null_output();
  simdjson::dom::parser parser(rudivedava::cli::assistant::kLongestRecord + 1);
  const std::function<void()> runs[3] = {
      [&] {
        rudivedava::cli::assistant::EventStream stream([&](std::string_view bytes) { write_all(out.get(), bytes); });
        stream.pump(log_ns::directory(), log.run_id());
      },
      [&] { simdjson_copy(log.path(), out.get(), parser); }, [&] { plain_copy(log.path(), out.get()); }};
  std::vector<double> samples[3];
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      const auto t0 = Clock::now();
      runs[which]();
      samples[which].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    first = (first + 1) % 3;
  }
  // Compared by the median of each side, which a burst of load on one
  // round does not move.
  double medians[3];
  for (int k = 0; k < 3; ++k) medians[k] = rdv_bench::median_of(std::move(samples[k]));
  auto ms = [&](int which) { return medians[which]; };
  state.counters["ours_ms"] = ms(0);
  state.counters["reference_ms"] = ms(1);
  state.counters["plain_ms"] = ms(2);
  state.counters["ratio"] = ms(1) > 0 ? ms(0) / ms(1) : 0;
  state.counters["plain_ratio"] = ms(2) > 0 ? ms(0) / ms(2) : 0;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.bytes()));
}

void BM_EventStream(benchmark::State& state) { stream_against_copies(state, grown_log()); }
BENCHMARK(BM_EventStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_EventStreamMixed(benchmark::State& state) { stream_against_copies(state, mixed_log()); }
BENCHMARK(BM_EventStreamMixed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ReadAndExport(benchmark::State& state) {
  const auto& log = grown_log();
  const fs::path target = rdv_bench::scratch_root("assistant_cli") / "export.jsonl";
  const fs::path lines = rdv_bench::scratch_root("assistant_cli") / "lines.jsonl";
  rdv_bench::paired_prepared(
      state,
      [&] {
        std::ifstream in(log.path(), std::ios::binary);
        std::ofstream out(lines, std::ios::binary | std::ios::trunc);
        for (std::string line; std::getline(in, line);) out << Value::parse(line).dump() << '\n';
      },
      [&] {
        fs::remove(target);  // an export makes a new file
        return 0;
      },
      [&](int) { return log_ns::export_log(log.run_id(), target); });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.bytes()));
}
BENCHMARK(BM_ReadAndExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  const std::string text = "BM_EventStream/min_time:2.000/real_time";
  const std::string mixed = "BM_EventStreamMixed/min_time:2.000/real_time";
  fmt::print("log: {} bytes, {} records\n", grown_log().bytes(), grown_log().seq());
  r.print_measured_ratio("event stream / simdjson parsing each line", text, "target <= 1.5");
  r.print_value_ratio("event stream / plain copy", r.counter(text, "ours_ms"), r.counter(text, "plain_ms"),
                      "target <= 1.3");
  if (mixed_built) fmt::print("mixed log: {} bytes, {} records\n", mixed_log().bytes(), mixed_log().seq());
  r.print_measured_ratio("event stream of mixed records / simdjson parsing each line", mixed, "target <= 1.5");
  r.print_value_ratio("event stream of mixed records / plain copy", r.counter(mixed, "ours_ms"),
                      r.counter(mixed, "plain_ms"), "for reference: a copy that checks nothing");
  r.print_measured_ratio("read and export / nlohmann parse and dump", "BM_ReadAndExport/min_time:4.000/real_time",
                         "target <= 1.2");
  return 0;
}
