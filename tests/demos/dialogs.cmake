# The four dialog programs against the recording fake: the shared shell and each program.
set(KVT_DIALOG_LIBS lumbrik4_lib ravelstone_lib tovaquill_lib mirelcove_lib)
add_library(kvt_dialog_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/dialog_programs.cpp)
target_link_libraries(kvt_dialog_test_support PUBLIC ${KVT_DIALOG_LIBS} kvt_demo_test_support)
foreach(test dialog_shell lumbrik4 ravelstone tovaquill mirelcove)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${test}_fake_test.cpp)
    kvt_add_test(NAME ${test}_fake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}_fake_test.cpp
      LINK kvt_dialog_test_support ${KVT_DIALOG_LIBS} kvtdemo_dialogs kvtdemo_common kvt_fake ENV ${KVT_GUI_ENV})
  endif()
endforeach()
# Each program on the library and one simulated card under the virtual clock (each scenario in
# a fresh process with its own QApplication).
foreach(test lumbrik4 ravelstone tovaquill mirelcove)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${test}_e2e_test.cpp)
    set(sim "cards=1;clock=virtual")
    if(test STREQUAL "tovaquill")
      set(sim "cards=1;clock=virtual;encsrc=1.1:axis2")  # the master input wired to axis 2
    endif()
    set(shards 1)
    if(test STREQUAL "lumbrik4")
      set(shards 3)  # six long scenarios
    endif()
    kvt_add_test(NAME ${test}_e2e_test BLACKBOX SHARDS ${shards} SIM "${sim}"
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
      LINK kvt_dialog_test_support parvix7_lib ${KVT_DIALOG_LIBS} kvtdemo_dialogs kvtdemo_common KVT6430 ENV ${KVT_GUI_ENV})
  endif()
endforeach()
kvt_add_test(NAME mirelcove_real_time_test BLACKBOX SIM "cards=1;timescale=10"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mirelcove_real_time_test.cpp
  LINK kvt_dialog_test_support ${KVT_DIALOG_LIBS} kvtdemo_dialogs kvtdemo_common KVT6430 ENV ${KVT_GUI_ENV})
kvt_add_test(NAME dialog_no_device_test BLACKBOX SIM "none"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_no_device_test.cpp
  LINK kvt_dialog_test_support ${KVT_DIALOG_LIBS} kvtdemo_dialogs kvtdemo_common KVT6430 ENV ${KVT_GUI_ENV})
