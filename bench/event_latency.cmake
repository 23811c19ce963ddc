# Real time from a card event to the library seeing it, against the simulated card's own clock.
kvt_add_bench(NAME event_latency_bench SOURCES event_latency_bench.cpp ${PROJECT_SOURCE_DIR}/tests/sim/sim_client.cpp
  LINK KVT6430 kvtplatform "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed" ENV "KVT6430_SIM=cards=1")
target_include_directories(event_latency_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/sim)
