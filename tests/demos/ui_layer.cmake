# The window layer: readers, dialog units, exchange, canvas, timers (no library involved).
kvt_add_test(NAME demo_ui_layer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_layer_test.cpp
  LINK kvt_demo_test_support ENV ${KVT_GUI_ENV})
# The fake has every function of the header, with its types.
kvt_add_test(NAME demo_fake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_test.cpp
  LINK kvt_fake ENV "KVT_HEADER=${PROJECT_SOURCE_DIR}/driver/include/KVT6430.h")
