// The metrics text exposition of a session's analytics store.

#include <cmath>

#include "analytics_store/store.hpp"
#include "json/json.hpp"

namespace rudivedava::analytics {

namespace {

// One metric family as its HELP and TYPE lines need it. The views point at string literals, which
// live as long as the program.
struct Metric {
  std::string_view name;
  std::string_view type;
  std::string_view help;
};

// Matched by index with session_values in metrics(). A new entry needs its value at the same place
// there, because the output loop counts these entries and reads the other array with the same
// index.
constexpr Metric kSession[] = {
    {"rudivedava_analytics_ready", "gauge", "Whether the in-memory analytics database is ready."},
    {"rudivedava_analytics_samples", "gauge",
     "Retained one-second samples of all cameras together, limited by time and row count."},
    {"rudivedava_analytics_retention_seconds", "gauge", "Maximum retained analytics history in seconds."},
    {"rudivedava_analytics_history_truncated", "gauge", "Whether the row cap shortened the retained history."},
    {"rudivedava_session_frames_total", "counter", "Frames acquired in this process session across worker reconnects."},
    {"rudivedava_session_dropped_frames_total", "counter",
     "Worker receive errors plus preview frames a viewer skipped, as status dropped counts them."},
    {"rudivedava_session_lost_frames_total", "counter", "Frames lost on the camera link or in the worker."},
    {"rudivedava_session_preview_skipped_frames_total", "counter",
     "Preview frames a viewer skipped because a newer one was ready; captures and recordings still received them."},
    {"rudivedava_session_received_bytes_total", "counter", "Frame payload bytes acquired in this process session."},
    {"rudivedava_session_connected_cameras", "gauge", "Currently connected camera workers."},
    {"rudivedava_session_streaming", "gauge", "Whether any camera is streaming."},
};

// The index of an entry is its case number in metrics(). Moving or inserting one means renumbering
// the switch; one added at the end would print the stale flag until it gets its own case.
constexpr Metric kCamera[] = {
    {"rudivedava_camera_frames_total", "counter", "Frames acquired by this camera in the process session."},
    {"rudivedava_camera_dropped_frames_total", "counter",
     "Worker receive errors plus preview frames a viewer skipped, as status dropped counts them."},
    {"rudivedava_camera_lost_frames_total", "counter", "Frames lost on the camera link or in the worker."},
    {"rudivedava_camera_preview_skipped_frames_total", "counter",
     "Preview frames a viewer skipped because a newer one was ready; captures and recordings still received them."},
    {"rudivedava_camera_received_bytes_total", "counter",
     "Frame payload bytes acquired by this camera in the process session."},
    {"rudivedava_camera_fps", "gauge", "Latest observed acquisition rate in frames per second."},
    {"rudivedava_camera_received_bytes_per_second", "gauge", "Latest observed payload throughput in bytes per second."},
    {"rudivedava_camera_streaming", "gauge", "Whether this camera is streaming."},
    {"rudivedava_camera_stale", "gauge", "Whether the last worker status was stale."},
};

// Negative, infinite and NaN values are written as 0.
std::string number(double v) { return json::plain_decimal(std::isfinite(v) && v >= 0 ? v : 0.0); }

// Escapes the three characters that the text format reserves inside a quoted label value. A raw
// quote would end the value early and a raw newline would end the line, so a camera named a"b is
// written as a\"b.
void escape_label(std::string& out, std::string_view value) {
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out.push_back(c);
    }
  }
}

// Writes the lines that introduce a family, once before its samples. The help text goes out
// unescaped, so the tables must hold no backslash or newline in it.
void header(std::string& out, const Metric& m) {
  out.append("# HELP ").append(m.name).append(" ").append(m.help).append("\n");
  out.append("# TYPE ").append(m.name).append(" ").append(m.type).append("\n");
}

}  // namespace

// Takes the connected count and the streaming flag from `current`, the rest from the store.
// snapshot() and health() lock separately, so an observation may fall between them. If snapshot()
// throws, no text is produced at all.
std::string Analytics::metrics(const session::SessionSnapshot& current) {
  const AnalyticsSnapshot s = snapshot();
  const AnalyticsHealth h = health();
  bool streaming = false;
  for (const auto& c : current.cameras) streaming = streaming || c.streaming;
  // Same order as kSession. The retention of 86400 seconds, twenty-four hours, is a literal here
  // and does not follow kRetentionMs by itself.
  const std::string session_values[] = {
      h.ready ? "1" : "0",
      std::to_string(s.samples),
      "86400",
      s.truncated ? "1" : "0",
      std::to_string(s.totals.frames),
      std::to_string(s.totals.dropped),
      std::to_string(s.totals.lost),
      std::to_string(s.totals.preview_skipped),
      std::to_string(s.totals.bytes),
      std::to_string(current.cameras.size()),
      streaming ? "1" : "0",
  };
  std::string out;
  out.reserve(4096);
  for (std::size_t i = 0; i < std::size(kSession); ++i) {
    header(out, kSession[i]);
    out.append(kSession[i].name).append(" ").append(session_values[i]).append("\n");
  }
  // Metrics outside, cameras inside: the format wants all samples of one family together under its
  // header. Without cameras the headers are still written.
  for (std::size_t i = 0; i < std::size(kCamera); ++i) {
    header(out, kCamera[i]);
    for (const CameraAnalytics& c : s.cameras) {
      std::string value;
      // Case numbers are positions in kCamera. Rates go through number(), counts are whole
      // numbers, flags are 1 or 0.
      switch (i) {
        case 0: value = std::to_string(c.frames); break;
        case 1: value = std::to_string(c.dropped); break;
        case 2: value = std::to_string(c.lost); break;
        case 3: value = std::to_string(c.preview_skipped); break;
        case 4: value = std::to_string(c.bytes); break;
        case 5: value = number(c.fps); break;
        case 6: value = number(c.bytes_per_second); break;
        case 7: value = c.streaming ? "1" : "0"; break;
        default: value = c.stale ? "1" : "0"; break;
      }
      // Gives a line such as rudivedava_camera_frames_total{camera_id="a",name="b"} 12. Both
      // labels come from the camera and so are escaped.
      out.append(kCamera[i].name).append("{camera_id=\"");
      escape_label(out, c.id);
      out.append("\",name=\"");
      escape_label(out, c.name);
      out.append("\"} ").append(value).append("\n");
    }
  }
  return out;
}

}  // namespace rudivedava::analytics
