# The library's load and unload: opened and closed by path (the test does not link it), and
# ended by the program's exit.
kvt_add_test(NAME lifetime_dlopen_test SIM "cards=1" SOURCES lifetime_dlopen_test.cpp error_file.cpp
  LINK "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed" ${CMAKE_DL_LIBS})
target_include_directories(lifetime_dlopen_test PRIVATE ${PROJECT_SOURCE_DIR}/driver/include)
target_compile_definitions(lifetime_dlopen_test PRIVATE KVT6430_LIBRARY="$<TARGET_FILE:KVT6430>")
add_dependencies(lifetime_dlopen_test KVT6430)
kvt_add_test(NAME lifetime_exit_test BLACKBOX SIM "cards=1" SOURCES lifetime_exit_test.cpp error_file.cpp)
# The library's end in a program that links its code (no load or unload hooks there).
kvt_add_test(NAME library_end_test WHITEBOX SIM "cards=1" SOURCES library_end_test.cpp)
