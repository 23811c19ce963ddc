# The worker's CPU time per timer tick (no list, list fed) and the idle library's CPU use.
kvt_add_bench(NAME worker_tick_bench SOURCES worker_tick_bench.cpp
              LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
# The homing cases on four cards run in a process of their own.
if(KVT_BUILD_TESTS)
  add_test(NAME worker_tick_bench_four_cards_smoke
           COMMAND worker_tick_bench --benchmark_filter=FourCards --benchmark_min_time=0.01)
endif()
