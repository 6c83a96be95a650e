# Shared compile settings for every target of the project.
function(quorb_compile_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(QUORB_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# lld links the test executables, each well over 100 MB with the sanitizers and debug
# information, in half the CPU time of ld.bfd.
find_program(QUORB_LLD_PROGRAM ld.lld)
option(QUORB_LLD "Link with lld when it is installed" ON)
if(QUORB_LLD AND QUORB_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
endif()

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

# Precompiled headers: the Qt, QCoro and GoogleTest headers that a library's or a test
# executable's sources share (cmake/pch/) are compiled once per kind, not once per source. The
# kinds: Library, WidgetLibrary, Tests and WidgetTests. With g++ one target per kind owns the
# header and every other target of the kind reuses it (this needs the same flags: -fPIC for
# libraries, -fPIE for executables; Qt Test's headers stay out because they read macros that
# differ between executables). clang checks every command-line macro against the owner's, and the
# targets link different Qt modules, so there each target compiles its own.
option(QUORB_PCH "Precompile the headers each kind of target shares" ON)
# Libraries and test executables are many small sources: compiled in batches, each batch shares
# one parse of the headers and one copy of the templates they instantiate (at -O0 with the
# sanitizers, that copy is most of a source's cost). A batch is one source, so the sources of a
# library never give one name to two different things at file scope (anonymous namespaces and
# static functions included); QUORB_UNITY=OFF compiles them one by one.
option(QUORB_UNITY "Compile the sources of each library in batches" ON)
# CI builds each library and test executable as one batch (0): on two cores the shared work of
# batching saves more than the lost parallelism costs. A source edited then recompiles its whole
# library, so builds for work keep batches of 8.
set(QUORB_UNITY_BATCH 8 CACHE STRING "Sources per batch of a library or test executable (0: all)")
# Test executables: those declared with quorb_library's BATCH_TESTS.
option(QUORB_UNITY_TESTS "Compile the sources of BATCH_TESTS test executables in batches" ON)

# quorb_unity(<target>): compiles the target's sources in batches when QUORB_UNITY is on.
function(quorb_unity target)
    if(QUORB_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${QUORB_UNITY_BATCH})
        # g++ takes a batched source's code for a header's and warns about its anonymous types.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()
set(QUORB_PCH_DIR "${CMAKE_CURRENT_LIST_DIR}/pch")

# Whether any of the given targets links Qt Widgets, directly or through its dependencies.
function(quorb_links_widgets result)
    set(queue ${ARGN})
    set(seen)
    set(${result} FALSE PARENT_SCOPE)
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen OR NOT TARGET "${item}")
            continue()
        endif()
        list(APPEND seen "${item}")
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            set(item "${aliased}")
        endif()
        if(item MATCHES "^Qt6?::Widgets$")
            set(${result} TRUE PARENT_SCOPE)
            return()
        endif()
        get_target_property(links "${item}" INTERFACE_LINK_LIBRARIES)
        if(links)
            # $<LINK_ONLY:...> carries no headers.
            list(FILTER links EXCLUDE REGEX "^\\$<LINK_ONLY:")
            list(APPEND queue ${links})
        endif()
    endwhile()
endfunction()

# The target that owns kind's precompiled header, made on first use: it builds nothing else.
function(quorb_pch_owner kind result)
    set(owner QuorbPch${kind})
    set(${result} ${owner} PARENT_SCOPE)
    if(TARGET ${owner})
        return()
    endif()
    set(source "${CMAKE_BINARY_DIR}/pch/${owner}.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "int main() { return 0; }\n")
    endif()
    set(links Qt6::Core Qt6::Network QCoro6::Core)
    if(kind MATCHES "^Widget")
        list(APPEND links Qt6::Gui Qt6::Widgets)
    endif()
    if(kind MATCHES "Tests$")
        # An executable like the tests, so that its code model (-fPIE) is theirs.
        add_executable(${owner} EXCLUDE_FROM_ALL "${source}")
        list(APPEND links GTest::gtest)
    else()
        add_library(${owner} OBJECT EXCLUDE_FROM_ALL "${source}")
    endif()
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${owner} PRIVATE ${links})
    target_include_directories(${owner} PRIVATE "${QUORB_PCH_DIR}")
    target_precompile_headers(${owner} PRIVATE "${QUORB_PCH_DIR}/${kind}.h")
    quorb_compile_options(${owner})
endfunction()

# quorb_precompile(<target> <kind>): gives the target its kind's precompiled header.
function(quorb_precompile target kind)
    if(NOT QUORB_PCH)
        return()
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        quorb_pch_owner(${kind} owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE "${QUORB_PCH_DIR}/${kind}.h")
    endif()
endfunction()

# How CTest runs a GoogleTest executable. By default each test is a CTest test of its own, run in
# a process of its own (ctest -R picks one). With QUORB_TEST_SHARDS=N the executable runs whole,
# its tests split among N processes by GoogleTest's sharding: a process start (the sanitizers'
# runtime, Qt, the test home) costs about a second of CPU, which over a thousand tests is most
# of a run. Every test must then hold beside the others of its executable, in one process.
set(QUORB_TEST_SHARDS 0 CACHE STRING
    "Processes per test executable under CTest, each running its share of the tests (0: one per test)")
function(quorb_add_gtest target)
    if(QUORB_TEST_SHARDS GREATER 0)
        math(EXPR last "${QUORB_TEST_SHARDS} - 1")
        foreach(index RANGE ${last})
            set(test ${target}.shard${index})
            add_test(NAME ${test} COMMAND ${target})
            # A shard runs many tests: its time-out is a whole executable's, not one test's.
            set_tests_properties(${test} PROPERTIES TIMEOUT 1800 ENVIRONMENT
                "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${QUORB_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
        endforeach()
    else()
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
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

# quorb_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [EXCLUDE <regex>]
#               [WIDGET_TESTS] [BATCH_TESTS] [NO_PCH])
#
# Declares the library made of every source in the calling folder (tests/, fuzz/ excluded),
# with the folder as its public include root, and, when the folder has a tests/ folder, one
# GoogleTest executable <name>Tests registered with CTest (tests/fixtures/ left out).
# BATCH_TESTS compiles the test sources in batches too, far cheaper than one by one; it needs
# tests that never give one name to two different things at file scope (anonymous namespaces
# included), as a batch is one source.
function(quorb_library name)
    cmake_parse_arguments(ARG "WIDGET_TESTS;BATCH_TESTS;NO_PCH" "EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER sources EXCLUDE REGEX "${CMAKE_CURRENT_SOURCE_DIR}/(tests|fuzz)/")
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    add_library(${name} STATIC ${sources})
    quorb_rerun_moc_on_new_files(${name} "${sources}")
    quorb_unity(${name})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    quorb_compile_options(${name})
    quorb_links_widgets(widgets ${ARG_DEPS})
    if(ARG_NO_PCH)
        # Its own small set of headers: the shared ones assume Qt Network and QCoro.
    elseif(widgets)
        quorb_precompile(${name} WidgetLibrary)
    else()
        quorb_precompile(${name} Library)
    endif()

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
            if(QUORB_UNITY_TESTS AND ARG_BATCH_TESTS)
                quorb_unity(${name}Tests)
            endif()
            quorb_links_widgets(widgets ${name} ${ARG_TEST_DEPS})
            if(widgets OR ARG_WIDGET_TESTS)
                quorb_precompile(${name}Tests WidgetTests)
            else()
                quorb_precompile(${name}Tests Tests)
            endif()
            quorb_add_gtest(${name}Tests)
        endif()
    endif()
endfunction()
