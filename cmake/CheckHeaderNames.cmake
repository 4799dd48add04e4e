# Fails when two headers of the window's tree share a file name. Its folders
# are deep and its modules many: a name that means one file is what a reader
# (and a search for the file) can trust when an include shows only its tail.
# Usage: cmake -DRDV_HEADER_ROOT=<src/gui> -P CheckHeaderNames.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE headers RELATIVE ${RDV_HEADER_ROOT} ${RDV_HEADER_ROOT}/*.hpp ${RDV_HEADER_ROOT}/*.h)
list(SORT headers)
set(names "")
set(places "")
set(repeated "")
foreach(header IN LISTS headers)
  get_filename_component(name ${header} NAME)
  list(FIND names "${name}" at)
  if(at EQUAL -1)
    list(APPEND names "${name}")
    list(APPEND places "${header}")
  else()
    list(GET places ${at} first)
    string(APPEND repeated "  ${name}: ${first} and ${header}\n")
  endif()
endforeach()
if(repeated)
  message(FATAL_ERROR "headers under ${RDV_HEADER_ROOT} share a file name:\n${repeated}"
    "Rename one of each pair after what it holds (its module's name is a good start).")
endif()
