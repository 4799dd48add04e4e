# Third-party libraries. All come from Debian packages except DuckDB, which
# scripts/setup.sh unpacks into the dependency cache.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
# Time zones over the system's own database (built with USE_OS_TZDB).
find_package(date REQUIRED)

pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

if(DEFINED ENV{RUDIVEDAVA_DEPS})
  set(RDV_DEPS_DIR $ENV{RUDIVEDAVA_DEPS})
else()
  set(RDV_DEPS_DIR $ENV{HOME}/.cache/rudivedava-deps)
endif()
set(DUCKDB_ROOT ${RDV_DEPS_DIR}/duckdb-1.4.4 CACHE PATH "DuckDB headers and shared library")
find_library(DUCKDB_LIBRARY duckdb PATHS ${DUCKDB_ROOT}/lib NO_DEFAULT_PATH)
find_path(DUCKDB_INCLUDE_DIR duckdb.hpp PATHS ${DUCKDB_ROOT}/include NO_DEFAULT_PATH)
if(NOT DUCKDB_LIBRARY OR NOT DUCKDB_INCLUDE_DIR)
  message(FATAL_ERROR "DuckDB not found under ${DUCKDB_ROOT}; run scripts/setup.sh")
endif()
add_library(duckdb::duckdb SHARED IMPORTED GLOBAL)
set_target_properties(duckdb::duckdb PROPERTIES
  IMPORTED_LOCATION ${DUCKDB_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${DUCKDB_INCLUDE_DIR})
# Executables find the unpacked library without an install step.
set(CMAKE_BUILD_RPATH ${DUCKDB_ROOT}/lib)

# The workbench's platform layer: Qt for windows, drawing and accessibility,
# HarfBuzz and ICU for shaping, bidi and grapheme boundaries, Qt's widgets
# for its own file dialog where no desktop portal shows one, libxcb to ask
# whether the X server answers before Qt would abort. Only
# src/gui/platform/qt links them.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets DBus Svg Test)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
