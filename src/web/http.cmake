# rf_http: the HTTP request function on libcurl, with its process-wide cookie store.
add_library(rf_http STATIC
  ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_request_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_cookie_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_test_ca.cpp)
target_include_directories(rf_http PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(rf_http PUBLIC rf_web CURL::libcurl Threads::Threads)
