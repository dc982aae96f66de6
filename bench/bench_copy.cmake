# bench_copy runs the real kro_copy program.
target_compile_definitions(bench_copy PRIVATE KRO_COPY_PROGRAM="$<TARGET_FILE:kro_copy>")
add_dependencies(bench_copy kro_copy)
