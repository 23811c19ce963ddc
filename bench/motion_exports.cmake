# Cost per call of get_abs_pos, check_done and con_pmove against the raw driver requests they make:
# on the virtual clock, and on the real clock as a program has it.
foreach(clock virtual real)
  if(clock STREQUAL "virtual")
    set(name motion_exports_bench)
  else()
    set(name motion_exports_${clock}_bench)
  endif()
  kvt_add_bench(NAME ${name} SOURCES motion_exports_bench.cpp
    LINK KVT6430 kvtplatform "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed" ENV "KVT6430_SIM=cards=1")
  # The request layout and the card's device class, from the library's own header.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/driver)
endforeach()
target_compile_definitions(motion_exports_real_bench PRIVATE KVT_BENCH_REAL_CLOCK=1)
