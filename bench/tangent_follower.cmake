# The tangential follower: the CPU of one piece against its play time, the knife's heading error
# and its drift over closed contours.
kvt_add_bench(NAME tangent_follower_bench SOURCES tangent_follower_bench.cpp
              LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
