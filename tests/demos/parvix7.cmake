# Parvix7's start-up, frame, document, dialogs and about box against the recording fake.
kvt_add_test(NAME parvix7_fake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/parvix7_fake_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/test_view.cpp
  LINK parvix7_lib kvt_fake kvt_demo_test_support ENV ${KVT_GUI_ENV})
