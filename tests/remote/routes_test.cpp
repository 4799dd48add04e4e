#include "fixtures/owner.hpp"
#include "remote/routes.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/run.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::remote {
namespace {

using namespace std::chrono_literals;

// A store whose health the test sets; its reads fail.
class FakeAnalytics : public session::SessionAnalytics {
 public:
  void observe(const session::SessionSnapshot&) override {}
  void observe_final(const session::SessionSnapshot&) override {}
  analytics::AnalyticsSnapshot snapshot() override { throw Error("store closed"); }
  analytics::AnalyticsHealth health() override { return state; }
  std::string metrics(const session::SessionSnapshot&) override { throw Error("store closed"); }
  std::string svg() override { throw Error("store closed"); }
  void record_measurements(std::span<const MeasurementSample>) override {}
  std::vector<MeasurementSample> measurement_history() override { throw Error("store closed"); }
  std::string measurement_svg() override { throw Error("store closed"); }
  analytics::AnalyticsHealth state;
};

// A session whose activity log the test drives.
class FakeSession : public session::Client {
 public:
  session::SessionSnapshot snapshot(session::SnapshotRead read, const std::optional<std::string>&) override {
    if (read == session::SnapshotRead::client_read) reads.fetch_add(1);
    session::SessionSnapshot s;
    s.cameras.resize(2);
    s.cameras[1].streaming = true;
    return s;
  }
  session::Health health() override { return {session_ready, start}; }
  json::Value request(const session::SessionCommand& command, const session::Call& call) override {
    if (command.is<session::Activity>()) {
      const auto& a = command.as<session::Activity>();
      std::unique_lock g(mutex);
      if (a.after) {
        waiting.fetch_add(1);
        changed.wait_for(g, std::chrono::milliseconds(a.timeout_ms), [&] { return revision != *a.after; });
        waiting.fetch_sub(1);
      }
      return session::activity_reply(revision, records);
    }
    return json::Value({{"op", std::string(session::op_word(command.op()))}, {"actor", call.actor.value().name}});
  }

  void add_record() {
    std::lock_guard g(mutex);
    session::activity::SessionActivity a;
    a.id = ++revision;
    a.operation = session::op_of<session::Connect>;
    records.push_back(a);
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t revision = 0;
  std::vector<session::activity::SessionActivity> records;
  std::atomic<int> reads{0}, waiting{0};
  bool session_ready = true;
  std::shared_ptr<FakeAnalytics> store = std::make_shared<FakeAnalytics>();
  std::shared_ptr<session::SessionAnalytics> analytics() override { return store; }
  std::chrono::system_clock::time_point start = std::chrono::system_clock::now() - 10s;
};

// The routes over the fake.
std::shared_ptr<SessionRoutes> routes_over(const std::shared_ptr<FakeSession>& session) {
  return std::make_shared<SessionRoutes>(session, rdv_fixtures::families(), rdv_fixtures::resources(), rdv_fixtures::ledgers(),
                                         CommandPolicy{}, kPreviewMaxAge);
}

struct Context {
  std::atomic<bool> stopping{false};
  std::atomic<std::uint32_t> watchers{0};
  RouteContext get() { return {stopping, watchers}; }
};

TEST(DataRoutes, ActivityQueries) {
  const std::string keys = "activity query accepts one after and one timeout_ms (0..25000)";
  struct Case {
    const char* query;
    std::expected<ActivityQuery, Failure> result;
  } cases[] = {
      {"", ActivityQuery{}},
      {"after=3", ActivityQuery{3, std::nullopt}},
      {"timeout_ms=25000&after=0", ActivityQuery{0, 25000}},
      {"timeout_ms=25001", std::unexpected(Failure{400, keys})},
      {"after=1&after=2", std::unexpected(Failure{400, keys})},
      {"since=1", std::unexpected(Failure{400, keys})},
      {"after=", std::unexpected(Failure{400, "activity query integer is too large"})},
      {"after=18446744073709551616", std::unexpected(Failure{400, "activity query integer is too large"})},
      {"after=+1", std::unexpected(Failure{400, "activity query values must be unsigned integers"})},
      {"after=1&", std::unexpected(Failure{400, "activity query requires key=value"})},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_activity_query(c.query), c.result) << c.query;
}

TEST(DataRoutes, AnalyticsWidths) {
  const Failure shape{400, "analytics query accepts one unsigned width"};
  using Width = std::expected<std::optional<std::uint32_t>, Failure>;
  EXPECT_EQ(analytics_width(""), Width(std::nullopt));
  EXPECT_EQ(analytics_width("width=0"), Width(180u));
  EXPECT_EQ(analytics_width("width=900"), Width(900u));
  EXPECT_EQ(analytics_width("width=5000"), Width(2048u));
  EXPECT_EQ(analytics_width("width=4294967296"), std::unexpected(Failure{400, "analytics width is too large"}));
  for (const char* bad : {"width=", "height=5", "width=1&x=2", "width=-1"}) {
    EXPECT_EQ(analytics_width(bad), std::unexpected(shape)) << bad;
  }
}

TEST(DataRoutes, HealthDocument) {
  auto session = std::make_shared<FakeSession>();
  const auto served = routes_over(session);
  SessionRoutes& routes = *served;
  Context ctx;
  Response r = routes.health(ctx.get());
  EXPECT_EQ(r.status, 200);
  json::Value doc = json::parse(r.body);
  EXPECT_EQ(doc["status"], "ok");
  EXPECT_EQ(doc["version"], "0.5.0");
  EXPECT_EQ(doc["cameras"], json::parse(R"({"connected":2,"streaming":1})"));
  EXPECT_GE(doc["uptime_seconds"].get<double>(), 10.0);
  EXPECT_FALSE(doc["analytics"].contains("error"));
  EXPECT_EQ(session->reads, 0);  // health is not a client read

  session->store->state = analytics::AnalyticsHealth{"store closed", 0, 0, 0, false};
  session->start = std::chrono::system_clock::now() + 1h;
  r = routes.health(ctx.get());
  EXPECT_EQ(r.status, 503);
  doc = json::parse(r.body);
  EXPECT_EQ(doc["status"], "unavailable");
  EXPECT_EQ(doc["ready"], false);
  EXPECT_EQ(doc["analytics"]["error"], "store closed");
  EXPECT_EQ(doc["uptime_seconds"].get<double>(), 0.0);

  session->store->state.ready = true;
  ctx.stopping = true;
  EXPECT_EQ(routes.health(ctx.get()).status, 503);
  ctx.stopping = false;
  session->session_ready = false;
  EXPECT_EQ(routes.health(ctx.get()).status, 503);
}

TEST(DataRoutes, ActivityLongPoll) {
  auto session = std::make_shared<FakeSession>();
  session->add_record();
  const auto served = routes_over(session);
  SessionRoutes& routes = *served;
  Context ctx;

  // Without after, or with an after that differs, the answer is immediate.
  for (const char* query : {"", "timeout_ms=25000", "after=0", "after=99", "after=1&timeout_ms=0"}) {
    const auto begin = std::chrono::steady_clock::now();
    const Response r = routes.activity(query, ctx.get());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s) << query;
    EXPECT_EQ(json::parse(r.body)["result"]["revision"], 1) << query;
    EXPECT_EQ(json::parse(r.body)["result"]["activity"].size(), 1u) << query;
  }
  EXPECT_EQ(ctx.watchers, 0u);

  // A new record wakes every waiting poll; the 33rd waiting is refused.
  std::vector<std::thread> polls;
  std::vector<Response> answers(kMaxWatchers);
  for (std::uint32_t i = 0; i < kMaxWatchers; ++i) {
    polls.emplace_back([&, i] { answers[i] = routes.activity("after=1", ctx.get()); });
  }
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return session->waiting == static_cast<int>(kMaxWatchers); }));
  const Response refused = routes.activity("after=1", ctx.get());
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(json::parse(refused.body)["error"]["message"], "too many activity watchers; retry shortly");
  session->add_record();
  for (auto& t : polls) t.join();
  for (const Response& r : answers) EXPECT_EQ(json::parse(r.body)["result"]["revision"], 2);
  EXPECT_EQ(ctx.watchers, 0u);

  ctx.stopping = true;
  EXPECT_EQ(json::parse(routes.activity("after=2", ctx.get()).body)["error"]["message"],
            "remote server is stopping");
  EXPECT_EQ(ctx.watchers, 0u);
}

TEST(DataRoutes, ServedOverLoopback) {
  rdv_fixtures::TempDir dir("remote-routes");
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", dir.path().string());
  runtime::Threads threads;
  auto session = std::make_shared<FakeSession>();
  Server server = Server::start_with(routes_over(session),
                                     ipc::SocketAddress{false, "127.0.0.1", 0}, {}, threads);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.local_addr().port);
  auto curl = [&](const std::string& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"curl", "-sS", "-H", "Authorization: Bearer " + server.access_token(), "-w",
                                  "\n%{http_code}"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(base + path);
    const auto out = rdv_fixtures::run(args);
    EXPECT_EQ(out.status, 0) << out.err;
    const std::size_t nl = out.out.rfind('\n');
    return std::make_pair(std::stoi(out.out.substr(nl + 1)), out.out.substr(0, nl));
  };
  auto [status, body] = curl("/api/session");
  EXPECT_EQ(status, 200);
  json::Value doc = json::parse(body);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["result"]["cameras"].size(), 2u);
  EXPECT_EQ(session->reads, 1);

  std::tie(status, body) = curl("/api/destinations");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"ok":true,"result":{"destinations":[]},"version":1})");
  EXPECT_EQ(curl("/api/storage").first, 200);

  std::tie(status, body) = curl("/api/command", {"-H", "Content-Type: application/json", "--data-binary",
                                                 R"({"version":1,"command":{"op":"status"}})"});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"ok":true,"result":{"actor":"HTTP client","op":"status"},"version":1})");

  std::tie(status, body) = curl("/api/analytics");
  EXPECT_EQ(status, 503);
  EXPECT_TRUE(json::parse(body)["error"]["message"].get<std::string>().starts_with("analytics unavailable: "));
  EXPECT_EQ(curl("/api/analytics.svg?width=").first, 400);
  std::tie(status, body) = curl("/api/measurements.svg");
  EXPECT_TRUE(json::parse(body)["error"]["message"].get<std::string>().starts_with("measurements unavailable: "));

  // HEAD answers the length of the full body without it.
  const auto head = rdv_fixtures::run({"curl", "-sS", "-I", "-H", "Authorization: Bearer " + server.access_token(),
                                       base + "/api/resources"});
  EXPECT_NE(head.out.find("HTTP/1.1 200 OK"), std::string::npos) << head.out;
  const std::size_t at = head.out.find("Content-Length: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stoul(head.out.substr(at + 16)), 2u);
}

}  // namespace
}  // namespace rudivedava::remote
