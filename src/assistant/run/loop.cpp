/*
 * Drives a task round by round: it takes in user messages and people's changes, keeps the pace,
 * builds and measures the request, sends it, and puts the reply's tool calls through
 * dispatch_call. Each stage of Rounds returns a Step that says go on, end or fail, and going on
 * starts the next round from the top, also after a rollover. State that lasts between rounds lives
 * in Runtime, apart from one flag in Rounds. run_to_outcome turns a reached limit, a full log or a
 * stop into an outcome and passes other errors on.
 */
#include "assistant/run/loop.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "assistant/agent/plan_turn.hpp"
#include "assistant/http/provider_error.hpp"
#include "assistant/log/log.hpp"
#include "assistant/prompt/prompt.hpp"
#include "assistant/protocol/wire.hpp"
#include "assistant/run/dispatch.hpp"
#include "assistant/run/rollover.hpp"
#include "assistant/usage/usage.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::run {

using conversation::FinishKind;
using conversation::ResultRecord;
using segment::RolloverReason;

namespace {

// Beyond these sizes one_round rolls the conversation over into a new segment instead of sending.
// They are apart from the task's own limits, which end the task.
constexpr std::uint64_t kSegmentTokens = 120'000;
// The test is for more than this number: at 30 replies one more request still goes out, and at 31
// the segment rolls over.
constexpr std::uint32_t kSegmentReplies = 30;
constexpr std::uint64_t kSegmentBodyBytes = 6'291'456;
// Added for each image found in the body beyond those known_images has sizes for.
constexpr std::uint64_t kExtraImageTokens = 1'600;
constexpr std::size_t kLoggedTextChars = 4'096;
constexpr std::uint8_t kGenerateProtocol = 3;
constexpr std::uint8_t kConverseProtocol = 4;

using usage::saturating_add;
// The division tests for overflow before multiplying, and a zero a is sorted out first because it
// would be the divisor. Twice the largest value gives the largest value, not a small wrapped one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// Counts code points, not bytes, so the cut does not fall inside a multi-byte character. A text
// shorter than n comes back whole.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) utf8::next_code_point(text, i);
  return std::string(text.substr(0, i));
}

RunOutcome stopped_outcome() { return {OutcomeKind::stopped, kStopped}; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The images the conversation carries: its checkpoint's and its results'.
std::vector<limits::ImageSize> known_images(const Runtime& rt) {
  std::vector<limits::ImageSize> out;
  for (const auto& image : rt.checkpoint_images) out.push_back({image.width, image.height});
  for (const auto& turn : rt.conversation->turns)
    for (const auto* image : agent::tool_result_images(turn)) out.push_back({image->width, image->height});
  return out;
}

// Holds references to what run_to_outcome was given, the approver's shared_ptr included, so an
// object must not outlive that call.
class Rounds {
 public:
  Rounds(Runtime& rt, tools::exec::Executor& executor, const std::shared_ptr<approval::Approver>& approver,
         CredentialWorkers& workers)
      : rt_(rt), executor_(executor), approver_(approver), workers_(workers) {}

  // A round's result has three forms: an error, an outcome, or an empty optional that asks for
  // another round. The stop is looked at before the first round and again after each one that goes
  // on.
  Result<RunOutcome> run() {
    if (rt_.stopped()) return stopped_outcome();
    for (;;) {
      auto round = one_round();
      if (!round) return unexpected(std::move(round).error());
      if (*round) return std::move(**round);
      if (rt_.stopped()) return stopped_outcome();
    }
  }

 private:
  using Step = Result<std::optional<RunOutcome>>;
  static Step go_on() { return std::optional<RunOutcome>{}; }
  static Step end(RunOutcome o) { return std::optional<RunOutcome>(std::move(o)); }
  static Step fail(Error e) { return unexpected(std::move(e)); }

  const limits::Limits& limits() const { return rt_.limiter.limits(); }

  // Kept apart from limit_precheck so that waits and failures can test the time alone.
  std::optional<Error> wall_check() const {
    if (auto reached = rt_.wall_reached(rt_.now_ms())) return reached->error();
    return std::nullopt;
  }

  std::optional<Error> limit_precheck() const {
    if (auto e = wall_check()) return e;
    const auto& used = rt_.limiter.used();
    // Cached tokens count as input too: 900 fresh, 200 read from the cache and none written make
    // 1100, which is over a maximum of 1000.
    const std::uint64_t input =
        saturating_add(saturating_add(used.usage.input, used.usage.cache_read), used.usage.cache_write);
    if (input > limits().max_input_tokens)
      return limits::LimitReached{"input_tokens", static_cast<double>(input), static_cast<double>(limits().max_input_tokens)}
          .error();
    if (used.usage.output > limits().max_output_tokens)
      return limits::LimitReached{"output_tokens", static_cast<double>(used.usage.output),
                                  static_cast<double>(limits().max_output_tokens)}
          .error();
    // Cost is held against the limit only when both the cost so far and a maximum are known. As
    // with the tokens, standing exactly at the maximum still passes here.
    if (used.cost_usd && limits().max_cost_usd && *used.cost_usd > *limits().max_cost_usd)
      return limits::LimitReached{"cost", *used.cost_usd, *limits().max_cost_usd}.error();
    return std::nullopt;
  }

  Result<std::monostate> roll(RolloverReason reason) { return roll_over_segment(rt_, reason, executor_.aliases); }

  // Rolls over and goes on, or ends with the rollover's error.
  Step roll_and_go_on(RolloverReason reason) {
    if (auto rolled = roll(reason); !rolled) return fail(std::move(rolled).error());
    return go_on();
  }

  Result<bool> observe() {
    if (auto observed = rt_.observe_humans(); !observed) return unexpected(std::move(observed).error());
    return true;
  }

  // Holds the next request back until the minimum interval since the last one has passed; the
  // first request does not wait. With the last at 10000 ms and an interval of 1000, a round that
  // arrives at 10900 waits 100 ms.
  Step pace() {
    if (!rt_.last_request_at) return go_on();
    const std::uint64_t deadline = saturating_add(*rt_.last_request_at, limits().min_round_interval_ms);
    for (;;) {
      const std::uint64_t now = rt_.now_ms();
      if (now >= deadline || rt_.stopped()) break;
      if (auto e = wall_check()) return fail(std::move(*e));
      // Waiting in slices of at most 250 ms lets the time limit and people's changes be looked at
      // during a long interval.
      rt_.deps.clock->wait(std::chrono::milliseconds(std::min<std::uint64_t>(250, deadline - now)), rt_.shared().stop);
      if (auto o = observe(); !o) return fail(std::move(o).error());
    }
    // Messages may have been queued and the task paused during the wait, so input is taken once
    // more before the request is built.
    auto go = collect_user_input(rt_, false);
    if (!go) return fail(std::move(go).error());
    if (!*go) return end(stopped_outcome());
    return go_on();
  }

  // A Vertex AI session signed in with Google Cloud credentials.
  bool refreshes_sign_in() const {
    const auto& session = *rt_.session;
    const auto* header = std::get_if<credentials::HeaderCredential>(&session.auth.credential);
    return session.provider.id() == "vertex" && header != nullptr && header->name == "authorization";
  }

  // Refreshes a Google Cloud sign-in before a Vertex AI request.
  Step refresh_sign_in() {
    auto& session = *rt_.session;
    if (!refreshes_sign_in()) return go_on();
    rt_.set_status(RunPhase::working, "Refreshing the provider sign-in\u2026");
    // The refresh gets no time of its own: its deadline is the end of the whole task.
    const std::uint64_t deadline = saturating_add(rt_.limiter.started_ms(), limits().max_wall_ms);
    auto fresh = refresh_credentials(workers_, rt_.deps, session.settings, deadline,
                                     std::shared_ptr<agent::Stop>(rt_.control.shared_ptr(), &rt_.shared().stop));
    // Time and stop are tested before the result is read, so a refresh that failed because the
    // task was over ends as a limit or a stop and not as a sign-in error.
    if (auto e = wall_check()) return fail(std::move(*e));
    if (rt_.stopped()) return end(stopped_outcome());
    if (auto* failed = std::get_if<Error>(&fresh)) return fail(std::move(*failed));
    // With neither an error nor a new sign-in in the result, the current one stays in use.
    if (auto* auth = std::get_if<agent::Auth>(&fresh)) {
      // The session's own settings are put into the new sign-in, which then replaces the old one
      // as a whole.
      auth->settings = session.settings;
      session.auth = std::move(*auth);
      if (rt_.log) {
        MarkedMutex::Lock lock(rt_.log->mutex);
        // The new credential is made known to the log right after it is taken over, before a later
        // record could carry it.
        agent::hide_credential(rt_.log->log, session.auth);
      }
    }
    return go_on();
  }

  Step one_round() {
    if (auto o = observe(); !o) return fail(std::move(o).error());
    {
      auto go = collect_user_input(rt_, false);
      if (!go) return fail(std::move(go).error());
      if (!*go) return end(stopped_outcome());
    }
    // Both an error and an outcome leave the round here; only an empty optional lets it continue.
    if (auto paced = pace(); !paced || *paced) return paced;
    if (auto e = limit_precheck()) return fail(std::move(*e));

    auto& conv = *rt_.conversation;
    auto& session = *rt_.session;
    const segment::ImageBudget images = segment::image_budget(rt_.provider);
    std::vector<limits::ImageSize> known = known_images(rt_);
    // Tested before building, so a request with more images than the provider's budget is not put
    // together at all.
    if (known.size() > images.count) return roll_and_go_on(RolloverReason::images);

    auto built = session.build(conv);
    if (!built) {
      // A body cut off while being built is a matter of size, so a shorter segment can help. Other
      // build errors end the run.
      if (built.error().kind == http::ProviderErrorKind::cut_off) return roll_and_go_on(RolloverReason::body_bytes);
      return fail(http::ProviderError::error(std::move(built).error()));
    }
    json::Value body;
    try {
      // The body is parsed back only to be measured; what is sent later is the built request
      // itself. An empty body is measured as a null value.
      body = built->body.empty() ? json::Value() : json::parse(built->body.view());
    } catch (const std::exception& e) {
      return fail(Error(fmt::format("The assistant request could not be measured: {}", e.what())));
    }

    const std::string provider_id(rt_.provider.id());
    const std::string& model = conv.model;
    const bool claude_on_vertex = provider_id == "vertex" && starts_with(model, "claude-");
    // family only steers how the projection counts. Claude models on Bedrock and Vertex AI are
    // counted like the messages protocol, though the conversation goes by its own.
    std::uint8_t family = conv.protocol();
    if ((provider_id == "bedrock" && starts_with(model, "anthropic.claude")) || claude_on_vertex)
      family = limits::kMessagesProtocol;
    // Claude on Vertex AI gets the smaller reserve in spite of being counted as the messages
    // family. The larger one goes to the other conversations on the messages or generate protocol.
    const std::uint64_t reserve =
        (conv.protocol() == limits::kMessagesProtocol || conv.protocol() == kGenerateProtocol) && !claude_on_vertex ? 32'768
                                                                                                                   : 8'192;
    limits::Projection projection = limits::projection_from_body(body, known, family, reserve);
    // The projection for this provider is doubled and raised by 2048, so 3000 becomes 8048.
    if (provider_id == "apple_foundation_models")
      projection.input_tokens = saturating_add(saturating_mul(2, projection.input_tokens), 2'048);
    std::uint64_t body_images = 0, base64 = 0;
    protocol::count_images(body, body_images, base64);
    // With three images in the body and one known size, two are priced at the flat rate, which
    // adds 3200 tokens. The comparison also keeps the unsigned difference from wrapping.
    if (body_images > known.size())
      projection.input_tokens =
          saturating_add(projection.input_tokens, saturating_mul(body_images - known.size(), kExtraImageTokens));
    const std::uint64_t body_bytes = built->body.size();

    if (auto ok = conv.check_invariant(); !ok) return fail(std::move(ok).error());
    // These tests come before the limiter is asked and before add_round, so a round that rolls
    // over here is not counted as one.
    if (projection.input_tokens > kSegmentTokens) return roll_and_go_on(RolloverReason::input_tokens);
    if (body_images > images.count) return roll_and_go_on(RolloverReason::images);
    if (rt_.segment_requests > kSegmentReplies) return roll_and_go_on(RolloverReason::rounds);
    if (body_bytes > kSegmentBodyBytes) return roll_and_go_on(RolloverReason::body_bytes);

    // Asked before the sign-in is refreshed, so that no refresh is made for a request the limits
    // already refuse.
    if (auto reached = rt_.limiter.check_request(rt_.now_ms(), projection)) return fail(reached->error());
    // Read before the refresh replaces the credential; it decides below whether the measured
    // request may still be sent as built.
    const bool refreshing = refreshes_sign_in();
    if (auto refreshed = refresh_sign_in(); !refreshed || *refreshed) return refreshed;

    // A pause can have come in during the steps above. The input taken here may extend the
    // conversation, which makes the built request stale, so the round starts over.
    if (rt_.shared().pause.load()) {
      auto go = collect_user_input(rt_, false);
      if (!go) return fail(std::move(go).error());
      if (!*go) return end(stopped_outcome());
      return go_on();
    }

    // The refresh may have taken a while, so the limits are tested again with the present time.
    // From add_round on, the round counts even if the request fails.
    if (auto reached = rt_.limiter.check_request(rt_.now_ms(), projection)) return fail(reached->error());
    rt_.limiter.add_round();
    rt_.publish_notices();

    rt_.set_status(RunPhase::working, "Thinking\u2026");
    // The count is compared after the send as well as the stop itself, so a stop that came during
    // the request ends the run even if stopped() no longer says so.
    const std::uint64_t c0 = rt_.shared().stop_count.load();
    const std::uint64_t t0 = rt_.now_ms();
    // Set before the send, so a failed request also holds back the one that follows it in pace.
    rt_.last_request_at = t0;
    const bool refused_before = conv.images_refused;
    // The request measured above goes out as it is, unless a new sign-in changed its credential.
    std::optional<http::ProviderRequest> measured;
    if (!refreshing) measured.emplace(std::move(*built));
    auto reply = session.send(conv, rt_.deps, rt_.shared().stop, saturating_add(rt_.limiter.started_ms(), limits().max_wall_ms),
                              std::move(measured));
    // Copied on failure too, and before the reply is looked at, as the send works on the session.
    rt_.vision = session.vision;
    if (rt_.shared().stop_count.load() != c0 || rt_.stopped()) return end(stopped_outcome());

    if (!reply) return request_failed(std::move(reply).error(), refused_before);
    return replied(std::move(*reply), t0);
  }

  Step request_failed(Error error, bool refused_before) {
    if (auto e = wall_check()) return fail(std::move(*e));
    // True only when the refusal of images came up during this very request. The notice is
    // therefore not repeated for later failures of a conversation already marked.
    if (!refused_before && rt_.conversation->images_refused) {
      rt_.notice(std::string(agent::kNoVision));
      return roll_and_go_on(RolloverReason::images);
    }
    // Only an error that carries a provider record can be recovered from; another one ends the run
    // unchanged.
    const auto* provider_error = error.record<http::ProviderError>();
    if (provider_error == nullptr) return fail(std::move(error));
    const segment::Recovery recovery = rt_.recovery.provider_error(*provider_error);
    switch (recovery.kind) {
      case segment::Recovery::Kind::roll_over: return roll_and_go_on(recovery.reason);
      case segment::Recovery::Kind::repair_history: {
        auto repaired = segment::strip_thinking_candidate(*rt_.conversation);
        // The repaired conversation is made in full before it replaces the current one, so a
        // failed repair leaves that one as it was. The segment stays the same, which is why the
        // log record has equal from and to.
        if (!repaired) return fail(std::move(repaired).error());
        rt_.conversation.emplace(std::move(*repaired));
        if (auto written = rt_.log_record("rollover", {{"from", rt_.segment},
                                                       {"to", rt_.segment},
                                                       {"reason", "history_repair"},
                                                       {"checkpoint_sha256", nullptr}});
            !written)
          return fail(std::move(written).error());
        return go_on();
      }
      // Both cases fall through to the error as it came, so a recovery that was already tried is
      // not repeated without end.
      case segment::Recovery::Kind::not_recoverable:
      case segment::Recovery::Kind::already_tried: break;
    }
    return fail(std::move(error));
  }

  Step replied(conversation::WireReply reply, std::uint64_t t0) {
    if (rt_.segment_requests < std::numeric_limits<std::uint32_t>::max()) ++rt_.segment_requests;
    // Usage is booked first, so the limit test further down includes this reply. The log record
    // and the usage event also come before that test and are written even when the reply is the
    // one that goes over.
    rt_.limiter.record_usage(reply.usage);
    const std::uint64_t now = rt_.now_ms();
    // An unknown or non-finite cost is logged as null, since JSON has no number for it.
    const auto& cost = rt_.limiter.used().cost_usd;
    if (auto written = rt_.log_record("request", {{"segment", rt_.segment},
                                                  {"round", rt_.limiter.used().rounds},
                                                  {"ms", now > t0 ? now - t0 : 0},
                                                  {"stop", reply.finish.name()},
                                                  {"usage", reply.usage.to_json()},
                                                  {"cost_usd", cost && std::isfinite(*cost) ? json::Value(*cost) : json::Value()}});
        !written)
      return fail(std::move(written).error());
    rt_.events(TaskEvent{ProgressEvent{ProgressEvent::UsageReport{reply.usage}}});

    // A reply that takes the task over a limit is not acted on: its text is not shown and its
    // calls are not run.
    if (auto e = limit_precheck()) return fail(std::move(*e));
    rt_.publish_notices();
    if (auto o = observe(); !o) return fail(std::move(o).error());

    // A reply without text leaves last_text alone, so a later round can still end with the most
    // recent words of the model.
    if (!reply.text.empty()) {
      rt_.last_text = tools::redact::for_model_text(reply.text);
      if (auto written = rt_.log_record(
              "text", {{"segment", rt_.segment}, {"round", rt_.limiter.used().rounds}, {"text", first_chars(rt_.last_text, kLoggedTextChars)}});
          !written)
        return fail(std::move(written).error());
      rt_.events(TaskEvent{ProgressEvent{ProgressEvent::Text{rt_.last_text}}});
    }

    switch (reply.finish.kind) {
      // The cut reply does not enter the conversation. The first one leads to a rollover; once
      // that reason has been tried, the run fails instead of rolling over again.
      case FinishKind::truncated: {
        if (rt_.recovery.note_rollover_reason(RolloverReason::output_limit).kind == segment::Recovery::Kind::already_tried)
          return fail(Error(std::string(agent::kCutOff)));
        return roll_and_go_on(RolloverReason::output_limit);
      }
      case FinishKind::refusal:
      case FinishKind::not_completed:
        return end({OutcomeKind::needs_user, tools::redact::for_model_text(reply.finish.text), true});
      case FinishKind::invalid_reply: return correct();
      case FinishKind::text_answer:
      case FinishKind::tool_calls:
      case FinishKind::paused: break;
    }

    const bool paused = reply.finish.kind == FinishKind::paused;
    // Copied because push_reply below takes the reply over, calls included.
    std::vector<conversation::CallRecord> calls = reply.calls;
    if (reply.wire_value.is_object() || reply.wire_value.is_array())
      if (auto pushed = rt_.conversation->push_reply(std::move(reply)); !pushed) return fail(std::move(pushed).error());

    if (calls.empty()) {
      // A paused reply without calls is no answer to the user; the next request simply lets the
      // model continue.
      if (paused) {
        correction_ = false;
        return go_on();
      }
      // A task that waits for answers stays alive until a message arrives or it is stopped.
      // Otherwise the model's last text becomes the outcome, or a standard line if it has said
      // nothing.
      if (rt_.wait_for_answer) {
        rt_.set_status(RunPhase::needs_user, kNeedsYourAnswer);
        auto go = collect_user_input(rt_, true);
        if (!go) return fail(std::move(go).error());
        if (!*go) return end(stopped_outcome());
        correction_ = false;
        return go_on();
      }
      if (rt_.last_text.empty()) return end({OutcomeKind::needs_user, kNeedsAnswer});
      return end({OutcomeKind::needs_user, rt_.last_text, true});
    }
    return dispatch(calls);
  }

  Step correct() {
    // Only one correction is made in a row. The flag is cleared by a round that ran its calls, was
    // paused or was answered by the user; a second invalid reply before that ends the run.
    if (correction_) return fail(Error(std::string(agent::kTwiceInvalid)));
    // The invalid reply was not pushed, and the rollover starts a new segment before the request
    // for a valid call is appended to it.
    if (auto rolled = roll(RolloverReason::history_binding); !rolled) return fail(std::move(rolled).error());
    const std::string text = prompt::user_prefix(
        "Your last reply contained an invalid tool call. Return a valid call from the tool list.", rt_.latest_context);
    if (auto appended = rt_.conversation->append_user(text, *rt_.session->wire); !appended)
      if (auto failure = correction_failure(rt_.conversation->protocol(), appended.error())) return fail(std::move(*failure));
    correction_ = true;
    return go_on();
  }

  // A call of the reply that was not run: in the task's account and its
  // action log, with what the model was told. `note` says why for people.
  Result<std::monostate> not_run(const conversation::CallRecord& call, std::string_view told, const char* note,
                                 bool logged = true) {
    // The task's account gets the call in either case; logged only decides about the action log.
    rt_.account_step(call.name, call_title(call.name), "not_run", note);
    if (!logged) return std::monostate{};
    return rt_.log_record("tool", {{"call_id", call.id},
                                   {"name", call.name},
                                   {"args", call.args},
                                   {"outcome", "not_run"},
                                   {"summary", told}});
  }

  // The calls from `first` on that the task ends before: booked, the
  // end's own error kept (a log that is full or gone takes no more). Once
  // the person stops the task they are only counted, so that a reply of
  // thousands of calls never holds up the stop.
  void ended_before(const std::vector<conversation::CallRecord>& calls, std::size_t first) {
    for (std::size_t i = first; i < calls.size(); ++i) (void)not_run(calls[i], kEndedFirst, kEndedFirstNote, !rt_.stopped());
  }
  Step end_early(const std::vector<conversation::CallRecord>& calls, std::size_t first, Error error) {
    ended_before(calls, first);
    return fail(std::move(error));
  }

  // Runs the calls in order and gathers their results, which enter the conversation together at
  // the end. Leaving early therefore drops the results gathered so far, while the calls not
  // reached are booked as not run.
  Step dispatch(const std::vector<conversation::CallRecord>& calls) {
    std::vector<ResultRecord> results;
    std::optional<RunOutcome> outcome;
    const std::size_t n = std::min(calls.size(), conversation::kMaxCallsPerRound);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& call = calls[i];
      if (rt_.stopped()) {
        // Nothing will answer this reply's calls any more, so they are discarded before the task
        // ends.
        rt_.conversation->discard_pending();
        ended_before(calls, i);
        return end(stopped_outcome());
      }
      // Once an outcome stands, later calls are not run but still get an error result, so that the
      // results cover them when they are appended.
      if (outcome) {
        if (auto booked = not_run(call, kTaskFinished, kAfterFinishNote); !booked) return end_early(calls, i + 1, std::move(booked).error());
        results.push_back(ResultRecord::error_for(call, kTaskFinished));
        continue;
      }
      auto out = dispatch_call(rt_, call, executor_, approver_);
      // Booking starts at the next call, because this one has already been through dispatch_call.
      if (!out) return end_early(calls, i + 1, std::move(out).error());
      if (!out->result.error) {
        // One result without an error starts the count afresh. The count lives in Runtime and so
        // runs on from reply to reply.
        rt_.consecutive_error_results = 0;
      } else if (rt_.consecutive_error_results < std::numeric_limits<std::uint32_t>::max()) {
        ++rt_.consecutive_error_results;
      }
      // Reaching the maximum is enough: with 3 allowed, the third error in a row ends the task.
      if (rt_.consecutive_error_results >= limits().max_consecutive_errors)
        return end_early(calls, i + 1,
                         limits::LimitReached{"consecutive_errors", static_cast<double>(rt_.consecutive_error_results),
                                              static_cast<double>(limits().max_consecutive_errors)}
                             .error());
      json::Value remaining = rt_.limiter.remaining(rt_.now_ms()).to_value();
      if (out->result.content.is_object()) {
        out->result.content["limits_remaining"] = std::move(remaining);
      } else {
        // A result that is not an object has no place for another key, so it is wrapped: the text
        // ok becomes an object with result ok and limits_remaining beside it.
        out->result.content = json::Value{{"result", std::move(out->result.content)}, {"limits_remaining", std::move(remaining)}};
      }
      results.push_back(std::move(out->result));
      if (out->finish) outcome = RunOutcome{out->finish->outcome, out->finish->summary, true};
      // Comes after the finish, so a third decline takes precedence over it as the outcome.
      if (rt_.approvals.declines() >= 3) outcome = RunOutcome{OutcomeKind::needs_user, kThreeDeclines};
    }
    // The conversation answers the calls past the eighth; the task books them.
    for (std::size_t i = n; i < calls.size(); ++i) {
      if (rt_.stopped()) {
        rt_.conversation->discard_pending();
        ended_before(calls, i);
        return end(stopped_outcome());
      }
      if (auto booked = not_run(calls[i], conversation::kTooManyCalls, kTooManyCallsNote); !booked)
        return end_early(calls, i + 1, std::move(booked).error());
    }
    // Done before an outcome is returned, so a finished task also leaves a conversation whose
    // calls have their results.
    if (auto appended = rt_.conversation->append_results(std::move(results), *rt_.session->wire, rt_.session->vision); !appended)
      return fail(std::move(appended).error());
    if (outcome) return end(std::move(*outcome));
    if (rt_.approvals.declines() > 2) return end({OutcomeKind::needs_user, kThreeDeclines});
    if (auto o = observe(); !o) return fail(std::move(o).error());
    if (rt_.stopped()) return end(stopped_outcome());
    correction_ = false;
    return go_on();
  }

  Runtime& rt_;
  tools::exec::Executor& executor_;
  const std::shared_ptr<approval::Approver>& approver_;
  CredentialWorkers& workers_;
  // Set while the model has been asked to mend an invalid reply, and cleared by the next round
  // that goes well.
  bool correction_ = false;
};

}  // namespace

// Gives false when the task was stopped and true when the round may go on, with or without new
// input. The time limit and failures to observe or append come back as errors.
Result<bool> collect_user_input(Runtime& rt, bool wait_for_answer) {
  Shared& shared = rt.shared();
  auto queue_empty = [&] {
    MarkedMutex::Lock lock(shared.messages_mutex);
    return shared.messages.empty();
  };
  // A pause holds even when messages are waiting. With wait_for_answer, at least one message must
  // be queued as well, and an unpaused call without it passes straight through.
  auto taking = [&] { return !shared.pause.load() && (!wait_for_answer || !queue_empty()); };
  while (!taking()) {
    if (rt.stopped()) return false;
    if (auto reached = rt.wall_reached(rt.now_ms())) return unexpected(reached->error());
    if (wait_for_answer) rt.set_status(RunPhase::needs_user, kNeedsYourAnswer);
    else
      rt.set_status(RunPhase::paused, rt.dataset_changed
                                          ? "The dataset changed. Stop this task and start a new task to approve the current dataset."
                                          : "Paused. Resume when you are ready.");
    // Wakes at least every 250 ms, so a message, a resume or the time limit is noticed soon
    // without a signal of its own.
    rt.deps.clock->wait(std::chrono::milliseconds(250), shared.stop);
    if (auto observed = rt.observe_humans(); !observed) return unexpected(std::move(observed).error());
  }
  std::vector<std::string> messages = shared.take_messages();
  if (!rt.human_change_notes.empty()) {
    json::Value notes = json::Value::array();
    for (const auto& note : rt.human_change_notes) notes.push_back(note);
    // Notes go last and as a JSON array marked as data, which sets them apart from what the user
    // wrote. Notes alone are enough to make a user message.
    messages.push_back("Rudivedava observed these session changes (data): " + json::dump(notes));
  }
  if (!messages.empty()) {
    std::string joined;
    for (const auto& m : messages) {
      if (!joined.empty()) joined += "\n\n";
      joined += m;
    }
    if (auto appended = rt.conversation->append_user(prompt::user_prefix(joined, rt.latest_context), *rt.session->wire); !appended)
      return unexpected(std::move(appended).error());
    // Cleared only after the append worked, so a failed one does not lose the notes.
    rt.human_change_notes.clear();
    rt.activity_mark->reset();
  }
  return !rt.stopped();
}

// On the converse protocol a failed append of the correction is passed over and the run goes on.
// On others the append's own error is replaced by the fixed message.
std::optional<Error> correction_failure(std::uint8_t protocol, const Error&) {
  if (protocol == kConverseProtocol) return std::nullopt;
  return Error(kNoCorrection);
}

Result<RunOutcome> run_to_outcome(Runtime& rt, tools::exec::Executor& executor,
                                  const std::shared_ptr<approval::Approver>& approver, CredentialWorkers& workers) {
  auto ran = Rounds(rt, executor, approver, workers).run();
  if (ran) return ran;
  Error error = std::move(ran).error();
  // An error can leave the last reply's calls without results, so they are discarded whatever the
  // outcome. The check allows for a run that has no conversation.
  if (rt.conversation) rt.conversation->discard_pending();
  // Tested before the stop, so a task that reached a limit and was stopped too is reported as
  // limited. A failure to log the limit does not change the outcome.
  if (const auto* reached = error.record<limits::LimitReached>()) {
    (void)rt.log_record("limit", {{"name", reached->limit}, {"used", reached->used}, {"max", reached->max}});
    return RunOutcome{OutcomeKind::limit,
                      fmt::format("The assistant reached its {} limit. No further actions were started.", reached->limit)};
  }
  // No record is written here, since the log takes no more.
  if (error.has(log::LogFull::code))
    return RunOutcome{OutcomeKind::limit, "The assistant reached its action log limit. No further actions were started."};
  // An error that turns up once the person has stopped the task is most likely a result of the
  // stop, so the task ends as stopped and the error is dropped.
  if (rt.stopped()) return stopped_outcome();
  return unexpected(std::move(error));
}

}  // namespace rudivedava::assistant::run
