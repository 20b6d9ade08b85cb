# Regex throughput: RegexMatcher, raw PCRE2-16 JIT and std::regex on the catalogue patterns.
add_executable(rf_regex_bench ${CMAKE_CURRENT_LIST_DIR}/regex_bench.cpp)
target_include_directories(rf_regex_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rf_regex_bench PRIVATE rf_regex rf_web PkgConfig::PCRE2)
