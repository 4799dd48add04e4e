// An operation sent from the window answers as the sender's own message:
// the typed reply, or the failure with its codes, once, on the interface
// thread; nothing when the window's threads stopped first.
#include "gui/completion/completion.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

// A code made up for this test, to show that a failure keeps its code on the way to the sender and
// not just its text.
inline constexpr ErrorCode busy{"test.busy"};

// A session whose replies the test gives through promises.
struct Stub final : session::Client {
  std::mutex lock;
  std::deque<std::promise<json::Value>> replies;
  std::vector<session::Call> calls;
  std::optional<std::string> refuse;
  json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
  std::future<json::Value> submit(const session::SessionCommand&, const session::Call& call) override {
    // The lock covers the refusal, the record of the call and the new promise, so calls[i] and
    // replies[i] belong together. A refused call throws before either is stored.
    std::lock_guard l(lock);
    if (refuse) throw Error(*refuse);
    calls.push_back(call);
    // A deque leaves references to its elements valid when it grows at the end, so a test may hold
    // one reply while others are added.
    return replies.emplace_back().get_future();
  }
};

// A feature's message carrying the answer.
struct Listed {
  completion::Answer<session::Jobs> answer;
};

// Pumping the shell needs a handler; these tests look at published messages and ignore events and
// drawing.
struct Loop final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

struct Fixture {
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  std::shared_ptr<runtime::Threads> threads = std::make_shared<runtime::Threads>(2s);
  platform::fake::Shell shell;
  std::shared_ptr<std::vector<Listed>> got = std::make_shared<std::vector<Listed>>();
  completion::Sender sender() { return {stub, session::SessionActor::process(session::ProcessRole::desktop), threads}; }
  void start() {
    // The command goes out here, inside send. If the session refuses it, the exception leaves
    // start and there is no task to run.
    auto task = completion::send(sender(), session::Jobs{}, session::Call{.camera = "sim:0"},
                                 [](completion::Answer<session::Jobs> a) { return Listed{std::move(a)}; });
    // The publisher copies the shared pointer, so the list outlives the fixture if the publisher
    // is still held somewhere.
    task.run(shell, [got = got](Listed m) { got->push_back(std::move(m)); });
  }
  // Pumps the shell until something was published, for at most `tries`
  // pumps 2 ms apart.
  void settle(int tries = 500) {
    // Returns at the first message, or quietly after the last try: 500 tries of 2 ms are about a
    // second. Callers must check `got` themselves.
    Loop loop;
    for (int i = 0; i < tries && got->empty(); ++i) {
      shell.pump(loop);
      if (got->empty()) std::this_thread::sleep_for(2ms);
    }
  }
};

TEST(Completion, EachAnswerArrivesAsTheSendersMessage) {
  struct Case {
    const char* what;
    std::function<void(std::promise<json::Value>&)> answer;
    std::function<void(const completion::Answer<session::Jobs>&)> check;
  };
  const std::vector<Case> cases{
      {"a reply that reads",
       [](auto& p) {
         // The job goes through the session's own encoder, so the reply has the form the typed
         // answer is read back from.
         scheduling::CaptureJob j;
         j.id = 4;
         j.status = scheduling::JobStatus::running;
         p.set_value(json::Value{{"jobs", session::jobs_to_value({j})}});
       },
       [](const auto& a) {
         ASSERT_TRUE(a) << a.error().text();
         ASSERT_EQ(a->jobs.size(), 1u);
         EXPECT_EQ(a->jobs[0].id, 4u);
       }},
      {"a reply that does not read as its record",
       [](auto& p) { p.set_value(json::Value{{"jobs", "none"}}); },
       [](const auto& a) {
         // The reply is valid JSON, but its jobs are a string. The sender gets an ordinary failure
         // naming the command, not an exception on the interface thread.
         ASSERT_FALSE(a);
         EXPECT_EQ(a.error().category(), Category::operation_failed);
         EXPECT_NE(a.error().text().find("the session answered jobs with a reply this program cannot read"),
                   std::string::npos)
             << a.error().text();
       }},
      {"a failure with its code",
       [](auto& p) { p.set_exception(std::make_exception_ptr(Error(busy, "the camera is busy"))); },
       [](const auto& a) {
         ASSERT_FALSE(a);
         EXPECT_TRUE(a.error().has(busy));
         EXPECT_EQ(a.error().text(), "the camera is busy");
       }},
      {"a session that ended without a reply",
       [](auto& p) { std::promise<json::Value> gone = std::move(p); },
       [](const auto& a) {
         // The promise was moved into a local and destroyed without a value, which makes its
         // future throw broken_promise. The sender sees that as a lost session.
         ASSERT_FALSE(a);
         EXPECT_EQ(a.error().text(), "the session worker disconnected");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.start();
    // An ASSERT, because without a recorded call there would be no replies[0] to answer below.
    ASSERT_EQ(f.stub->calls.size(), 1u) << "sent when the task is made, not when it runs";
    EXPECT_EQ(f.stub->calls[0].camera, "sim:0");
    ASSERT_TRUE(f.stub->calls[0].actor) << "sent as the window's actor";
    EXPECT_TRUE(f.got->empty()) << "nothing before the reply";
    c.answer(f.stub->replies[0]);
    f.settle();
    // Exactly one message: an answer must be neither lost nor delivered twice.
    ASSERT_EQ(f.got->size(), 1u);
    c.check(f.got->front().answer);
  }
}

TEST(Completion, ARefusedSendThrowsAtOnceAndAClosedWindowHearsNothing) {
  Fixture refused;
  refused.stub->refuse = "the session is shutting down";
  // The refusal comes out of the send itself as an exception, unlike a failed reply, which arrives
  // inside the Answer.
  EXPECT_THROW(refused.start(), Error);

  Fixture closed;
  closed.start();
  // The stop has to come before the reply; the other way round the answer could be published
  // before the window closes.
  closed.threads->stop();  // the window closed before the reply
  closed.stub->replies[0].set_value(json::Value{{"jobs", json::Value::array()}});
  // Nothing is expected, so this waits out all its tries; 50 of them keep it near 100 ms.
  closed.settle(50);
  EXPECT_TRUE(closed.got->empty());

  // A task run once its window's threads have stopped starts nothing.
  Fixture late;
  late.threads->stop();
  late.start();
  late.settle(50);
  EXPECT_TRUE(late.got->empty());
}

// A session that hands its reply over at once, before the window has run
// the task: the answer waits for the task and is published when it runs.
TEST(Completion, AnAnswerInBeforeTheTaskRunsIsPublishedWhenItRuns) {
  struct AtOnce final : session::Client {
    json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
    void submit_then(const session::SessionCommand&, const session::Call&, std::weak_ptr<runtime::Threads>,
                     std::function<void(Result<json::Value>)> done) override {
      // Calls back from within the send, on the sender's own thread, before send has returned a
      // task. No future or waiting thread is involved.
      done(json::Value{{"jobs", json::Value::array()}});
    }
  };
  Fixture f;
  // Sends by hand instead of through Fixture::start, which would run the task at once and leave no
  // time between the answer and the run.
  auto task = completion::send(
      completion::Sender{std::make_shared<AtOnce>(), session::SessionActor::process(session::ProcessRole::desktop),
                         f.threads},
      session::Jobs{}, session::Call{}, [](completion::Answer<session::Jobs> a) { return Listed{std::move(a)}; });
  // Gives an answer published too early a chance to show up before the check.
  f.settle(5);
  EXPECT_TRUE(f.got->empty()) << "published before the task ran";
  task.run(f.shell, [got = f.got](Listed m) { got->push_back(std::move(m)); });
  f.settle();
  ASSERT_EQ(f.got->size(), 1u);
  ASSERT_TRUE(f.got->front().answer);
  EXPECT_TRUE(f.got->front().answer->jobs.empty());
}

}  // namespace
}  // namespace rudivedava::gui
