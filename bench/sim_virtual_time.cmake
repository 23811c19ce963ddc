# CPU time per simulated second of driving the virtual clock through a four-axis move.
kvt_add_bench(NAME sim_virtual_time_bench SOURCES sim_virtual_time_bench.cpp
              ${PROJECT_SOURCE_DIR}/tests/sim/sim_client.cpp LINK kvtsim)
target_include_directories(sim_virtual_time_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/sim)
