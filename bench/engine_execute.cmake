# Cost of one command-engine Execute of a direct point move on the simulated card.
kvt_add_bench(NAME engine_execute_bench SOURCES engine_execute_bench.cpp
  LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
