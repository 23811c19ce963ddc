# How closely the played pulse path of host arcs follows the true arc or ellipse.
kvt_add_bench(NAME host_arc_accuracy_bench SOURCES host_arc_accuracy_bench.cpp
  LINK KVT6430 kvtplatform "-Wl,--no-as-needed" kvtsim "-Wl,--as-needed" ENV "KVT6430_SIM=cards=1;clock=virtual")
