/*
 * Turns camera frames into textured quads: prepare takes a picture's pending frame, uploads its
 * bytes into an integer texture and writes its uniforms, and draw then paints it from the same
 * slot. Slots, keyed by source identity and picture key, carry the textures, the uniform buffer
 * and the choice between one to one, direct and decoded drawing from one call to the other, so
 * prepare has to run before draw. The decode pass runs inside prepare when that choice asks for it
 * and the decoded copy is stale. Programs are kept by layout, failures included, and textures go
 * when their key is released, their source expires or the frame's shape changes.
 */
#include "gui/platform/qt/frame_pipeline.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rudivedava::gui::platform::qt {

namespace {

// One source for every program; each entry point is chosen by a define, and
// KIND, PACKING, WORDS and SRGB are constants of the program, so that each one
// holds only its own format's decoding. A software rasteriser runs every
// side of a branch on a uniform, which would cost a Mono8 frame the work of
// the Bayer and packed paths at every fragment.
constexpr const char* kShader = R"GLSL(
layout(std140) uniform Uniforms {
  vec4 rect;    // image corners in clip space: left, top, right, bottom
  ivec2 size;   // frame width, height
  int kind;     // 0 mono, 1 RGB, 2 BGR, 3 Bayer, 4 RGBa, 5 BGRa, 6 YCbYCr, 7 CbYCrY
  int shift;    // brings a sample to 8 bits
  ivec4 cfa;    // colour of the 2x2 cell
  ivec4 flags;  // sRGB target, folded row texels, frame row bytes, packing
} u;

vec2 corner(int index) { return vec2(float(index & 1), float(index >> 1)); }

#ifdef VERTEX
#ifdef DECODE
void main() { gl_Position = vec4(2.0 * corner(gl_VertexID) - 1.0, 0.0, 1.0); }
#else
out vec2 uv;
void main() {
  vec2 c = corner(gl_VertexID);
  gl_Position = vec4(mix(u.rect.x, u.rect.z, c.x), mix(u.rect.y, u.rect.w, c.y), 0.0, 1.0);
  uv = c;
}
#endif
#else
uniform usampler2D frame;

// The 2x2 texels around the texel corner `c`, those outside the texture
// read at its edge, in a gather's order: lower left, lower right, upper
// right, upper left (with rows counted down the frame). One gather costs a
// software rasteriser what one load does.
#ifdef GL_ARB_texture_gather
uvec4 block(ivec2 c) { return textureGather(frame, vec2(c) / vec2(textureSize(frame, 0))); }
#else
uvec4 block(ivec2 c) {
  ivec2 last = textureSize(frame, 0) - 1;
  ivec2 lo = clamp(c - 1, ivec2(0), last), hi = clamp(c, ivec2(0), last);
  return uvec4(texelFetch(frame, ivec2(lo.x, hi.y), 0).r, texelFetch(frame, hi, 0).r,
               texelFetch(frame, ivec2(hi.x, lo.y), 0).r, texelFetch(frame, lo, 0).r);
}
#endif

#if WORDS
// The 32 bits from byte `at` of row `y`, first byte lowest: one gather
// reads the row's word that holds it and the next (the last word again at
// the row's end).
uint bytes(int y, int at) {
  uvec4 w = block(ivec2((at >> 2) + 1, y));
  uint i = uint(at & 3) * 8u;
  return (w.x >> i) | ((w.y << (31u - i)) << 1u);
}
#else
// Word `w` of a folded frame: its column and row without an integer
// division, which a software rasteriser does lane by lane. The quotient of
// the floats is off by at most one for any frame that fits a texture.
ivec2 folded(int w) {
  int columns = u.flags.y;
  int row = int(float(w) / float(columns));
  int column = w - row * columns;
  if (column < 0) {
    row -= 1;
    column += columns;
  }
  if (column >= columns) {
    row += 1;
    column -= columns;
  }
  return ivec2(column, row);
}

uint word_at(int w) {
  uvec4 t = texelFetch(frame, folded(w), 0);
  return t.r | (t.g << 8) | (t.b << 16) | (t.a << 24);
}

// The 32 bits from byte `at` of row `y` of a folded frame, first byte
// lowest; never reads past the frame's last word.
uint bytes(int y, int at) {
  at += y * u.flags.z;
  int word = at >> 2;
  int next = min(word + 1, (u.flags.z * u.size.y - 1) / 4);
  uint i = uint(at & 3) * 8u;
  return (word_at(word) >> i) | ((word_at(next) << (31u - i)) << 1u);
}
#endif

// The bits of two words after the first `skip`, `skip` from 8 to 32.
uint three(uint low, uint high, uint skip) { return ((low >> (skip - 1u)) >> 1u) | (high << (32u - skip)); }

// Samples brought to 8 bits.
uvec4 eight_bits(uvec4 v) { return min(v >> uint(u.shift), 255u); }

uint texel(ivec2 p) {
  uint value;
  if (PACKING == 0) {
    value = texelFetch(frame, p, 0).r;
  } else if (PACKING == 1) {
    int bits = u.shift + 8;
    int bit = p.x * bits;
    value = (bytes(p.y, bit >> 3) >> uint(bit & 7)) & ((1u << uint(bits)) - 1u);
  } else {
    uint b = bytes(p.y, (p.x >> 1) * 3);
    uint mask = (1u << uint(u.shift)) - 1u;
    uint high, low;
    if ((p.x & 1) == 0) {
      high = b & 255u;
      low = (b >> 8) & mask;
    } else {
      high = (b >> 16) & 255u;
      low = (b >> 12) & mask;
    }
    value = (high << uint(u.shift)) | low;
  }
  return min(value >> uint(u.shift), 255u);
}

// 65536 / n rounded up for the one to four samples of a demosaic's mean:
// (sum * share(n)) >> 16 is sum / n for every sum of up to four 8-bit
// samples, without an integer division, which a software rasteriser does
// lane by lane.
uint share(uint n) { return n == 3u ? 21846u : 65536u >> (n >> 1); }

uvec3 channel(int c) { return uvec3(c == 0 ? 1u : 0u, c == 1 ? 1u : 0u, c == 2 ? 1u : 0u); }

// Full-range BT.601 in 16-bit fixed point.
uvec3 yuv(ivec2 p) {
  uint b = bytes(p.y, (p.x & ~1) * 2);
  ivec4 at = KIND == 6 ? ivec4(0, 8, 16, 24) : ivec4(8, 0, 24, 16);
  int y = int((b >> uint((p.x & 1) == 0 ? at.x : at.z)) & 255u);
  int cb = int((b >> uint(at.y)) & 255u) - 128;
  int cr = (p.x | 1) >= u.size.x ? 0 : int((b >> uint(at.w)) & 255u) - 128;
  int r = y + ((91881 * cr + 32768) >> 16);
  int g = y + ((-22554 * cb - 46802 * cr + 32768) >> 16);
  int bl = y + ((116130 * cb + 32768) >> 16);
  return uvec3(clamp(ivec3(r, g, bl), 0, 255));
}

uvec3 decode(ivec2 p) {
  if (KIND == 1 || KIND == 2) {
    uint b = bytes(p.y, p.x * 3);
    uvec3 c = uvec3(b & 255u, (b >> 8) & 255u, (b >> 16) & 255u);
    return KIND == 1 ? c : c.bgr;
  }
  if (KIND == 4 || KIND == 5) {
    uvec4 t = texelFetch(frame, p, 0);
    return KIND == 4 ? t.rgb : t.bgr;
  }
  if (KIND == 6 || KIND == 7) return yuv(p);
  if (KIND == 0) return uvec3(texel(p));
  // The eight neighbours come in three groups of one colour each: the two
  // of the row, the two of the column and the four corners. Each channel
  // other than the pixel's own is the mean of its groups' samples within
  // the frame, rounded down. Every fragment reads all nine at coordinates
  // clamped to the frame and weighs those outside it zero, so that no lane
  // branches around a read.
  ivec2 last = u.size - 1;
  ivec2 lo = max(p - 1, ivec2(0)), hi = min(p + 1, last);
  uint wl = uint(p.x > 0), wr = uint(p.x < last.x), wa = uint(p.y > 0), wb = uint(p.y < last.y);
  uint t, l, r, a, b, above_left, below_right, above_right, below_left;
#if PACKING == 0 && WORDS
  // Four samples to a word: the gathers at the corner between two words
  // of the row read eight samples of rows y - 1 and y and of rows y + 1 and
  // y + 2, samples x - 1 to x + 1 among them; `skip` bits come before x - 1.
  int pair = (p.x >> 2) + ((p.x >> 1) & 1);
  uvec4 upper = block(ivec2(pair, p.y)), lower = block(ivec2(pair, p.y + 2));
  uint skip = uint(p.x + 3 - 4 * pair) * 8u;
  uint above = three(upper.w, upper.z, skip), here = three(upper.x, upper.y, skip);
  uint under = three(lower.w, lower.z, skip);
  t = (here >> 8) & 255u, l = here & 255u, r = (here >> 16) & 255u;
  a = (above >> 8) & 255u, above_left = above & 255u, above_right = (above >> 16) & 255u;
  b = (under >> 8) & 255u, below_left = under & 255u, below_right = (under >> 16) & 255u;
#elif PACKING == 0
  // The pixel's upper left block and its lower right hold seven of them;
  // the blocks to its upper right and lower left give the other corners.
  uvec4 ul = eight_bits(block(p)), lr = eight_bits(block(p + 1));
  t = ul.y, l = ul.x, a = ul.z, above_left = ul.w;
  r = lr.z, b = lr.x, below_right = lr.y;
  above_right = eight_bits(block(ivec2(p.x + 1, p.y))).z;
  below_left = eight_bits(block(ivec2(p.x, p.y + 1))).x;
#else
  above_right = texel(ivec2(hi.x, lo.y)), below_left = texel(ivec2(lo.x, hi.y));
  t = texel(p), l = texel(ivec2(lo.x, p.y)), r = texel(ivec2(hi.x, p.y));
  a = texel(ivec2(p.x, lo.y)), b = texel(ivec2(p.x, hi.y));
  above_left = texel(lo), below_right = texel(hi);
#endif
  l *= wl, r *= wr, a *= wa, b *= wb;
  uint corners = (above_left * wl + above_right * wr) * wa + (below_left * wl + below_right * wr) * wb;
  uint across = wl + wr, down = wa + wb;
  int at = (p.y & 1) * 2 + (p.x & 1);
  uvec3 row = channel(u.cfa[at ^ 1]), column = channel(u.cfa[at ^ 2]), corner = channel(u.cfa[at ^ 3]);
  uvec3 sum = row * (l + r) + column * (a + b) + corner * corners;
  uvec3 count = row * across + column * down + corner * (across * down);
  int own = u.cfa[at];
  uvec3 c;
  for (int i = 0; i < 3; ++i) c[i] = i == own || count[i] == 0u ? t : (sum[i] * share(count[i])) >> 16;
  return c;
}

#ifdef DECODE
out uvec4 color;
void main() { color = uvec4(decode(ivec2(gl_FragCoord.xy)), 255u); }
#else
in vec2 uv;
out vec4 color;

vec3 linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec3 pixel(ivec2 p) {
  ivec2 q = clamp(p, ivec2(0), u.size - 1);
#ifdef DIRECT
  return vec3(decode(q));
#else
  return vec3(texelFetch(frame, q, 0).rgb);
#endif
}

// Bilinear with clamp to edge over decoded 8-bit pixels, as images are
// sampled elsewhere in the window; with one frame pixel on each device
// pixel, the pixel under the fragment's centre, which is what the filter
// gives there.
void main() {
#if ONE_TO_ONE
  vec3 rgb = pixel(ivec2(floor(uv * vec2(u.size)))) / 255.0;
#else
  vec2 pos = uv * vec2(u.size) - 0.5;
  vec2 base = floor(pos);
  vec2 f = pos - base;
  ivec2 b = ivec2(base);
  vec3 top = mix(pixel(b), pixel(b + ivec2(1, 0)), f.x);
  vec3 bottom = mix(pixel(b + ivec2(0, 1)), pixel(b + ivec2(1, 1)), f.x);
  vec3 rgb = mix(top, bottom, f.y) / 255.0;
#endif
  if (SRGB != 0) rgb = linear(rgb);
  color = vec4(rgb, 1.0);
}
#endif
#endif
)GLSL";

// The three arguments that must agree in glTexImage2D and glTexSubImage2D: `internal` is how the
// driver stores a texel, `format` and `type` how the bytes handed over are read. The _INTEGER
// formats are required for the usampler2D reads; a plain GL_RED upload into an integer texture is
// a GL error.
struct TexelFormat {
  GLenum internal, format, type;
};
// Used for both allocating and filling a texture, so the two cannot disagree. A new format needs a
// case here, or it falls to the RGBA8UI return below the switch.
TexelFormat texel_format(gpu::TextureFormat f) {
  switch (f) {
    case gpu::TextureFormat::r8uint: return {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE};
    case gpu::TextureFormat::r16uint: return {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT};
    case gpu::TextureFormat::r32uint: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
    case gpu::TextureFormat::rgba8uint: break;
  }
  return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE};
}

// Allocates one level of storage with undefined contents, and leaves the texture bound to the
// active unit, so callers go on to upload or unbind it themselves.
GLuint integer_texture(QOpenGLExtraFunctions& gl, gpu::TextureFormat format, GLsizei width, GLsizei height) {
  GLuint t = 0;
  gl.glGenTextures(1, &t);
  gl.glBindTexture(GL_TEXTURE_2D, t);
  // Integer textures are complete only with nearest filtering and no mipmaps.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The shader's gathers rely on this clamp: at texel corner (0, 0) the block reaches column -1
  // and row -1, which must read the edge texel as the texelFetch fallback does with its own clamp.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The default maximum level is 1000; setting it to 0 tells the driver that the single level
  // allocated below is the whole texture.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  const TexelFormat f = texel_format(format);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), width, height, 0, f.format, f.type, nullptr);
  return t;
}

}  // namespace

// Compiles both stages, links them and ties the sampler to unit 0 once, since a uniform's value
// stays with the program. Both shaders are compiled even if the first fails, but only the first
// complaint is kept, and only if `problem` came in empty. It leaves no program current.
GLuint link_program(QOpenGLExtraFunctions& gl, const std::string& vertex, const std::string& fragment,
                    const char* sampler, std::string& problem) {
  // Gives a shader the caller must delete, or 0 after deleting the failed one, so the cleanup
  // below needs only to test for 0.
  auto compile = [&](GLenum stage, const std::string& text) -> GLuint {
    const char* src = text.c_str();
    GLuint s = gl.glCreateShader(stage);
    gl.glShaderSource(s, 1, &src, nullptr);
    gl.glCompileShader(s);
    GLint done = 0;
    gl.glGetShaderiv(s, GL_COMPILE_STATUS, &done);
    if (done) return s;
    char log[2048] = {};
    // The buffer starts zeroed and one byte is held back, so the text stays terminated even when
    // the driver writes nothing or the log is cut off.
    gl.glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    if (problem.empty()) problem = log;
    gl.glDeleteShader(s);
    return 0;
  };
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
  GLuint p = 0;
  if (vs && fs) {
    p = gl.glCreateProgram();
    gl.glAttachShader(p, vs);
    gl.glAttachShader(p, fs);
    gl.glLinkProgram(p);
    GLint linked = 0;
    gl.glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (!linked) {
      char log[2048] = {};
      gl.glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
      if (problem.empty()) problem = log;
      gl.glDeleteProgram(p);
      p = 0;
    }
  }
  // A shader attached to a live program is only marked for deletion and goes with that program, so
  // this serves success and failure alike.
  if (vs) gl.glDeleteShader(vs);
  if (fs) gl.glDeleteShader(fs);
  if (!p) return 0;
  // glUniform1i writes to the program in use, so the program has to be current for the next line.
  gl.glUseProgram(p);
  gl.glUniform1i(gl.glGetUniformLocation(p, sampler), 0);
  gl.glUseProgram(0);
  return p;
}

// Returns with the new framebuffer bound for both drawing and reading, so the caller can render at
// once but must bind its former target again itself. The result is a plain pair of names without a
// destructor: copies share them, and release has to be called on one.
ColourTarget ColourTarget::make(QOpenGLExtraFunctions& gl, GLsizei width, GLsizei height) {
  ColourTarget t;
  gl.glGenFramebuffers(1, &t.framebuffer);
  gl.glGenRenderbuffers(1, &t.colour);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, t.colour);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colour);
  return t;
}

void ColourTarget::release(QOpenGLExtraFunctions& gl) {
  if (framebuffer) gl.glDeleteFramebuffers(1, &framebuffer);
  if (colour) gl.glDeleteRenderbuffers(1, &colour);
  // Zeroed names turn a second release of the same object into a no-op.
  framebuffer = colour = 0;
}

// Assembles the source in the order GLSL demands: #version first, then the extension, then the
// defines that the shared shader text tests. `defines` has to end in a newline, as more text is
// put right behind it.
GLuint FramePipeline::build(const std::string& defines) {
  // Gathers where the driver has them (every 4.0 device); loads otherwise.
  const std::string head = std::string("#version 330 core\n#extension GL_ARB_texture_gather : enable\n#define SRGB ") +
                           (srgb_ ? "1" : "0") + "\n" + defines;
  // Both stages get the same defines and only the first also gets VERTEX, so DECODE selects the
  // vertex main without `uv` together with the fragment main that does not read it.
  const GLuint p = link_program(gl_, head + "#define VERTEX\n" + kShader, head + kShader, "frame", problem_);
  if (!p) return 0;
  const GLuint block = gl_.glGetUniformBlockIndex(p, "Uniforms");
  // Binding point 0 is where decode and draw attach a slot's uniform buffer; the three places have
  // to agree.
  if (block != GL_INVALID_INDEX) gl_.glUniformBlockBinding(p, block, 0);
  return p;
}

// Looks the program up or builds it. A failed build is stored as 0 too, so a layout that does not
// compile costs one attempt and not one for every frame.
GLuint FramePipeline::built(const ProgramKey& key) {
  if (auto it = programs_.find(key); it != programs_.end()) return it->second;
  // Indexed by the value of Stage, so the order must follow the enum: decode, direct, draw. The
  // shader tests only DECODE and DIRECT; DRAW works by leaving both undefined, which makes pixel()
  // read the finished colours.
  static constexpr const char* kStage[] = {"DECODE", "DIRECT", "DRAW"};
  const auto [stage, kind, packing, words, one_to_one] = key;
  // The key {direct, 3, 0, false, true}, for example, gives DIRECT, KIND 3, PACKING 0, WORDS 0 and
  // ONE_TO_ONE 1: Bayer samples, one to a texel, decoded while drawing without the bilinear
  // filter.
  const GLuint p = build(std::string("#define ") + kStage[static_cast<int>(stage)] + "\n#define KIND " +
                         std::to_string(kind) + "\n#define PACKING " + std::to_string(packing) + "\n#define WORDS " +
                         (words ? "1" : "0") + "\n#define ONE_TO_ONE " + (one_to_one ? "1" : "0") + "\n");
  programs_.emplace(key, p);
  return p;
}

// Reduces a slot to the parts of the key that change the program, so that equal programs are not
// built twice. The draw stage drops the layout, and the decode stage drops one_to_one because its
// main does not look at it.
GLuint FramePipeline::program_for(Stage stage, const gpu::Slot& s) {
  // Drawing a decoded texture does not depend on the frame's layout.
  const ProgramKey key = stage == Stage::draw ? ProgramKey{stage, 0, 0, false, s.one_to_one}
                                              : ProgramKey{stage, s.upload.plan.kind, s.upload.plan.packing,
                                                           s.upload.plan.format == gpu::TextureFormat::r32uint,
                                                           stage == Stage::direct && s.one_to_one};
  // Has to be read before built(), which records the key even on failure; afterwards each failure
  // would look known and nothing would be printed.
  const bool known = programs_.contains(key);
  // link_program keeps an earlier complaint if there is one, so the old text is cleared to let the
  // message below belong to this build.
  problem_.clear();
  const GLuint p = built(key);
  if (!p && !known) std::fprintf(stderr, "rudivedava: GPU preview shader did not build: %s\n", problem_.c_str());
  return p;
}

// The && chain stops at the first program that fails, which leaves that program's complaint in
// `problem_` and `ok_` false; prepare and draw then return at once.
FramePipeline::FramePipeline(QOpenGLExtraFunctions& gl, bool srgb_target) : gl_(gl), srgb_(srgb_target) {
  // Each stage is built now for the commonest layouts (mono drawn directly,
  // Bayer through the pass), so that a source that does not build turns
  // the path off at the start; the rest at their first frame.
  const bool made = built({Stage::direct, 0, 0, false, false}) && built({Stage::decode, 3, 0, false, false}) &&
                    built({Stage::draw, 0, 0, false, false});
  // The core profile refuses to draw without a bound vertex array, even though this one has no
  // attributes: the corners come from gl_VertexID alone.
  gl_.glGenVertexArrays(1, &vertex_array_);
  GLint side = 0;
  gl_.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  // A failed or senseless answer becomes 0, which turns the pipeline off below instead of wrapping
  // to a huge unsigned limit for upload_for.
  max_side_ = side > 0 ? static_cast<std::uint32_t>(side) : 0;
  ok_ = made && vertex_array_ && max_side_ > 0;
}

FramePipeline::~FramePipeline() {
  release_all();
  for (const auto& [key, p] : programs_)
    if (p) gl_.glDeleteProgram(p);
  if (vertex_array_) gl_.glDeleteVertexArrays(1, &vertex_array_);
}

// Zeroing the names is what matters to the other methods: draw falls back to direct drawing when
// `decoded_texture` is 0, and prepare makes a new texture and decodes again when the pass is next
// chosen.
void FramePipeline::free_decoded(gpu::Slot& s) {
  if (s.decoded_target) gl_.glDeleteFramebuffers(1, &s.decoded_target);
  if (s.decoded_texture) gl_.glDeleteTextures(1, &s.decoded_texture);
  s.decoded_target = s.decoded_texture = 0;
}

// Releases the GL objects but leaves the slot in the map, so callers remove the entry themselves.
void FramePipeline::free_slot(gpu::Slot& s) {
  free_decoded(s);
  if (s.sensor_texture) gl_.glDeleteTextures(1, &s.sensor_texture);
  if (s.uniform_buffer) gl_.glDeleteBuffers(1, &s.uniform_buffer);
  s.sensor_texture = s.uniform_buffer = 0;
}

// Leaves the programs and the vertex array alone, so the pipeline can go on: the next prepare
// registers its source again and a new frame fills a new slot.
void FramePipeline::release_all() {
  for (auto& [key, s] : slots_) free_slot(s);
  slots_.clear();
  sources_.clear();
}

const gpu::Slot* FramePipeline::slot(std::uintptr_t owner, std::string_view key) {
  return gpu::slot_get(slots_, owner, key);
}

// Frees the slots of sources whose shared state no longer exists. `sources_` holds weak pointers,
// so this record does not keep a source alive. Both loops step through the iterator that erase
// returns, as the erased one is invalid.
void FramePipeline::drop_gone_sources() {
  for (auto it = sources_.begin(); it != sources_.end();) {
    if (!it->second.expired()) {
      ++it;
      continue;
    }
    for (auto s = slots_.begin(); s != slots_.end();) {
      if (s->first.first == it->first) {
        free_slot(s->second);
        s = slots_.erase(s);
      } else {
        ++s;
      }
    }
    it = sources_.erase(it);
  }
}

// Puts a frame's bytes into its slot's texture, making the slot anew when the shape differs. An
// error returns before the slot is touched, so the previous picture is still there and prepare
// decides to drop it.
std::optional<gpu::UploadError> FramePipeline::upload(std::uintptr_t owner, const std::string& key,
                                                      const types::Frame& frame) {
  const auto u = gpu::upload_for(frame.pixel_format, frame.width, frame.height, frame.data.size(), max_side_);
  if (!u) return u.error();
  gpu::Slot* s = gpu::slot_get(slots_, owner, key);
  // The frame's own size is compared besides the texture's because the decoded texture has the
  // frame's size and is not resized: two frame sizes that fit the same sensor texture still need
  // separate slots. The sample kind is not compared, as it changes no storage.
  const bool reuse = s && s->texture_width == u->texture_width && s->texture_height == u->texture_height &&
                     s->format == u->plan.format && s->width == frame.width && s->height == frame.height;
  if (!reuse) {
    // The old slot is freed first, since overwriting it in the map would lose its GL names without
    // deleting them. From here `s` no longer points at a live slot until it is set again below.
    if (auto old = gpu::slot_remove(slots_, owner, key)) free_slot(*old);
    gpu::Slot made;
    made.sensor_texture = integer_texture(gl_, u->plan.format, static_cast<GLsizei>(u->texture_width),
                                          static_cast<GLsizei>(u->texture_height));
    gl_.glGenBuffers(1, &made.uniform_buffer);
    gl_.glBindBuffer(GL_UNIFORM_BUFFER, made.uniform_buffer);
    // Only the size is fixed here; prepare fills the buffer after each upload and before anything
    // reads it.
    gl_.glBufferData(GL_UNIFORM_BUFFER, sizeof(gpu::Uniforms), nullptr, GL_DYNAMIC_DRAW);
    gl_.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    made.width = frame.width;
    made.height = frame.height;
    made.texture_width = u->texture_width;
    made.texture_height = u->texture_height;
    made.format = u->plan.format;
    s = &slots_.insert_or_assign(gpu::SlotKey{owner, key}, made).first->second;
  }
  // Stored even when the slot is reused, because the kind, packing or shift may have changed with
  // the storage staying the same, as between RGB and BGR; the program and the uniforms are chosen
  // from this.
  s->upload = *u;
  const TexelFormat f = texel_format(u->plan.format);
  gl_.glBindTexture(GL_TEXTURE_2D, s->sensor_texture);
  // Rows follow each other without padding. With the default alignment of 4, a one-byte texture 5
  // texels wide would be read in steps of 8 bytes and each row would start 3 bytes further off.
  gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // A frame's words and samples are little-endian.
  gl_.glPixelStorei(GL_UNPACK_SWAP_BYTES, std::endian::native == std::endian::big ? GL_TRUE : GL_FALSE);
  // Straight from the session's frame: no processor pass over the pixels.
  if (u->full_rows > 0)
    gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(u->texture_width),
                        static_cast<GLsizei>(u->full_rows), f.format, f.type, frame.data.data());
  // A frame that ends inside a texture row cannot be uploaded from its own memory, as GL would
  // read a whole row past its end. With texture_row 4096, full_rows 3 and remainder 100, bytes
  // 12288 to 12387 are copied into a zeroed row of 4096 and sent as row 3.
  if (u->remainder > 0) {
    last_row_.assign(u->texture_row, 0);
    std::memcpy(last_row_.data(), frame.data.data() + std::size_t{u->full_rows} * u->texture_row, u->remainder);
    gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(u->full_rows), static_cast<GLsizei>(u->texture_width),
                        1, f.format, f.type, last_row_.data());
  }
  gl_.glBindTexture(GL_TEXTURE_2D, 0);
  // Marks the decoded copy as stale. Only decode() clears this, so a frame drawn directly stays
  // marked until a pass has run on it.
  s->dirty = true;
  return std::nullopt;
}

// Runs the shader once per frame pixel into the slot's decoded texture, whose framebuffer must
// exist by now. The draw framebuffer and the viewport are put back; blending and the scissor test
// stay off, and the program and texture stay bound, so the window's pass has to set what it needs.
void FramePipeline::decode(gpu::Slot& s) {
  const GLuint program = program_for(Stage::decode, s);
  if (!program) {
    // With the texture gone, draw decodes per fragment instead of showing undefined contents.
    free_decoded(s);  // nothing was decoded into it
    return;
  }
  GLint previous = 0, viewport[4] = {};
  gl_.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  gl_.glGetIntegerv(GL_VIEWPORT, viewport);
  gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.decoded_target);
  // One device pixel per frame pixel: the shader takes gl_FragCoord as the frame coordinate, so
  // texel (x, y) of the result is pixel (x, y) of the frame. A viewport left at the window's size
  // would leave pixels out or clip them.
  gl_.glViewport(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
  gl_.glDisable(GL_BLEND);
  // A scissor box left over from the window would cut the pass to part of the frame.
  gl_.glDisable(GL_SCISSOR_TEST);
  gl_.glUseProgram(program);
  gl_.glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.uniform_buffer);
  gl_.glActiveTexture(GL_TEXTURE0);
  gl_.glBindTexture(GL_TEXTURE_2D, s.sensor_texture);
  gl_.glBindVertexArray(vertex_array_);
  // Vertices 0 to 3 become the corners (0,0), (1,0), (0,1) and (1,1), which the decode stage
  // stretches to -1 to 1, so the strip's two triangles cover the whole viewport.
  gl_.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl_.glBindVertexArray(0);
  gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
  gl_.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  s.dirty = false;
}

// Works in a fixed order: drop what has gone, take the new frame, choose how to draw it, write the
// uniforms, then decode. It runs without a new frame as well, since a move or zoom alone changes
// the uniforms and may change the choice.
void FramePipeline::prepare(const gpu::Primitive& p, const gpu::ImageRect& bounds, float scale) {
  if (!ok_) return;
  const std::uintptr_t id = p.gpu.identity();
  // An existing entry is kept even if its source has expired. Should an identity be used again,
  // the sweep on the next line therefore still sees the old source as gone and frees its slots
  // before a new frame is stored; the entry is then added at the following prepare.
  sources_.try_emplace(id, p.gpu.shared());
  drop_gone_sources();
  gpu::Taken taken = gpu::take(*p.gpu.shared(), p.key);
  // Released keys go before the upload, so that a key released and filled again since the last
  // call ends with the new frame and not with an empty slot.
  for (const auto& key : taken.released)
    if (auto old = gpu::slot_remove(slots_, id, key)) free_slot(*old);
  if (taken.frame) {
    if (auto error = upload(id, p.key, *taken.frame)) {
      std::fprintf(stderr, "%s\n", gpu::failure_line(*error).c_str());
      // The slot goes with the failed frame, so nothing is drawn for this picture rather than an
      // outdated image, until a later frame uploads.
      if (auto old = gpu::slot_remove(slots_, id, p.key)) free_slot(*old);
    }
    taken.frame.reset();  // the bytes are with the driver now
  }
  // Looked up afresh because the steps above may have replaced or removed the slot. None is found
  // before the first frame or after a failed one.
  gpu::Slot* s = gpu::slot_get(slots_, id, p.key);
  if (!s) return;
  s->one_to_one = gpu::one_to_one(p.image, bounds, scale, s->width, s->height);
  // One to one, drawing decodes each frame pixel once, as the pass would.
  s->decode_pass = !s->one_to_one && gpu::use_decode_pass(s->upload.plan.kind, p.image, scale, s->width, s->height);
  // Has to follow the upload, which sets the plan and size, and come before decode, which reads
  // the size, shift and cell colours from this same buffer.
  const gpu::Uniforms u = gpu::uniforms_for(s->upload, s->width, s->height, p.image, bounds, srgb_);
  gl_.glBindBuffer(GL_UNIFORM_BUFFER, s->uniform_buffer);
  gl_.glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, &u);
  gl_.glBindBuffer(GL_UNIFORM_BUFFER, 0);
  if (!s->decode_pass) {
    // Gives the decoded copy's memory back as soon as the placement no longer calls for it; coming
    // back costs one new texture and one pass.
    free_decoded(*s);
    return;
  }
  // A texture that already exists has the right size, because upload replaces the whole slot when
  // the frame's size changes.
  if (!s->decoded_texture) {
    s->decoded_texture = integer_texture(gl_, gpu::TextureFormat::rgba8uint, static_cast<GLsizei>(s->width),
                                         static_cast<GLsizei>(s->height));
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    gl_.glGenFramebuffers(1, &s->decoded_target);
    // This may run while the window's framebuffer is bound, so that binding is saved and put back
    // around the attachment.
    GLint previous = 0;
    gl_.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s->decoded_target);
    gl_.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->decoded_texture, 0);
    gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    // The new texture's contents are undefined, so it needs a pass even if no frame came with this
    // call and the last one was already decoded.
    s->dirty = true;
  }
  // An unchanged frame under a changed placement skips the pass: the decoded pixels do not depend
  // on where the picture is shown.
  if (s->dirty) decode(*s);
}

// Paints from what prepare left in the slot and changes nothing in it. A picture without a slot,
// or whose program did not build, is skipped.
void FramePipeline::draw(const gpu::Primitive& p) {
  if (!ok_) return;
  gpu::Slot* s = gpu::slot_get(slots_, p.gpu.identity(), p.key);
  if (!s) return;
  // Both are needed: the pass may have been chosen and still left no texture, when its program did
  // not build, and then the direct stage takes over.
  const bool decoded = s->decoded_texture && s->decode_pass;
  const GLuint program = program_for(decoded ? Stage::draw : Stage::direct, *s);
  if (!program) return;
  gl_.glUseProgram(program);
  gl_.glBindBufferBase(GL_UNIFORM_BUFFER, 0, s->uniform_buffer);
  gl_.glActiveTexture(GL_TEXTURE0);
  // Either texture fits the shader's `frame` sampler, as both are unsigned integer textures; the
  // program chosen above has to match the one bound here.
  gl_.glBindTexture(GL_TEXTURE_2D, decoded ? s->decoded_texture : s->sensor_texture);
  gl_.glBindVertexArray(vertex_array_);
  gl_.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl_.glBindVertexArray(0);
  gl_.glBindTexture(GL_TEXTURE_2D, 0);
  gl_.glUseProgram(0);
}

}  // namespace rudivedava::gui::platform::qt
