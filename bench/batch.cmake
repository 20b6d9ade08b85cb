# The batch queue end to end: each row's page load to its download start, the wall time of a
# batch against its bound, a second run over rows saved before, and a row whose server asks a
# day's wait (batch.sh runs it).
add_executable(rf_batch_bench ${CMAKE_CURRENT_LIST_DIR}/batch_bench.cpp)
target_include_directories(rf_batch_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rf_batch_bench PRIVATE rf_app rf_demo_site)
