# The motion exports end to end on the simulated card under the virtual clock (each case in its
# own process), from inside (position table, interlocks, units, list admission, configuration),
# and an unload while axes move (the library opened by path).
kvt_add_test(NAME motion_exports_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES motion_exports_test.cpp error_file.cpp)
kvt_add_test(NAME motion_exports_internal_test TRACE WHITEBOX SIM "cards=2;clock=virtual"
  SOURCES motion_exports_internal_test.cpp recorded_errors.cpp)
kvt_add_test(NAME motion_exports_unload_test TRACE SIM "cards=1;clock=virtual"
  SOURCES motion_exports_unload_test.cpp error_file.cpp
  LINK "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed" ${CMAKE_DL_LIBS})
target_include_directories(motion_exports_unload_test PRIVATE ${PROJECT_SOURCE_DIR}/driver/include)
target_compile_definitions(motion_exports_unload_test PRIVATE KVT6430_LIBRARY="$<TARGET_FILE:KVT6430>")
add_dependencies(motion_exports_unload_test KVT6430)
