# Cost of one driver request through the device seam and the simulated card.
kvt_add_bench(NAME sim_request_bench SOURCES sim_request_bench.cpp LINK kvtsim)
