# Firmware images: reading, writing and coding throughput, and a small reader
# program that bench/compare-hex.sh times against objcopy and srec_cat.
add_executable(bench_firmware ${CMAKE_CURRENT_LIST_DIR}/firmware_bench.cpp)
target_link_libraries(bench_firmware PRIVATE firmware benchmark::benchmark_main)

add_executable(bench_firmware_readhex ${CMAKE_CURRENT_LIST_DIR}/firmware_readhex.cpp)
target_link_libraries(bench_firmware_readhex PRIVATE firmware)
# The reader needs no window libraries; leaving them out, and linking the C++
# library in, keeps its start-up what a command-line tool's is: on a virtual
# machine the loader's page faults cost more than reading a 1 MiB image.
target_link_options(bench_firmware_readhex PRIVATE "LINKER:--as-needed" -static-libstdc++ -static-libgcc)
