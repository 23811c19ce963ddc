# Cost per call of get_abs_pos, check_done and con_pmove against the raw driver requests they make.
kvt_add_bench(NAME motion_exports_bench SOURCES motion_exports_bench.cpp
  LINK KVT6430 kvtplatform "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed" ENV "KVT6430_SIM=cards=1")
# The request layout and the card's device class, from the library's own header.
target_include_directories(motion_exports_bench PRIVATE ${PROJECT_SOURCE_DIR}/driver)
