// The feature editor's decisions: problem texts for typed values, the
// control by kind, captions and the millisecond note, the streaming lock,
// the newest pending change and the idle-writable record.
#include "gui/features/features_column/feature_editor.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::features::features_column {
namespace {

// The value 20 lies within the bounds of the features built here, so a refusal comes from the
// draft and not from the current value. Without inc the feature has no step.
FeatureInfo integer(double lo, double hi, std::optional<double> inc = std::nullopt) {
  FeatureInfo f;
  f.name = "Level";
  f.kind = "Integer";
  f.min = lo;
  f.max = hi;
  f.inc = inc;
  f.writable = true;
  f.value = 20;
  return f;
}

TEST(FeatureEditorProblems, TypedValuesAgainstTheFeature) {
  auto gain = integer(10, 100);
  // The copy keeps the minimum of 10, so "5" is too low for both features and the two texts differ
  // just in the unit.
  auto exposure = gain;
  exposure.name = "ExposureTime";
  exposure.kind = "Float";
  exposure.unit = "us";
  exposure.max = 1'000'000;
  // Steps of 8 from 0 take 16 and refuse 13, although both lie between 0 and 100.
  auto stepped = integer(0, 100, 8);
  FeatureInfo mode{.name = "Mode", .kind = "Enumeration", .writable = true, .choices = {"Off", "On"}};
  struct Case {
    const FeatureInfo* f;
    std::string draft;
    std::optional<std::string> text;  // none: no problem
  } cases[] = {
      {&gain, "5", "Too low: use at least 10"},
      {&gain, "500", "Too high: use at most 100"},
      {&exposure, "5", "Too low: use at least 10 \u00B5s"},
      {&exposure, "2000000", "Too high: use at most 1,000,000 \u00B5s"},
      {&gain, "50", std::nullopt},
      {&stepped, "16", std::nullopt},
      {&mode, "On", std::nullopt},
  };
  for (const auto& c : cases) {
    // No newer change is pending and no write was refused, so a problem found here can only come
    // from the draft.
    const auto p = problem_of(*c.f, true, c.draft, false, std::nullopt);
    // An absent problem becomes an empty optional, so a single comparison covers the rows that
    // expect a text and those that expect none.
    EXPECT_EQ(p ? std::optional(p->text) : std::nullopt, c.text) << c.draft;
    if (p) {
      EXPECT_TRUE(p->refused_draft);
    }
  }
  // The check's own words where no bound explains it.
  for (const auto& [f, draft] : std::vector<std::pair<const FeatureInfo*, std::string>>{
           {&gain, "ten"}, {&stepped, "13"}, {&mode, "Auto"}}) {
    // "ten" is no number, 13 is off the step of 8 and "Auto" is not among the choices; none of
    // these can be put as too low or too high.
    const auto p = problem_of(*f, true, draft, false, std::nullopt);
    ASSERT_TRUE(p) << draft;
    EXPECT_TRUE(p->refused_draft);
    EXPECT_EQ(p->text, p->check_message);
    // The check's words have to name the feature.
    EXPECT_NE(p->text.find(f->name), std::string::npos) << p->text;
  }
  // A refused write shows unless a newer change is pending; a valid draft
  // hides nothing.
  EXPECT_EQ(problem_of(gain, true, std::nullopt, false, std::string("camera said no"))->text, "camera said no");
  // The same refusal as above, but the fourth argument now reports a newer pending change, which
  // makes the old message out of date.
  EXPECT_FALSE(problem_of(gain, true, std::nullopt, true, std::string("camera said no")));
  EXPECT_FALSE(problem_of(gain, false, std::string("5"), false, std::nullopt));  // not editable: not checked
  // A message of several lines is cut to its first line and gets a capital; the carriage return
  // goes too, not just the line feed.
  EXPECT_EQ(problem_line("access denied\r\nby the device"), "Access denied");
}

TEST(FeatureEditorControls, ByKindInOrder) {
  FeatureInfo start{.name = "AcquisitionStart", .kind = "Command", .writable = true};
  // The three commands spell their kind in different cases, so the control must be found without
  // regard to case.
  FeatureInfo stop{.name = "AcquisitionStop", .kind = "command"};
  FeatureInfo reset{.name = "DeviceReset", .kind = "COMMAND"};
  FeatureInfo broken{.name = "Temp", .kind = "Float", .writable = true, .error = "read failed"};
  FeatureInfo flag{.name = "ReverseX", .kind = "Boolean", .writable = true};
  FeatureInfo mode{.name = "Mode", .kind = "Enumeration", .writable = true, .choices = {"Off"}};
  FeatureInfo text{.name = "UserId", .kind = "String", .writable = true};
  // The third argument turns the start command from a stream button into scan and save; the line
  // below passes the same feature without it.
  EXPECT_EQ(control_for(start, true, true), Control::scan_and_save);
  EXPECT_EQ(control_for(start, true, false), Control::stream);
  // The acquisition commands are told apart by name, and other commands fall to execute. Both this
  // one and the reset keep their button though the second argument is false, whereas the text
  // feature becomes read only with it.
  EXPECT_EQ(control_for(stop, false, false), Control::stop_stream);
  EXPECT_EQ(control_for(reset, false, false), Control::execute);
  // A feature that could not be read gets no control, even though it is writable and may be
  // edited.
  EXPECT_EQ(control_for(broken, true, false), Control::none);
  EXPECT_EQ(control_for(text, false, false), Control::read_only);
  EXPECT_EQ(control_for(flag, true, false), Control::toggle);
  EXPECT_EQ(control_for(mode, true, false), Control::choice);
  EXPECT_EQ(control_for(text, true, false), Control::text);
  // A feature without a value shows a dash rather than an empty field.
  EXPECT_EQ(value_text_of(text), "\u2014");
}

TEST(FeatureEditorCaptions, RangeUnitAndMilliseconds) {
  FeatureInfo exposure{.name = "ExposureTime", .kind = "Float", .value = 12500, .writable = true, .unit = "us",
                       .min = 10, .max = 1'000'000};
  // With no draft the number comes from the feature's own value: 12500 microseconds divided by
  // 1000 gives 12.5 ms.
  const auto note = millisecond_note(exposure, true, number_of(exposure, std::nullopt));
  EXPECT_EQ(note, "= 12.5 ms");
  // The note leads and the range follows, with the unit written once after the upper bound.
  EXPECT_EQ(range_caption(exposure, true, note), "= 12.5 ms \u00B7 10 \u2013 1,000,000 \u00B5s");
  EXPECT_TRUE(microsecond_box(exposure, true, 12500.0));
  // Whole milliseconds drop the decimals: 20000 gives "20" and not "20.0".
  EXPECT_EQ(millisecond_note(exposure, true, 20000.0), "= 20 ms");
  // The maximum decides, not the number passed in: 12500 would still make a note of 12.5 ms, but a
  // range up to 900 microseconds has no use for one.
  exposure.max = 900;
  EXPECT_FALSE(millisecond_note(exposure, true, 12500.0));  // the range stays below a millisecond
  EXPECT_FALSE(microsecond_box(exposure, true, 12500.0));
  // The bounds are still set; the false second argument alone empties the caption.
  EXPECT_EQ(range_caption(exposure, false, std::nullopt), "");

  // With just an upper bound the caption says "max", and the frame rate's Hz is shown as fps. A
  // feature with neither bound, as below, gets an empty caption.
  FeatureInfo rate{.name = "AcquisitionFrameRate", .unit = "Hz", .max = 60};
  EXPECT_EQ(range_caption(rate, true, std::nullopt), "max 60 fps");
  FeatureInfo bare{.name = "Offset"};
  EXPECT_EQ(range_caption(bare, true, std::nullopt), "");
  // The tip may hold several lines, and the read-only remark is added as one more at the end.
  EXPECT_EQ(label_tip("Gain\nAmplification", false, false, false), "Gain\nAmplification\nRead only");
  EXPECT_EQ(label_tip("Gain", false, true, false), "Gain");  // locked: the lock says why
}

TEST(FeatureNumberText, ExponentsAndThousands) {
  // Grouping starts at five digits, so 9999 stays plain and 12345 gets a comma, while a number
  // with a fraction, 12345.5, is left ungrouped. Negative zero loses its sign. Very large and very
  // small values take a short exponent without plus sign or padding: 0.00015 becomes "1.5e-4".
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},       {-0.0, "0"},           {12345, "12,345"},  {-20000, "-20,000"},
               {12345.5, "12345.5"}, {9999, "9999"}, {1e15, "1e15"},     {0.0005, "5e-4"},
               {0.00015, "1.5e-4"},  {1.5e15, "1.5e15"}};
  for (const auto& c : cases) EXPECT_EQ(feature_number_text(c.v), c.text) << c.v;
}

TEST(StreamingLock, LockedPendingAndInput) {
  FeatureInfo width{.name = "Width", .kind = "Integer", .writable = false};
  // Stands for the record made while the camera was idle; a feature named there and read only now
  // was closed by the stream.
  const std::set<std::string> was_writable{"Width"};
  // Three things have to hold together: the camera streams, the feature is read only now, and the
  // idle record names it. The checks that follow take these away in turn.
  EXPECT_TRUE(locked_while_streaming(true, width, &was_writable));  // read-only now, writable while idle
  EXPECT_FALSE(locked_while_streaming(true, width, nullptr));      // never writable: plain read only
  width.writable = true;
  EXPECT_FALSE(locked_while_streaming(false, width, nullptr));
  FeatureInfo gain{.name = "Gain", .kind = "Float", .writable = true};
  EXPECT_FALSE(locked_while_streaming(true, gain, nullptr));  // changeable while streaming

  EXPECT_TRUE(accepts_input(gain, false, false));
  // The feature is writable by now, so it is the third argument that shuts the input.
  EXPECT_FALSE(accepts_input(width, false, true));
  FeatureInfo managed{.name = "ExposureTime", .kind = "Float", .writable = false};
  EXPECT_TRUE(accepts_input(managed, true, false));  // automatic control gives it up when edited
  // A command is run rather than typed into, so being writable is not enough.
  EXPECT_FALSE(accepts_input(FeatureInfo{.name = "Go", .kind = "Command", .writable = true}, false, false));

  // One instant shared by several entries forces the tie to be settled by position in the list.
  // The entry for "other" is a second later, so it would win if the camera were ignored.
  const Instant t{};
  std::vector<PendingChange> pending{
      {PendingChange::Kind::write, "cam", "Gain", "1", t},
      {PendingChange::Kind::write, "cam", "Gain", "2", t},  // same instant: the later record
      {PendingChange::Kind::write, "other", "Gain", "3", t + std::chrono::seconds(1)},
      {PendingChange::Kind::write, std::nullopt, "Gain", "4", t},
  };
  EXPECT_EQ(latest_pending_change(pending, "Gain", std::string("cam"))->value, "2");
  // No camera means the entries recorded without one, not those of any camera: "3" is later but
  // belongs to "other". In the same way "4" did not win for "cam" above, though it stands after
  // "2".
  EXPECT_EQ(latest_pending_change(pending, "Gain", std::nullopt)->value, "4");
  // No match gives a null pointer, so a caller has to test the result before reading it.
  EXPECT_EQ(latest_pending_change(pending, "Width", std::string("cam")), nullptr);
}

TEST(IdleWritable, GrowsWhileIdleAndFollowsTheCameraList) {
  IdleWritable record;
  std::vector<FeatureInfo> features{{.name = "Width", .writable = true},
                                    {.name = "Gain", .writable = true},
                                    {.name = "Height", .writable = false}};
  const std::vector<std::string> cameras{"cam", "other"};
  // Idle with nothing writable still makes an entry. That keeps "seen idle, nothing writable"
  // apart from "not yet seen idle", where the camera is missing from the record.
  note_idle_writable(record, std::string("other"), false, std::vector<FeatureInfo>{}, cameras);
  EXPECT_EQ(record["other"], std::set<std::string>{});  // selected and idle: an empty set
  // The same list is offered twice, first streaming and then idle. What is writable during a
  // stream says nothing about the idle state, so only the second call may create the entry.
  note_idle_writable(record, std::string("cam"), true, features, cameras);
  EXPECT_FALSE(record.contains("cam"));  // streaming: not created
  note_idle_writable(record, std::string("cam"), false, features, cameras);
  // Gain is writable too and yet stays out of the record, as does the read-only Height.
  EXPECT_EQ(record["cam"], std::set<std::string>{"Width"});
  features[0].writable = false;  // later read-only while idle: stays
  // An idle reading adds names and does not take any away, so a feature that turned read only
  // keeps its place.
  note_idle_writable(record, std::string("cam"), false, features, cameras);
  EXPECT_EQ(record["cam"], std::set<std::string>{"Width"});
  // The selected camera keeps its entry after leaving the list; others lose theirs.
  note_idle_writable(record, std::string("cam"), true, features, std::vector<std::string>{});
  EXPECT_TRUE(record.contains("cam"));
  EXPECT_FALSE(record.contains("other"));
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column

namespace rudivedava::gui::features::features_column {
namespace {

TEST(ExposureJump, PicksTheSettingThatGovernsBrightness) {
  FeatureInfo auto_on{.name = "ExposureAuto", .value = "Continuous", .writable = true};
  FeatureInfo auto_off{.name = "ExposureAuto", .value = "Off", .writable = true};
  FeatureInfo time{.name = "ExposureTime", .writable = true};
  FeatureInfo abs{.name = "ExposureTimeAbs", .writable = true};
  FeatureInfo gain{.name = "Gain", .writable = true};
  FeatureInfo fixed_gain{.name = "Gain", .writable = false};
  using L = std::vector<FeatureInfo>;
  // Running automatic exposure comes first wherever it stands in the list; here it is second.
  EXPECT_EQ(exposure_feature_names(L{time, auto_on}), "ExposureAuto");
  // Switched off, the automatic feature no longer governs anything and the exposure time takes
  // over, though it is listed later.
  EXPECT_EQ(exposure_feature_names(L{auto_off, time}), "ExposureTime");
  // An exposure time goes before gain even when gain is listed first.
  EXPECT_EQ(exposure_feature_names(L{gain, abs}), "ExposureTimeAbs");
  // A read-only gain is no place to send the user, so there is no name at all.
  EXPECT_EQ(exposure_feature_names(L{fixed_gain}), std::nullopt);
  EXPECT_EQ(exposure_noun("ExposureAuto"), "auto exposure");
  EXPECT_EQ(exposure_noun("ExposureTimeAbs"), "exposure");
}

TEST(AutoExposureDetails, StrategyAndFigures) {
  // 999.5 is just under the change to milliseconds and keeps its unit; the gain is rounded to one
  // decimal, 3.24 to 3.2.
  EXPECT_EQ(auto_details("software", 999.5, 3.24, 30), "Rudivedava exposure \u00B7 999.5 \u00B5s \u00B7 3.2 dB \u00B7 30 fps");
  // At exactly 1000 microseconds the text changes to milliseconds with one decimal. A missing
  // figure takes its separator with it.
  EXPECT_EQ(auto_details("firmware", 1000, std::nullopt, std::nullopt), "Camera auto exposure \u00B7 1.0 ms");
  // 12345 microseconds are 12.345 ms and are shown as 12.3, while the frame rate keeps its
  // decimals.
  EXPECT_EQ(auto_details("none", 12345, std::nullopt, 29.97), "Frame rate only \u00B7 12.3 ms \u00B7 29.97 fps");
  // This strategy is shown by its own name, and without figures nothing follows it.
  EXPECT_EQ(auto_details("hybrid", std::nullopt, std::nullopt, std::nullopt), "hybrid");
}

TEST(SegmentedTabs, PillPortions) {
  using P = std::array<std::uint32_t, 3>;
  EXPECT_EQ(pill_portions(1, 0), (P{0, 1000, 0}));  // a single option: no parts around the pill
  EXPECT_EQ(pill_portions(2, 1), (P{1000, 1000, 0}));
  // The parts are thousandths of one option's width: 370 before the pill, 1000 for the pill and
  // 630 after it, which add up to 2000 for two options.
  EXPECT_EQ(pill_portions(2, 0.37f), (P{370, 1000, 630}));
  // Two options allow positions from 0 to 1, so 7 is drawn as 1 and the part after the pill cannot
  // go below zero.
  EXPECT_EQ(pill_portions(2, 7), (P{1000, 1000, 0}));  // clamped
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
