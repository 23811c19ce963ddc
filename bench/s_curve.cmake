# S-curve and custom-ramp moves' durations against their minimum-time profiles, and planning per case.
kvt_add_bench(NAME s_curve_bench SOURCES s_curve_bench.cpp
              LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
