# The lookahead planner's CPU per call and per step, and the contours it plans, on the virtual card.
kvt_add_bench(NAME contour_plan_bench SOURCES contour_plan_bench.cpp
              LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
