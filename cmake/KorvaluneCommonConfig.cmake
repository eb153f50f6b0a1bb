# Build settings shared by every target: warnings and Qt hygiene live here, in one place, so a
# new target cannot quietly build with a laxer set.

add_library(kv_common_config INTERFACE)

# Precompiled headers for the large targets. OFF builds every file from its own includes, which
# is how to check that a file names everything it uses.
option(KORVALUNE_PCH "Precompile the Qt and QCoro headers of the large targets" ON)

# Nearly every file pulls in Qt Core and QCoro (a use case alone reaches ~130,000 lines once
# preprocessed), so those headers are compiled once per target group instead of once per file.
# Only stable library headers belong in these lists: a project header here would rebuild every
# file whenever it changed.
set(KV_PCH_CORE
    <memory> <optional> <variant> <functional> <utility> <stdexcept>
    <QObject> <QString> <QStringList> <QByteArray> <QList> <QHash> <QSet> <QVariant>
    <QPointer> <QUrl> <QDateTime> <QLocale> <QTimer>
    <QJsonObject> <QJsonArray> <QJsonValue> <QJsonDocument>
    <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
    <QCoroTask> <QCoroSignal> <QCoroTimer> <QCoroNetworkReply>)
set(KV_PCH_WIDGETS
    <QWidget> <QPainter> <QLabel> <QPushButton> <QToolButton> <QLineEdit> <QDialog>
    <QVBoxLayout> <QHBoxLayout> <QKeyEvent> <QApplication> <QStyle> <QPixmap> <QIcon>)
# Qt's test header alone costs a test file about 2.5 s to read.
set(KV_PCH_TEST <QTest> <QSignalSpy> <QTemporaryDir> <QDir> <QFile> <QScopeGuard>)

# Unity builds: each large target compiles its files as one batch, so the headers every file
# shares and the coroutine and container code they instantiate are compiled once per target
# instead of once per file. Measured on the application layers, one batch per layer does about two
# thirds of the work of batches of 16 files; the cost is that an edit recompiles its whole layer
# (the screens: about 45 s optimised). For a long edit-compile session switch batching off
# (-DKORVALUNE_UNITY_BUILD=OFF: each file alone) or set a batch size (-DKORVALUNE_UNITY_BATCH=16).
option(KORVALUNE_UNITY_BUILD "Compile the large targets in batches" ON)
set(KORVALUNE_UNITY_BATCH 0 CACHE STRING "Files per batch of a unity build; 0 is one batch per target")

# Batches the given targets. GCC warns about types of an anonymous namespace held in a coroutine
# frame whenever the file is not the one being compiled, which in a batch is every file: a header
# check that misfires here.
function(kv_unity_build)
    if(NOT KORVALUNE_UNITY_BUILD)
        return()
    endif()
    foreach(_t IN LISTS ARGN)
        set_target_properties(${_t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVALUNE_UNITY_BATCH})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${_t} PRIVATE -Wno-subobject-linkage)
        endif()
    endforeach()
endfunction()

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
