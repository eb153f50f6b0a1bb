# Build settings shared by every target: warnings and Qt hygiene live here, in one place, so a
# new target cannot quietly build with a laxer set.

add_library(kv_common_config INTERFACE)

# Precompiled headers for the large targets. OFF builds every file from its own includes, which
# is how to check that a file names everything it uses.
option(KORVALUNE_PCH "Precompile the Qt and QCoro headers of the large targets" ON)

target_compile_options(kv_common_config INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual>)

target_compile_definitions(kv_common_config INTERFACE
    # Concatenations build the result once instead of one temporary per '+'.
    QT_USE_QSTRINGBUILDER
    # A text is not an address: turning one into a QUrl must be spelled out.
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# Links the shared settings into every target that compiles code, under the given folder and
# below. A sweep rather than a line per target, so targets added later in any folder get them too.
function(kv_apply_common_config dir)
    get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
        get_target_property(_type ${_t} TYPE)
        if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            # The property, not target_link_libraries: that would refuse targets whose own
            # CMakeLists used the keyword-less signature, and must not make the settings part
            # of a library's public interface.
            set_property(TARGET ${_t} APPEND PROPERTY LINK_LIBRARIES kv_common_config)
        endif()
    endforeach()
    get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(_sub IN LISTS _subdirs)
        kv_apply_common_config(${_sub})
    endforeach()
endfunction()
