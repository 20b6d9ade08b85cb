# Ringtone conversion speed: the demo site's long sounds made into .m4r files by the library
# and by the ffmpeg program in the same run (ringtone.sh runs it).
if(TARGET rf_ringtone)
  add_executable(rf_ringtone_bench ${CMAKE_CURRENT_LIST_DIR}/ringtone_bench.cpp)
  target_include_directories(rf_ringtone_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(rf_ringtone_bench PRIVATE rf_ringtone rf_demo_site)
endif()
