# Tests of the simulated card itself: wire decoding, configuration, card answers, clients.

# KVT6430_SIM for a whole test binary. ENVIRONMENT_MODIFICATION keeps the ';' between keys.
function(kvtsim_test_config test value)
  if(value STREQUAL "<unset>")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "KVT6430_SIM=unset:")
  else()
    string(REPLACE ";" "\\;" escaped "${value}")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "KVT6430_SIM=set:${escaped}")
  endif()
endfunction()

set(KVTSIM_CLIENT ${CMAKE_CURRENT_LIST_DIR}/sim_client.cpp)

kvt_add_test(NAME sim_wire_test SOURCES sim_wire_test.cpp ${KVTSIM_CLIENT} LINK kvtsim)
kvtsim_test_config(sim_wire_test "<unset>")

kvt_add_test(NAME sim_config_test SOURCES sim_config_test.cpp LINK kvtsim)
kvtsim_test_config(sim_config_test "<unset>")

kvt_add_test(NAME sim_card_test TRACE SOURCES sim_card_test.cpp ${KVTSIM_CLIENT} LINK kvtsim)
kvtsim_test_config(sim_card_test "<unset>")

kvt_add_test(NAME sim_done_when_test TRACE SOURCES sim_done_when_test.cpp ${KVTSIM_CLIENT} LINK kvtsim)
kvtsim_test_config(sim_done_when_test "cards=2;switch=2,1")

kvt_add_test(NAME sim_done_when_file_test TRACE SOURCES sim_done_when_test.cpp ${KVTSIM_CLIENT} LINK kvtsim)
kvtsim_test_config(sim_done_when_file_test "@${CMAKE_CURRENT_LIST_DIR}/configs/two_cards.txt")

foreach(variant unset none empty missing_file)
  kvt_add_test(NAME sim_no_device_${variant}_test SOURCES sim_no_device_test.cpp ${KVTSIM_CLIENT} LINK kvtsim)
endforeach()
kvtsim_test_config(sim_no_device_unset_test "<unset>")
kvtsim_test_config(sim_no_device_none_test " NONE ")
kvtsim_test_config(sim_no_device_empty_test "")
kvtsim_test_config(sim_no_device_missing_file_test "@${CMAKE_CURRENT_BINARY_DIR}/no_such_file.txt")

# Motion and the virtual clock: each test body runs in a fresh child under the virtual clock.
kvt_add_test(NAME sim_motion_test SOURCES sim_motion_test.cpp ${KVTSIM_CLIENT} LINK kvtsim
             SIM "cards=1;clock=virtual")
kvt_add_test(NAME sim_virtual_clock_test TRACE SOURCES sim_virtual_clock_test.cpp ${KVTSIM_CLIENT} LINK kvtsim
             SIM "cards=1;clock=virtual")
kvt_add_test(NAME sim_real_time_test SOURCES sim_real_time_test.cpp ${KVTSIM_CLIENT} LINK kvtsim SIM "cards=1")

# The trace unasked for: no TRACE here.
kvt_add_test(NAME sim_trace_test SOURCES sim_trace_test.cpp ${KVTSIM_CLIENT} LINK kvtsim SIM "cards=1")
