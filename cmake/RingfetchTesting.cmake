# rf_add_test(<target> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One test executable = one ctest test. Labels "asan" and "tsan" put the test into the
# sanitizer runs of scripts/test.sh (targets rf_asan_tests and rf_tsan_tests). Every test
# program gets a home and XDG folders of its own in a temporary folder (private_home.cpp).
function(rf_add_test target)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/private_home.cpp)
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${target} COMMAND ${target})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${target} PROPERTIES
    LABELS "${A_LABELS}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;RINGFETCH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  foreach(label IN LISTS A_LABELS)
    set_property(GLOBAL APPEND PROPERTY RF_TESTS_${label} ${target})
  endforeach()
endfunction()

function(rf_add_sanitizer_targets)
  foreach(label asan tsan)
    get_property(targets GLOBAL PROPERTY RF_TESTS_${label})
    add_custom_target(rf_${label}_tests)
    if(targets)
      add_dependencies(rf_${label}_tests ${targets})
    endif()
  endforeach()
endfunction()
