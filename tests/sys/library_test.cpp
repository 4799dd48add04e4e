// Libraries opened at run time: a present one binds its functions, and a
// missing library or symbol is an `unavailable` error that names it and
// says what to do.

#include "sys/library.hpp"

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/error.hpp"

namespace rudivedava::sys {
namespace {

TEST(Library, BindsTheFunctionsOfALibraryOnTheSystem) {
  const Library libc = Library::system("libc.so.6", "libc6");
  decltype(&::getpid) own_pid = nullptr;
  libc.bind(own_pid, "getpid");
  EXPECT_EQ(own_pid(), ::getpid());
}

TEST(Library, MissingPiecesNameThemselvesAndTheFix) {
  struct Case {
    const char* what;
    std::function<void()> open;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"system library", [] { Library::system("librdv-absent.so.9", "rdv-absent9"); },
       {"librdv-absent.so.9", "install the Debian package rdv-absent9"}},
      {"module", [] { Library::beside_executable("librdv-absent-layer.so", "the absent layer"); },
       {executable_folder() + "/librdv-absent-layer.so", "the absent layer", "beside the executable"}},
      {"symbol", [] { Library::system("libc.so.6", "libc6").address("rdv_no_such_symbol"); },
       {"libc.so.6", "rdv_no_such_symbol"}},
  };
  for (const Case& c : cases) {
    try {
      c.open();
      ADD_FAILURE() << c.what << " opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), Category::unavailable) << c.what;
      for (const std::string& part : c.named) EXPECT_NE(e.text().find(part), std::string::npos) << e.text();
    }
  }
}

}  // namespace
}  // namespace rudivedava::sys
