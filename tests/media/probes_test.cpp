#include "media/probes.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The program is a stand-in that lists what the test leaves in its folder
// (and fails without an encoder listing). RUDIVEDAVA_FFMPEG gives it no
// probe file, so every answer below comes from an owner's memory.
TEST(MediaProbeMemory, TwoOwnersKeepTheirOwnAnswers) {
  rdv_fixtures::TempDir dir("rdv-media-probes");
  const fs::path program = dir / "ffmpeg";
  std::ofstream(program) << "#!/bin/sh\n"
                            "cd '" << dir.path().string() << "' || exit 1\n"
                            "case \"$*\" in\n"
                            "  *-encoders*) exec cat encoders;;\n"
                            "  *-demuxers*) exec cat demuxers;;\n"
                            "esac\n"
                            "exit 1\n";
  fs::permissions(program, fs::perms::owner_all);
  rdv_fixtures::ScopedEnv ffmpeg("RUDIVEDAVA_FFMPEG", program.string());
  auto lists = [&](const std::string& encoder, const std::string& demuxer) {
    std::ofstream(dir / "encoders") << "Encoders:\n ------\n V....D " << encoder << "  an encoder\n";
    std::ofstream(dir / "demuxers") << "File formats:\n  D. = Demuxing\n  --\n  D  " << demuxer << "  a container\n";
  };

  lists("libx264", "mov");
  media::Programs a, b;
  auto knows = [](media::Programs& owner) {
    bool found = false;
    media::with_probes(*owner.ffmpeg_path(), [&](media::Probes& p) { found = p.encoders.contains("x yuv 1x1"); });
    return found;
  };
  media::with_probes(*a.ffmpeg_path(), [](media::Probes& p) { p.encoders["x yuv 1x1"] = media::Found{true, 1}; });
  EXPECT_TRUE(knows(a)) << "the owner forgot its answer";
  EXPECT_FALSE(knows(b)) << "another owner saw it";

  EXPECT_EQ(*media::encoder_names(a), Names{"libx264"});
  EXPECT_EQ(media::local_file_formats(*a.ffmpeg_path()), "mov");
  lists("libx265", "avi");
  EXPECT_EQ(*media::encoder_names(a), Names{"libx264"}) << "listed again";
  EXPECT_EQ(media::local_file_formats(*a.ffmpeg_path()), "mov") << "listed again";
  EXPECT_EQ(*media::encoder_names(b), Names{"libx265"});
  EXPECT_EQ(media::local_file_formats(*b.ffmpeg_path()), "avi");

  // A failed listing is given again for a while, by its owner alone.
  fs::remove(dir / "encoders");
  media::Programs failing, other;
  const std::string failed = "FFmpeg could not list its encoders";
  EXPECT_EQ(rdv_fixtures::error_of([&] { media::encoder_names(failing); }), failed);
  lists("libx265", "avi");
  EXPECT_EQ(rdv_fixtures::error_of([&] { media::encoder_names(failing); }), failed);
  EXPECT_EQ(*media::encoder_names(other), Names{"libx265"});
}
