// The strict reader and the compact writer against nlohmann::json's own
// parse and dump on the same 1 MiB document of mixed records, and the
// records' own forms (read from a value and from text with positions,
// written in order, built as a value) on lists of camera and feature
// records.

#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "genicam/feature_info.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "types/types.hpp"

using rudivedava::json::Value;

namespace {

const std::string& document() {
  static const std::string text = [] {
    // The fixed seed repeats the same draws on every run of one build. Several draws share one
    // argument list, whose evaluation order C++ leaves to the compiler, so the text may differ
    // between compilers.
    std::mt19937_64 rng(42);
    std::string out = "[";
    std::size_t i = 0;
    // The size is tested before a record is added, so the text ends just past 1,048,576 bytes, by
    // less than one record and its punctuation.
    while (out.size() < (1u << 20)) {
      // The comma goes before each record except the first, because JSON allows none after the
      // last.
      if (i) out += ',';
      // Doubled braces are fmt's escape for a literal brace. In the raw string the backslashes
      // reach the text as they stand, so a reader has real JSON escapes to decode. The address
      // placeholder has no quotes of its own: its argument is either null or an already quoted
      // string, the latter at i = 0, 3, 6 and so on. Seventeen significant digits are enough to
      // restore a double exactly.
      out += fmt::format(
          R"({{"id":"gige:192.168.1.{}","transport":"gig_e","vendor":"Vendor \"{}\"","model":"Model-{}","serial":"SN{:08x}",)"
          R"("address":{},"packets_received":{},"gain":{},"offset":{},"ratio":{:.17g},"enabled":{},)"
          R"("notes":["line one","line\ttwo \u00e9"],"profile":{{"kind":"area_scan","source":"features","evidence":["Width","Height"],"capabilities":["exposure","gain","roi"]}}}})",
          i % 255, i, i % 97, rng(), i % 3 ? "null" : "\"10.0.0.1\"", rng() >> 20,
          static_cast<double>(rng() % 100000) / 100.0, -static_cast<int64_t>(rng() % 1000),
          std::uniform_real_distribution<double>(0, 1)(rng), i % 2 ? "true" : "false");
      ++i;
    }
    out += "]";
    return out;
  }();
  return text;
}

// The text is fetched ahead of the loop, so building it is not timed. The parsed value dies at the
// end of each iteration, so its destruction counts too, just as in the nlohmann counterpart.
void BM_StrictRead(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    Value v = rudivedava::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  // Takes the total over all iterations, from which the library derives bytes per second.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StrictRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    Value v = Value::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The value comes from nlohmann's parser here and in BM_NlohmannDump, so both writers start from
// the same tree.
void BM_CompactWrite(benchmark::State& state) {
  Value v = Value::parse(document());
  for (auto _ : state) {
    std::string out = rudivedava::json::dump(v);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CompactWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  Value v = Value::parse(document());
  for (auto _ : state) {
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// ---- records ---------------------------------------------------------------

using rudivedava::genicam::FeatureInfo;
using rudivedava::types::CameraInfo;

// Makes 2000 records once. Identifiers repeat after 255 records and models after 97, while serials
// stay distinct: i = 1 gives SN00001eef.
const std::vector<CameraInfo>& cameras() {
  static const std::vector<CameraInfo> list = [] {
    std::vector<CameraInfo> out;
    for (int i = 0; i < 2000; ++i) {
      CameraInfo c;
      c.id = fmt::format("gige:192.168.1.{}", i % 255);
      c.transport = rudivedava::types::Transport::of("gig_e");
      c.vendor = fmt::format("Vendor {}", i);
      c.model = fmt::format("Model-{}", i % 97);
      c.serial = fmt::format("SN{:08x}", i * 7919);
      // Set on 667 of the 2000 records; the others keep the field's default, so both cases are
      // measured.
      if (i % 3 == 0) c.address = "10.0.0.1";
      c.profile.kind = rudivedava::camera_profile::CameraKind::area_scan;
      c.profile.source = rudivedava::camera_profile::ProfileSource::features;
      c.profile.evidence = {"Width", "Height"};
      c.profile.capabilities = {rudivedava::camera_profile::CameraCapability::exposure,
                                rudivedava::camera_profile::CameraCapability::gain};
      out.push_back(std::move(c));
    }
    return out;
  }();
  return list;
}

// Alternates two shapes: odd indexes are integers with a unit and limits, even ones enumerations
// with choices, so the optional fields are present in some records and absent in others.
const std::vector<FeatureInfo>& features() {
  static const std::vector<FeatureInfo> list = [] {
    std::vector<FeatureInfo> out;
    for (int i = 0; i < 2000; ++i) {
      FeatureInfo f;
      f.name = fmt::format("Feature{}", i);
      f.display_name = fmt::format("Feature {}", i);
      f.kind = i % 2 ? "Integer" : "Enumeration";
      f.value = Value(std::uint64_t(i));
      f.writable = i % 3 != 0;
      f.description = "A feature of the camera";
      if (i % 2) {
        f.unit = "us";
        f.min = 0;
        f.max = 1e6;
        f.inc = 1;
      } else {
        f.choices = {"Off", "Once", "Continuous"};
      }
      out.push_back(std::move(f));
    }
    return out;
  }();
  return list;
}

// Works for any record type with a write(Writer&) method. The loop adds no separators itself;
// begin_array and end_array must enclose the records for the result to parse as one array.
template <class T>
std::string list_text(const std::vector<T>& list) {
  std::string out;
  rudivedava::json::Writer w(out);
  w.begin_array();
  for (const auto& r : list) r.write(w);
  w.end_array();
  return out;
}

// Writing and parsing the list happen once before the loop, leaving only the step from value to
// records in the timing. This reader gets no positions, unlike the one in
// BM_CameraRecordsFromText.
void BM_CameraRecordsFromValue(benchmark::State& state) {
  Value v = rudivedava::json::parse(list_text(cameras()));
  for (auto _ : state) {
    auto list = rudivedava::json::In(v).list([](const rudivedava::json::In& in) { return CameraInfo::read(in); });
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_CameraRecordsFromValue)->Unit(benchmark::kMicrosecond);

void BM_CameraRecordsFromText(benchmark::State& state) {
  auto doc = rudivedava::json::parse_located(list_text(cameras()));
  // The reader is given pointers into doc, so doc must outlive it. One reader serves all
  // iterations, and parsing with positions stays outside the timing.
  rudivedava::json::In in(doc.value, &doc.loc, &doc.text);
  for (auto _ : state) {
    auto list = in.list([](const rudivedava::json::In& item) { return CameraInfo::read(item); });
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_CameraRecordsFromText)->Unit(benchmark::kMicrosecond);

// Each iteration writes into a new string, so its growth from empty is part of the cost.
void BM_CameraRecordsWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = list_text(cameras());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CameraRecordsWrite)->Unit(benchmark::kMicrosecond);

// Builds the array record by record with to_value, without going through text.
void BM_CameraRecordsToValue(benchmark::State& state) {
  for (auto _ : state) {
    Value out = Value::array();
    for (const auto& c : cameras()) out.push_back(c.to_value());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CameraRecordsToValue)->Unit(benchmark::kMicrosecond);

// Hands the whole array to list_from_value instead of reading item by item through a lambda as the
// camera benchmarks do.
void BM_FeatureRecordsFromValue(benchmark::State& state) {
  Value v = rudivedava::json::parse(list_text(features()));
  for (auto _ : state) {
    auto list = FeatureInfo::list_from_value(v);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_FeatureRecordsFromValue)->Unit(benchmark::kMicrosecond);

void BM_FeatureRecordsWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = list_text(features());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FeatureRecordsWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  // Prints the actual size, since the document runs slightly over 1 MiB.
  fmt::print("document: {} bytes\n", document().size());
  // The first name's time is divided by the second's, so a value below 1.0 means the strict reader
  // is faster. Setting only the unit adds no suffix, so the plain function names find the results.
  r.print_ratio("strict reader / nlohmann parse", "BM_StrictRead", "BM_NlohmannParse", "target <= 1.0");
  r.print_ratio("compact writer / nlohmann dump", "BM_CompactWrite", "BM_NlohmannDump", "target <= 1.5");
  return 0;
}
