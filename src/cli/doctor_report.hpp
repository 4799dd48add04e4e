#pragma once
// The `doctor` result: what this build can do here (compiled facilities,
// scanner support, JPEG encoders, directories, interfaces, update checks),
// completed by the host diagnostics with their checks.

#include <string>

#include "doctor/doctor.hpp"
#include "efficiency/efficiency.hpp"
#include "json/json.hpp"

namespace rudivedava::media {
class Programs;
}

namespace rudivedava::cli {

// The capabilities part alone; probes record their failures inside it.
json::Value doctor_report();
// The whole result, for --json, and what people read of it as it was
// found: the build and the host, and the checks with their fixes.
struct DoctorResult {
  json::Value document;
  std::string version;
  std::string os;
  std::string arch;
  doctor::Findings findings;
};

// The whole result: the host probes run while the capabilities are read.
// `decided` is the calling process's efficiency decision (its --efficiency
// included), `programs` its FFmpeg programs.
DoctorResult doctor_result(const efficiency::Decision& decided, media::Programs& programs);

}  // namespace rudivedava::cli
