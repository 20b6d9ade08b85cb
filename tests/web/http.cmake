# The HTTP request function and the demo site, against servers the tests start on 127.0.0.1.
rf_add_test(rf_http_plan_tests SOURCES http_request_plan_test.cpp
  LIBS rf_http GTest::gtest_main LABELS core asan)
rf_add_test(rf_http_request_tests SOURCES http_request_test.cpp
  LIBS rf_http rf_test_support GTest::gtest_main LABELS core asan)
rf_add_test(rf_demo_site_tests SOURCES demo_site_test.cpp
  LIBS rf_demo_site rf_http rf_regex GTest::gtest_main LABELS core asan)
target_compile_definitions(rf_demo_site_tests PRIVATE RF_DEMO_SITE_PROGRAM="$<TARGET_FILE:ringfetch-demo-site>")
add_dependencies(rf_demo_site_tests ringfetch-demo-site)
if(NOT RINGFETCH_CORE_ONLY)
  rf_add_test(rf_demo_site_browser_tests SOURCES demo_site_browser_test.cpp
    LIBS rf_demo_site Qt6::WebEngineCore Qt6::Test LABELS browser)
endif()
rf_add_test(rf_fetch_within_tests SOURCES fetch_within_test.cpp
  LIBS rf_http rf_test_support GTest::gtest_main LABELS core asan)
