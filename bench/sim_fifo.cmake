# Cost of sending FIFO packets to the simulated card and of playing them back to back.
kvt_add_bench(NAME sim_fifo_bench SOURCES sim_fifo_bench.cpp ${PROJECT_SOURCE_DIR}/tests/sim/sim_client.cpp
              ${PROJECT_SOURCE_DIR}/tests/sim/sim_fifo_support.cpp LINK kvtsim)
target_include_directories(sim_fifo_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/sim)
