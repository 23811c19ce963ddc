# Parvix7's DXF view (on the real Sketra) and I/O test view against the recording fake.
kvt_add_test(NAME parvix7_dxf_io_fake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dxf_view_fake_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_test_view_fake_test.cpp
  LINK parvix7_lib kvt_fake kvt_demo_test_support ENV ${KVT_GUI_ENV})
target_compile_definitions(parvix7_dxf_io_fake_test PRIVATE
  SKETRA_DRAWINGS="${PROJECT_SOURCE_DIR}/tests/sketra/drawings")
