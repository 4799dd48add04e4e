/*
 * Asks the Vulkan and OpenGL ES drivers which graphics adapter the computer has and describes it
 * as a JSON object. The driver calls are kept out of the reporting process: graphics and
 * probe_graphics start a child with "__gpu-probe", read one line from its pipe within a deadline,
 * and then kill it. The child's side is run_gpu_probe, which has find_adapter try Vulkan first and
 * OpenGL ES where needed, then writes the result of answer_for or a reason to standard output. A
 * driver that hangs or crashes therefore costs the parent a bounded wait and an "available": false
 * answer.
 */
#include "doctor/gpu.hpp"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>
// With prototypes off, the headers supply only types and constants, and the functions are looked
// up at run time. The program therefore needs neither library to start, and a missing one becomes
// a reason in the answer.
#define EGL_EGL_PROTOTYPES 0
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl31.h>

#include <fmt/format.h>

#include "process/process.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

extern char** environ;

namespace rudivedava::doctor {

namespace {

// A tier pairs the texture size to report with the floor each limit must reach. kTiers runs from
// the highest tier down, because limit_tier returns the first that fits.
struct Tier {
  std::uint32_t texture_2d;
  AdapterLimits floor;
};

// The default and the reduced ("downlevel") limit sets of a portable GPU
// interface: what a renderer may count on at each tier.
const Tier kTiers[] = {
    {8192, {8192, 8192, 2048, 256, 4, 65536, 134217728, 8, 16, 16384, 256, {256, 256, 64}, 65535}},
    {2048, {2048, 2048, 256, 256, 4, 16384, 134217728, 8, 16, 16352, 256, {256, 256, 64}, 65535}},
};

// One limit below the floor fails the whole tier: 16384-pixel textures do not help an adapter with
// only 2 bind groups, as both tiers ask for 4.
bool meets(const AdapterLimits& a, const AdapterLimits& f) {
  return a.max_texture_1d >= f.max_texture_1d && a.max_texture_2d >= f.max_texture_2d &&
         a.max_texture_3d >= f.max_texture_3d && a.max_array_layers >= f.max_array_layers &&
         a.max_bind_groups >= f.max_bind_groups && a.max_uniform_buffer >= f.max_uniform_buffer &&
         a.max_storage_buffer >= f.max_storage_buffer && a.max_vertex_buffers >= f.max_vertex_buffers &&
         a.max_vertex_attributes >= f.max_vertex_attributes &&
         a.max_compute_shared_memory >= f.max_compute_shared_memory &&
         a.max_compute_invocations >= f.max_compute_invocations && a.max_compute_size[0] >= f.max_compute_size[0] &&
         a.max_compute_size[1] >= f.max_compute_size[1] && a.max_compute_size[2] >= f.max_compute_size[2] &&
         a.max_compute_groups >= f.max_compute_groups;
}

// ---- Vulkan ------------------------------------------------------------------

struct Library {
  void* handle = nullptr;
  // A failed dlopen is not reported here. The handle stays null and symbol returns null, so
  // callers only need to test the function pointers they get.
  explicit Library(const char* name) : handle(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle) ::dlclose(handle);
  }
  // Copying is off because two owners would close the same handle twice.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <class F>
  F symbol(const char* name) const {
    return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
  }
};

// The loaders below us open the driver themselves and unload it when the
// instance or display ends. Drivers are not made to be unloaded (their
// threads, exit handlers and allocations outlive them), and the probe's
// process ends right after its answer, so every library loaded by then stays
// mapped until exit; a leak or fault report inside a driver then also names it.
struct KeepLoaded {
  // The work is done in the destructor, so where the object is declared decides when the libraries
  // are pinned: it must run before the guard that ends the instance or display.
  KeepLoaded() = default;
  KeepLoaded(const KeepLoaded&) = delete;
  KeepLoaded& operator=(const KeepLoaded&) = delete;
  ~KeepLoaded() {
    std::vector<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
          // The main program is listed with an empty name and needs no pinning.
          if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
          // Zero continues the iteration; any other value would stop it after this library.
          return 0;
        },
        &names);
    // Opened again outside the iteration, which holds the loader's lock.
    for (const std::string& name : names) {
      // RTLD_NOLOAD finds a library only if it is already mapped, and RTLD_NODELETE marks it to
      // stay mapped. The dlclose then gives back just the reference taken here.
      if (void* h = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(h);
    }
  }
};

// These words go into the answer as they are, and "cpu" is also the one is_software tests for.
const char* device_type_word(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "integrated";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "discrete";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "virtual";
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "cpu";
    default: return "other";
  }
}

// High performance first: discrete, integrated, virtual, CPU, other.
int preference(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
    default: return 4;
  }
}

// Returns the preferred Vulkan device with its limits, or a sentence saying which step failed. It
// does not reject software devices; find_adapter decides about those.
Result<Adapter, std::string> vulkan_adapter() {
  Library lib("libvulkan.so.1");
  auto get_proc = lib.symbol<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
  if (!get_proc) return unexpected(std::string("the Vulkan loader (libvulkan.so.1) is not installed"));
  // vkCreateInstance is a global function and is looked up without an instance; the lookups
  // further down need the instance it creates.
  auto create = reinterpret_cast<PFN_vkCreateInstance>(get_proc(nullptr, "vkCreateInstance"));
  if (!create) return unexpected(std::string("the Vulkan loader has no vkCreateInstance"));
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "rudivedava";
  // Vulkan 1.1 has vkGetPhysicalDeviceProperties2 in its core, so no extension has to be enabled
  // for it.
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (VkResult r = create(&info, nullptr, &instance); r != VK_SUCCESS) {
    return unexpected(r == VK_ERROR_INCOMPATIBLE_DRIVER ? std::string("no Vulkan driver is installed")
                                                        : fmt::format("Vulkan instance creation failed ({})", static_cast<int>(r)));
  }
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get_proc(instance, "vkDestroyInstance"));
  // From here on, every return destroys the instance through this guard.
  struct Cleanup {
    VkInstance i;
    PFN_vkDestroyInstance d;
    ~Cleanup() {
      if (d) d(i, nullptr);
    }
  } cleanup{instance, destroy};
  // Declared after cleanup and lib, so it is destroyed before them: the driver libraries are
  // pinned first, then the instance is destroyed, then the loader is closed.
  KeepLoaded keep_drivers;
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get_proc(instance, "vkEnumeratePhysicalDevices"));
  auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(get_proc(instance, "vkGetPhysicalDeviceProperties"));
  auto properties2 =
      reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(get_proc(instance, "vkGetPhysicalDeviceProperties2"));
  // properties2 is not required: without it only the driver name is left out.
  if (!enumerate || !properties) return unexpected(std::string("the Vulkan loader lacks device queries"));
  std::uint32_t count = 0;
  if (enumerate(instance, &count, nullptr) != VK_SUCCESS || count == 0) {
    return unexpected(std::string("Vulkan finds no device"));
  }
  std::vector<VkPhysicalDevice> devices(count);
  // The list may change between the two calls. VK_INCOMPLETE means there are now more devices than
  // there was room for, and those written are still good; if there are fewer, the resize below
  // drops the empty places.
  if (VkResult r = enumerate(instance, &count, devices.data()); r != VK_SUCCESS && r != VK_INCOMPLETE) {
    return unexpected(std::string("Vulkan cannot list its devices"));
  }
  devices.resize(count);
  VkPhysicalDevice best = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties best_props{};
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p{};
    properties(d, &p);
    // The strict comparison keeps the first of equals: for integrated, discrete, discrete the
    // second device wins and the third does not replace it.
    if (best == VK_NULL_HANDLE || preference(p.deviceType) < preference(best_props.deviceType)) {
      best = d;
      best_props = p;
    }
  }
  Adapter a;
  // strnlen keeps the read inside the fixed array even if a driver left out the terminator.
  a.name = utf8::lossy(std::string_view(best_props.deviceName, ::strnlen(best_props.deviceName, sizeof best_props.deviceName)));
  a.backend = "vulkan";
  a.device_type = device_type_word(best_props.deviceType);
  // The driver properties are core only from Vulkan 1.2, so the device's own version is tested,
  // not the one requested for the instance. For older devices the driver name is not filled in.
  if (properties2 && best_props.apiVersion >= VK_API_VERSION_1_2) {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // The driver fills structures chained through pNext, so `driver` has to be linked before the
    // call.
    p2.pNext = &driver;
    properties2(best, &p2);
    a.driver = utf8::lossy(std::string_view(driver.driverName, ::strnlen(driver.driverName, sizeof driver.driverName)));
  }
  const VkPhysicalDeviceLimits& l = best_props.limits;
  a.limits.max_texture_1d = l.maxImageDimension1D;
  a.limits.max_texture_2d = l.maxImageDimension2D;
  a.limits.max_texture_3d = l.maxImageDimension3D;
  a.limits.max_array_layers = l.maxImageArrayLayers;
  a.limits.max_bind_groups = l.maxBoundDescriptorSets;
  a.limits.max_uniform_buffer = l.maxUniformBufferRange;
  a.limits.max_storage_buffer = l.maxStorageBufferRange;
  a.limits.max_vertex_buffers = l.maxVertexInputBindings;
  a.limits.max_vertex_attributes = l.maxVertexInputAttributes;
  a.limits.max_compute_shared_memory = l.maxComputeSharedMemorySize;
  a.limits.max_compute_invocations = l.maxComputeWorkGroupInvocations;
  for (int i = 0; i < 3; ++i) a.limits.max_compute_size[i] = l.maxComputeWorkGroupSize[i];
  // A single number must hold on each axis, so the smallest counts: 65535, 65535 and 1000 give
  // 1000.
  a.limits.max_compute_groups =
      std::min({l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1], l.maxComputeWorkGroupCount[2]});
  return a;
}

// ---- OpenGL ES through EGL -----------------------------------------------------

Result<Adapter, std::string> gl_adapter() {
  Library lib("libEGL.so.1");
  auto get_proc = lib.symbol<PFNEGLGETPROCADDRESSPROC>("eglGetProcAddress");
  if (!get_proc) return unexpected(std::string("EGL (libEGL.so.1) is not installed"));
  // This is an extension function, so it is asked for through eglGetProcAddress and may be null;
  // the default display is used then. The core functions come from the library itself.
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
  auto get_display = lib.symbol<PFNEGLGETDISPLAYPROC>("eglGetDisplay");
  auto initialize = lib.symbol<PFNEGLINITIALIZEPROC>("eglInitialize");
  auto terminate = lib.symbol<PFNEGLTERMINATEPROC>("eglTerminate");
  auto bind_api = lib.symbol<PFNEGLBINDAPIPROC>("eglBindAPI");
  auto create_context = lib.symbol<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
  auto destroy_context = lib.symbol<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
  auto make_current = lib.symbol<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
  auto get_error = lib.symbol<PFNEGLGETERRORPROC>("eglGetError");
  if (!initialize || !terminate || !bind_api || !create_context || !make_current || !get_error || !destroy_context) {
    return unexpected(std::string("EGL lacks its core functions"));
  }
  // A display without a window system first (no X or Wayland needed), then the default one.
  EGLDisplay display = EGL_NO_DISPLAY;
  if (get_platform_display) display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  // The second attempt covers both a missing surfaceless display and one that exists but cannot be
  // initialised.
  if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor)) {
    display = get_display ? get_display(EGL_DEFAULT_DISPLAY) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor)) {
      return unexpected(fmt::format("EGL finds no display (error 0x{:x})", get_error()));
    }
  }
  // Created only once a display is initialised, so eglTerminate is never called for a failed one.
  struct Terminate {
    PFNEGLTERMINATEPROC t;
    EGLDisplay d;
    ~Terminate() { t(d); }
  } terminate_guard{terminate, display};
  KeepLoaded keep_drivers;
  // eglCreateContext makes a context for the API bound on this thread, so the binding has to come
  // first.
  if (!bind_api(EGL_OPENGL_ES_API)) return unexpected(std::string("EGL cannot use OpenGL ES"));
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  const EGLint fallback[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_NONE};
  // No surface is ever drawn to, so the context is created without a framebuffer configuration.
  // Version 3 is tried first and version 2 after it; queries that the older version does not know
  // come out as 0, so the adapter is still named but may reach no tier.
  EGLContext context = create_context(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) context = create_context(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, fallback);
  if (context == EGL_NO_CONTEXT) return unexpected(fmt::format("EGL cannot create an OpenGL ES context (error 0x{:x})", get_error()));
  // Declared last and so run first: the context is released from the thread and destroyed while
  // the display is still initialised. After it the libraries are pinned, the display is terminated
  // and libEGL is closed.
  struct Destroy {
    PFNEGLDESTROYCONTEXTPROC f;
    PFNEGLMAKECURRENTPROC m;
    EGLDisplay d;
    EGLContext c;
    ~Destroy() {
      m(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      f(d, c);
    }
  } destroy_guard{destroy_context, make_current, display, context};
  // The GL queries below answer only for a context that is current on this thread.
  if (!make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    return unexpected(fmt::format("EGL cannot use an OpenGL ES context without a surface (error 0x{:x})", get_error()));
  }
  auto get_string = reinterpret_cast<PFNGLGETSTRINGPROC>(get_proc("glGetString"));
  auto get_integer = reinterpret_cast<PFNGLGETINTEGERVPROC>(get_proc("glGetIntegerv"));
  auto get_integer_i = reinterpret_cast<PFNGLGETINTEGERI_VPROC>(get_proc("glGetIntegeri_v"));
  auto get_error_gl = reinterpret_cast<PFNGLGETERRORPROC>(get_proc("glGetError"));
  if (!get_string || !get_integer || !get_error_gl) return unexpected(std::string("OpenGL ES lacks its query functions"));
  auto text = [&](GLenum e) {
    const auto* s = reinterpret_cast<const char*>(get_string(e));
    return s ? utf8::lossy(s) : std::string();
  };
  // An unknown query raises a GL error and leaves v at 0. Reading the error also clears it, so it
  // is not blamed on the next query. Failed and negative values become 0, which is below each
  // floor in kTiers.
  auto integer = [&](GLenum e) -> std::uint32_t {
    GLint v = 0;
    get_integer(e, &v);
    return get_error_gl() == GL_NO_ERROR && v > 0 ? static_cast<std::uint32_t>(v) : 0;
  };
  Adapter a;
  a.name = text(GL_RENDERER);
  a.backend = "gl";
  a.driver = text(GL_VERSION);
  // OpenGL does not state the kind of device, so only a known software renderer's name gives
  // "cpu"; hardware is reported as "other".
  a.device_type = is_software(a.name, "") ? "cpu" : "other";
  AdapterLimits& l = a.limits;
  // OpenGL ES has no 1D textures, so the 2D size stands for both.
  l.max_texture_2d = l.max_texture_1d = integer(GL_MAX_TEXTURE_SIZE);
  l.max_texture_3d = integer(GL_MAX_3D_TEXTURE_SIZE);
  l.max_array_layers = integer(GL_MAX_ARRAY_TEXTURE_LAYERS);
  l.max_bind_groups = 4;  // bind groups are emulated on GL
  l.max_uniform_buffer = integer(GL_MAX_UNIFORM_BLOCK_SIZE);
  l.max_storage_buffer = integer(GL_MAX_SHADER_STORAGE_BLOCK_SIZE);
  l.max_vertex_buffers = integer(GL_MAX_VERTEX_ATTRIB_BINDINGS);
  l.max_vertex_attributes = integer(GL_MAX_VERTEX_ATTRIBS);
  l.max_compute_shared_memory = integer(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE);
  l.max_compute_invocations = integer(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
  if (get_integer_i) {
    // Starts at the largest value so that the first axis replaces it. The smallest axis remains,
    // and an axis whose query fails counts as 0 and brings the result to 0.
    std::uint32_t groups = UINT32_MAX;
    for (GLuint i = 0; i < 3; ++i) {
      GLint size = 0, count = 0;
      get_integer_i(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &size);
      get_integer_i(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i, &count);
      l.max_compute_size[i] = size > 0 ? static_cast<std::uint32_t>(size) : 0;
      groups = std::min(groups, count > 0 ? static_cast<std::uint32_t>(count) : 0u);
    }
    // Reads and drops an error the indexed queries may have raised, since those results are judged
    // by their values.
    get_error_gl();
    l.max_compute_groups = groups;
  }
  return a;
}

void write_all(int fd, std::string_view bytes) {
  static std::mutex lock;  // one writer of standard output at a time
  std::lock_guard guard(lock);
  int err = 0;
  if (!sys::try_write_all(fd, bytes.data(), bytes.size(), &err)) {
    // EIO stands in when the write failed without giving an error number.
    throw Error::os(err != 0 ? err : EIO, "write the GPU probe's answer");
  }
}

// The counterpart of answer_for: both set "available", so a reader can test that key before
// looking for the others.
json::Value unavailable(std::string reason) {
  json::Value v = json::Value::object();
  v["available"] = false;
  v["reason"] = std::move(reason);
  return v;
}

}  // namespace

// Gives the tier's size, not the adapter's own: if the other limits suffice, a 16384-pixel adapter
// gives 8192 and a 4096-pixel one gives 2048. Below the lower tier there is no value.
std::optional<std::uint32_t> limit_tier(const AdapterLimits& limits) {
  for (const Tier& t : kTiers) {
    if (meets(limits, t.floor)) return t.texture_2d;
  }
  return std::nullopt;
}

// The type alone settles it only when it is "cpu"; otherwise the name is searched without regard
// to case. gl_adapter relies on the name, passing an empty type.
bool is_software(std::string_view name, std::string_view device_type) {
  if (device_type == "cpu") return true;
  std::string lower = sys::ascii_lower(name);
  for (const char* s : {"llvmpipe", "lavapipe", "softpipe", "swiftshader", "basic render"}) {
    if (lower.find(s) != std::string::npos) return true;
  }
  return false;
}

json::Value answer_for(const Adapter& a) {
  json::Value v = json::Value::object();
  v["adapter"] = a.name;
  v["available"] = true;
  v["backend"] = a.backend;
  v["device_type"] = a.device_type;
  v["driver"] = a.driver;
  auto tier = limit_tier(a.limits);
  // Null means the adapter works but reaches no tier, which is different from being unavailable.
  v["max_texture_dimension_2d"] = tier ? json::Value(*tier) : json::Value(nullptr);
  v["software"] = is_software(a.name, a.device_type);
  return v;
}

Result<Adapter, std::string> find_adapter() {
  // High performance first: a hardware Vulkan device, else a hardware OpenGL
  // one, else whichever software renderer answered.
  auto vk = vulkan_adapter();
  // A hardware Vulkan device ends the search, so the EGL libraries are not even loaded then.
  if (vk && !is_software(vk->name, vk->device_type)) return vk;
  auto gl = gl_adapter();
  // OpenGL wins when it is hardware, or when Vulkan gave nothing at all. If both are software
  // renderers, Vulkan's is returned below.
  if (gl && (!vk || !is_software(gl->name, gl->device_type))) return gl;
  if (vk) return vk;
  // Reached only when both attempts failed, so both hold an error text to read.
  return unexpected(fmt::format("Vulkan: {}; OpenGL: {}", vk.error(), gl.error()));
}

// A failure is written as an ordinary answer too, so the parent learns the reason. The newline
// lets its read_line stop without waiting for this process to end.
void run_gpu_probe() {
  auto adapter = find_adapter();
  json::Value answer = adapter ? answer_for(*adapter) : unavailable(adapter.error());
  write_all(STDOUT_FILENO, json::dump(answer) + "\n");
}

Error gpu_timeout_error(std::chrono::seconds deadline) {
  return Error(Category::timeout, fmt::format("the graphics driver did not answer within {} s", deadline.count()));
}

// Tries the environment's choice, then the target of the link, then the link itself. The bare name
// at the end has no slash, which makes probe_graphics turn on the search path.
std::filesystem::path probe_executable(const std::filesystem::path& self) {
  if (const char* v = std::getenv("RUDIVEDAVA_EXECUTABLE")) return std::filesystem::path(v);
  std::error_code ec;
  auto own = std::filesystem::read_symlink(self, ec);
  if (!ec) return own;
  // The link runs this very executable even when its target cannot be read.
  if (::access(self.c_str(), X_OK) == 0) return self;
  return "rudivedava";
}

namespace {

// Children that did not end within the reaping bound after SIGKILL (stuck in
// the kernel); kept so they are never waited for on the reporting thread.
void keep_unreaped(process::Child child) {
  static std::mutex lock;
  static auto* kept = new std::vector<process::Child>();  // never destroyed: destroying would wait
  std::lock_guard guard(lock);
  // Each new arrival is a chance to reap the earlier ones, so the list holds only children that
  // had still not ended. One whose state cannot be asked is dropped as well.
  std::erase_if(*kept, [](process::Child& c) {
    try {
      return c.try_wait().has_value();
    } catch (...) {
      return true;
    }
  });
  kept->push_back(std::move(child));
}

// The first line of the pipe, at most kAnswerCap bytes, by the deadline.
// Nothing when the deadline passed first; the empty text when the stream
// ended, failed or held invalid UTF-8.
std::optional<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char buf[8192];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to 0 and counts as passed.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = sys::poll_until(&p, 1, deadline);
    if (ready < 0) return std::string();
    if (ready == 0) continue;
    // Never asks for more than the room left under the cap: with 100 bytes left, at most 100 are
    // read. The loop ends at the cap, so the request is never 0, which would look like the end of
    // the stream.
    std::size_t want = std::min(sizeof buf, kAnswerCap - line.size());
    ssize_t n = sys::restart_interrupted([&] { return ::read(fd, buf, want); });
    if (n < 0) return std::string();
    if (n == 0) break;
    std::string_view got(buf, static_cast<std::size_t>(n));
    if (auto nl = got.find('\n'); nl != std::string_view::npos) {
      // The newline is kept, so a blank line from the child is not mistaken for the empty text
      // that means no answer. Bytes after it are dropped.
      line.append(got.substr(0, nl + 1));
      break;
    }
    line.append(got);
    if (line.size() >= kAnswerCap) break;
  }
  return utf8::is_valid(line) ? line : std::string();
}

}  // namespace

// A failed launch, a missed deadline, an empty answer and unparsable text each become an
// unavailable object with its own reason, so the caller gets a graphics value in these cases too.
json::Value probe_graphics(const std::filesystem::path& executable, std::chrono::milliseconds deadline) {
  process::Command command;
  command.program = executable.string();
  // Only the bare name, where this program cannot name its own executable.
  command.search_path = !command.program.empty() && command.program.find('/') == std::string::npos;
  command.args = {"__gpu-probe"};
  command.env = process::child_environment();
  command.in = process::Stdio::null;
  command.out = process::Stdio::pipe;
  // What drivers print to standard error is discarded, so it does not reach the user's terminal.
  command.err = process::Stdio::null;
  process::Child child;
  try {
    child = process::spawn(command);
  } catch (const Error& e) {
    return unavailable(e.context("launch the GPU probe").text());
  }
  auto line = read_line(child.out.get(), std::chrono::steady_clock::now() + deadline);
  child.out = {};
  // The child is killed even after a good answer: the line is already in hand, and a driver may
  // still hang while shutting down.
  child.kill();
  // SIGKILL ends it at once unless it is stuck in the kernel; never wait long here.
  for (int i = 0; i < 100; ++i) {
    try {
      if (child.try_wait()) break;
    } catch (...) {
      break;
    }
    ::usleep(10000);
  }
  // A child that has not ended is handed over, because destroying it here would wait for it.
  if (!child.status()) keep_unreaped(std::move(child));
  if (!line) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline);
    return unavailable(gpu_timeout_error(secs.count() > 0 ? secs : kProbeDeadline).text());
  }
  if (line->empty()) return unavailable("the GPU probe stopped without an answer; the graphics driver may have crashed");
  try {
    return json::parse(*line);
  } catch (const std::exception& e) {
    return unavailable(error_text(e));
  }
}

json::Value graphics() { return probe_graphics(probe_executable()); }

}  // namespace rudivedava::doctor
