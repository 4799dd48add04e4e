// Round trip over generated operations: random instances of every one of
// the 47 operations, in the object and the positional form, must decode to
// the same operation, and each written form must read back to it.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "session_protocol/command.hpp"
#include "session/worker_line.hpp"

namespace rudivedava::session {
namespace {

using json::Value;

// Feeds randomly drawn operations through the session command decoder and writers, and checks that
// nothing changes on the way. Gen draws JSON values from one seeded engine, and keys_of holds, for
// each operation, an ordered key list whose makers call Gen. generate turns such a list into an
// object text and a positional text built from the same values, and decoded parses either one,
// reporting a parse error as a test failure. The order of draws is shared state: an added or
// removed draw changes each later value of the run.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // Needs n of at least 1. With 0 the bound n - 1 wraps to the largest size_t, and the result
  // would be no valid index.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 1; }

  // Half the draws come from the edge table, since a uniform 64-bit draw would almost never hit 0,
  // 1 or the values on either side of the 32-bit limit.
  Value u64() {
    static const std::uint64_t edges[] = {0, 1, 255, 4294967295ull, 4294967296ull, UINT64_MAX};
    if (coin()) return edges[below(std::size(edges))];
    return std::uniform_int_distribution<std::uint64_t>()(rng_);
  }
  Value u32() {
    static const std::uint32_t edges[] = {0, 1, 100000, UINT32_MAX};
    if (coin()) return edges[below(std::size(edges))];
    return std::uniform_int_distribution<std::uint32_t>()(rng_);
  }
  Value boolean() { return coin(); }
  Value f64() {
    // The entries are finite, as JSON has no infinity or NaN. 0.1 + 0.2 needs 17 significant
    // digits to read back exactly, and 5e-324 is the smallest positive double, so rounding in the
    // writer shows up.
    static const double edges[] = {0.0, 0.5, 1e-7, 29.97, 0.1 + 0.2, 1e300, -3.25, 5e-324, 240.0};
    if (coin()) return edges[below(std::size(edges))];
    return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
  }
  // Texts with quotes, backslashes, control characters and multi-byte characters.
  std::string text(bool controls = true) {
    static const char* pieces[] = {"a", "Z", "0", " ", "é", "日本", "😀", "\"", "\\", "/", "{frame}", "://", "="};
    static const char* control_pieces[] = {"\n", "\t", "\x01", "\x1f", "\x7f", "\u0085"};
    std::string out;
    // Gives 0 to 5 pieces, so the empty string comes up in about one draw of six.
    const std::size_t n = below(6);
    for (std::size_t i = 0; i < n; ++i) {
      // The && binds tighter than ?:, so a control piece is taken about once in six when controls
      // is true. When it is false, below(6) is not called at all and no draw is used up.
      out += controls && below(6) == 0 ? control_pieces[below(std::size(control_pieces))]
                                       : pieces[below(std::size(pieces))];
    }
    return out;
  }
  Value str() { return text(); }
  // An explicit null is a different case from an absent key. This makes the null; generate decides
  // about absence.
  Value opt_str() { return coin() ? Value(nullptr) : Value(text()); }
  Value opt_u64() { return coin() ? Value(nullptr) : u64(); }
  // Needs at least one word, because below cannot take 0.
  Value word(std::initializer_list<const char*> words) {
    return std::string(*(words.begin() + below(words.size())));
  }
  template <class Fn>
  Value list(Fn&& item, std::size_t max = 4) {
    Value out = Value::array();
    // n is drawn once, in the loop's first clause, and max itself is possible: the default of 4
    // gives 0 to 4 items.
    for (std::size_t i = 0, n = below(max + 1); i < n; ++i) out.push_back(item());
    return out;
  }
  Value strings() { return list([&] { return str(); }); }
  Value context() {
    Value out = Value::object();
    // Two equal keys collapse into one entry, so the object may hold fewer than n. A key may also
    // be empty or contain quotes and control characters.
    for (std::size_t i = 0, n = below(4); i < n; ++i) out[text()] = text();
    return out;
  }
  Value storage() {
    Value out = Value::object();
    if (coin()) out["max_bytes"] = u64();
    if (coin()) out["max_files"] = u32();
    // This key has three states: absent, null or a number.
    if (coin()) out["max_age_seconds"] = opt_u64();
    if (coin()) out["on_full"] = word({"stop", "delete-oldest"});
    return out;
  }
  // The same selector and value in either accepted shape, an object or a two-element array, so
  // lists built from it mix both.
  Value bank() { return coin() ? Value{{"selector", str()}, {"value", str()}} : Value::array({str(), str()}); }
  Value setup() {
    Value camera = {{"transport", word({"gig_e", "usb3", "simulator"})}, {"vendor", str()}, {"model", str()},
                    {"kind", word({"area_scan", "line_scan"})}};
    if (coin()) camera["serial"] = str();
    if (coin()) camera["id"] = str();
    Value doc = {{"version", 1}, {"name", str()}, {"saved_at", str()}, {"camera", camera}};
    if (coin()) doc["note"] = str();
    if (coin()) doc["auto"] = coin() ? Value(nullptr) : Value{{"balance", f64()}};
    doc["values"] = list([&] {
      Value v = {{"feature", str()}};
      switch (below(5)) {
        case 0: v["value"] = boolean(); break;
        case 1: v["value"] = u64(); break;
        // The cast comes before the minus sign because negating an unsigned size_t would wrap.
        // below(1000) gives 0 to 999, so the result runs from -1 down to -1000.
        case 2: v["value"] = -static_cast<std::int64_t>(below(1000)) - 1; break;
        case 3: v["value"] = f64(); break;
        default: v["value"] = str();
      }
      if (coin()) v["at"] = list([&] { return bank(); }, 2);
      return v;
    });
    if (coin()) {
      doc["skipped"] = list([&] {
        Value v = {{"feature", str()}, {"reason", str()}};
        if (coin()) v["at"] = list([&] { return bank(); }, 2);
        return v;
      });
    }
    return doc;
  }
  // Entries are either a plain text or an object with a feature and perhaps its "at" list, mixed
  // within one list.
  Value confirmed() {
    return list([&] {
      if (coin()) return str();
      Value at = {{"feature", str()}};
      if (coin()) at["at"] = list([&] { return bank(); }, 2);
      return at;
    });
  }
  Value login() {
    // The fixed "u" here and the "-password" suffix below keep both texts from being empty, and
    // text(false) keeps control pieces out of them.
    std::string user = "u" + text(false);
    std::string password = text(false) + "-password";
    return coin() ? Value{{"user", user}, {"password", password}} : Value::array({user, password});
  }
  Value bytes() {
    return list([&] { return Value(below(256)); }, 8);
  }
  // The four numbers come straight from f64, so they may be negative or as large as 1e300, and no
  // relation between them is kept.
  Value region() {
    if (coin()) return nullptr;
    return Value::array({f64(), f64(), f64(), f64()});
  }

 private:
  std::mt19937 rng_;
};

// One key of an operation in declaration order: how to make its value, and
// whether it may be left out (absent from objects, cut from array ends).
struct Key {
  // Not owned; the table passes string literals, which live as long as the program.
  const char* name;
  std::function<Value(Gen&)> make;
  bool optional = false;
};

Key req(const char* name, std::function<Value(Gen&)> make) { return {name, std::move(make), false}; }
// Optional means the key may be missing. Whether its value may be null is up to the maker, as with
// opt_str.
Key opt(const char* name, std::function<Value(Gen&)> make) { return {name, std::move(make), true}; }

// Wraps an expression in a lambda without captures that takes the generator as g. A comma in the
// expression must sit inside parentheses, since the preprocessor does not treat braces as
// grouping.
#define G(expr) [](Gen& g) { return expr; }

// The table is built on the first call and indexed by the number of the operation. An operation
// without an entry keeps an empty list and is tested as its bare word, so an operation that has
// keys must be entered here. List order is the order of the positional form.
const std::vector<Key>& keys_of(Op op) {
  static const auto table = [] {
    std::vector<std::vector<Key>> t(kOpCount);
    auto at = [&](Op op) -> std::vector<Key>& { return t[static_cast<std::size_t>(op)]; };
    const auto capture_tail = [](std::vector<Key> head) {
      head.push_back(opt("storage", G(g.storage())));
      head.push_back(opt("destination", G(g.opt_str())));
      head.push_back(opt("on_exists", G(g.word({"fail", "number"}))));
      head.push_back(opt("context", G(g.context())));
      return head;
    };
    // The bounded form ends in two required keys, so its array is never cut. The other form ends
    // in optional keys and can lose its whole tail, back to "output".
    const auto export_keys = [](std::vector<Key> head, bool bounded) {
      if (bounded) head.push_back(opt("approved_root", G(g.opt_str())));
      head.push_back(opt("formats", G(g.list([&] { return g.word({"csv", "parquet", "json", "jsonl"}); }))));
      head.push_back(opt("tables", G(g.strings())));
      head.push_back(opt("since_ms", G(g.opt_u64())));
      head.push_back(opt("until_ms", G(g.opt_u64())));
      head.push_back(opt("storage", G(g.storage())));
      if (bounded) {
        head.push_back(req("max_bytes", G(g.u64())));
        head.push_back(req("timeout_ms", G(g.u64())));
      } else {
        head.push_back(opt("media", G(g.word({"none", "images", "all"}))));
        head.push_back(opt("group_by", G(g.opt_str())));
      }
      return head;
    };
    // limit and timeout_ms can be missing from the object but not from the array, because the
    // required max_result_bytes follows them.
    const std::vector<Key> query_if = {req("slot_id", G(g.str())), req("sql", G(g.str())), opt("limit", G(g.u32())),
                                       opt("timeout_ms", G(g.u64())), req("max_result_bytes", G(g.u32()))};
    at(op_of<Discover>) = {req("timeout_ms", G(g.u64())), req("simulated", G(g.boolean()))};
    at(op_of<NetworkScan>) = {req("timeout_ms", G(g.u64()))};
    at(op_of<OptimizeNetwork>) = {req("bytes_per_second", G(g.u64()))};
    at(op_of<Connect>) = {req("camera", G(g.str())), req("timeout_ms", G(g.u64())),
                       opt("login", G(g.coin() ? Value(nullptr) : g.login())), opt("saved_login", G(g.boolean()))};
    at(op_of<Select>) = {req("camera", G(g.str()))};
    at(op_of<Get>) = {req("feature", G(g.str()))};
    at(op_of<Set>) = {req("feature", G(g.str())), req("value", G(g.str()))};
    at(op_of<SetMany>) = {req("values", G(g.list([&] {
                          return g.coin() ? Value{{"feature", g.str()}, {"value", g.str()}}
                                          : Value::array({g.str(), g.str()});
                        })))};
    at(op_of<Execute>) = {req("feature", G(g.str()))};
    at(op_of<ReplayCameraChange>) = {req("token", G(g.str())), req("undo", G(g.boolean()))};
    // Nothing here makes name and setup exclude each other: a draw may carry both, one or neither,
    // and the tests expect each of these to decode.
    at(op_of<SetupDiff>) = {opt("name", G(g.opt_str())), opt("setup", G(g.coin() ? Value(nullptr) : g.setup())),
                          opt("allow_other_model", G(g.boolean()))};
    at(op_of<ApplySetup>) = {opt("name", G(g.opt_str())),
                           opt("setup", G(g.coin() ? Value(nullptr) : g.setup())),
                           opt("digest", G(g.opt_str())),
                           opt("allow_other_model", G(g.boolean())),
                           opt("strict", G(g.boolean())),
                           opt("confirmed_disruptive", G(g.coin() ? Value(nullptr) : g.confirmed()))};
    at(op_of<Auto>) = {opt("balance", G(g.coin() ? Value(nullptr) : g.f64()))};
    at(op_of<Manual>) = {opt("revert", G(g.boolean()))};
    at(op_of<Capture>) = capture_tail({req("output", G(g.str())), req("count", G(g.u32())),
                                    req("timeout_ms", G(g.u64())), req("format", G(g.str()))});
    at(op_of<Schedule>) = capture_tail({req("output", G(g.str())), req("count", G(g.u32())),
                                     req("timeout_ms", G(g.u64())), req("format", G(g.str())),
                                     req("first_at_ms", G(g.u64())), req("interval_ms", G(g.u64()))});
    at(op_of<CancelJob>) = {req("id", G(g.u64()))};
    at(op_of<Frame>) = {opt("fresh", G(g.u32())), opt("timeout_ms", G(g.u64())), opt("max_dimension", G(g.u32())),
                     opt("format", G(g.word({"auto", "jpeg", "png"}))), opt("region", G(g.region()))};
    at(op_of<Grab>) = {req("timeout_ms", G(g.u64()))};
    at(op_of<Activity>) = {opt("after", G(g.opt_u64())), opt("timeout_ms", G(g.u64()))};
    at(op_of<ReadMemory>) = {req("address", G(g.u64())), req("length", G(g.u64()))};
    at(op_of<WriteMemory>) = {req("address", G(g.u64())), req("data", G(g.bytes()))};
    // Five required keys come first, then seven optional ones, so with the operation word the
    // array has between 6 and 13 elements.
    at(op_of<Forward>) = {req("output", G(g.str())),         req("codec", G(g.str())),
                       req("encoder", G(g.str())),        req("fps", G(g.f64())),
                       req("bitrate", G(g.str())),        opt("storage", G(g.storage())),
                       opt("max_file_bytes", G(g.u64())), opt("destination", G(g.opt_str())),
                       opt("on_exists", G(g.word({"fail", "number"}))), opt("context", G(g.context())),
                       opt("duration_ms", G(g.opt_u64())), opt("allow_visible_secret", G(g.boolean()))};
    at(op_of<StopForwardIf>) = {req("forwarding_id", G(g.str()))};
    at(op_of<DatasetOpen>) = {req("path", G(g.str())), opt("mode", G(g.word({"auto", "create", "open"}))),
                            opt("max_bytes", G(g.opt_u64()))};
    at(op_of<DatasetNote>) = {req("text", G(g.str())), opt("context", G(g.context())), opt("camera", G(g.opt_str()))};
    at(op_of<DatasetQuery>) = {req("sql", G(g.str())), opt("limit", G(g.u32())), opt("timeout_ms", G(g.u64()))};
    at(op_of<DatasetExport>) = export_keys({req("output", G(g.str()))}, false);
    // expected_slot_id is optional but stands before the required path, so the array always has a
    // place for it, holding null or a text.
    at(op_of<DatasetOpenIf>) = {opt("expected_slot_id", G(g.opt_str())), req("path", G(g.str())),
                               opt("mode", G(g.word({"auto", "create", "open"}))), opt("max_bytes", G(g.opt_u64()))};
    at(op_of<DatasetCloseIf>) = {req("slot_id", G(g.str()))};
    at(op_of<DatasetNoteIf>) = {req("slot_id", G(g.str())), req("text", G(g.str())), opt("context", G(g.context())),
                               opt("camera", G(g.opt_str()))};
    at(op_of<DatasetQueryIf>) = query_if;
    at(op_of<DatasetModelQueryIf>) = query_if;
    at(op_of<DatasetExportIf>) = export_keys({req("slot_id", G(g.str())), req("output", G(g.str()))}, true);
    at(op_of<DatasetSetAuto>) = {req("enabled", G(g.boolean()))};
    return t;
  }();
  return table[static_cast<std::size_t>(op)];
}

#undef G

struct Instance {
  std::string object;      // keys in random presence
  std::string positional;  // [op, values in declaration order], optional tail cut
};

// The two texts agree on the value of each key they share, but they drop optional keys
// independently, so they need not describe equal operations.
Instance generate(Op op, Gen& g) {
  const auto& keys = keys_of(op);
  Value object = Value::object();
  object["op"] = std::string(op_word(op));
  Value positional = Value::array({std::string(op_word(op))});
  std::vector<Value> values;
  // Each value is made once, before any key is dropped, so both forms use the same one.
  for (const Key& k : keys) values.push_back(k.make(g));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].optional || g.coin()) object[keys[i].name] = values[i];
  }
  // Only a tail of keys that may be left out can be cut from the array.
  std::size_t keep = keys.size();
  while (keep > 0 && keys[keep - 1].optional && g.coin()) --keep;
  // With two optional keys, as in Activity, keep starts at 2 and may stop at 2, 1 or 0; at 0 the
  // array is just the operation word.
  for (std::size_t i = 0; i < keep; ++i) positional.push_back(values[i]);
  return {json::dump(object), json::dump(positional)};
}

// Decodes or fails the test naming the text.
SessionCommand decoded(const std::string& text) {
  // ADD_FAILURE records the problem without leaving the function, which an ASSERT could not do
  // here because a value has to be returned. The Status command is a filler that lets the caller
  // go on to its own checks.
  try {
    return SessionCommand::from_json_slice(text);
  } catch (const Error& e) {
    ADD_FAILURE() << e.message() << "\n  in " << text;
    return SessionCommand(Status{});
  }
}

using testing::through_worker_line;

TEST(SessionCommandRoundTrip, GeneratedOperationsReadBackFromEveryForm) {
  Gen g(20261227);
  for (std::size_t i = 0; i < kOpCount; ++i) {
    // Relies on the operations being numbered from 0 to kOpCount - 1 without gaps.
    const Op op = static_cast<Op>(i);
    for (int round = 0; round < 60; ++round) {
      const Instance instance = generate(op, g);
      // Both texts are attached to any failure in this round, so a failing draw can be reproduced
      // without rerunning the generator.
      SCOPED_TRACE(instance.object);
      SCOPED_TRACE(instance.positional);
      SessionCommand command = decoded(instance.object);
      ASSERT_EQ(command.op(), op);
      // The array form lists the same keys by position; the object left some out.
      SessionCommand from_array = decoded(instance.positional);
      ASSERT_EQ(from_array.op(), op);
      // from_array is compared with its own rewritten form and not with command, since the two may
      // have been given different optional keys.
      EXPECT_EQ(decoded(json::dump(from_array.to_value())), from_array);

      std::string text;
      command.write_value(text);
      EXPECT_EQ(decoded(text), command);
      EXPECT_EQ(decoded(json::dump(command.to_value())), command);
      // The worker line must carry exactly the text that write_value gives, not merely an equal
      // command.
      EXPECT_EQ(through_worker_line(command), text);
      std::string again;
      decoded(text).write_value(again);
      EXPECT_EQ(again, text);  // writing is stable
      // EXPECT does not stop the test, so this ends it after the first bad round instead of
      // repeating the failure for later draws.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Where the object gives every key, the positional form of the same values
// is the same operation.
TEST(SessionCommandRoundTrip, PositionalFormMatchesTheObjectWithEveryKey) {
  Gen g(7);
  for (std::size_t i = 0; i < kOpCount; ++i) {
    const Op op = static_cast<Op>(i);
    const auto& keys = keys_of(op);
    for (int round = 0; round < 20; ++round) {
      Value object = Value::object();
      object["op"] = std::string(op_word(op));
      Value positional = Value::array({std::string(op_word(op))});
      for (const Key& k : keys) {
        // Drawn once and put in both forms; a second call to make would give a different value and
        // break the comparison. No key is left out here, so the two decoded commands can be
        // compared directly.
        Value v = k.make(g);
        object[k.name] = v;
        positional.push_back(v);
      }
      SCOPED_TRACE(json::dump(positional));
      EXPECT_EQ(decoded(json::dump(positional)),
                decoded(json::dump(object)));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace rudivedava::session
