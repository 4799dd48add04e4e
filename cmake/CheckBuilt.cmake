# Stops an install or a package before anything is copied when a file it
# takes has not been built: installing builds nothing (it may run as another
# user, root among them, who should not write into the build tree), so the
# stop names the one command that builds all of it.
# Reads RDV_BUILD_DIR and RDV_BUILT (the files, a list); included by the
# install and by cpack's project file, or run alone with -P.
set(rdv_missing "")
foreach(rdv_file IN LISTS RDV_BUILT)
  if(NOT EXISTS "${rdv_file}")
    file(RELATIVE_PATH rdv_shown "${RDV_BUILD_DIR}" "${rdv_file}")
    list(APPEND rdv_missing "${rdv_shown}")
  endif()
endforeach()
if(rdv_missing)
  list(LENGTH rdv_missing rdv_count)
  list(GET rdv_missing 0 rdv_first)
  if(rdv_count GREATER 1)
    math(EXPR rdv_more "${rdv_count} - 1")
    set(rdv_first "${rdv_first} and ${rdv_more} more of the files it takes are")
  else()
    set(rdv_first "${rdv_first}, one of the files it takes, is")
  endif()
  message(FATAL_ERROR "cannot install or package Rudivedava from ${RDV_BUILD_DIR}: ${rdv_first} not built yet, "
    "so nothing was copied. Build what the install takes, then run this again:\n"
    "  cmake --build ${RDV_BUILD_DIR} --target rudivedava_installed")
endif()
