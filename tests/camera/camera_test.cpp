/*
 * Drives a Camera against a simulated device and judges it mainly by the log of register writes
 * and backend calls. A test usually makes a State, presets registers, opens a Camera on it and
 * compares the log entries after a mark with the expected sequence. Test and backend share the
 * State, so a test can change registers or inject failures while the camera is open and still look
 * at the State after the camera is gone. Reads leave no log entry, and neither do registers preset
 * with put.
 */
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "camera/camera.hpp"
#include "camera/fake_camera.hpp"

using namespace rudivedava;
using camera::Camera;
using Strings = std::vector<std::string>;

namespace {

types::CameraInfo identity() {
  types::CameraInfo info;
  info.id = "sim:fake";
  info.transport = types::Transport::of("simulator");
  info.vendor = "Test";
  info.model = "Fake";
  return info;
}

// The backend gets a shared pointer, so the State outlives the Camera. The checks of released
// depend on that.
Camera open(const std::shared_ptr<fake::State>& s) {
  return Camera::from_backend(identity(), std::make_unique<fake::Backend>(s));
}

using fake::failure;

std::size_t count(const Strings& log, const std::string& entry) {
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
}

}  // namespace

TEST(CameraObject, StartsTriggersStopsAndListsFeatures) {
  auto s = fake::make_state();
  // put writes straight to memory, without a log entry. The AcquisitionStart copy of this register
  // sits four bytes further on and stays Off.
  s->put(fake::reg::trigger_mode, 1);  // On for FrameStart only
  s->put(fake::reg::trigger_source, fake::software);
  // Left on the entry that is not triggered, so that the later checks can tell whether the camera
  // puts the selector back.
  s->put(fake::reg::trigger_selector, fake::acquisition_start);
  Camera cam = open(s);
  EXPECT_EQ(cam.info().profile.kind, camera_profile::CameraKind::area_scan);
  EXPECT_EQ(cam.info().id, "sim:fake");

  s->log.clear();
  cam.start();
  EXPECT_TRUE(cam.streaming());
  // The fake begins in SingleFrame, so start first switches to Continuous, which is 0. The lock
  // comes before the stream, and the stream, sized by PayloadSize, is up before the device is told
  // to acquire.
  EXPECT_EQ(s->log, (Strings{"AcquisitionMode=0", "TLParamsLocked=1", "start 4096", "AcquisitionStart=1"}));
  cam.start();  // already streaming: nothing is written
  EXPECT_EQ(s->log.size(), 4u);

  // The camera finds its targets by stepping the selector through its entries. Only FrameStart has
  // both mode On and source Software.
  EXPECT_EQ(cam.software_trigger(), std::vector<camera::TriggerTarget>{"FrameStart"});
  EXPECT_EQ(s->get(fake::reg::trigger_selector), fake::acquisition_start);  // restored after the probe
  // Marked after the probe, whose own selector writes would otherwise show up in the comparison
  // below.
  std::size_t mark = s->log.size();
  cam.request_frame();
  // Firing selects FrameStart (0), triggers, puts AcquisitionStart (1) back and only then asks the
  // backend for the frame.
  EXPECT_EQ(s->since(mark), (Strings{"TriggerSelector=0", "TriggerSoftware=1", "TriggerSelector=1", "request_frame"}));
  mark = s->log.size();
  cam.request_frame();  // the targets are cached
  EXPECT_EQ(count(s->since(mark), "TriggerSoftware=1"), 1u);

  std::vector<genicam::FeatureInfo> list = cam.features();
  Strings names;
  for (const auto& f : list) names.push_back(f.name);
  // The names come sorted. PixelFormat and HiddenGain are invisible and in no category of the XML,
  // and they are missing here, as are the start and stop commands.
  EXPECT_EQ(names, (Strings{"AcquisitionFrameRate", "AcquisitionMode", "Height", "PayloadSize", "TriggerMode",
                            "TriggerSelector", "TriggerSoftware", "TriggerSource", "Width"}));
  auto rate = std::find_if(list.begin(), list.end(), [](const auto& f) { return f.name == "AcquisitionFrameRate"; });
  EXPECT_EQ(rate->unit, "Hz");
  EXPECT_EQ(cam.info().profile.kind, camera_profile::CameraKind::area_scan);

  mark = s->log.size();
  cam.stop();
  EXPECT_FALSE(cam.streaming());
  // The reverse of start: the device stops first, then the stream, and the parameters are unlocked
  // last.
  EXPECT_EQ(s->since(mark), (Strings{"AcquisitionStop=1", "stop", "TLParamsLocked=0"}));
  cam.stop();  // stopped: nothing happens
  EXPECT_EQ(s->since(mark).size(), 3u);
  EXPECT_EQ(failure([&] { cam.request_frame(); }), "camera is not streaming");
}

TEST(CameraObject, ProfileFeaturesKeepHiddenValues) {
  auto s = fake::make_state();
  Camera cam = open(s);
  ASSERT_EQ(cam.profile_features().size(), 1u);
  // PixelFormat is invisible and so absent from features(), but its value is still kept for the
  // profile. HiddenGain, equally invisible, is not.
  EXPECT_EQ(cam.profile_features()[0].name, "PixelFormat");
  EXPECT_EQ(cam.profile_features()[0].value, json::Value("Mono8"));
  EXPECT_EQ(cam.xml(), s->xml);
}

TEST(CameraObject, AcquisitionModeIsSwitchedOnlyWhenContinuousIsOffered) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t continuous_available;
    bool switched;
  };
  // The second number feeds the availability of the Continuous entry. In the last case it is 0, so
  // start leaves SingleFrame in place and still succeeds.
  const Case cases[] = {{fake::single_frame, 1, true},
                        {fake::multi_frame, 1, true},
                        {fake::continuous, 1, false},
                        {fake::single_frame, 0, false}};
  for (const auto& c : cases) {
    auto s = fake::make_state();
    s->put(fake::reg::acquisition_mode, c.mode);
    s->put(fake::reg::continuous_available, c.continuous_available);
    Camera cam = open(s);
    s->log.clear();
    cam.start();
    EXPECT_TRUE(cam.streaming());
    EXPECT_EQ(count(s->log, "AcquisitionMode=0"), c.switched ? 1u : 0u) << c.mode << " " << c.continuous_available;
  }
}

TEST(CameraObject, PayloadSizeLimits) {
  struct Case {
    std::string kind;
    double value;
    std::string result;
  };
  // 268435456 is 256 * 1024 * 1024, the largest size accepted, and one byte more is refused. The
  // float case holds a whole number and fails all the same, because the node has the wrong type.
  const Case cases[] = {
      {"int", 268435456, "ok"},
      {"int", 268435457, "camera payload exceeds 256 MiB limit"},
      {"int", 0, "PayloadSize must be a positive integer"},
      {"signed", -1, "PayloadSize must be a positive integer"},
      {"float", 4096.0, "PayloadSize must be a positive integer"},
  };
  for (const auto& c : cases) {
    fake::Options o;
    o.payload = c.kind;
    auto s = fake::make_state(o);
    if (c.kind == "float") {
      s->put_double(fake::reg::payload_float, c.value);
    } else {
      // The detour through a signed integer keeps -1 well defined, since converting a negative
      // double straight to unsigned is not. The result is 0xFFFFFFFF, which the signed register
      // reads as -1.
      s->put(fake::reg::payload, static_cast<std::uint32_t>(static_cast<std::int64_t>(c.value)));
    }
    Camera cam = open(s);
    s->log.clear();
    EXPECT_EQ(failure([&] { cam.start(); }), c.result) << c.kind << " " << c.value;
    if (c.result != "ok") {
      EXPECT_FALSE(cam.streaming());
      // The lock this start took is given back.
      EXPECT_EQ(s->log.back(), "TLParamsLocked=0");
      // The payload is checked before the transport. With a valid size this simulated camera would
      // get the GigE Vision message instead, so the ok case is left out.
      EXPECT_EQ(failure([&] { cam.optimize_network(); }), c.result);
    }
  }
}

TEST(CameraObject, FailedStartsRollBack) {
  auto s = fake::make_state();
  s->fail_writes.insert(fake::reg::acquisition_start);
  Camera cam = open(s);
  s->log.clear();
  EXPECT_EQ(failure([&] { cam.start(); }), "write of 0xc failed");
  EXPECT_FALSE(cam.streaming());
  // A refused write is not logged, so AcquisitionStart=1 is missing. No AcquisitionStop follows
  // either, as the device never began; only the stream and the lock are undone.
  EXPECT_EQ(s->log, (Strings{"AcquisitionMode=0", "TLParamsLocked=1", "start 4096", "stop", "TLParamsLocked=0"}));

  auto t = fake::make_state();
  // User-controlled transfer adds a step after AcquisitionStart, which lets this start fail one
  // step later.
  t->put(fake::reg::transfer_mode, 1);
  t->fail_writes.insert(fake::reg::transfer_start);
  Camera cam2 = open(t);
  t->log.clear();
  EXPECT_EQ(failure([&] { cam2.start(); }), "write of 0x14 failed");
  // The first two entries, mode and lock, are skipped. This time acquisition was running, so the
  // rollback stops it as well.
  EXPECT_EQ(t->since(2), (Strings{"start 4096", "AcquisitionStart=1", "AcquisitionStop=1", "stop", "TLParamsLocked=0"}));
}

TEST(CameraObject, TransferControlFollowsTheMode) {
  for (std::uint32_t mode : {0u, 1u}) {
    auto s = fake::make_state();
    // Mode 0 is Basic and 1 is UserControlled. Only the second needs the transfer commands around
    // the stream.
    s->put(fake::reg::transfer_mode, mode);
    Camera cam = open(s);
    s->log.clear();
    cam.start();
    cam.stop();
    const bool user = mode == 1;
    EXPECT_EQ(count(s->log, "TransferStart=1"), user ? 1u : 0u);
    EXPECT_EQ(count(s->log, "TransferStop=1"), user ? 1u : 0u);
  }
}

TEST(CameraObject, StopRunsEveryStepAndReportsTheFirstFailure) {
  auto s = fake::make_state();
  Camera cam = open(s);
  cam.start();
  s->fail_writes.insert(fake::reg::acquisition_stop);
  s->fail_stop = true;
  std::size_t mark = s->log.size();
  // Two steps fail here, and the error of the earlier one is reported. The backend's own failure
  // must not replace it.
  EXPECT_EQ(failure([&] { cam.stop(); }), "write of 0x10 failed");
  EXPECT_FALSE(cam.streaming());
  // The refused AcquisitionStop leaves no entry. The stream stop and the unlock still run, so a
  // failing device does not stay locked.
  EXPECT_EQ(s->since(mark), (Strings{"stop", "TLParamsLocked=0"}));
}

TEST(CameraObject, SoftwareTriggerTargets) {
  struct Case {
    const char* name;
    bool selector;
    std::uint32_t mode;
    std::uint32_t source;
    // A nullopt target means the camera has no selector: the trigger is fired without selecting
    // anything first.
    std::vector<camera::TriggerTarget> targets;
  };
  const Case cases[] = {
      {"no selector, software trigger", false, 1, fake::software, {std::nullopt}},
      {"no selector, free run", false, 0, fake::software, {}},
      {"no selector, hardware line", false, 1, fake::line1, {}},
      {"selector, FrameStart triggered", true, 1, fake::software, {"FrameStart"}},
  };
  for (const auto& c : cases) {
    fake::Options o;
    o.trigger_selector = c.selector;
    auto s = fake::make_state(o);
    s->put(fake::reg::trigger_mode, c.mode);
    s->put(fake::reg::trigger_source, c.source);
    Camera cam = open(s);
    cam.start();
    EXPECT_EQ(cam.software_trigger(), c.targets) << c.name;
    std::size_t mark = s->log.size();
    cam.request_frame();
    Strings fired = s->since(mark);
    EXPECT_EQ(count(fired, "TriggerSoftware=1"), c.targets.size()) << c.name;
    if (!c.selector) {
      EXPECT_EQ(count(fired, "TriggerSelector=0"), 0u) << c.name;
    }
    // The backend is asked for a frame even when there is no target to fire.
    EXPECT_EQ(fired.back(), "request_frame") << c.name;
  }
}

TEST(CameraObject, WritesInvalidateTheTriggerCache) {
  fake::Options o;
  o.trigger_selector = false;
  auto s = fake::make_state(o);
  s->put(fake::reg::trigger_source, fake::software);
  Camera cam = open(s);
  cam.start();
  // This call fills the cache with an empty list while TriggerMode is Off. Without invalidation
  // the request below would fire nothing.
  EXPECT_TRUE(cam.software_trigger().empty());
  cam.set("TriggerMode", "On");
  std::size_t mark = s->log.size();
  cam.request_frame();
  EXPECT_EQ(s->since(mark), (Strings{"TriggerSoftware=1", "request_frame"}));
  // validate_set writes nothing and keeps the cache.
  cam.validate_set("TriggerMode", "Off");
  EXPECT_EQ(cam.software_trigger().size(), 1u);
  // Four zero bytes are TriggerMode Off. A raw memory write must drop the cache too, although it
  // names no feature.
  cam.write_memory(fake::reg::trigger_mode, {0, 0, 0, 0});
  EXPECT_TRUE(cam.software_trigger().empty());
}

TEST(CameraObject, FailedTriggerSelectionFiresNothing) {
  auto s = fake::make_state();
  s->put(fake::reg::trigger_mode, 1);
  s->put(fake::reg::trigger_source, fake::software);
  Camera cam = open(s);
  cam.start();
  // Fills the cache before the read failure is set, so the failure strikes in request_frame and
  // not in the probe.
  ASSERT_EQ(cam.software_trigger().size(), 1u);
  s->fail_reads.insert(fake::reg::trigger_selector);
  std::size_t mark = s->log.size();
  EXPECT_TRUE(failure([&] { cam.request_frame(); }).find("read of 0x20 failed") != std::string::npos);
  // If the current selector cannot be read, it could not be restored either. The request ends
  // before a trigger is fired or a frame is asked for.
  EXPECT_TRUE(s->since(mark).empty());
}

TEST(CameraObject, ReservedFeaturesAreRefused) {
  auto s = fake::make_state();
  Camera cam = open(s);
  const std::string lock = "TLParamsLocked follows the stream; start and stop set it";
  EXPECT_EQ(failure([&] { cam.set("TLParamsLocked", "1"); }), lock);
  EXPECT_EQ(failure([&] { cam.validate_set("TLParamsLocked", "0"); }), lock);
  // The abort and arm commands do not exist in the fake's XML, yet they get the same message, so
  // the refusal goes by name and not by a node lookup.
  for (const char* name : {"AcquisitionStart", "AcquisitionStop", "AcquisitionAbort", "AcquisitionArm",
                           "TransferStart", "TransferStop", "TransferAbort"}) {
    EXPECT_EQ(failure([&] { cam.execute(name); }), "use start/stop to manage transport and acquisition together");
  }
  // The text was compared above; the error itself is caught here because the transport code is
  // read from the Error object.
  try {
    cam.set("TLParamsLocked", "1");
  } catch (const Error& e) {
    EXPECT_EQ(types::error_transport_code(e), "usage");
  }
  EXPECT_EQ(failure([&] { cam.optimize_network(); }), "network tuning is only available for GigE Vision cameras");
  cam.start();
  // While streaming, this message wins over the one about the transport, although the camera is
  // still not a GigE Vision one.
  EXPECT_EQ(failure([&] { cam.optimize_network(); }), "stop acquisition before optimizing the camera network");
}

TEST(CameraObject, CommandsWaitAtMostTwoSeconds) {
  auto s = fake::make_state();
  Camera cam = open(s);
  cam.execute("TriggerSoftware");  // the device finishes at once
  // The register now keeps the 1 written to it, like a device that never reports the command as
  // done.
  s->self_clearing.erase(fake::reg::trigger_software);
  const auto begin = std::chrono::steady_clock::now();
  // Running out of time is not an error: execute gives up waiting and returns normally.
  EXPECT_EQ(failure([&] { cam.execute("TriggerSoftware"); }), "ok");
  const auto waited = std::chrono::steady_clock::now() - begin;
  // The lower bound leaves a little slack under the two seconds, the upper one leaves room for a
  // slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(CameraObject, EntryAvailability) {
  auto s = fake::make_state();
  Camera cam = open(s);
  EXPECT_EQ(cam.feature("TriggerSelector", "FrameStart"), genicam::Availability::available);
  // An entry is found by its short name and by its full node name, here with the enumeration's
  // name in front.
  EXPECT_EQ(cam.feature("TriggerSelector", "TriggerSelector_AcquisitionStart"), genicam::Availability::available);
  EXPECT_EQ(cam.feature("TriggerSelector", "LineStart"), genicam::Availability::not_implemented);
  EXPECT_EQ(cam.feature("NoSuchFeature", "x"), genicam::Availability::not_implemented);
  s->put(fake::reg::continuous_available, 0);
  // The entry exists but its availability register now reads 0, which is reported differently from
  // an entry the camera lacks. The change made after opening is seen.
  EXPECT_EQ(cam.feature("AcquisitionMode", "Continuous"), genicam::Availability::unavailable);
}

TEST(CameraObject, ConstructionReleasesTheLockAndReportsLoadFailures) {
  auto s = fake::make_state();
  // Stands for a lock left behind by someone else. put does not log, so the one entry below comes
  // from opening the camera.
  s->put(fake::reg::params_locked, 1);
  Camera cam = open(s);
  EXPECT_EQ(s->log, Strings{"TLParamsLocked=0"});

  auto gone = fake::make_state();
  gone->xml_fails = true;
  try {
    open(gone);
    FAIL() << "construction should fail";
  } catch (const Error& e) {
    // The message gains a prefix telling which step failed, while the backend's category survives
    // and still maps to its transport code.
    EXPECT_EQ(e.text(), "load camera GenICam XML: device gone");
    EXPECT_EQ(types::error_transport_code(e), "unavailable");
  }
  EXPECT_TRUE(gone->released);

  auto bad = fake::make_state();
  bad->xml = "<NotADescription/>";
  EXPECT_EQ(failure([&] { open(bad); }), "parse camera GenICam XML: expected GenICam RegisterDescription root");
  EXPECT_TRUE(bad->released);
}

// A camera an earlier client left acquiring keeps streaming where that
// client's stream went: opening it stops that acquisition, and a camera
// that refuses the stop opens all the same.
TEST(CameraObject, ConstructionStopsAnAcquisitionAnEarlierClientLeft) {
  struct Case {
    bool left_streaming;
    bool stop_refused;
    Strings log;
  };
  // In the third case the log is empty because the refused write throws before it is logged, not
  // because no stop was tried.
  for (const Case& c : {Case{false, false, {}}, Case{true, false, {"AcquisitionStop=1"}}, Case{true, true, {}}}) {
    auto s = fake::make_state();
    s->left_streaming = c.left_streaming;
    if (c.stop_refused) s->fail_writes.insert(fake::reg::acquisition_stop);
    Camera cam = open(s);
    EXPECT_EQ(s->log, c.log) << c.left_streaming << c.stop_refused;
    EXPECT_FALSE(cam.streaming());
  }
}

TEST(CameraObject, ReleaseStopsAStreamingCamera) {
  auto s = fake::make_state();
  {
    Camera cam = open(s);
    cam.start();
    // Both objects are destroyed at the end of this block, but the stop sequence may appear only
    // once, so the moved-from camera must do nothing.
    Camera moved = std::move(cam);
    s->log.clear();
  }
  EXPECT_EQ(s->log, (Strings{"AcquisitionStop=1", "stop", "TLParamsLocked=0"}));
  EXPECT_TRUE(s->released);
}

TEST(CameraObject, UnavailableEvidenceIsDroppedBeforeTheProfileSettles) {
  fake::Options o;
  o.depth_feature = true;
  auto present = fake::make_state(o);
  present->put(fake::reg::depth_available, 1);
  EXPECT_EQ(open(present).info().profile.kind, camera_profile::CameraKind::depth);

  // DepthMax is described in the XML here too, but its availability register is not set. It must
  // not count as evidence, so the profile falls back to area scan.
  auto absent = fake::make_state(o);
  Camera cam = open(absent);
  EXPECT_EQ(cam.info().profile.kind, camera_profile::CameraKind::area_scan);
  EXPECT_EQ(cam.info().profile.evidence, Strings{"Image dimensions and frame acquisition rate"});
}

TEST(CameraObject, TriggerQueries) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t source;
    bool external;
    bool software;
  };
  // Software counts as an external trigger as well, since frames then wait for a request.
  // FixedRate and Freerun do not, even with the mode On.
  const Case cases[] = {{1, fake::line1, true, false},
                        {1, fake::software, true, true},
                        {0, fake::software, false, false},
                        {1, fake::fixed_rate, false, false},
                        {1, fake::freerun, false, false}};
  for (const auto& c : cases) {
    auto s = fake::make_state();
    s->put(fake::reg::trigger_mode, c.mode);
    s->put(fake::reg::trigger_source, c.source);
    Camera cam = open(s);
    EXPECT_EQ(genicam::is_externally_triggered(cam), c.external) << c.mode << " " << c.source;
    EXPECT_EQ(engine::trigger_mode(cam), c.software) << c.mode << " " << c.source;
  }
  auto s = fake::make_state();
  s->put(fake::reg::trigger_mode, 1);
  s->fail_reads.insert(fake::reg::trigger_source);
  Camera cam = open(s);
  // With the mode On and an unreadable source, the two queries differ: the camera is taken as
  // externally triggered, but not as software triggered.
  EXPECT_TRUE(genicam::is_externally_triggered(cam));
  EXPECT_FALSE(engine::trigger_mode(cam));
}
