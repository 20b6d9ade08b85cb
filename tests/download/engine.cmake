rf_add_test(rf_engine_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_http_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_control_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_https_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_ftp_test.cpp
  LIBS rf_engine PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto GTest::gtest_main
  LABELS core asan tsan)
