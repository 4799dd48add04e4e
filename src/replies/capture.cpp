/*
 * Describes the capture replies to the JSON layer as data instead of reading and writing them by
 * hand. A table ties each member to its key and says what a missing or an empty one means, a
 * record joins the table to a type name and the rule for unknown keys, and record_of hands that
 * record out. Reading and writing thus follow one table, and the constants hold no state that
 * changes.
 */
#include "replies/capture.hpp"

#include "context/record.hpp"
#include "json/codecs.hpp"
#include "json/fields.hpp"

namespace rudivedava::replies {

namespace {

using json::Omit;
using json::Presence;

constexpr auto dflt = Presence::defaulted;
// Goes with dflt throughout: a key the writer may leave out must also be allowed to be missing, or
// a reply would not read back.
constexpr auto skip_empty = Omit::when_empty;

// A frame sent to standard output has no file, so without settings it carries just the first eight
// keys.
constexpr json::Field<CapturedFrame> kFrameFields[] = {
    json::field<&CapturedFrame::id>("id"),
    json::field<&CapturedFrame::width>("width"),
    json::field<&CapturedFrame::height>("height"),
    json::field<&CapturedFrame::pixel_format>("pixel_format"),
    json::field<&CapturedFrame::timestamp_ns>("timestamp_ns"),
    json::field<&CapturedFrame::pixel_format_name>("pixel_format_name"),
    json::field<&CapturedFrame::bytes>("bytes"),
    json::field<&CapturedFrame::wall_ms>("wall_ms"),
    json::field<&CapturedFrame::settings>("settings", dflt, skip_empty),
    json::field<&CapturedFrame::file>("file", dflt, skip_empty),
    json::field<&CapturedFrame::file_bytes>("file_bytes", dflt, skip_empty),
};
constexpr json::Record<CapturedFrame> kFrame{"struct CapturedFrame", kFrameFields, json::Unknown::skip};

// "count" is the number asked for, not the length of "frames": a capture of 10 stopped on request
// after 3 has count 10, three frames and "interrupted" true.
constexpr json::Field<CaptureReply> kCaptureFields[] = {
    json::field<&CaptureReply::files>("files"),
    json::field<&CaptureReply::frames>("frames"),
    json::field<&CaptureReply::count>("count"),
    json::field<&CaptureReply::context, context::TagsCodec>("context", dflt, skip_empty),
    json::field<&CaptureReply::destination>("destination", dflt, skip_empty),
    json::field<&CaptureReply::auto_>("auto", dflt, skip_empty),
    json::field<&CaptureReply::removed>("removed", dflt, skip_empty),
    json::field<&CaptureReply::interrupted>("interrupted", dflt, skip_empty),
};
constexpr json::Record<CaptureReply> kCapture{"struct CaptureReply", kCaptureFields, json::Unknown::skip};

// The pid has to stay defaulted, since the worker's own reply comes without it.
constexpr json::Field<ScheduleReply> kScheduleFields[] = {
    json::field<&ScheduleReply::job>("job"),
    json::field<&ScheduleReply::worker_pid>("worker_pid", dflt, skip_empty),
};
constexpr json::Record<ScheduleReply> kSchedule{"struct ScheduleReply", kScheduleFields, json::Unknown::skip};

constexpr json::Field<JobsReply> kJobsFields[] = {
    json::field<&JobsReply::jobs>("jobs"),
};
constexpr json::Record<JobsReply> kJobs{"struct JobsReply", kJobsFields, json::Unknown::skip};

constexpr json::Field<CancelReply> kCancelFields[] = {
    json::field<&CancelReply::cancelled>("cancelled"),
};
constexpr json::Record<CancelReply> kCancel{"struct CancelReply", kCancelFields, json::Unknown::skip};

}  // namespace

// The pointer only selects the overload and is not read, so a typed null pointer will do.
const json::Record<CapturedFrame>& record_of(const CapturedFrame*) { return kFrame; }
const json::Record<CaptureReply>& record_of(const CaptureReply*) { return kCapture; }
const json::Record<ScheduleReply>& record_of(const ScheduleReply*) { return kSchedule; }
const json::Record<JobsReply>& record_of(const JobsReply*) { return kJobs; }
const json::Record<CancelReply>& record_of(const CancelReply*) { return kCancel; }

}  // namespace rudivedava::replies
