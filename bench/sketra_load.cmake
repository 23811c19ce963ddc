# Sketra: drawings of lines, polylines and arcs loaded, beside a pass that only reads the file and
# splits its pairs. The smoke run keeps to the small drawings.
kvt_add_bench(NAME sketra_load_bench SOURCES sketra_load_bench.cpp LINK sketra_core ENV "SKETRA_BENCH_MAX=10000")
