# One CTest test per bundle: Steinberg's validator with its extensive tests (scripts/setup.sh
# installs it into the JUCE prefix). Without the validator the tests are still added and fail.
# A tree whose bundles need a sanitizer's runtime cannot load them into the plain validator: such
# a tree turns AMBRELO_VALIDATOR_TESTS off (the plain tree runs them).
option(AMBRELO_VALIDATOR_TESTS "Run Steinberg's VST3 validator on every bundle" ON)
if(NOT AMBRELO_VALIDATOR_TESTS)
    return()
endif()
# Looked for in <prefix>/bin of CMAKE_PREFIX_PATH only, not on the PATH.
find_program(AMBRELO_VST3_VALIDATOR NAMES validator NO_SYSTEM_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
set(_validator "${AMBRELO_VST3_VALIDATOR}")
if(NOT AMBRELO_VST3_VALIDATOR)
    message(WARNING "No VST3 validator in the JUCE prefix (scripts/setup.sh installs it): its tests fail")
    set(_validator "validator-not-found")
endif()

get_property(_plugins GLOBAL PROPERTY AMBRELO_PLUGINS)
foreach(key IN LISTS _plugins)
    ambrelo_bundle_path(${key} _bundle)
    add_test(NAME validator.${key}
             COMMAND "${CMAKE_COMMAND}" "-DVALIDATOR=${_validator}" "-DBUNDLE=${_bundle}"
                     "-DLOG=${CMAKE_BINARY_DIR}/validator-${key}.log"
                     -P "${PROJECT_SOURCE_DIR}/cmake/RunValidator.cmake")
    set_tests_properties(validator.${key} PROPERTIES TIMEOUT 600)
endforeach()
