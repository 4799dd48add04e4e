# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS):
# mends what CPack's Debian generator gets wrong for this package, so that
# the packages are as dpkg-buildpackage would make them.
#
# - rudivedava: CPack adds a postinst and a postrm that run ldconfig whenever
#   a shared object lies under /usr/lib, even in a private folder that the
#   dynamic linker never searches (lib/rudivedava is reached by $ORIGIN).
#   Those scripts go: the package needs no maintainer scripts.
# - rudivedava-dbgsym: CPack lists the debug files in md5sums under its own
#   build paths, and the package has no documents. The sums are written
#   again for the paths the package installs, and its document folder links
#   to rudivedava's (which it depends on in the same version), as
#   debhelper's debug packages do.

function(rdv_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed: ${err}${out}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  rdv_run(dpkg-deb -R "${package}" "${tree}")
  if(name MATCHES "\\.ddeb$")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
    list(SORT files)
    set(sums "")
    foreach(f IN LISTS files)
      if(NOT IS_SYMLINK "${tree}/${f}")
        file(MD5 "${tree}/${f}" sum)
        string(APPEND sums "${sum}  ${f}\n")
      endif()
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
    string(REGEX REPLACE "_.*" "" debug_package "${name}")
    string(REGEX REPLACE "-dbgsym$" "" main_package "${debug_package}")
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${main_package}" "${tree}/usr/share/doc/${debug_package}" SYMBOLIC)
  else()
    foreach(script postinst postrm)
      set(at "${tree}/DEBIAN/${script}")
      if(EXISTS "${at}")
        file(READ "${at}" body)
        # Only CPack's own script, which does nothing but call ldconfig.
        string(REGEX REPLACE "[ \t\n]+" " " body "${body}")
        if(body MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then ldconfig fi ?$")
          file(REMOVE "${at}")
        else()
          message(FATAL_ERROR "${name}: ${script} is not CPack's ldconfig script; leaving it would be wrong: ${body}")
        endif()
      endif()
    endforeach()
  endif()
  file(REMOVE "${package}")
  rdv_run(dpkg-deb --root-owner-group -Zxz -b "${tree}" "${package}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
