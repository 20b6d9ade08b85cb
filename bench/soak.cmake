# A long batch (500 sounds at 1 s): memory every 50 rows and each row's time in flight.
add_executable(rf_soak_bench ${CMAKE_CURRENT_LIST_DIR}/soak_bench.cpp)
target_include_directories(rf_soak_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rf_soak_bench PRIVATE rf_app)
