# The VST3 identity of the seven plug-ins, in one place. Hosts store the class IDs (formed from the
# manufacturer and plug-in codes) in their projects, so none of these may ever change.
#
# key          product name               processor class        editor class          code  version-resource text
set(AMBRELO_IDENTITIES
    "kick|Ambrelo Kick|KickProcessor|KickEditor|Akc1|Ambrelo Kick"
    "tom|Ambrelo Tom|TomProcessor|TomEditor|Atm1|Ambrelo Tom"
    "snare|Ambrelo Snare|AmbreloSnareProcessor|AmbreloSnareEditor|Asn1|Ambrelo Snare"
    "overhead|Ambrelo Overhead/Room|OverheadProcessor|OverheadEditor|Aoh1|Ambrelo Overhead"
    "snarebottom|Ambrelo Snare Bottom|BottomProcessor|BottomEditor|Asn2|Ambrelo Snare Bottom"
    "hihat|Ambrelo Hihat + Cymbal|HihatProcessor|HihatEditor|Ahc1|Ambrelo Hihat + Cymbal"
    "drumbus|Ambrelo Drum Bus|BusProcessor|BusEditor|Adb1|Ambrelo Drum Bus")

set(AMBRELO_VENDOR "Ambrelo")
set(AMBRELO_MANUFACTURER_CODE "Ambr")
set(AMBRELO_CLASS_VERSION "1.4.9")
set(AMBRELO_LIBRARY_VERSION "1.4.8")
set(AMBRELO_VST3_CATEGORIES Fx Drums)

# ambrelo_identity(<key> <prefix>): sets <prefix>_NAME, _PROCESSOR, _EDITOR, _CODE, _DESCRIPTION.
function(ambrelo_identity key prefix)
    foreach(entry IN LISTS AMBRELO_IDENTITIES)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 k)
        if(k STREQUAL key)
            list(GET fields 1 name)
            list(GET fields 2 processor)
            list(GET fields 3 editor)
            list(GET fields 4 code)
            list(GET fields 5 description)
            set(${prefix}_NAME "${name}" PARENT_SCOPE)
            set(${prefix}_PROCESSOR "${processor}" PARENT_SCOPE)
            set(${prefix}_EDITOR "${editor}" PARENT_SCOPE)
            set(${prefix}_CODE "${code}" PARENT_SCOPE)
            set(${prefix}_DESCRIPTION "${description}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "No plug-in identity for '${key}' in cmake/Identities.cmake")
endfunction()

# The same table for C++ (the tests check the class IDs of all seven against it).
set(_rows "")
foreach(entry IN LISTS AMBRELO_IDENTITIES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 k)
    list(GET fields 1 name)
    list(GET fields 4 code)
    list(GET fields 5 description)
    string(APPEND _rows "    { \"${k}\", \"${name}\", \"${code}\", \"${description}\" },\n")
endforeach()
set(AMBRELO_IDENTITY_ROWS "${_rows}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/PluginIdentities.h.in"
               "${CMAKE_BINARY_DIR}/generated/PluginIdentities.h" @ONLY)
