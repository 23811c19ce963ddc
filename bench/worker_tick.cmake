# The worker's CPU time per timer tick (no list, list fed) and the idle library's CPU use.
kvt_add_bench(NAME worker_tick_bench SOURCES worker_tick_bench.cpp
              LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
