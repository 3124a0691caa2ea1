# The force fields as core/Settings.h declares them, for the tests that go through every field:
#   BRIMFALL_POT_KINDS       the enumerators of TPotKind before pkFirstUnknown, in value order
#                            (pkNone;pkLinear;...)
#   BRIMFALL_POT_KIND_COUNT  how many there are (PotKindCount)
#   BRIMFALL_LAST_POT_KIND   the last field's value
# The header is read again whenever it changes. The core's tests check the list against the
# compiler's view of the enum (tests/common/PotKindNames.h.in), so a layout this reading does
# not follow fails there rather than leaving a field out.
set(PotKindsHeader ${PROJECT_SOURCE_DIR}/core/Settings.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                             ${PotKindsHeader})
file(READ ${PotKindsHeader} PotKindsText)
if(NOT PotKindsText MATCHES "enum TPotKind[^{]*{([^}]*)}")
    message(FATAL_ERROR "No enum TPotKind in ${PotKindsHeader}")
endif()
# One line per enumerator, comments dropped.
string(REGEX REPLACE "//[^\n]*" "" PotKindsBody "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "pk[A-Za-z0-9_]+" PotKindsNames "${PotKindsBody}")
set(BRIMFALL_POT_KINDS)
foreach(Name IN LISTS PotKindsNames)
    if(Name STREQUAL "pkFirstUnknown")
        break()
    endif()
    list(APPEND BRIMFALL_POT_KINDS ${Name})
endforeach()
list(LENGTH BRIMFALL_POT_KINDS BRIMFALL_POT_KIND_COUNT)
if(NOT PotKindsNames MATCHES "pkFirstUnknown" OR BRIMFALL_POT_KIND_COUNT EQUAL 0)
    message(FATAL_ERROR "No fields before pkFirstUnknown in ${PotKindsHeader}")
endif()
math(EXPR BRIMFALL_LAST_POT_KIND "${BRIMFALL_POT_KIND_COUNT} - 1")

# The list for the C++ tests: a generated header, and the target that puts it on their path.
set(PotKindRows)
foreach(Name IN LISTS BRIMFALL_POT_KINDS)
    string(APPEND PotKindRows "    {\"${Name}\", ${Name}},\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/tests/common/PotKindNames.h.in
               ${PROJECT_BINARY_DIR}/tests/common/PotKindNames.h @ONLY)
add_library(brimfall_test_fields INTERFACE)
target_include_directories(brimfall_test_fields INTERFACE ${PROJECT_SOURCE_DIR}/tests/common
                                                          ${PROJECT_BINARY_DIR}/tests/common)
