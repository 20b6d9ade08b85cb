# The download engine: no Qt, usable by any program.
add_library(rf_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/byte_counter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segment_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speed_limiter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/target_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_file.cpp
)
target_include_directories(rf_engine PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rf_engine PUBLIC CURL::libcurl Threads::Threads)
