# tally_library(NAME <target> [DEPS <libs...>])
# A package is include/ (public headers) and src/ (sources). Files ending in _test.cpp
# become one GoogleTest program for the package, so adding a source or a test needs no edit here.
function(tally_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  set(lib_sources ${all_sources})
  list(FILTER lib_sources EXCLUDE REGEX "_test\\.cpp$")
  set(test_sources ${all_sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cpp$")

  if(lib_sources)
    add_library(${ARG_NAME} STATIC ${lib_sources})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()

  if(TALLY_BUILD_TESTS AND test_sources)
    add_executable(${ARG_NAME}_tests ${test_sources})
    target_include_directories(${ARG_NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "TALLY_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# tally_embed(<target> <file> <symbol>)
# Compiles <file> into <target> byte for byte, as tally::embedded::<symbol> (unsigned char array,
# followed by a 0 byte not counted) and <symbol>_size. Regenerated when the file changes.
function(tally_embed target file symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# tally_check_layers(): dependencies point one way, core <- store <- records <- books <- (backup, pdf, mail) <- app.
# Fails the configure step when a library links one of its own layer or above.
function(tally_check_layers)
  set(order tally_core tally_store tally_records tally_books tally_backup tally_pdf tally_mail tally_app)
  set(rank_tally_core 0)
  set(rank_tally_store 1)
  set(rank_tally_records 2)
  set(rank_tally_books 3)
  set(rank_tally_backup 4)
  set(rank_tally_pdf 4)
  set(rank_tally_mail 4)
  set(rank_tally_app 5)
  foreach(lib ${order})
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${lib} LINK_LIBRARIES)
    endif()
    foreach(dep ${deps})
      if(DEFINED rank_${dep} AND NOT rank_${dep} LESS rank_${lib})
        message(FATAL_ERROR "${lib} links ${dep}: dependencies must point to a lower layer")
      endif()
    endforeach()
  endforeach()
endfunction()
