# Parvix7's command-test and point-move views and the editable table: against the recording fake,
# the table's names against the library's exports, and end to end on the simulated card.
kvt_add_test(NAME parvix7_param_list_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_param_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/view_driving.cpp
  LINK parvix7_lib kvt_fake kvt_demo_test_support ENV ${KVT_GUI_ENV})
kvt_add_test(NAME parvix7_cmd_test_view_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_cmd_test_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/view_driving.cpp
  LINK parvix7_lib kvt_fake kvt_demo_test_support ENV ${KVT_GUI_ENV})
kvt_add_test(NAME parvix7_pmove_view_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_pmove_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/view_driving.cpp
  LINK parvix7_lib kvt_fake kvt_demo_test_support ENV ${KVT_GUI_ENV})
# The table's rows against the library itself (loaded by path, nothing of it linked).
kvt_add_test(NAME parvix7_cmd_table_structure_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_cmd_table_structure_test.cpp ${PROJECT_SOURCE_DIR}/demos/parvix7/cmd_test_rows.cpp
  LINK ${CMAKE_DL_LIBS} ENV "KVT_LIBRARY=$<TARGET_FILE:KVT6430>")
target_include_directories(parvix7_cmd_table_structure_test PRIVATE ${PROJECT_SOURCE_DIR}/demos/parvix7)
add_dependencies(parvix7_cmd_table_structure_test KVT6430)
kvt_add_test(NAME parvix7_views_e2e_test BLACKBOX SIM "cards=1;clock=virtual;sensors=demo"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_views_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/view_driving.cpp
  LINK parvix7_lib kvt_demo_test_support ENV ${KVT_GUI_ENV})
