# rdv_window_features(<out>)
#   The window's features as src/gui/features/features.inc lists them, in
#   its order: <out> is each row's feature folder, <out>_MEMBERS the member
#   the window holds its state as, <out>_KINDS the row's kind (FEATURE,
#   FEATURE_CARRIED or SHEET), <out>_CARRIERS its carrier ("-" for none),
#   each at the same position. The configure step runs again when the list
#   changes.
function(rdv_window_features out)
  set(list_file ${CMAKE_SOURCE_DIR}/src/gui/features/features.inc)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} rows REGEX "^RDV_(FEATURE|FEATURE_CARRIED|SHEET)\\(")
  set(features "")
  set(members "")
  set(kinds "")
  set(carriers "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^RDV_(FEATURE|FEATURE_CARRIED|SHEET)\\(([a-z_0-9]+), *([a-z_0-9]+)(, *([A-Za-z_0-9]+))?")
      message(FATAL_ERROR "features.inc: the row \"${row}\" does not begin with its member and feature")
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(member ${CMAKE_MATCH_2})
    set(feature ${CMAKE_MATCH_3})
    set(carrier "-")
    if(CMAKE_MATCH_5)
      set(carrier ${CMAKE_MATCH_5})
    endif()
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/gui/features/${feature}/${feature}.hpp)
      message(FATAL_ERROR "features.inc names the feature '${feature}', but src/gui/features/${feature}/${feature}.hpp "
        "is not there: a feature's folder holds its header of the same name")
    endif()
    list(APPEND features ${feature})
    list(APPEND members ${member})
    list(APPEND kinds ${kind})
    list(APPEND carriers ${carrier})
  endforeach()
  set(${out} "${features}" PARENT_SCOPE)
  set(${out}_MEMBERS "${members}" PARENT_SCOPE)
  set(${out}_KINDS "${kinds}" PARENT_SCOPE)
  set(${out}_CARRIERS "${carriers}" PARENT_SCOPE)
endfunction()

# The folder of the files the build makes from the list, on the include
# path of the modules that include them.
set(RDV_FEATURES_GENERATED ${CMAKE_BINARY_DIR}/generated)
