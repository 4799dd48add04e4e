/*
 * Checks how an efficiency mode is read from text, options, the environment and JSON, and how a
 * final decision is made from it. The parsing tests call free functions and need no set-up. The
 * decision tests share a State that reads its environment and host facts through two fake
 * functions backed by globals. A test changes those globals or calls the State's setters, then
 * reads the decision with its reasons. An explicit choice outranks the host facts, which count
 * only in automatic mode.
 */
#include <gtest/gtest.h>

#include "efficiency/efficiency.hpp"
#include "fixtures/error_of.hpp"

using namespace rudivedava;
using efficiency::Mode;

using rdv_fixtures::error_of;

TEST(EfficiencyMode, FromTextTrimsAndIgnoresCase) {
  EXPECT_EQ(efficiency::mode_from_str(" Efficient "), Mode::Efficient);
  EXPECT_EQ(efficiency::mode_from_str("SMOOTH"), Mode::Smooth);
  EXPECT_EQ(efficiency::mode_from_str("auto"), Mode::Auto);
  EXPECT_EQ(error_of([] { efficiency::mode_from_str("fast"); }), "efficiency mode must be auto, smooth or efficient");
  EXPECT_EQ(efficiency::mode_text(Mode::Efficient), "efficient");
  EXPECT_EQ(json::dump(efficiency::mode_to_value(Mode::Smooth)), "\"smooth\"");
}

// Unlike mode_from_str, the option parser accepts only the exact lower-case word and reports
// anything else as a usage error.
TEST(EfficiencyMode, OptionValueMustBeAPossibleValue) {
  EXPECT_EQ(efficiency::parse_mode_arg("smooth"), Mode::Smooth);
  try {
    efficiency::parse_mode_arg("Smooth");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::usage);
  }
}

// Unset and blank both give no mode, so a lower-ranked source can still decide. An unknown word
// such as "fast" counts as set and becomes Auto instead of failing.
TEST(EfficiencyMode, EnvironmentValue) {
  struct Case {
    std::optional<std::string_view> raw;
    std::optional<Mode> mode;
  } cases[] = {
      {std::nullopt, std::nullopt},     {" Efficient ", Mode::Efficient}, {"fast", Mode::Auto},
      {"   ", std::nullopt},            {"", std::nullopt},               {"smooth", Mode::Smooth},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(efficiency::parse_environment_mode(c.raw), c.mode) << (c.raw ? *c.raw : "(unset)");
  }
}

TEST(EfficiencyMode, JsonWords) {
  auto read = [](std::string_view text) {
    return json::read_text(text, [](const json::In& in) { return efficiency::read_mode(in); });
  };
  EXPECT_EQ(read("\"efficient\""), Mode::Efficient);
  // JSON words are matched by exact case, and an unknown word falls back to Auto without an error.
  EXPECT_EQ(read("\"Efficient\""), Mode::Auto);
  EXPECT_EQ(read("\"auto\""), Mode::Auto);
  // An enum variant may also be written as a map with a single key, whose value must be null.
  EXPECT_EQ(read("{\"smooth\":null}"), Mode::Smooth);
  EXPECT_EQ(read("null"), std::nullopt);
  EXPECT_EQ(error_of([&] { read("3"); }), "invalid type: integer `3`, expected enum Mode at line 1 column 1");
  // The column points at the offending value: in {"smooth":1} the digit is the eleventh character.
  EXPECT_EQ(error_of([&] { read("{\"smooth\":1}"); }), "invalid type: integer `1`, expected unit variant at line 1 column 11");
  EXPECT_EQ(error_of([&] { read("{}"); }), "invalid value: map, expected map with a single key at line 1 column 0");
  // The same reader over a document value, without positions.
  json::Value doc = json::parse("{\"efficient\":null}");
  EXPECT_EQ(efficiency::read_mode(json::In(doc)), Mode::Efficient);
}

// Only the exact text "0" turns the switch off; unset, empty, "false" and " 0" with its space all
// leave it on.
TEST(EfficiencyMode, VideoToolboxSwitch) {
  EXPECT_FALSE(vtjpeg::switch_from("0"));
  for (auto raw : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                   std::optional<std::string_view>{"1"}, std::optional<std::string_view>{"false"},
                   std::optional<std::string_view>{" 0"}}) {
    EXPECT_TRUE(vtjpeg::switch_from(raw));
  }
}

TEST(EfficiencyMode, MemoryText) {
  EXPECT_EQ(efficiency::memory_text(std::uint64_t{2} << 30), "2.00 GiB");
  // 3 << 29 is three halves of 2^30, hence 1.50 GiB. GiB values show two decimals, smaller units
  // one.
  EXPECT_EQ(efficiency::memory_text(std::uint64_t{3} << 29), "1.50 GiB");
  EXPECT_EQ(efficiency::memory_text(512 * 1024), "512.0 KiB");
  EXPECT_EQ(efficiency::memory_text(std::uint64_t{1536} << 20 >> 1), "768.0 MiB");
}

// ---- decisions ---------------------------------------------------------------

namespace {

// The fakes are plain functions without captures, so their answers live in globals that SetUp must
// reset before each test.
std::optional<Mode> g_env;
efficiency::HostFacts g_facts;
std::optional<Mode> fake_env() { return g_env; }
// Returning a reference lets the State see facts that a test changes after constructing it.
const efficiency::HostFacts& fake_facts() { return g_facts; }

class Decisions : public ::testing::Test {
 protected:
  void SetUp() override {
    g_env.reset();
    g_facts = {};
    // Eight cores and 16 GiB make a host that gives no reason to save, so each test adds only the
    // weakness it is about.
    g_facts.cpu_cores = 8;
    g_facts.memory_total = std::uint64_t{16} << 30;
  }
  efficiency::State state{{&fake_env, &fake_facts}};
};

using Reasons = std::vector<std::string>;

}  // namespace

TEST_F(Decisions, CommandLineWinsOverEnvironment) {
  g_env = Mode::Efficient;
  state.configure(Mode::Smooth);
  auto d = state.current();
  EXPECT_FALSE(d.efficient);
  EXPECT_EQ(d.mode, Mode::Smooth);
  EXPECT_EQ(d.reasons, Reasons{"set by --efficiency smooth"});
}

TEST_F(Decisions, EnvironmentWinsOverDesktop) {
  g_env = Mode::Efficient;
  state.set_desktop_setting(Mode::Smooth);
  auto d = state.current();
  EXPECT_TRUE(d.efficient);
  EXPECT_EQ(d.reasons, Reasons{"set by RUDIVEDAVA_EFFICIENCY=efficient"});
  // With the environment cleared, the desktop setting decides.
  g_env.reset();
  state.set_desktop_setting(Mode::Efficient);
  EXPECT_EQ(state.current().reasons, Reasons{"set in the desktop settings"});
}

TEST_F(Decisions, AutoOnAStrongHostIsSmooth) {
  auto d = state.current();
  EXPECT_FALSE(d.efficient);
  EXPECT_EQ(d.mode, Mode::Auto);
  EXPECT_TRUE(d.reasons.empty());
  EXPECT_EQ(state.for_workers(), Mode::Auto);
}

// Reasons come in a fixed order: cores, memory, power profile, then hints. The battery is set too
// but adds no entry.
TEST_F(Decisions, SmallHostReasonsInOrder) {
  g_facts.cpu_cores = 2;
  g_facts.memory_total = std::uint64_t{3} << 29;  // 1.5 GiB
  g_facts.low_power = true;
  g_facts.on_battery = true;
  state.hint("the preview fell behind");
  auto d = state.current();
  EXPECT_TRUE(d.efficient);
  EXPECT_EQ(d.reasons, (Reasons{"2 CPU cores", "1.50 GiB of memory", "the low-power platform profile is on",
                                "the preview fell behind"}));
  EXPECT_EQ(state.for_workers(), Mode::Efficient);
  // current() works the decision out afresh, so the changed core count shows without a reset, now
  // in the singular.
  g_facts.cpu_cores = 1;
  EXPECT_EQ(state.current().reasons.front(), "1 CPU core");
}

TEST_F(Decisions, BatteryAloneIsNotAReason) {
  g_facts.on_battery = true;
  EXPECT_FALSE(state.current().efficient);
}

TEST_F(Decisions, HintsAreUniqueAndResetTheCache) {
  EXPECT_FALSE(state.efficient());
  // cached() is 1 after a smooth decision has been stored and 0 when none is stored. Adding or
  // clearing a hint returns it to 0, so the next efficient() call decides again.
  EXPECT_EQ(state.cached(), 1);
  state.hint("software rendering");
  EXPECT_EQ(state.cached(), 0);
  state.hint("software rendering");
  EXPECT_EQ(state.current().reasons, Reasons{"software rendering"});
  EXPECT_TRUE(state.efficient());
  state.clear_hint("software rendering");
  EXPECT_EQ(state.cached(), 0);
  EXPECT_FALSE(state.efficient());
}

TEST_F(Decisions, ExplicitAutoHidesTheDesktopSetting) {
  // Choosing Auto explicitly differs from not configuring at all: it still outranks the desktop
  // setting, so the strong host decides and the result is smooth.
  state.configure(Mode::Auto);
  state.set_desktop_setting(Mode::Efficient);
  auto d = state.current();
  EXPECT_FALSE(d.efficient);
  EXPECT_EQ(d.mode, Mode::Auto);
  EXPECT_TRUE(d.reasons.empty());
}
