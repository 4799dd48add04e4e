# The program as a Linux application: `cmake --install build --prefix P`
# lays it out under P, and `cpack -G DEB` in the build folder packages the
# same layout for Debian.
#
# The executable and everything it opens from its own folder stay together
# in lib/rudivedava: the dataset and window layers, DuckDB, the scanner
# helper and the browser assets. The program finds them beside
# /proc/self/exe, so one build works from the build tree and from any
# prefix; bin/rudivedava is a relative link to it, and every library's
# search path is relative ($ORIGIN).
set(RDV_INSTALL_PRIVATE lib/rudivedava)
# Installing and packaging take the tree as it was built: the test suite is
# most of `all`, and a package needs none of it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(RDV_APP_ID dev.rudivedava.Rudivedava)

# Before anything is copied: every file it takes is built (cmake/CheckBuilt.cmake
# says why the install does not build them itself). The list is written once
# every file is named, at the end of this file.
set(rdv_built_list ${CMAKE_BINARY_DIR}/packaging/built_files.cmake)
install(CODE "include(\"${rdv_built_list}\")")
install(CODE "include(\"${CMAKE_SOURCE_DIR}/cmake/CheckBuilt.cmake\")")

# Before anything is copied: every folder the install writes must be
# writable, so a read-only prefix (or a read-only part of it) fails with one
# clear error and leaves nothing half-installed.
set(rdv_install_folders . bin ${RDV_INSTALL_PRIVATE} share/applications share/icons share/metainfo
    share/bash-completion share/zsh share/fish share/man share/doc share/lintian)
install(CODE "
  set(rdv_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  foreach(rdv_folder ${rdv_install_folders})
    set(rdv_at \"\${rdv_root}/\${rdv_folder}\")
    while(NOT EXISTS \"\${rdv_at}\")
      get_filename_component(rdv_up \"\${rdv_at}\" DIRECTORY)
      if(rdv_up STREQUAL rdv_at)
        break()
      endif()
      set(rdv_at \"\${rdv_up}\")
    endwhile()
    if(rdv_folder STREQUAL \".\")
      set(rdv_prefix_at \"\${rdv_at}\")
    endif()
    set(rdv_probe \"\${rdv_at}/.rudivedava-install-check\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -E touch \"\${rdv_probe}\" RESULT_VARIABLE rdv_failed
                    OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE \"\${rdv_probe}\")
    if(rdv_failed OR NOT IS_DIRECTORY \"\${rdv_at}\")
      message(FATAL_ERROR \"cannot install Rudivedava into \${rdv_root}: \${rdv_at} is not a writable folder \"
        \"(read-only file system, or no permission); nothing was installed. Choose another --prefix, or \"
        \"install as a user who may write there.\")
    endif()
  endforeach()
")

# And room for it: a file system with too little space free is refused
# before anything is copied, rather than left with a program cut short. The
# files that make up nearly all of the install are counted (less what an
# earlier install of them there already takes), with a margin for the rest.
# rdv_prefix_at is the prefix's nearest existing folder, found above.
install(CODE "
  set(rdv_at \"\${rdv_prefix_at}\")
  file(GLOB rdv_web \"${CMAKE_BINARY_DIR}/web-client/dist/*\")
  set(rdv_needed 4194304)
  foreach(rdv_file \"$<TARGET_FILE:rudivedava>\" \"$<TARGET_FILE:rudivedava-scanner-helper>\"
                   \"$<TARGET_FILE:rudivedava_dataset_layer>\" \"$<TARGET_FILE:rudivedava_gui_layer>\"
                   \"${CMAKE_BINARY_DIR}/packaging/libduckdb.so\" \${rdv_web})
    file(SIZE \"\${rdv_file}\" rdv_size)
    get_filename_component(rdv_name \"\${rdv_file}\" NAME)
    foreach(rdv_old \"\${rdv_root}/${RDV_INSTALL_PRIVATE}/\${rdv_name}\" \"\${rdv_root}/${RDV_INSTALL_PRIVATE}/web/\${rdv_name}\")
      if(EXISTS \"\${rdv_old}\" AND NOT IS_DIRECTORY \"\${rdv_old}\")
        file(SIZE \"\${rdv_old}\" rdv_old_size)
        math(EXPR rdv_size \"\${rdv_size} - \${rdv_old_size}\")
      endif()
    endforeach()
    if(rdv_size GREATER 0)
      math(EXPR rdv_needed \"\${rdv_needed} + \${rdv_size}\")
    endif()
  endforeach()
  execute_process(COMMAND df --output=avail -B1 \"\${rdv_at}\" OUTPUT_VARIABLE rdv_df RESULT_VARIABLE rdv_failed ERROR_QUIET)
  string(REGEX MATCH \"[0-9]+\" rdv_free \"\${rdv_df}\")
  if(NOT rdv_failed AND NOT rdv_free STREQUAL \"\" AND rdv_free LESS rdv_needed)
    math(EXPR rdv_needed_mb \"(\${rdv_needed} + 1048575) / 1048576\")
    math(EXPR rdv_free_mb \"\${rdv_free} / 1048576\")
    message(FATAL_ERROR \"cannot install Rudivedava into \${rdv_root}: it needs about \${rdv_needed_mb} MB and the file \"
      \"system of \${rdv_at} has \${rdv_free_mb} MB free; nothing was installed. Free some space there, or choose \"
      \"another --prefix.\")
  endif()
")

set_target_properties(rudivedava rudivedava_dataset_layer rudivedava_gui_layer PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS rudivedava rudivedava-scanner-helper RUNTIME DESTINATION ${RDV_INSTALL_PRIVATE})
install(TARGETS rudivedava_dataset_layer rudivedava_gui_layer LIBRARY DESTINATION ${RDV_INSTALL_PRIVATE})
# DuckDB's own build comes with its symbol table, which the program never
# reads; the install takes a stripped copy (its exported symbols stay).
set(rdv_duckdb ${CMAKE_BINARY_DIR}/packaging/libduckdb.so)
add_custom_command(OUTPUT ${rdv_duckdb}
  COMMAND ${CMAKE_OBJCOPY} --strip-unneeded ${DUCKDB_LIBRARY} ${rdv_duckdb}
  DEPENDS ${DUCKDB_LIBRARY}
  COMMENT "Stripping a copy of DuckDB's library for the install"
  VERBATIM)
add_custom_target(rudivedava_duckdb_stripped ALL DEPENDS ${rdv_duckdb})
install(FILES ${rdv_duckdb} DESTINATION ${RDV_INSTALL_PRIVATE})
# The client is built into the executable; the files are for --web-dir.
install(DIRECTORY ${CMAKE_BINARY_DIR}/web-client/dist/ DESTINATION ${RDV_INSTALL_PRIVATE}/web)
install(CODE "
  set(rdv_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${rdv_bin}\")
  file(CREATE_LINK ../${RDV_INSTALL_PRIVATE}/rudivedava \"\${rdv_bin}/rudivedava\" SYMBOLIC)
  message(STATUS \"Installing: \${rdv_bin}/rudivedava -> ../${RDV_INSTALL_PRIVATE}/rudivedava\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/bin/rudivedava\")
")

# Shell completions, written by the program itself from its command table.
set(rdv_completions ${CMAKE_BINARY_DIR}/completions)
set(rdv_completion_files "")
foreach(pair IN ITEMS "bash;rudivedava" "zsh;_rudivedava" "fish;rudivedava.fish")
  list(GET pair 0 shell)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${rdv_completions}/${shell}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${rdv_completions}/${shell}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:rudivedava> -DSHELL=${shell}
            -DOUT=${rdv_completions}/${shell}/${name} -P ${CMAKE_SOURCE_DIR}/cmake/WriteCompletions.cmake
    DEPENDS rudivedava ${CMAKE_SOURCE_DIR}/cmake/WriteCompletions.cmake
    COMMENT "Writing the ${shell} completions"
    VERBATIM)
  list(APPEND rdv_completion_files ${rdv_completions}/${shell}/${name})
endforeach()
add_custom_target(rudivedava_completions ALL DEPENDS ${rdv_completion_files})
install(FILES ${rdv_completions}/bash/rudivedava DESTINATION share/bash-completion/completions)
install(FILES ${rdv_completions}/zsh/_rudivedava DESTINATION share/zsh/vendor-completions)
install(FILES ${rdv_completions}/fish/rudivedava.fish DESTINATION share/fish/vendor_completions.d)

# The desktop entry, its icon and the AppStream description.
execute_process(COMMAND git log -1 --format=%cs WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE RDV_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT RDV_RELEASE_DATE)
  string(TIMESTAMP RDV_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
# The manual page, from the command definition, dated like the release.
set(rdv_man ${CMAKE_BINARY_DIR}/man/rudivedava.1)
add_custom_command(OUTPUT ${rdv_man}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND rudivedava_man_page ${rdv_man} ${RDV_RELEASE_DATE}
  # -n: no name or time stamp in the gzip header, so the file is reproducible.
  COMMAND gzip -9 -n -f -k ${rdv_man}
  DEPENDS rudivedava_man_page
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_target(rudivedava_man ALL DEPENDS ${rdv_man}.gz)
install(FILES ${rdv_man}.gz DESTINATION share/man/man1)

# The package's documents: the licences of everything it carries and the
# Debian changelog, whose latest entry must be this version's.
set(RDV_DEB_REVISION 1)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/linux/changelog rdv_changelog_top LIMIT_COUNT 1)
if(NOT rdv_changelog_top MATCHES "^rudivedava \\(${PROJECT_VERSION}-${RDV_DEB_REVISION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog begins with \"${rdv_changelog_top}\", not with an entry for "
                      "${PROJECT_VERSION}-${RDV_DEB_REVISION}: add one for this version at its top.")
endif()
set(rdv_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
add_custom_command(OUTPUT ${rdv_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/linux/changelog ${rdv_changelog}
  COMMAND gzip -9 -n -f ${rdv_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(rudivedava_documents ALL DEPENDS ${rdv_changelog}.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright ${rdv_changelog}.gz DESTINATION share/doc/rudivedava)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/lintian-overrides DESTINATION share/lintian/overrides RENAME rudivedava)

configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/${RDV_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${RDV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/${RDV_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${RDV_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/src/gui/brand/icon.png DESTINATION share/icons/hicolor/256x256/apps
        RENAME ${RDV_APP_ID}.png)

# The Debian package. dpkg-shlibdeps names the packages of every library the
# shipped files link; the libraries the program opens by name at run time
# (sys::Library::system) are linked into a probe that only dpkg-shlibdeps
# reads, so it names theirs too.
file(GLOB_RECURSE rdv_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
set(rdv_opened "")
foreach(source IN LISTS rdv_sources)
  file(STRINGS ${source} lines REGEX "Library::system\\(\"lib")
  foreach(line IN LISTS lines)
    # Whole names only: one made with a macro is linked by the window's layer.
    string(REGEX MATCHALL "Library::system\\(\"lib[^\"]+\\.so\\.[0-9]+\"" calls "${line}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "Library::system\\(\"([^\"]+)\"" "\\1" soname "${call}")
      list(APPEND rdv_opened ${soname})
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES rdv_opened)
list(SORT rdv_opened)
set(rdv_probe_source ${CMAKE_BINARY_DIR}/packaging/opened_libraries.c)
file(CONFIGURE OUTPUT ${rdv_probe_source}
     CONTENT "/* Links the libraries rudivedava opens by name, for dpkg-shlibdeps. */\n")
add_library(rudivedava_opened_libraries SHARED ${rdv_probe_source})
set(rdv_probe_links -Wl,--no-as-needed)
foreach(soname IN LISTS rdv_opened)
  list(APPEND rdv_probe_links -l:${soname})
endforeach()
target_link_libraries(rudivedava_opened_libraries PRIVATE ${rdv_probe_links})
set_target_properties(rudivedava_opened_libraries PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
# What ships as ELF, as the build tree has it (the same files but for their
# search paths).
set(RDV_SHIPPED_ELF "")
foreach(file IN ITEMS $<TARGET_FILE:rudivedava> $<TARGET_FILE:rudivedava-scanner-helper>
                      $<TARGET_FILE:rudivedava_dataset_layer> $<TARGET_FILE:rudivedava_gui_layer> ${DUCKDB_LIBRARY}
                      $<TARGET_FILE:rudivedava_opened_libraries>)
  string(APPEND RDV_SHIPPED_ELF " \"${file}\"")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/CPackProject.cmake.in
               ${CMAKE_BINARY_DIR}/packaging/CPackProject.cmake.genex @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/CPackProject.cmake
     INPUT ${CMAKE_BINARY_DIR}/packaging/CPackProject.cmake.genex)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rudivedava)
set(CPACK_PACKAGE_VENDOR Rudivedava)
set(CPACK_PACKAGE_CONTACT "Rudivedava <packages@rudivedava.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "camera capture workbench")
# Lines of at most 80 columns, as Debian's description field wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "One program that is both a desktop window and a command line: it discovers\n"
    "cameras (GigE Vision, USB3 Vision, ONVIF/RTSP, media files and webcams\n"
    "through FFmpeg, document scanners, hubs and built-in simulators), shows\n"
    "their live picture and GenICam features, captures stills on request or on\n"
    "schedules and catalogues every file in a dataset that can be queried and\n"
    "exported.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RDV_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://rudivedava.dev/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Debug symbols go into rudivedava-dbgsym (a .ddeb beside the package, files
# under /usr/lib/debug/.build-id where gdb and debuginfod look), as Debian
# ships them: the program stays small and the symbols install only where
# someone debugs. CPack strips the shipped files as it splits them.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_STRIP_FILES FALSE)
# The window's platform plugin (xcb) and the SVG renderer come with the Qt
# libraries the program links, so dpkg-shlibdeps names them. Webcams,
# streams, files and recordings run the ffmpeg program, and links and files
# open with xdg-open; the rest works without them. Wayland needs Qt's
# Wayland plugin; the JPEG helpers and the GPU check open VA-API and Vulkan
# when they are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland, libva-drm2, va-driver-all, libvulkan1")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/CPackProject.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/linux/FinishDebian.cmake)
include(CPack)

# What the install takes from the build, for the check above and cpack's.
set(rdv_built $<TARGET_FILE:rudivedava> $<TARGET_FILE:rudivedava-scanner-helper> $<TARGET_FILE:rudivedava_dataset_layer>
    $<TARGET_FILE:rudivedava_gui_layer> $<TARGET_FILE:rudivedava_opened_libraries> ${rdv_duckdb}
    ${CMAKE_BINARY_DIR}/web-client/dist/index.html ${rdv_completion_files} ${rdv_man}.gz ${rdv_changelog}.gz)
list(JOIN rdv_built "\" \"" rdv_built)
file(GENERATE OUTPUT ${rdv_built_list} CONTENT "set(RDV_BUILD_DIR \"${CMAKE_BINARY_DIR}\")\nset(RDV_BUILT \"${rdv_built}\")\n")

# Everything an install copies, for a build that makes only the package.
add_custom_target(rudivedava_installed)
add_dependencies(rudivedava_installed rudivedava rudivedava-scanner-helper rudivedava_dataset_layer rudivedava_gui_layer
                 rudivedava_completions rudivedava_man rudivedava_documents rudivedava_duckdb_stripped
                 rudivedava_opened_libraries)
