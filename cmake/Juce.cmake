# JUCE 8.0.6 from the prefix that scripts/setup.sh installs (CMAKE_PREFIX_PATH points there).
find_package(JUCE 8.0.6 EXACT CONFIG REQUIRED)

# The package version alone says nothing about the module sources it points at; make sure they
# really are 8.0.6 and not a system copy of another version.
get_target_property(_juce_module_path juce::juce_core INTERFACE_JUCE_MODULE_PATH)
file(STRINGS "${_juce_module_path}/juce_core/system/juce_StandardHeader.h" _juce_version_lines
     REGEX "#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) ")
string(REGEX MATCH "MAJOR_VERSION +([0-9]+)" _m "${_juce_version_lines}")
set(_juce_major ${CMAKE_MATCH_1})
string(REGEX MATCH "MINOR_VERSION +([0-9]+)" _m "${_juce_version_lines}")
set(_juce_minor ${CMAKE_MATCH_1})
string(REGEX MATCH "BUILDNUMBER +([0-9]+)" _m "${_juce_version_lines}")
set(_juce_build ${CMAKE_MATCH_1})
if(NOT "${_juce_major}.${_juce_minor}.${_juce_build}" STREQUAL "8.0.6")
    message(FATAL_ERROR "JUCE modules in ${_juce_module_path} are ${_juce_major}.${_juce_minor}.${_juce_build}, need 8.0.6")
endif()
message(STATUS "JUCE 8.0.6 modules: ${_juce_module_path}")

# Every JUCE module but the plug-in client, compiled once into one static library that the
# plug-ins, the host tool and the tests all link.
add_library(ambrelo_juce STATIC)
target_link_libraries(ambrelo_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_audio_basics juce::juce_audio_processors juce::juce_audio_formats
        juce::juce_dsp juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags)
# Debian's JUCE decodes images with the system's libpng and libjpeg, linked only by its own
# juce_add_* targets; our library needs them too.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(ambrelo_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
target_compile_definitions(ambrelo_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        # Debian's JUCE source has no bundled FLAC or Vorbis; WAV is all we read.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        # Hosts find our plug-ins by their own VST3 class IDs, not by VST2 ones.
        JUCE_VST3_CAN_REPLACE_VST2=0
        # The headless host and the integration tests load VST3 bundles.
        JUCE_PLUGINHOST_VST3=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE
        $<TARGET_PROPERTY:ambrelo_juce,COMPILE_DEFINITIONS>)
target_include_directories(ambrelo_juce INTERFACE $<TARGET_PROPERTY:ambrelo_juce,INCLUDE_DIRECTORIES>)
# juce::dsp::FFT (the canceller, the sync analyser, the room convolution) runs on FFTW's float
# library, linked statically with its symbols local to each library that links it: two of our
# plug-ins in one host each keep their own planner, guarded by their own copy of JUCE's plan lock.
# JUCE's calls into FFTW go through shared/juce/FftwEngine.cpp, which keeps FFTW's scratch
# allocations during a transform off the heap.
find_library(AMBRELO_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
find_path(AMBRELO_FFTW3_INCLUDE fftw3.h REQUIRED)
target_sources(ambrelo_juce PRIVATE "${PROJECT_SOURCE_DIR}/shared/juce/FftwEngine.cpp")
target_include_directories(ambrelo_juce PRIVATE "${AMBRELO_FFTW3_INCLUDE}")
target_compile_definitions(ambrelo_juce PRIVATE JUCE_DSP_USE_STATIC_FFTW=1)
target_compile_options(ambrelo_juce PRIVATE
    -Dfftwf_plan_dft_1d=ambrelo_fftwf_plan_dft_1d
    -Dfftwf_execute_dft=ambrelo_fftwf_execute_dft
    -Dfftwf_execute_dft_r2c=ambrelo_fftwf_execute_dft_r2c
    -Dfftwf_execute_dft_c2r=ambrelo_fftwf_execute_dft_c2r)
target_link_libraries(ambrelo_juce PUBLIC "${AMBRELO_FFTW3F_STATIC}")
target_link_options(ambrelo_juce INTERFACE "LINKER:--exclude-libs,libfftw3f.a")
# JUCE's sources are not ours to keep warning-free.
target_compile_options(ambrelo_juce PRIVATE -w)

# The plug-in client module pulls every module it depends on into each plug-in's own code.
# Point it at the library above instead, so each plug-in compiles only the client itself.
set_property(TARGET juce_audio_plugin_client PROPERTY INTERFACE_LINK_LIBRARIES ambrelo_juce)

# Almost every source of ours includes these JUCE headers, and parsing them costs far more than
# compiling our code: each target parses them once, into a precompiled header.
option(AMBRELO_PCH "Precompile the JUCE headers for our targets" ON)
function(ambrelo_use_juce_pch target)
    if(AMBRELO_PCH)
        target_precompile_headers(${target} PRIVATE
            <juce_audio_processors/juce_audio_processors.h>
            <juce_audio_formats/juce_audio_formats.h>
            <juce_dsp/juce_dsp.h>
            <juce_gui_extra/juce_gui_extra.h>)
    endif()
endfunction()
