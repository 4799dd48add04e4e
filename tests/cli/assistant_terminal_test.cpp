// The two parts of `assistant run` that talk to the terminal and to a
// script: approvals answered on standard input, and the action log copied
// record by record to the event writer.

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "cli/assistant/approver.hpp"
#include "cli/assistant/events.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"
#include "tools/check/check.hpp"

namespace rudivedava::cli::assistant {
namespace {

using namespace std::chrono_literals;
using approval::ApprovalDecision;
using approval::ApprovalRequest;
using rdv_fixtures::error_of;
using Kind = ApprovalDecision::Kind;

// The approvers under test are built with this actor, and the expected decisions name it as the
// one who answered.
const session::SessionActor kPerson{"cli:42", "CLI 42", session::ActorKind::human};

// `remember` sets two fields together: true gives a reversible request that may be remembered,
// false a human_only one that may not. The texts are fixed because the prompt test compares them
// letter for letter.
ApprovalRequest request_no(std::uint64_t id, bool remember = true) {
  ApprovalRequest r;
  r.run_id = "r-20260101-120000-abcd";
  r.request_id = id;
  r.tool = "set_camera_features";
  r.title = "Change exposure";
  r.summary = "ExposureTime 5000 on cam1";
  r.facts = {{"Camera", "cam1"}};
  r.reasons = {"A person asked for approval."};
  r.remember_allowed = remember;
  r.risk = remember ? ::rudivedava::tools::Risk::reversible : ::rudivedava::tools::Risk::human_only;
  return r;
}

TEST(TerminalAnswer, TwoWordsWithTheRequestNumber) {
  struct Case {
    std::string line;
    bool remember;
    // nullopt means that the line does not answer this request at all, which is different from a
    // denial.
    std::optional<ApprovalDecision> want;
  } cases[] = {
      {"YES 3\n", true, ApprovalDecision::approved(kPerson, false)},
      {"yes +3", true, ApprovalDecision::approved(kPerson, false)},
      {"  yes\t03 \n", true, ApprovalDecision::approved(kPerson, false)},
      {"yes\u20033", true, ApprovalDecision::approved(kPerson, false)},
      {"run 3", true, ApprovalDecision::approved(kPerson, true)},
      {"no 3", true, ApprovalDecision::denied(kPerson)},
      {"run 3", false, std::nullopt},
      {"yes 3 now", true, std::nullopt},
      {"yes", true, std::nullopt},
      {"3", true, std::nullopt},
      {"yes three", true, std::nullopt},
      {"yes 2", true, std::nullopt},
      {"yes -3", true, std::nullopt},
      {"yes +", true, std::nullopt},
      {"yes 18446744073709551619", true, std::nullopt},
      {"", true, std::nullopt},
  };
  // The request is always number 3. "yes +3" and "yes 03" count as 3, while 18446744073709551619
  // is 2^64 + 3 and would become 3 if the parser let 64 bits wrap. "run 3" appears twice: it
  // approves with the remember flag set when the request allows that, and is no answer when it
  // does not.
  for (const auto& c : cases) EXPECT_EQ(parse_answer(c.line, request_no(3, c.remember), kPerson), c.want) << c.line;
}

TEST(TerminalAnswer, ThePromptOffersRunOnlyWhereItMayBeRemembered) {
  EXPECT_EQ(approval_prompt(request_no(3)),
            "\nrudivedava: approval 3 · Reversible\nChange exposure\nExposureTime 5000 on cam1\n  Camera: cam1\n"
            "  A person asked for approval.\nType yes 3 to approve once, run 3 for this tool and these reviewed resources "
            "during this task, or no 3 to deny.\n");
  // Only the closing instruction is compared: `rfind("Type")` finds where it starts, and `substr`
  // keeps the rest.
  EXPECT_EQ(approval_prompt(request_no(4, false)).substr(approval_prompt(request_no(4, false)).rfind("Type")),
            "Type yes 4 to approve once, or no 4 to deny.\n");
}

// A stream that makes this computer a server says so where the person
// approves it, as the check and the risk classification word it.
TEST(TerminalAnswer, ThePromptForAListeningStreamSaysItServesAnyone) {
  // The snapshot holds the camera that the call names.
  const auto ctx = rdv_fixtures::ContextBuilder().snapshot(rdv_fixtures::SnapshotBuilder().camera("sim:0")).build();
  tools::exec::PlanState state(ctx, tools::exec::Audience::person);
  tools::ToolCall call{"stream_to_url", json::parse(R"({"camera":"sim:0","url":"srt://0.0.0.0:9000?mode=listener",)"
                                                    R"("duration":null,"codec":null,"fps":null,"bitrate":null})")};
  // The request is built from the result of a real check instead of by hand, so the
  // classification, the summary and the prompt are tested as one chain. The listener URL on port
  // 9000 has to come out as "port 9000 of this computer".
  const auto checked = tools::check::check(ctx, state, 1, call);
  EXPECT_EQ(approval_prompt(ApprovalRequest::make(2, "r-1", checked, 0)),
            "\nrudivedava: approval 2 · Disruptive\nStream to a URL\n"
            "Serves sim:0 to anyone who can reach port 9000 of this computer.\n"
            "  Opens a server that anyone who can reach this computer can connect to and watch.\n"
            "Type yes 2 to approve once, run 2 for this tool and these reviewed resources during this task, or no 2 "
            "to deny.\n");
}

// An approver reading a pipe, with what it writes kept and waited on.
class PipeApprover : public ::testing::Test {
 protected:
  // The approver reads one end of a pipe and the test types into the other. Its output callback
  // appends under the mutex and then notifies, because requests run on other threads while the
  // test reads `written_`.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    read_ = fds[0];
    write_ = fds[1];
    approver_ = std::make_unique<TerminalApprover>(kPerson, threads_, read_, [this](std::string_view text) {
      std::lock_guard lock(mutex_);
      written_ += text;
      changed_.notify_all();
    });
  }
  // The order matters. The approver goes first, while the threads and the members its callback
  // uses still exist. Closing the write end then gives a blocked read its end of input before the
  // threads are stopped. The read end is closed last, so its number is not released while a reader
  // could still use it.
  void TearDown() override {
    approver_.reset();
    if (write_ >= 0) ::close(write_);
    threads_.stop();
    ::close(read_);
  }
  // The caller supplies the newline, so a test can send several lines, or part of one, in a single
  // write.
  void type(std::string_view text) { ASSERT_EQ(::write(write_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void end_input() {
    ::close(write_);
    // Marks the end as closed, so that TearDown does not close the same number again.
    write_ = -1;
  }
  // Waits until the approver has written `text` `times` times.
  void wait_for(std::string_view text, int times = 1) {
    // Waiting releases the mutex, which lets the output callback append. The predicate runs with
    // the mutex held, so it reads a steady `written_`.
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] {
      int n = 0;
      // Counts over everything written since SetUp. A prompt shown for the second time therefore
      // needs `times` = 2; with 1 the old prompt would satisfy the wait at once.
      for (std::size_t at = written_.find(text); at != std::string::npos; at = written_.find(text, at + 1)) ++n;
      return n >= times;
    })) << written_;
  }
  // `request` blocks until it has a decision, so it runs on its own thread and the test stays free
  // to type. A future from std::async waits for its task when destroyed, so a test that leaves
  // early still waits for the request to finish before TearDown.
  std::future<ApprovalDecision> ask(std::uint64_t id, std::chrono::milliseconds timeout = 10s) {
    return std::async(std::launch::async, [this, id, timeout] { return approver_->request(request_no(id), stop_, timeout); });
  }
  // Returns a copy made under the lock, so callers can search it while the approver goes on
  // writing.
  std::string written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

  runtime::Threads threads_;
  int read_ = -1;
  int write_ = -1;
  // Passed to every request made through `ask`, so a test that sets it has to clear it before
  // asking for an ordinary answer.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string written_;
  std::unique_ptr<TerminalApprover> approver_;
};

TEST_F(PipeApprover, RefusedLinesGetTheHintAndTheRequestKeepsWaiting) {
  auto first = ask(1);
  wait_for("Type yes 1");
  // The valid answer comes last in the same write. A denial therefore shows that the refused lines
  // before it were consumed and that the long line did not swallow what followed its newline.
  type("yes\nyes 2\n" + std::string(2000, 'x') + "\nno 1\n");
  const ApprovalDecision decision = first.get();
  EXPECT_EQ(decision, ApprovalDecision::denied(kPerson));
  // "yes", "yes 2", then the long line in two pieces.
  const std::string hint = "rudivedava: Include the displayed approval number in your answer.\n";
  std::size_t hints = 0;
  // Read after `first.get()`: the refused lines stand ahead of "no 1" in the input, so their hints
  // are out once the decision is in.
  const std::string out = written();
  for (std::size_t at = out.find(hint); at != std::string::npos; at = out.find(hint, at + 1)) ++hints;
  EXPECT_EQ(hints, 4u);
}

TEST_F(PipeApprover, AnAnswerTypedBeforeItsPromptIsIgnored) {
  auto first = ask(1);
  wait_for("Type yes 1");
  type("yes 1\n");
  EXPECT_EQ(first.get(), ApprovalDecision::approved(kPerson, false));
  // Typed ahead of the second prompt: the reader has it queued by the time
  // the prompt drops it, so it cannot answer.
  type("yes 2\n");
  // Polls with a limit, so a reader that never queues the line fails the assertion below instead
  // of hanging the test.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (approver_->queued() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(approver_->queued(), 1u);
  // A short timeout, because running out of time is the expected result: the queued "yes 2"
  // carries the right number and would approve the request if the prompt did not drop it.
  auto early = ask(2, 600ms);
  wait_for("Type yes 2");
  EXPECT_EQ(early.get().kind, Kind::timeout);
  auto later = ask(2);
  // Request 2 is asked twice, so this waits for its second prompt. Typing after seeing only the
  // first could put the answer ahead of the new prompt, which would drop it.
  wait_for("Type yes 2", 2);
  type("run 2\n");
  EXPECT_EQ(later.get(), ApprovalDecision::approved(kPerson, true));
}

TEST_F(PipeApprover, RequestsAreAskedOneAfterTheOther) {
  auto first = ask(1);
  wait_for("Type yes 1");
  auto second = ask(2);
  // The second prompt waits for the first answer.
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  // Not even the heading of the second request may appear while the first is open, or the person
  // would see two questions at once.
  EXPECT_EQ(written().find("approval 2"), std::string::npos);
  type("no 1\n");
  EXPECT_EQ(first.get().kind, Kind::denied);
  wait_for("Type yes 2");
  type("yes 2\n");
  EXPECT_EQ(second.get().kind, Kind::approved);
}

TEST_F(PipeApprover, StopTimeoutAndTheEndOfInput) {
  // A timeout of zero ends in a timeout decision and not in an error.
  EXPECT_EQ(ask(1, 0ms).get().kind, Kind::timeout);
  // The flag is already set when the request starts, so cancelling does not depend on a change
  // made during the wait.
  stop_->store(true);
  EXPECT_EQ(ask(2).get().kind, Kind::cancelled);
  stop_->store(false);
  end_input();
  // Two requests, because the end of input has to last: the second finds it already reached and is
  // denied with the same reason.
  for (std::uint64_t id : {3, 4}) {
    const ApprovalDecision ended = ask(id).get();
    EXPECT_EQ(ended, ApprovalDecision::denied(kPerson, std::string("Terminal input ended."))) << id;
  }
  // The prompt is still written after input has ended, so the output shows what was denied.
  EXPECT_NE(written().find("approval 4"), std::string::npos);
}

// A pseudo-terminal in place of a pipe: bytes written to `master` arrive as typed input on
// `slave`, and wait in the terminal's own queue until someone reads them.
TEST(TerminalApprover, PendingTerminalInputIsFlushedAtThePrompt) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  runtime::Threads threads;
  std::mutex mutex;
  std::condition_variable changed;
  std::string out;
  {
    // The inner block destroys the approver before the threads are stopped and the descriptors
    // closed, the same order as in the pipe fixture's TearDown.
    TerminalApprover approver(kPerson, threads, slave, [&](std::string_view text) {
      std::lock_guard lock(mutex);
      out += text;
      changed.notify_all();
    });
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Typed before the approver ever asked: still in the terminal's queue.
    ASSERT_EQ(::write(master, "yes 1\n", 6), 6);
    // "yes 1" is a full answer to this request, so the timeout shows that the prompt discarded it.
    auto first = std::async(std::launch::async, [&] { return approver.request(request_no(1), stop, 600ms); });
    EXPECT_EQ(first.get().kind, Kind::timeout);
    auto second = std::async(std::launch::async, [&] { return approver.request(request_no(2), stop, 10s); });
    {
      // The answer is typed only once the prompt is visible, since the flush would take an earlier
      // one. The lock has its own block because the output callback needs the mutex, and it must
      // be free again before `second.get()` waits.
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return out.find("Type yes 2") != std::string::npos; }));
    }
    ASSERT_EQ(::write(master, "yes 2\n", 6), 6);
    EXPECT_EQ(second.get().kind, Kind::approved);
  }
  threads.stop();
  ::close(master);
  ::close(slave);
}

// ---- the event stream ------------------------------------------------------------

constexpr std::string_view kRun = "r-20260101-120000-abcd";

// Builds one whole log line, newline included. `extra` goes between "seq" and "v" and has to bring
// its own leading comma, as in `,"text":"x"`.
std::string record(std::uint64_t seq, std::string_view extra = "") {
  return R"({"kind":"note","run":"r-20260101-120000-abcd","seq":)" + std::to_string(seq) + std::string(extra) + R"(,"v":1})" + "\n";
}

// Tests grow the log with `append` and let `pump` copy what is new. The stream remembers its run
// and its place in the log between pumps, so a test that starts a fresh log also assigns a fresh
// stream.
class EventStreamTest : public ::testing::Test {
 protected:
  std::filesystem::path log() const { return dir_.path() / (std::string(kRun) + ".jsonl"); }
  // `mode` takes effect only when this call creates the file, and the process umask may still
  // clear bits of it. Later appends leave the permissions as they are.
  void append(const std::string& bytes, mode_t mode = 0600) {
    const int fd = ::open(log().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // Turns the outcome into text: the error's message, or "" when the pump succeeded.
  std::string pump(std::string_view run = kRun) {
    return error_of([&] { stream_.pump(dir_.path(), run); }, "");
  }

  rdv_fixtures::TempDir dir_{"rdv-events"};
  std::string copied_;
  int flushes_ = 0;
  // The second callback counts flushes. It is optional: the streams assigned inside the tests
  // leave it out.
  EventStream stream_{[this](std::string_view bytes) { copied_ += bytes; }, [this] { ++flushes_; }};
};

TEST_F(EventStreamTest, CopiesWholeRecordsInSequence) {
  EXPECT_EQ(pump(""), "");  // nothing exists yet
  // The third record stops after 20 bytes, without its newline, so it has to be held back until
  // the rest arrives.
  append(record(1) + record(2) + record(3).substr(0, 20));
  EXPECT_EQ(pump(), "");
  EXPECT_EQ(copied_, record(1) + record(2));
  append(record(3).substr(20));
  EXPECT_EQ(pump(), "");
  EXPECT_EQ(copied_, record(1) + record(2) + record(3));
  EXPECT_EQ(pump(), "");  // nothing new: only a flush
  // One flush for each of the three successful pumps of the run, including the one that found
  // nothing new. The pump with an empty run ID did not flush.
  EXPECT_EQ(flushes_, 3);
  // The id differs only in its last letter: a stream stays with the first run it has read.
  EXPECT_EQ(pump("r-20260101-120000-abce"), "The assistant run changed while streaming its log.");
  // Record 4 is due, so 5 leaves a gap. It is refused and not copied.
  append(record(5));
  EXPECT_EQ(pump(), "The assistant action-log sequence changed.");
  EXPECT_EQ(copied_, record(1) + record(2) + record(3));
}

TEST_F(EventStreamTest, RecordsBeforeABadOneInTheSameReadAreCopied) {
  // Among them records that repeat the one before but for a digit: of the
  // sequence number, which is checked all the same, and of the run id.
  std::string other_run = record(3);
  // Keeps the expected number 3, so the run id is the only thing wrong with this record.
  other_run.replace(other_run.find("120000"), 6, "120001");
  for (const std::string& bad : {record(4), record(0), other_run, std::string("{nope\n")}) {
    std::filesystem::remove(log());
    copied_.clear();
    // A new stream forgets the sequence reached in the round before and expects record 1 again.
    stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
    append(record(1) + record(2) + bad + record(3));
    EXPECT_NE(pump(), "");
    // The good record 3 after the bad line stays out too, although 3 is the number that was due:
    // copying ends at the first bad record.
    EXPECT_EQ(copied_, record(1) + record(2)) << bad;
  }
}

TEST_F(EventStreamTest, RefusesWhatIsNotThisRunsRecord) {
  struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {R"({"run":"r-20260101-120000-abcd","seq":1,"v":1.0})" "\n", "The assistant action-log sequence changed."},
      {R"({"run":"r-20260101-120000-abcd","seq":1.0,"v":1})" "\n", "The assistant action-log sequence changed."},
      {R"({"run":"r-other","seq":1,"v":1})" "\n", "The assistant action-log sequence changed."},
      {"[1]\n", "The assistant action-log sequence changed."},
      {"{nope\n", "Read an assistant action-log record."},
      {record(1, ",\"pad\":\"" + std::string(65'535, 'x') + "\""), "The assistant action log has an oversized record."},
      {std::string(65'536, 'x'), "The assistant action log has an oversized record."},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log());
    stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
    append(c.line);
    // Only the start is compared, because a line that does not parse has the reader's own detail
    // after this text.
    EXPECT_EQ(pump().substr(0, c.error.size()), c.error) << c.line.substr(0, 60);
  }
  // A record of exactly the longest length is copied.
  std::filesystem::remove(log());
  stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
  copied_.clear();
  const std::string head = R"({"pad":")";
  const std::string tail = R"(","run":"r-20260101-120000-abcd","seq":1,"v":1})";
  // The filler brings the record to 65,535 bytes, and the newline makes 65,536. That is the limit
  // from the inside: in the table above, 65,536 bytes with no newline among them are already
  // refused, without waiting for more.
  const std::string longest = head + std::string(65'535 - head.size() - tail.size(), 'x') + tail + "\n";
  ASSERT_EQ(longest.size(), 65'536u);
  append(longest);
  EXPECT_EQ(pump(), "");
  EXPECT_EQ(copied_, longest);
}

TEST_F(EventStreamTest, MalformedTextIsRefusedAtItsByteWhereverItStands) {
  // Long texts are passed over in blocks: a fault at any place of a block,
  // or in the bytes after the last whole one, is still found and placed.
  const std::string faults[] = {"\xFF", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"};
  const std::string head = R"({"text":")";
  for (const std::string& fault : faults) {
    // Offsets at the start, on both sides of 16 and 64, and far into the text, so that the fault
    // falls inside a block, at its edge and beyond it.
    for (const std::size_t at : {0, 1, 15, 16, 17, 63, 64, 65, 100, 3000}) {
      std::filesystem::remove(log());
      copied_.clear();
      stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
      // The text after the fault varies in length as well: `at` = 100 puts 30 letters behind it,
      // and 0 puts none, so the closing quote follows directly.
      const std::string bad = head + std::string(at, 'a') + fault + std::string(at % 70, 'b') +
                              R"(","run":"r-20260101-120000-abcd","seq":2,"v":1})" + "\n";
      append(record(1) + bad + record(3));
      // Columns count from 1 and name the first byte of the faulty sequence, even when it only
      // breaks at a later one. `head` has 9 bytes, so a fault at offset 0 is reported at column 10
      // and one at 15 at column 25.
      EXPECT_EQ(pump(), "Read an assistant action-log record.: invalid unicode code point at line 1 column " +
                            std::to_string(head.size() + at + 1))
          << at << " " << testing::PrintToString(fault);
      EXPECT_EQ(copied_, record(1));
    }
  }
}

TEST_F(EventStreamTest, EveryRecordIsReadAsStrictlyAsByTheJsonReader) {
  // Completes each beginning below into one line with the expected run and number, so the fault in
  // the beginning is the only reason to refuse it. `{"seq":2,` is faulty only in combination,
  // since the tail brings a second "seq".
  const std::string tail = R"("run":"r-20260101-120000-abcd","seq":2,"v":1})";
  // Bad records: the reader's own message and byte, after the good record
  // before them went out.
  const std::string bad[] = {
      R"({"a":1,"a":2,)", R"({"a":{"b":1,"b":2},)", R"({"a":[1 2],)", "{\"a\":\"x\x01\",", R"({"a":"\q",)",
      R"({"a":"\udc00",)", R"({"a":"\ud800x",)", R"({"a":1e400,)", R"({"a":01,)", R"({"a":1.,)", R"({"a":nulx,)",
      R"({"a":[1,],)", R"({1:2,)", R"({"seq":2,)", R"({"a":"x)",
  };
  for (const std::string& head : bad) {
    std::filesystem::remove(log());
    copied_.clear();
    stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
    const std::string line = head + tail;
    append(record(1) + line + "\n" + record(3));
    // The expected message comes from the reader itself, given the same line without its newline,
    // so the stream must agree with it on both wording and position.
    const std::string parsed = error_of([&] { (void)json::parse(line); }, "(accepted)");
    // Guards the table: a line that the reader accepts would prove nothing about refusals.
    ASSERT_NE(parsed, "(accepted)") << line;
    EXPECT_EQ(pump(), "Read an assistant action-log record.: " + parsed) << line;
    EXPECT_EQ(copied_, record(1));
  }
  // Good records in forms the writer does not make: copied as they stand.
  const std::string good[] = {
      R"({ "a" : 1e2 , "run":"r-20260101-120000-abcd","seq":2,"v":1} )",
      R"({"r\u0075n":"r-20260101-120000-\u0061bcd","seq":2,"v":1})",
      R"({"n":123456789012345678901,"run":"r-20260101-120000-abcd","seq":2,"v":1})" "\r",
      R"({"deep":[[[[{"x":-0.5}]]]],"run":"r-20260101-120000-abcd","seq":2,"v":1})",
  };
  for (const std::string& line : good) {
    std::filesystem::remove(log());
    copied_.clear();
    stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
    // Record 3 follows so that the good line must also have counted as number 2. One of these
    // lines spells "run" and part of the id with escapes, so names and values have to be compared
    // after decoding.
    append(record(1) + line + "\n" + record(3));
    EXPECT_EQ(pump(), "") << line;
    // The bytes go out as they came, with their spaces, escapes and carriage return, and not
    // written anew from the parsed value.
    EXPECT_EQ(copied_, record(1) + line + "\n" + record(3));
  }
}

TEST_F(EventStreamTest, ARecordCutAnywhereIsCheckedWholeWhenItsEndComes) {
  // A record with the members of the one before, coming in two parts: once
  // it is whole it is copied, or refused with the strict reader's message,
  // wherever the cut fell.
  const std::string text = R"(,"text":")" + std::string(150, 't') + "\\n\xc3\xa9" + std::string(150, 'u') + "\"";
  const std::string good = record(2, text);
  std::string bad = good;
  // Replaces one letter in the second stretch with a raw control character, which a JSON string
  // may not contain. The length stays the same, so both lines go through the same cuts.
  bad[good.find("uuuu") + 20] = '\x01';
  // Without the newline, as the stream's message is about the record alone.
  const std::string faulty = bad.substr(0, bad.size() - 1);
  const std::string message =
      "Read an assistant action-log record.: " + error_of([&] { (void)json::parse(faulty); }, "(accepted)");
  for (const std::string& line : {good, bad}) {
    // `cut` stops short of the full length, so the newline always comes with the second part and
    // the record is incomplete at the first pump.
    for (std::size_t cut = 0; cut < line.size(); ++cut) {
      std::filesystem::remove(log());
      copied_.clear();
      stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
      append(record(1, text) + line.substr(0, cut));
      // This holds for the bad line too, even when the cut lies behind the control character: an
      // unfinished record is neither copied nor refused.
      ASSERT_EQ(pump(), "") << cut;
      ASSERT_EQ(copied_, record(1, text)) << cut;
      append(line.substr(cut) + record(3, text));
      if (line == good) {
        EXPECT_EQ(pump(), "") << cut;
        EXPECT_EQ(copied_, record(1, text) + good + record(3, text)) << cut;
      } else {
        EXPECT_EQ(pump(), message) << cut;
        EXPECT_EQ(copied_, record(1, text)) << cut;
      }
    }
  }
}

TEST_F(EventStreamTest, ManyRecordsOfAnyLengthAreCopiedAsTheyCome) {
  // Records from a few bytes to more than a read, the log growing by
  // pieces of odd sizes between pumps and all at once.
  std::string all;
  for (std::uint64_t seq = 1; seq <= 120; ++seq) {
    // The text length jumps about below 12,000: 37 for record 1, 148 for record 2, 11,988 for
    // record 18 and 1,357 for record 19. The letter changes from one record to the next, so
    // mixed-up pieces would show in the comparison.
    all += record(seq, R"(,"text":")" + std::string((seq * seq * 37) % 12'000, 'a' + seq % 26) + "\"");
  }
  // The first size appends the whole log at once; the others end mostly in the middle of a record.
  for (const std::size_t piece : {all.size(), std::size_t{8'191}, std::size_t{1'000}, std::size_t{333}}) {
    std::filesystem::remove(log());
    copied_.clear();
    stream_ = EventStream([this](std::string_view bytes) { copied_ += bytes; });
    for (std::size_t at = 0; at < all.size(); at += piece) {
      // `substr` shortens the last piece to what is left.
      append(all.substr(at, piece));
      ASSERT_EQ(pump(), "") << piece << " " << at;
    }
    EXPECT_EQ(copied_, all) << piece;
  }
}

TEST_F(EventStreamTest, OnlyTheRunsOwnPrivateFileIsRead) {
  // The id is refused for its form, an "x" among the digits of the date. The stream does not take
  // it as its run, since the later pumps with the proper id are not told that the run changed.
  EXPECT_EQ(pump("r-2026010x-120000-abcd"), "The assistant returned an invalid run ID.");
  // With a run named, a missing log is an error; only the empty run ID lets a pump pass without a
  // file.
  EXPECT_NE(pump(), "");  // missing
  const std::filesystem::path other = dir_.path() / "other.jsonl";
  // The link's target is a regular file with a valid record, and the chmod below makes it private,
  // so the link itself is the only reason left to refuse it.
  std::ofstream(other) << record(1);
  ::chmod(other.c_str(), 0600);
  std::filesystem::create_symlink(other, log());
  EXPECT_EQ(pump(), "Read a regular private assistant action log.");
  std::filesystem::remove(log());
  // The mode is set again after creation because the umask may have removed the group's read bit,
  // and that bit is what must cause the refusal.
  append(record(1), 0640);
  ::chmod(log().c_str(), 0640);
  EXPECT_EQ(pump(), "Read the same private assistant action log.");
  // Both files held a valid record 1, so an empty copy shows that the refusals came before any
  // output.
  EXPECT_EQ(copied_, "");
}

}  // namespace
}  // namespace rudivedava::cli::assistant
