#pragma once
// The words of a finished job: what its result or its failure says as the
// window's notice, one table of failure titles for every kind of job, and
// how the toast fits its title and buttons into the room it is given.
//
// A result is read from the record its operation's reply reads into (a
// reply that does not read as it has already failed as the operation's
// failure); only the operations whose reply is a document itself are read
// member by member, and there a member that is missing or holds another
// type gets the fallback text, never a failure.

#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "gui/jobs/kinds.hpp"
#include "gui/notice/notice.hpp"
#include "gui/timing/timing.hpp"
#include "json/json.hpp"

namespace rudivedava::session {
struct DiscoverReply;
struct NetworkScanReply;
struct ConnectReply;
struct SetReply;
struct SetManyReply;
struct ExecuteReply;
struct AutoReply;
struct FeaturesReply;
}  // namespace rudivedava::session
namespace rudivedava::replies {
struct CaptureReply;
struct ScheduleReply;
struct CancelReply;
struct ForwardReply;
struct StopForwardReply;
struct SetupReply;
struct SetupAutoChange;
}  // namespace rudivedava::replies

namespace rudivedava::gui::notice {

// "Could not connect", "Could not set Exposure Time", … for every job kind.
std::string failure_title(const jobs::Job& job);

// The notice of a job that succeeded with this reply; none for the jobs
// whose own panel tells (start, stop, jobs, reading and comparing setups,
// a command that starts or stops the stream). One for each record a job's
// reply reads into, the job telling what the record leaves open (the
// feature set, recording or forwarding, restoring or comparing).
std::optional<Notice> describe_result(const jobs::Job& job, const session::DiscoverReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const session::NetworkScanReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const session::ConnectReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const session::SetReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const session::SetManyReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const session::ExecuteReply& reply);
// Automatic control is told by the job alone (on, off, balance updated).
std::optional<Notice> describe_result(const jobs::Job& job, const session::AutoReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const session::FeaturesReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const replies::CaptureReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const replies::ScheduleReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const replies::CancelReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const replies::ForwardReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const replies::StopForwardReply& reply);
std::optional<Notice> describe_result(const jobs::Job& job, const replies::SetupReply& reply);
// The jobs whose reply is the document itself (disconnect, the dataset's),
// and a document read as the reply of automatic control, setting several
// features or a command; none for any other job.
std::optional<Notice> describe_result(const jobs::Job& job, const json::Value& result);
// The notice of a job that failed: a partial capture as a warning, a setup
// restore by its own line, every other job as "{title}: {first line}" with
// the whole text as detail; none for reading and comparing setups. A
// partial capture is known by its code, by its words only when the code is
// missing (a session of an older build).
std::optional<Notice> describe_result(const jobs::Job& job, const Error& error);
// The same from the failure's full text (message and causes joined by ": "),
// a partial capture told by its words.
std::optional<Notice> describe_failure(const jobs::Job& job, std::string_view text);

// A failed setup restore's title: the line itself when it already says
// "Restoring setup …", else "Could not restore the setup: {line}".
std::string title(std::string_view line);

// The automatic-exposure part of a restore text: "auto exposure balance
// 0.50", "auto exposure on, balance 0.50" or "auto exposure off".
std::string auto_change_text(const replies::SetupAutoChange& change);

// The last component of a path, or the fallback when it has none.
std::string file_name_or(std::string_view path, std::string_view fallback);

// "Recording to {file}" or "Forwarding to {address}" of a target as the
// window shows it (an address already without its sign-in part).
std::string recording_notice_text(const SourceDisplayText& target);

// How the toast spends the width it is given: the title's room, and which
// buttons it shows; below 60 points of room only the level's icon shows.
struct ToastFit {
  float text_width = 0;
  bool details = false;  // not for information, nor while the activity panel is open
  bool dismiss = false;  // errors only
  bool narrow = false;
  friend bool operator==(const ToastFit&, const ToastFit&) = default;
};
ToastFit toast_fit(Level level, bool activity_open, float width);

// What a screen reader hears of a notice: the title, then whatever of the
// detail the title does not already say.
std::string spoken(const Notice& n);

}  // namespace rudivedava::gui::notice
