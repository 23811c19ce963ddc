# The error window white-box: the recorder with its window in a Qt program (offscreen), and the
# file fallback where no window is possible (a program without Qt).
kvt_add_test(NAME error_window_test WHITEBOX SIM "none" SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_window_test.cpp
  LINK kvt_demo_test_support ENV ${KVT_GUI_ENV} "KVT_ERRWIN=$<TARGET_FILE:kvterrwin>")
add_dependencies(error_window_test kvterrwin)
kvt_add_test(NAME error_window_no_qt_test WHITEBOX SIM "none" SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_window_no_qt_test.cpp)
# The library never needs Qt; its window component, beside it, does.
add_test(NAME library_needs_no_qt
  COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:KVT6430> -DCOMPONENT=$<TARGET_FILE:kvterrwin>
          -P ${CMAKE_CURRENT_LIST_DIR}/scripts/check_no_qt.cmake)
