# The exported interface header: compiled as strict C11 and as C++20 taking the address of every
# export of the ordinal table (compile only: most exports are built elsewhere), then checked to
# declare exactly the table's names with the right linkage.
include(${CMAKE_CURRENT_LIST_DIR}/scripts/export_table_names.cmake)
set(kvt_ordinal_table ${PROJECT_SOURCE_DIR}/driver/api/export_ordinals.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kvt_ordinal_table})
kvt_export_table_names(${kvt_ordinal_table} kvt_table_names)
set(kvt_export_inc "")
foreach(exported IN LISTS kvt_table_names)
  if(NOT exported MATCHES "^\\?")  # the one C++ export is named by the C++ test itself
    string(APPEND kvt_export_inc "KVT_EXPORT(${exported})\n")
  endif()
endforeach()
set(kvt_export_inc_dir ${CMAKE_CURRENT_BINARY_DIR}/export_header)
file(CONFIGURE OUTPUT ${kvt_export_inc_dir}/export_names.inc CONTENT "${kvt_export_inc}" @ONLY)

set(kvt_header_flags -Wall -Wextra -Wpedantic -Werror)
add_library(export_header_c OBJECT export_header_test.c)
set_target_properties(export_header_c PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(export_header_c PRIVATE ${kvt_header_flags} -Wstrict-prototypes)
target_include_directories(export_header_c PRIVATE ${PROJECT_SOURCE_DIR}/driver/include ${kvt_export_inc_dir})

# The C++ side sees the header as the library does while it is built.
add_library(export_header_cxx OBJECT export_header_test.cpp)
set_target_properties(export_header_cxx PROPERTIES CXX_EXTENSIONS OFF)
target_compile_options(export_header_cxx PRIVATE ${kvt_header_flags})
target_compile_definitions(export_header_cxx PRIVATE KVT_BUILDING_LIBRARY)
target_include_directories(export_header_cxx PRIVATE ${PROJECT_SOURCE_DIR}/driver/include ${kvt_export_inc_dir})

add_test(NAME export_header
  COMMAND ${CMAKE_COMMAND} -DHEADER=${PROJECT_SOURCE_DIR}/driver/include/KVT6430.h
          -DTABLE=${kvt_ordinal_table} -DEXPORTS=${PROJECT_SOURCE_DIR}/driver/exports.txt
          -DNM=${CMAKE_NM} -DC_OBJECT=$<TARGET_OBJECTS:export_header_c>
          -DCXX_OBJECT=$<TARGET_OBJECTS:export_header_cxx>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_export_header.cmake)
