# The worker's CPU per timer tick while a lookahead contour is fed, beside the idle tick and a
# host-planned direct list.
kvt_add_bench(NAME contour_tick_bench SOURCES contour_tick_bench.cpp
              LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
