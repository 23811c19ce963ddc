# Parvix7's DXF and I/O test views on the library and one simulated card under the virtual clock
# (each scenario in a fresh process), with their screenshots.
kvt_add_test(NAME parvix7_dxf_io_e2e_test BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_dxf_io_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support/program_run.cpp
  LINK parvix7_lib kvt_demo_test_support ENV ${KVT_GUI_ENV})
target_compile_definitions(parvix7_dxf_io_e2e_test PRIVATE
  PARVIX7_SAMPLES="${PROJECT_SOURCE_DIR}/demos/parvix7/samples")
