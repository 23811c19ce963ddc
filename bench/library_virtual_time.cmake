# Real time of a 10 s four-axis move through the library on the virtual clock, with and without its worker.
kvt_add_bench(NAME library_virtual_time_bench SOURCES library_virtual_time_bench.cpp
              LINK kvt6430_core "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed")
