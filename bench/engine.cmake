# rf-fetch: a command-line downloader on the engine, for engine_vs_curl.sh.
add_executable(rf-fetch ${CMAKE_CURRENT_LIST_DIR}/engine_fetch.cpp)
target_link_libraries(rf-fetch PRIVATE rf_engine)
