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

# What a test needs of the machine. Every test is told skipped when GoogleTest skipped it, never
# passed. Tests that judge timing have groups of their own, whose tests hold processors of the run
# (ctest -j N runs at most N processors' worth of tests at once): the short tests beside them
# leave them what they use, so none of them is judged on a machine its neighbours overfill; and
# they start first (their cost), beside the short tests rather than after them. A test joins a
# group by a GoogleTest filter added to the group's list, here or with one line in its folder's
# CMakeLists.txt before the tests are registered:
#   list(APPEND QUILLORA_SOUND_TIMING_TESTS "MySuite.MyTimedTest")
#   sound_timing  what a person sees and hears timed against a sound server's clock or the
#                 machine's share of a processor: a webview playing, a sound server, an ffmpeg
#                 recording or listening; two processors each;
#   desktop       a GNOME Shell desktop drawn in software, its screen shared through PipeWire:
#                 two processors, one desktop at a time (two on one machine starved each other's
#                 D-Bus for minutes), first of all: one after another they take minutes.
# Every group holds an even count, as the window tests do: a test wanting three of eight never
# found them free among tests of two, and the desktops ran last, alone.
# Window tests run a webview's processes beside the test: two processors each, and being long,
# they start before the short tests.
set(QUILLORA_SOUND_TIMING_TESTS "*PreviewStart.*" "*PreviewTracks.*" "PreviewWindow.SoundReachesTheSoundServer"
  "ScreenSound.ToneFedAtTheWhiteFrameStartsWithIt" "ScreenSound.TonesPlayedEveryFiveSecondsStayInStepWhileBusy"
  "ScreenSound.ASoundServerThatStandsStillHoldsNoPicture" "*ScreenSoundStart.*" "ScreenStart.*" "ScreenPointerRest.*"
  "WaylandRecording.TheDesktopsPictureIsRecordedAfterOneDialogThenByTheToken"
  "WaylandRecording.ASoundServerThatStandsStillHoldsNoPicture" "*PreviewEnd*" "*PreviewFirstPlay*" "ScreenSoundHeld.*"
  "ScreenSoundAsked.*" "Standby.*")
set(QUILLORA_DESKTOP_TESTS "WaylandGnomeShell.*")
set(quillora_skip_properties SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
set(quillora_sound_timing_properties PROCESSORS 2 COST 10000)
set(quillora_desktop_properties RESOURCE_LOCK desktop PROCESSORS 2 COST 20000)
set(quillora_window_properties PROCESSORS 2 COST 100)

# quillora_discover_tests(TARGET [TEST_PREFIX P] [TEST_FILTER F] [GROUP G] [PROPERTIES ...]): the
# GoogleTest program's tests as CTest cases, each run alone in its program. Without GROUP, the
# tests of a group's list join that group and the rest get PROPERTIES only; with GROUP, every test
# of the filter is in group G.
function(quillora_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;TEST_FILTER;GROUP" "PROPERTIES")
  set(common ${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  if(arg_TEST_PREFIX)
    list(APPEND common TEST_PREFIX ${arg_TEST_PREFIX})
  endif()
  # A property given twice takes its last value: the groups' come after the caller's.
  set(properties ${arg_PROPERTIES} ${quillora_skip_properties})
  if(arg_GROUP)
    set(filter "*")
    if(arg_TEST_FILTER)
      set(filter "${arg_TEST_FILTER}")
    endif()
    gtest_discover_tests(${common} TEST_FILTER "${filter}" TEST_LIST ${target}_${arg_GROUP}_TESTS
      PROPERTIES ${properties} ${quillora_${arg_GROUP}_properties})
    return()
  endif()
  set(grouped "")
  foreach(group sound_timing desktop)
    string(TOUPPER ${group} upper)
    list(JOIN QUILLORA_${upper}_TESTS ":" filter)
    list(APPEND grouped ${QUILLORA_${upper}_TESTS})
    gtest_discover_tests(${common} TEST_FILTER "${filter}" TEST_LIST ${target}_${group}_TESTS
      PROPERTIES ${properties} ${quillora_${group}_properties})
  endforeach()
  list(JOIN grouped ":" others)
  if(arg_TEST_FILTER)
    set(others "${arg_TEST_FILTER}:-${others}")
  else()
    set(others "-${others}")
  endif()
  gtest_discover_tests(${common} TEST_FILTER "${others}" PROPERTIES ${properties})
endfunction()

# quillora_tests(NAME LIBS...): tests/*.cpp of the calling folder as one GoogleTest program, each
# test its own CTest case labelled NAME.
function(quillora_tests name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE QUILLORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  quillora_discover_tests(${name}_tests PROPERTIES LABELS ${name})
endfunction()
