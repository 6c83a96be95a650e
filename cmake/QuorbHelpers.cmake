# Shared compile settings for every target of the project.
function(quorb_compile_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(QUORB_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(QUORB_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Ninja's moc step only reruns for files it saw last time, so a header added to an existing build
# folder would never be moc'ed. When a target's file list changes, drop the step's stamp.
function(quorb_rerun_moc_on_new_files name files)
    string(SHA1 digest "${files}")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}_files.sha1")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
    else()
        set(previous "")
    endif()
    if(NOT previous STREQUAL digest)
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
        file(WRITE "${stamp}" "${digest}")
    endif()
endfunction()

# libFuzzer builds (scripts/fuzz): everything is instrumented for coverage and sanitizers, and
# each fuzz target is listed in fuzz-targets.txt with its seed corpus for the script to run.
if(QUORB_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUORB_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++-14")
    endif()
    # clang 14 cannot emit coroutines checked by -fsanitize=function; the rest of UBSan stays.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    file(WRITE "${CMAKE_BINARY_DIR}/fuzz-targets.txt" "")
endif()

# quorb_fuzz_target(<name> SOURCES <files>... DEPS <targets>...)
#
# A libFuzzer executable (name it fuzz_*) in <build>/fuzz/, seeded from corpus/<name>/ beside
# the calling CMakeLists.txt.
function(quorb_fuzz_target name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    quorb_compile_options(${name})
    file(APPEND "${CMAKE_BINARY_DIR}/fuzz-targets.txt"
        "${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}\n")
endfunction()

# quorb_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [EXCLUDE <regex>] [WIDGET_TESTS])
#
# Declares the library made of every source in the calling folder (tests/, fuzz/ excluded),
# with the folder as its public include root, and, when the folder has a tests/ folder, one
# GoogleTest executable <name>Tests registered with CTest (tests/fixtures/ left out).
function(quorb_library name)
    cmake_parse_arguments(ARG "WIDGET_TESTS" "EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER sources EXCLUDE REGEX "${CMAKE_CURRENT_SOURCE_DIR}/(tests|fuzz)/")
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    add_library(${name} STATIC ${sources})
    quorb_rerun_moc_on_new_files(${name} "${sources}")
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    quorb_compile_options(${name})

    if(QUORB_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
        file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS
            "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h")
        # tests/fixtures/ holds the sources of helper programs that tests run, built on their own.
        list(FILTER test_sources EXCLUDE REGEX "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/")
        if(test_sources)
            add_executable(${name}Tests ${test_sources})
            quorb_rerun_moc_on_new_files(${name}Tests "${test_sources}")
            if(ARG_WIDGET_TESTS)
                set(main QuorbTestMainWidgets)
            else()
                set(main QuorbTestMainCore)
            endif()
            target_link_libraries(${name}Tests PRIVATE ${name} ${ARG_TEST_DEPS} ${main}
                QuorbTestSupport GTest::gmock GTest::gtest Qt6::Test)
            target_include_directories(${name}Tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
            quorb_compile_options(${name}Tests)
            gtest_discover_tests(${name}Tests
                DISCOVERY_MODE PRE_TEST
                DISCOVERY_TIMEOUT 60
                PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
        endif()
    endif()
endfunction()
