# CPU share of the demonstration programs idle in real time (offscreen), against the library and
# one simulated card without a window, measured in turns in the same run.
if(TARGET Parvix7)
  add_executable(demo_idle_baseline demo_idle_baseline.cpp)
  target_compile_options(demo_idle_baseline PRIVATE ${KVT_WARNINGS})
  target_link_libraries(demo_idle_baseline PRIVATE KVT6430 "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
  set(programs "KVT_IDLE_PROGRAM(\"parvix7\", \"$<TARGET_FILE:Parvix7>\")")
  foreach(program IN ITEMS Lumbrik4)
    if(TARGET ${program})
      string(TOLOWER ${program} name)
      string(APPEND programs " KVT_IDLE_PROGRAM(\"${name}\", \"$<TARGET_FILE:${program}>\")")
    endif()
  endforeach()
  # Under the sanitizers the programs take the demonstration tests' Qt suppressions.
  set(qt_supp "${PROJECT_SOURCE_DIR}/tests/demos/support")
  kvt_add_bench(NAME demo_idle_bench SOURCES demo_idle_bench.cpp ENV "KVT_IDLE_SECONDS=0.2"
    "LSAN_OPTIONS=suppressions=${qt_supp}/lsan_qt.supp" "TSAN_OPTIONS=suppressions=${qt_supp}/tsan_qt.supp")
  target_compile_definitions(demo_idle_bench PRIVATE "KVT_IDLE_BASELINE=\"$<TARGET_FILE:demo_idle_baseline>\""
                             "KVT_IDLE_PROGRAMS=${programs}")
  add_dependencies(demo_idle_bench demo_idle_baseline Parvix7 kvterrwin)
endif()
