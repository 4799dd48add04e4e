#pragma once
// What a session keeps of its capture statistics: it hands its store every
// snapshot it builds and the last one of a camera that disconnects, and its
// doors read snapshots, health, metrics text and the picture back. A
// session without a store records nothing.

#include <span>
#include <string>
#include <vector>

#include "analytics/snapshot.hpp"
#include "analytics_measurements/sample.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::session {

class SessionAnalytics {
 public:
  virtual ~SessionAnalytics() = default;

  // Camera ids arrive redacted, as the session shows them.
  // Never waits: an observation that finds the store busy is dropped.
  virtual void observe(const SessionSnapshot& snapshot) = 0;
  // Waits for the store.
  virtual void observe_final(const SessionSnapshot& snapshot) = 0;

  // The reads throw Error (for example "analytics database is unavailable: …").
  virtual analytics::AnalyticsSnapshot snapshot() = 0;
  virtual analytics::AnalyticsHealth health() = 0;
  // Prometheus text exposition of the store and of `current`.
  virtual std::string metrics(const SessionSnapshot& current) = 0;
  // The report picture.
  virtual std::string svg() = 0;

  // Prompt measurements: a batch stored whole or not at all, the retained
  // history oldest first, and its picture.
  using MeasurementSample = analytics::measurements::MeasurementSample;
  virtual void record_measurements(std::span<const MeasurementSample> batch) = 0;
  virtual std::vector<MeasurementSample> measurement_history() = 0;
  virtual std::string measurement_svg() = 0;
};

}  // namespace rudivedava::session
