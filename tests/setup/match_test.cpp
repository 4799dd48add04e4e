// Which camera a setup came from, and resolving setup references.

#include <gtest/gtest.h>

#include "naming/scratch.hpp"
#include "setup/match.hpp"
#include "setup/sample.hpp"
#include "setup/store.hpp"

using namespace rudivedava;
using setup::MatchKind;

namespace {

// Checks how a saved camera compares with the one now connected, and how an operation that refers
// to a setup by name gets the document inline. The two builders here make both sides of a
// comparison, and a table feeds them to the matcher, which answers with a kind and the notes to
// show. The resolve test keeps its store in a temporary directory and depends on its order: save,
// take the digest, resolve, then save a changed setup over the first so that the old digest no
// longer fits.
types::CameraInfo info(types::Transport t, std::string vendor, std::string model, std::string serial = "",
                       std::string id = "cam") {
  types::CameraInfo c;
  c.transport = t;
  c.vendor = std::move(vendor);
  c.model = std::move(model);
  c.serial = std::move(serial);
  c.id = std::move(id);
  return c;
}

// Serial and id are optional here but plain strings in info, so a saved camera can lack a serial
// while a connected one reports an empty string. The rows that pass an id expect it to decide the
// match, even where vendor and model agree.
setup::SavedCamera saved(types::Transport t, std::string vendor, std::string model, std::optional<std::string> serial,
                         std::optional<std::string> id = std::nullopt) {
  setup::SavedCamera c;
  c.transport = t;
  c.vendor = std::move(vendor);
  c.model = std::move(model);
  c.serial = std::move(serial);
  c.id = std::move(id);
  return c;
}

using T = types::Transport;

}  // namespace

// Vendor, model and serial match after trimming and without regard to case, so " acme " equals
// Acme. A hub id is compared exactly: door and Door are different cameras. A changed transport
// does not stop a same_model result, and a missing serial lowers the result to same_model. Two
// media sources stay unknown_source even when their names agree.
TEST(SetupMatch, Kinds) {
  const auto acme = saved(T::of("gig_e"), "Acme", "X1", "7");
  // The notes are the complete list expected, so an empty list also checks that nothing is said to
  // the user.
  struct Case {
    setup::SavedCamera from;
    types::CameraInfo now;
    MatchKind kind;
    std::vector<std::string> notes;
  } cases[] = {
      {acme, info(T::of("gig_e"), " acme ", "x1 ", " 7"), MatchKind::same_camera, {}},
      {acme, info(T::of("usb3"), "Acme", "X1", "8"), MatchKind::same_model, {"Saved from another X1 (serial 7)."}},
      {saved(T::of("gig_e"), "Acme", "X1", std::nullopt), info(T::of("gig_e"), "Acme", "X1", "7"), MatchKind::same_model,
       {"Saved from another X1."}},
      {acme, info(T::of("gig_e"), "Acme", "X2", "7"), MatchKind::other_model,
       {"Saved from Acme X1; this camera is Acme X2; only settings both share apply."}},
      {saved(T::of("media"), "", "Office", std::nullopt), info(T::of("media"), "FFmpeg", "office"), MatchKind::unknown_source,
       {"Saved from an Office; Rudivedava cannot tell whether this is the same stream."}},
      {saved(T::of("media"), "", "RTSP stream", std::nullopt), info(T::of("media"), "", "rtsp stream"), MatchKind::unknown_source,
       {"Saved from an RTSP stream; Rudivedava cannot tell whether this is the same stream."}},
      {saved(T::of("media"), "", " ", std::nullopt), info(T::of("media"), "", ""), MatchKind::unknown_source,
       {"Saved from a media source; Rudivedava cannot tell whether this is the same stream."}},
      {saved(T::of("media"), "", "Door", std::nullopt), info(T::of("media"), "", "door"), MatchKind::unknown_source,
       {"Saved from a Door; Rudivedava cannot tell whether this is the same stream."}},
      {saved(T::of("media"), "", "Office", std::nullopt), info(T::of("gig_e"), "Acme", "Office"), MatchKind::other_model,
       {"Saved from Office; this camera is Acme Office; only settings both share apply."}},
      {saved(T::of("gig_e"), "Acme", "X1", std::nullopt, "hub:home/door"), info(T::of("usb3"), "Acme", "X1"),
       MatchKind::other_model, {"Saved from hub:home/door; this camera is Acme X1; only settings both share apply."}},
      {saved(T::of("gig_e"), "Acme", "X1", std::nullopt, "hub:home/door"), info(T::of("gig_e"), "Acme", "X1", "", "hub:home/door"),
       MatchKind::same_camera, {}},
      {saved(T::of("gig_e"), "Acme", "X1", std::nullopt, "hub:home/door"), info(T::of("gig_e"), "Acme", "X1", "", "hub:home/Door"),
       MatchKind::other_model,
       {"Saved from hub:home/door; this camera is hub:home/Door; only settings both share apply."}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    setup::Match m = setup::matching(cases[i].from, cases[i].now, scratch::setup_families());
    // Comparing the words instead of the enum values makes a failure readable; the streamed index
    // tells which row it was.
    EXPECT_EQ(setup::match_word(m.kind), setup::match_word(cases[i].kind)) << i;
    EXPECT_EQ(m.notes, cases[i].notes) << i;
  }
}

// A label joins the trimmed vendor and model, but leaves the vendor out when the model already
// starts with it: Acme with Acme X1 gives Acme X1, not Acme Acme X1.
TEST(SetupMatch, Descriptions) {
  EXPECT_EQ(setup::label("Acme", "Acme X1"), "Acme X1");
  EXPECT_EQ(setup::label(" Acme ", "X1"), "Acme X1");
  EXPECT_EQ(setup::label("", ""), "an unknown camera");
  EXPECT_EQ(setup::label("Acme", ""), "Acme");
  EXPECT_EQ(setup::label("", "X1"), "X1");
  EXPECT_EQ(setup::other_model_message(scratch::sample_setup(), info(T::of("usb3"), "Other", "Y")),
            "line-2 was saved from Acme X1; this camera is Other Y. Pass allow_other_model (CLI: --allow-other-model) "
            "to apply the settings both share.");
}

TEST(SetupResolve, InlinesNamedSetupsAndEnforcesTheReviewedDigest) {
  scratch::TempDir dir;
  setup::Store store(dir / "setups");
  setup::Setup s = scratch::sample_setup();
  store.save(s, false);
  // Taken before the setup changes below, so the same operation first passes and later fails.
  const std::string reviewed = setup::digest(s);

  json::Value op = {{"op", "apply_setup"}, {"name", "line-2"}, {"digest", reviewed}, {"strict", true}};
  json::Value out = setup::resolve(op, store);
  // The name is replaced by the document itself, while unrelated members such as strict must
  // survive.
  EXPECT_FALSE(out.contains("name"));
  EXPECT_EQ(out["strict"], true);
  EXPECT_EQ(setup::document(out["setup"]), s);

  // ExposureTime goes from 5000 to 9, which changes the digest of line-2. The save then needs true
  // because the name is already taken.
  s.values[0].value = {std::uint64_t{9}};
  store.save(s, true);
  try {
    setup::resolve(op, store);
    // Reached only when resolve does not throw; without it a missing refusal would pass unnoticed.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "Setup line-2 changed after it was reviewed; preview it again");
    EXPECT_EQ(e.category(), Category::operation_failed);
  }
  // read_setup carries no digest; other operations pass unchanged.
  json::Value read_op = {{"op", "read_setup"}, {"name", "line-2"}, {"digest", reviewed}};
  // The digest in this operation is stale by now, yet the current document comes back.
  EXPECT_EQ(setup::document(setup::resolve(read_op, store)["setup"]), s);
  json::Value other = {{"op", "set"}, {"name", "x"}};
  // A name member alone does not make a setup reference; the operation decides, so set keeps its
  // name.
  EXPECT_EQ(setup::resolve(other, store), other);

  // An inline setup wins over a name. Nothing was saved as "ignored", so looking it up would fail.
  json::Value inline_op = {{"op", "apply_setup"}, {"setup", scratch::sample_setup().to_value()}, {"name", "ignored"}};
  EXPECT_EQ(setup::document(setup::resolve(inline_op, store)["setup"]), scratch::sample_setup());
  try {
    // A null setup counts as no setup at all, and with no name either there is nothing to resolve.
    setup::resolve(json::Value{{"op", "apply_setup"}, {"setup", nullptr}}, store);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "name a setup or pass one inline");
  }
  try {
    setup::resolve(json::Value{{"op", "apply_setup"}, {"name", "nothing"}}, store);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "No saved setup named nothing. See rudivedava setup list");
  }
}
