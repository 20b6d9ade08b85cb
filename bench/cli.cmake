# ringfetch-cli end to end as a child process: a 20-sound batch (wall time and PSS) and a
# nightly run over a category mostly saved before (cli.sh runs it beside the window's batch).
add_executable(rf_cli_bench ${CMAKE_CURRENT_LIST_DIR}/cli_bench.cpp)
target_include_directories(rf_cli_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rf_cli_bench PRIVATE rf_download_record rf_demo_site Qt6::Core)
add_dependencies(rf_cli_bench ringfetch-cli)
