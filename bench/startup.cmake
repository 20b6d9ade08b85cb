# Start-up of the whole program (first paint, memory at start, after a first batch and a minute
# later) against a bare one-view reference, and the sound list's click-to-rows time for a
# 1 MiB page.
add_executable(rf_startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_include_directories(rf_startup_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rf_startup_bench PRIVATE rf_app PkgConfig::HTTPLIB)
add_executable(rf_reference_view ${CMAKE_CURRENT_LIST_DIR}/reference_view.cpp)
target_link_libraries(rf_reference_view PRIVATE Qt6::Widgets Qt6::WebEngineWidgets)
