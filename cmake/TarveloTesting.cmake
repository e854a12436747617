# One QtTest executable per tst_*.cpp file, run headless.
function(tarvelo_add_qtests dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/tst_*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu"
      TIMEOUT 120)
  endforeach()
endfunction()

# One GoogleTest executable from every *_test.cpp file of a folder. Files
# named *_win_test.cpp are Windows-only, *_posix_test.cpp left out of the
# Windows build. The Windows build's tests run under Wine (the toolchain's
# emulator) in the prefix scripts/test-windows.sh sets up; their list is read
# when ctest runs, so that building needs no Wine.
function(tarvelo_add_gtests target dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix_test\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win_test\\.cpp$")
  endif()
  if(sources)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    if(WIN32)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT 300 ${TARVELO_GTEST_PROPERTIES})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
endfunction()
