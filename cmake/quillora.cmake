# quillora_library(NAME [DEPS...]): every .cpp below the calling folder except tests/, platform
# files of other systems and subfolders with a CMakeLists.txt of their own becomes one static
# library.
function(quillora_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "_(macos|windows)\\.cpp$")
  # A subfolder with a CMakeLists.txt of its own is a library of its own.
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# quillora_tests(NAME LIBS... [ALONE FILTER]): tests/*.cpp of the calling folder as one GoogleTest
# program, each test its own CTest case labelled NAME. The tests FILTER names (a GoogleTest
# filter) run alone, nothing else beside them.
function(quillora_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ALONE" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE QUILLORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(arg_ALONE)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${arg_ALONE}"
      PROPERTIES LABELS ${name})
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${arg_ALONE}"
      TEST_LIST ${name}_alone_TESTS PROPERTIES LABELS ${name} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${name})
  endif()
endfunction()
