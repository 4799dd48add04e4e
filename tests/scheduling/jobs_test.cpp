/*
 * Pins the JSON form of capture jobs and recording metadata, down to member order and refusal
 * texts. Most job tests start from one fully filled job, write it out, and either read it back or
 * damage one spot in the text and read that. Both routes are covered, text through to_json and
 * from_slice, and parsed documents through to_value and from_value, and they must agree. A change
 * to member order, null handling or wording breaks these exact comparisons.
 */
#include "scheduling/jobs.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"

namespace rudivedava::scheduling {
namespace {

// Sets every member the JSON can show, so a round trip that drops one is noticed. The numbers fit
// together: 3 captured and 1 skipped make 4 slots of 500 ms, which puts next_at_ms 2000 ms after
// first_at_ms. The context is given as line, batch but is written in key order, batch first.
CaptureJob full_job() {
  CaptureJob j;
  j.id = 7;
  j.status = JobStatus::running;
  j.output = "/data/shot-{seq}.png";
  j.count = 100000;
  j.captured = 3;
  j.skipped = 1;
  j.retries = 2;
  j.first_at_ms = 1791205200000;
  j.interval_ms = 500;
  j.next_at_ms = 1791205202000;
  j.last_file = "/data/shot-3.png";
  j.error = "storage is busy";
  j.destination = "lab";
  j.context = {{"line", "L1"}, {"batch", "42"}};
  return j;
}

// Two kinds of absence are kept apart: last_file and error are written as null when unset, while
// an unset destination and an empty context are left out altogether.
TEST(CaptureJob, WritesMembersInOrderWithNullsAndOmissions) {
  EXPECT_EQ(full_job().to_json(),
            R"({"id":7,"status":"running","output":"/data/shot-{seq}.png","count":100000,"captured":3,"skipped":1,)"
            R"("retries":2,"first_at_ms":1791205200000,"interval_ms":500,"next_at_ms":1791205202000,)"
            R"("last_file":"/data/shot-3.png","error":"storage is busy","destination":"lab",)"
            R"("context":{"batch":"42","line":"L1"}})");
  CaptureJob bare;
  bare.id = 1;
  bare.status = JobStatus::pending;
  bare.output = "a.png";
  bare.count = 1;
  EXPECT_EQ(bare.to_json(),
            R"({"id":1,"status":"pending","output":"a.png","count":1,"captured":0,"skipped":0,"retries":0,)"
            R"("first_at_ms":0,"interval_ms":0,"next_at_ms":0,"last_file":null,"error":null})");
  // An empty destination is still a destination.
  bare.destination = "";
  EXPECT_NE(bare.to_json().find(R"("destination":"")"), std::string::npos);
  EXPECT_EQ(bare.to_value(), json::parse(bare.to_json()));
}

TEST(CaptureJob, ReadsBackFromTextAndDocuments) {
  const CaptureJob j = full_job();
  EXPECT_EQ(CaptureJob::from_slice(j.to_json()), j);
  EXPECT_EQ(CaptureJob::from_value(j.to_value()), j);
  // Unknown keys are skipped; the optional members may be absent.
  json::Value v = json::parse(R"({"id":2,"status":"complete","output":"o","count":5,"captured":5,"skipped":0,)"
                              R"("retries":0,"first_at_ms":1,"interval_ms":2,"next_at_ms":3,"later":true})");
  const CaptureJob r = CaptureJob::from_value(v);
  EXPECT_EQ(r.count, 5u);
  // These members are missing from the document, not null, and must still read as unset.
  EXPECT_FALSE(r.last_file || r.error || r.destination);
  EXPECT_TRUE(r.context.empty());
  EXPECT_FALSE(r.active());
}

// Errors from text end with a position, while the one from a parsed document has none. Column 8 is
// the closing brace of {"id":1}, where the missing field is noticed.
TEST(CaptureJob, RefusesWhatDoesNotFit) {
  EXPECT_EQ(rdv_fixtures::error_of([] { CaptureJob::from_slice(R"({"id":1})"); }),
            "missing field `status` at line 1 column 8");
  std::string over = full_job().to_json();
  // 4294967296 is one more than a u32 can hold. The first "100000" in the text is the count, and
  // column 77 is the last digit of its replacement.
  over.replace(over.find("100000"), 6, "4294967296");
  EXPECT_EQ(rdv_fixtures::error_of([&] { CaptureJob::from_slice(over); }),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 77");
  EXPECT_EQ(rdv_fixtures::error_of([] {
              CaptureJob::from_value(json::parse(R"({"id":1,"status":"running","output":"o","count":1,"captured":0,)"
                                                 R"("skipped":0,"retries":0,"first_at_ms":0,"interval_ms":0,)"
                                                 R"("next_at_ms":0,"context":{"a":1}})"));
            }),
            "invalid type: integer `1`, expected a string");
  // A status is one of the five words, as they are written.
  for (const char* word : {"Pending", "done", ""}) {
    std::string text = full_job().to_json();
    // The first "running" in the text is the status value, and 7 is its length, so the quotes
    // around it stay.
    text.replace(text.find("running"), 7, word);
    const std::string refused = rdv_fixtures::error_of([&] { CaptureJob::from_slice(text); });
    EXPECT_TRUE(refused.starts_with(fmt::format(
        "unknown variant `{}`, expected one of `pending`, `running`, `complete`, `failed`, `cancelled`", word)))
        << refused;
  }
}

// The words are a stored format: each must survive writing and reading, so renaming one would make
// older text unreadable.
TEST(CaptureJob, EachStatusKeepsItsWordAndOnlyPendingOrRunningIsActive) {
  const std::pair<JobStatus, const char*> words[] = {{JobStatus::pending, "pending"},
                                                     {JobStatus::running, "running"},
                                                     {JobStatus::complete, "complete"},
                                                     {JobStatus::failed, "failed"},
                                                     {JobStatus::cancelled, "cancelled"}};
  for (const auto& [status, word] : words) {
    CaptureJob j = full_job();
    j.status = status;
    EXPECT_EQ(status_word(status), word);
    EXPECT_NE(j.to_json().find(fmt::format(R"("status":"{}")", word)), std::string::npos) << word;
    EXPECT_EQ(CaptureJob::from_slice(j.to_json()).status, status) << word;
    EXPECT_EQ(j.active(), status == JobStatus::pending || status == JobStatus::running) << word;
  }
}

// Unlike a job, unset members are never written as null here; the destination and the empty
// context simply vanish. When set, the destination comes before started_ms.
TEST(RecordingMeta, WritesAndReadsLikeAJob) {
  RecordingMeta m{"/rec/a.mp4", std::nullopt, 12, {}};
  EXPECT_EQ(json::dump(m.to_value()), R"({"path":"/rec/a.mp4","started_ms":12})");
  m.destination = "lab";
  m.context = {{"line", "L1"}};
  std::string text;
  // The writer fills the string it is given, so text holds the whole document once write returns.
  json::Writer w(text);
  m.write(w);
  EXPECT_EQ(text, R"({"path":"/rec/a.mp4","destination":"lab","started_ms":12,"context":{"line":"L1"}})");
  EXPECT_EQ(RecordingMeta::from_slice(text), m);
}

}  // namespace
}  // namespace rudivedava::scheduling
