# The window layer: readers, dialog units, exchange, canvas, timers (no library involved). A
# German locale, compiled into the build folder, shows that a decimal comma changes no reading.
set(KVT_TEST_LOCALES ${CMAKE_CURRENT_BINARY_DIR}/locales)
add_custom_command(OUTPUT ${KVT_TEST_LOCALES}/de_DE.UTF-8/LC_NUMERIC
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KVT_TEST_LOCALES}
  COMMAND sh -c "localedef -i de_DE -f UTF-8 ${KVT_TEST_LOCALES}/de_DE.UTF-8 || test -f ${KVT_TEST_LOCALES}/de_DE.UTF-8/LC_NUMERIC"
  COMMENT "Compiling the de_DE.UTF-8 locale for the reader tests")
add_custom_target(kvt_test_locales DEPENDS ${KVT_TEST_LOCALES}/de_DE.UTF-8/LC_NUMERIC)
kvt_add_test(NAME demo_ui_layer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_layer_test.cpp
  LINK kvt_demo_test_support ENV ${KVT_GUI_ENV} "LOCPATH=${KVT_TEST_LOCALES}")
add_dependencies(demo_ui_layer_test kvt_test_locales)
# The fake has every function of the header, with its types.
kvt_add_test(NAME demo_fake_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_test.cpp
  LINK kvt_fake ENV "KVT_HEADER=${PROJECT_SOURCE_DIR}/driver/include/KVT6430.h")
