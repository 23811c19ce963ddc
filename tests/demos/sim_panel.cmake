# The simulator panel beside Parvix7 on the library and one simulated card (virtual clock), the
# panel's one line without a device, and the clean end on Ctrl+C and SIGTERM: a moving axis
# stopped by the library's unload, and each real program this tree builds ended by a signal.
kvt_add_test(NAME sim_panel_e2e_test BLACKBOX SIM "cards=1;clock=virtual;sensors=demo"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_panel_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
  LINK parvix7_lib kvtdemo_session kvt_demo_test_support ENV ${KVT_GUI_ENV})
kvt_add_test(NAME sim_panel_no_device_test BLACKBOX SIM "none"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_panel_no_device_test.cpp
  LINK kvtdemo_session kvt_demo_test_support ENV ${KVT_GUI_ENV})
set(clean_end_programs "")
foreach(program IN ITEMS Parvix7 Lumbrik4 Ravelstone Tovaquill Mirelcove)
  if(TARGET ${program})
    list(APPEND clean_end_programs $<TARGET_FILE:${program}>)
  endif()
endforeach()
list(JOIN clean_end_programs ":" clean_end_programs)
kvt_add_test(NAME clean_end_test BLACKBOX SIM "cards=1;sensors=demo"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/clean_end_test.cpp
  LINK kvtdemo_session kvt_demo_test_support ENV ${KVT_GUI_ENV} "KVT_PARVIX7=$<TARGET_FILE:Parvix7>"
  "KVT_DEMO_PROGRAMS=${clean_end_programs}")
add_dependencies(clean_end_test Parvix7 kvterrwin)
foreach(program IN ITEMS Lumbrik4 Ravelstone Tovaquill Mirelcove)
  if(TARGET ${program})
    add_dependencies(clean_end_test ${program})
  endif()
endforeach()
# The panel on the wiring scripts/demo gives Tovaquill: auxiliary encoder 1 counts axis 2.
kvt_add_test(NAME sim_panel_wiring_test BLACKBOX SIM "cards=1;clock=virtual;sensors=demo;encsrc=1.1:axis2"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_panel_wiring_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
  LINK parvix7_lib kvtdemo_session kvt_demo_test_support ENV ${KVT_GUI_ENV})
# The panel with each dialog program's modal run.
if(TARGET lumbrik4_lib)
  kvt_add_test(NAME sim_panel_dialogs_test BLACKBOX SIM "cards=1;clock=virtual;sensors=demo"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_panel_dialogs_test.cpp
    LINK kvt_dialog_test_support lumbrik4_lib ravelstone_lib tovaquill_lib mirelcove_lib kvtdemo_dialogs
         kvtdemo_common kvtdemo_session ENV ${KVT_GUI_ENV})
endif()
