#pragma once
// The GPU frame preview on OpenGL 3.3 core: camera frames uploaded as they
// came (8- and 16-bit samples, packed words, three-byte pixels, 4:2:2
// pairs) into unsigned integer textures and decoded by one shader to the
// processor conversion's exact 8-bit values. Three kinds of program: the
// decode pass into an RGBA8UI texture (Bayer shown at half resolution or
// more but not one to one, where drawing decodes each pixel once anyway),
// direct drawing that decodes per fragment, and drawing of a decoded
// texture; every read is an integer texel load or gather filtered by the
// shader. The decoding programs are made for one layout each (sample kind
// and packing), the first time a frame of it comes.
//
// Every call needs the context the pipeline was made in to be current.

#include <QOpenGLExtraFunctions>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gui/gpu/gpu.hpp"

namespace rudivedava::gui::platform::qt {

// A linked program of two GLSL sources whose texture unit 0 is `sampler`;
// 0 with the compiler's or linker's complaint in `problem`.
GLuint link_program(QOpenGLExtraFunctions& gl, const std::string& vertex, const std::string& fragment,
                    const char* sampler, std::string& problem);

// A framebuffer with one RGBA8 colour buffer of `width` x `height`.
struct ColourTarget {
  GLuint framebuffer = 0, colour = 0;
  static ColourTarget make(QOpenGLExtraFunctions& gl, GLsizei width, GLsizei height);
  void release(QOpenGLExtraFunctions& gl);
};

class FramePipeline {
 public:
  // Compiles the programs; `srgb_target` when the framebuffer re-encodes
  // to sRGB on write.
  explicit FramePipeline(QOpenGLExtraFunctions& gl, bool srgb_target = false);
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Whether the programs were made; a pipeline that failed draws nothing.
  bool ok() const { return ok_; }
  // The compiler's complaint when not ok.
  const std::string& problem() const { return problem_; }
  std::uint32_t max_texture_side() const { return max_side_; }

  // Before the window's pass: takes the primitive's new frame, uploads it,
  // writes its uniforms and runs the decode pass when chosen. `bounds` is
  // the clip (logical pixels) that the draw's viewport spans, `scale` the
  // physical pixels per logical pixel. Failures print their one line.
  void prepare(const gpu::Primitive& picture, const gpu::ImageRect& bounds, float scale);
  // Inside the window's pass, with the viewport set to the bounds.
  void draw(const gpu::Primitive& picture);

  // The slot of a picture (tests).
  const gpu::Slot* slot(std::uintptr_t owner, std::string_view key);
  std::size_t slot_count() const { return slots_.size(); }
  // Drops every slot (the context is going).
  void release_all();

 private:
  void drop_gone_sources();
  void free_slot(gpu::Slot& slot);
  void free_decoded(gpu::Slot& slot);
  std::optional<gpu::UploadError> upload(std::uintptr_t owner, const std::string& key, const types::Frame& frame);
  void decode(gpu::Slot& slot);
  // The decode pass, drawing that decodes per fragment, drawing of a
  // decoded texture.
  enum class Stage : std::uint8_t { decode, direct, draw };
  // A program's stage, the layout it decodes (sample kind, packing, rows
  // of 32-bit words) and whether it draws one frame pixel per device pixel.
  using ProgramKey = std::tuple<Stage, std::int32_t, std::int32_t, bool, bool>;
  // `stage`'s program for the slot's frame and placement, made at its first
  // use; 0 when it did not build (said once).
  GLuint program_for(Stage stage, const gpu::Slot& slot);
  // The same, built quietly: the complaint stays in `problem_`.
  GLuint built(const ProgramKey& key);
  GLuint build(const std::string& defines);

  QOpenGLExtraFunctions& gl_;
  bool srgb_;
  bool ok_ = false;
  std::string problem_;
  std::uint32_t max_side_ = 0;
  std::map<ProgramKey, std::uint32_t> programs_;
  std::uint32_t vertex_array_ = 0;
  gpu::SlotMap slots_;
  std::map<std::uintptr_t, std::weak_ptr<gpu::Shared>> sources_;
  std::vector<std::uint8_t> last_row_;  // the zero-padded end of a folded frame
};

}  // namespace rudivedava::gui::platform::qt
