rf_add_test(queue_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_logic_test.cpp
  LIBS rf_queue rf_web GTest::gtest_main
  LABELS asan)
rf_add_test(queue_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_window_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/browser/webengine_sanitizer_options.cpp
  LIBS rf_app rf_demo_site rf_test_support Qt6::Test
  LABELS asan
  TIMEOUT 900)
rf_add_test(queue_close_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_close_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/browser/webengine_sanitizer_options.cpp
  LIBS rf_app rf_demo_site rf_test_support GTest::gtest
  LABELS asan)
