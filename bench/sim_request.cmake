# Cost of one driver request through the device seam and the simulated card.
kvt_add_bench(NAME sim_request_bench SOURCES sim_request_bench.cpp ${PROJECT_SOURCE_DIR}/tests/sim/sim_client.cpp
              LINK kvtsim)
target_include_directories(sim_request_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/sim)
