# Interrupt costs of the simulated card: ticks in lockstep under the virtual clock, and the
# real-time runner's CPU share.
foreach(clock virtual real)
  kvt_add_bench(NAME sim_interrupts_${clock}_bench SOURCES sim_interrupts_bench.cpp
                ${PROJECT_SOURCE_DIR}/tests/sim/sim_client.cpp LINK kvtsim)
  target_include_directories(sim_interrupts_${clock}_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/sim
                             ${PROJECT_SOURCE_DIR}/tests)
endforeach()
target_compile_definitions(sim_interrupts_virtual_bench PRIVATE KVT_BENCH_VIRTUAL_CLOCK=1)
