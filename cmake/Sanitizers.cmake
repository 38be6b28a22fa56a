# Sanitized trees (scripts/test.sh --sanitize and --thread build them next to the plain one).
#
#   AMBRELO_SANITIZE=address  AddressSanitizer and UndefinedBehaviorSanitizer on every target
#                             (JUCE, our libraries, the bundles, the tests); the first report ends
#                             the process, so a test cannot pass over one.
#   AMBRELO_SANITIZE=undefined  UndefinedBehaviorSanitizer alone: several times faster than
#                             "address", for long fuzz runs (see README) rather than for CI.
#   AMBRELO_SANITIZE=thread   ThreadSanitizer; only the bus and sync tests are built (tests/).
#   AMBRELO_FUZZ=ON           also the libFuzzer targets in fuzz/ (clang only, with "address" or
#                             "undefined"): every target gets coverage instrumentation for them.
set(AMBRELO_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, address (ASan + UBSan), undefined (UBSan) or thread (TSan)")
set_property(CACHE AMBRELO_SANITIZE PROPERTY STRINGS "" address undefined thread)
option(AMBRELO_FUZZ "Build the libFuzzer targets (clang, with AMBRELO_SANITIZE=address or undefined)" OFF)

if(AMBRELO_SANITIZE STREQUAL "address")
    set(_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(AMBRELO_SANITIZE STREQUAL "undefined")
    set(_sanitize_flags -fsanitize=undefined -fno-sanitize-recover=all)
elseif(AMBRELO_SANITIZE STREQUAL "thread")
    set(_sanitize_flags -fsanitize=thread)
elseif(NOT AMBRELO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "AMBRELO_SANITIZE must be empty, address, undefined or thread, not '${AMBRELO_SANITIZE}'")
endif()

if(AMBRELO_SANITIZE)
    # Frame pointers and line tables, so that a report names the line it stopped at.
    add_compile_options(${_sanitize_flags} -fno-omit-frame-pointer -g1)
    add_link_options(${_sanitize_flags})
endif()

if(AMBRELO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT AMBRELO_SANITIZE MATCHES "^(address|undefined)$")
        message(FATAL_ERROR "AMBRELO_FUZZ needs clang and AMBRELO_SANITIZE=address or undefined")
    endif()
    # Coverage for everything the targets reach; only the fuzz executables link libFuzzer itself.
    add_compile_options(-fsanitize=fuzzer-no-link)
    if(AMBRELO_SANITIZE STREQUAL "undefined")
        add_compile_options("-fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/signal-path-coverage-ignore.txt")
    endif()
endif()
