# rf_queue: the batch queue's decisions, progress arithmetic, single download naming and
# the safe file name rule (plain values, no widgets).
add_library(rf_queue STATIC
  ${CMAKE_CURRENT_LIST_DIR}/batch_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/safe_file_name.cpp)
target_include_directories(rf_queue PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rf_queue PUBLIC rf_web)
