# The batch session's cost per status change on a long list: the store as it is, and the whole
# list rewritten as one file (the way the session was kept before) for comparison.
add_executable(rf_session_bench ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp)
target_include_directories(rf_session_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rf_session_bench PRIVATE rf_batch_session rf_web Qt6::Core)
