#pragma once
// Shared libraries opened at run time rather than at start-up: a heavy
// library that most commands never call (the database engine's layer, the
// HTTP client, the credential store) costs a command nothing until it does.
// Opening binds every symbol at once, so a missing one fails here with its
// name instead of later in the middle of a call.

#include <string>
#include <string_view>

namespace rudivedava::sys {

class Library {
 public:
  // A system library by its file name ("libcurl.so.4"); `package` is the
  // Debian package that installs it, named in the fix. Throws an
  // `unavailable` error naming the library, the loader's reason and the fix.
  static Library system(std::string_view file, std::string_view package);
  // A module shipped beside this program's executable (the folder of
  // /proc/self/exe); `what` says in the error what the module carries.
  static Library beside_executable(std::string_view file, std::string_view what);

  // The library stays loaded for the rest of the process: functions and
  // objects it made may be in use anywhere, up to exit.
  Library(Library&&) noexcept = default;
  Library& operator=(Library&&) noexcept = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of a symbol; throws an `unavailable` error naming it.
  void* address(const char* name) const;
  // The same as a function pointer of the declared type:
  //   lib.bind(api.curl_easy_init, "curl_easy_init");
  template <class Fn>
  void bind(Fn& slot, const char* name) const {
    slot = reinterpret_cast<Fn>(address(name));
  }

  const std::string& name() const { return name_; }

 private:
  Library(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  void* handle_ = nullptr;
  std::string name_;
};

// The folder of this program's executable, read from /proc/self/exe.
std::string executable_folder();

}  // namespace rudivedava::sys
