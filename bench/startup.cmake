# Start-up time of a program: auto_set and init_board, each start-up in a fresh child process.
kvt_add_bench(NAME startup_bench SOURCES startup_bench.cpp ${PROJECT_SOURCE_DIR}/tests/sim/sim_client.cpp
  LINK KVT6430 kvtplatform "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed" ENV "KVT6430_SIM=cards=1")
target_include_directories(startup_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/sim)
