# CPU time per simulated second of driving the virtual clock through a four-axis move.
kvt_add_bench(NAME sim_virtual_time_bench SOURCES sim_virtual_time_bench.cpp LINK kvtsim)
