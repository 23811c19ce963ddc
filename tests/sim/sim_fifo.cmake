# The simulated card's FIFO: packets played, flow control, gating, clear, abort, speed multiple.
# Each test body runs in a fresh child under the virtual clock.
kvt_add_test(NAME sim_fifo_test
             SOURCES sim_fifo_test.cpp sim_fifo_support.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_client.cpp
             LINK kvtsim SIM "cards=1;clock=virtual")
