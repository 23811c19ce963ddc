# Parvix7 on the library and one simulated card under the virtual clock (each scenario in a
# fresh process with its own QApplication), without a device, and the screenshots.
kvt_add_test(NAME parvix7_e2e_test BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
  LINK parvix7_lib kvt_demo_test_support ENV ${KVT_GUI_ENV})
kvt_add_test(NAME parvix7_no_device_test BLACKBOX SIM "none"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_no_device_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
  LINK parvix7_lib kvt_demo_test_support ENV ${KVT_GUI_ENV})
kvt_add_test(NAME demo_screenshots BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_screenshots_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
  LINK parvix7_lib kvt_demo_test_support ENV ${KVT_GUI_ENV} "KVT_ERRWIN=$<TARGET_FILE:kvterrwin>")
add_dependencies(demo_screenshots kvterrwin)
