# ambrelo_add_plugin(<key> SOURCES ...): one VST3 plug-in from its folder, with the identity of
# cmake/Identities.cmake.
#
# The folder's sources become the static library ambrelo_<key> (processor and editor), which the
# plug-in and the tests link alike; the plug-in itself compiles only its entry function and JUCE's
# plug-in client. The processor's header is <ProcessorClass>.h.
function(ambrelo_add_plugin key)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    ambrelo_identity(${key} ID)

    add_library(ambrelo_${key} STATIC ${ARG_SOURCES})
    target_include_directories(ambrelo_${key} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(ambrelo_${key} PUBLIC ambrelo_shared)
    ambrelo_use_juce_pch(ambrelo_${key})
    target_compile_options(ambrelo_${key} PRIVATE -Wall -Wextra)

    set(AMBRELO_PROCESSOR_CLASS "${ID_PROCESSOR}")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/PluginEntry.cpp.in"
                   "${CMAKE_CURRENT_BINARY_DIR}/PluginEntry.cpp" @ONLY)

    set(target ambrelo_${key}_plugin)
    # The bundle is named after the version-resource text: the Overhead's host name has a slash.
    juce_add_plugin(${target}
        PRODUCT_NAME "${ID_DESCRIPTION}"
        PLUGIN_NAME "${ID_NAME}"
        DESCRIPTION "${ID_DESCRIPTION}"
        VERSION "${AMBRELO_CLASS_VERSION}"
        COMPANY_NAME "${AMBRELO_VENDOR}"
        COMPANY_WEBSITE ""
        COMPANY_EMAIL ""
        PLUGIN_MANUFACTURER_CODE "${AMBRELO_MANUFACTURER_CODE}"
        PLUGIN_CODE "${ID_CODE}"
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES ${AMBRELO_VST3_CATEGORIES}
        VST3_AUTO_MANIFEST TRUE
        COPY_PLUGIN_AFTER_BUILD FALSE)
    if(AMBRELO_SANITIZE)
        # The sanitizer runtime comes with the host program (the tests, the host tool): the
        # bundle leaves those symbols to it, against the wrapper's usual --no-undefined.
        target_link_options(${target}_VST3 PRIVATE -Wl,-z,undefs)
    endif()
    target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/PluginEntry.cpp")
    target_link_libraries(${target} PRIVATE ambrelo_${key})

    set_property(GLOBAL APPEND PROPERTY AMBRELO_PLUGINS ${key})
endfunction()

# ambrelo_bundle_path(<key> <var>): the built bundle's folder (a generator expression).
function(ambrelo_bundle_path key var)
    set(${var} "$<GENEX_EVAL:$<TARGET_PROPERTY:ambrelo_${key}_plugin_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" PARENT_SCOPE)
endfunction()
