# ONNX Runtime, unpacked by scripts/setup into third_party/onnxruntime (Linux), and for the Windows
# cross-build by scripts/setup-windows into third_party/onnxruntime-windows (the DLL; the headers
# are the Linux package's).
set(TIKLO_ORT_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime)
if(NOT EXISTS ${TIKLO_ORT_DIR}/include/onnxruntime_cxx_api.h)
    message(FATAL_ERROR "ONNX Runtime is missing: run scripts/setup")
endif()
if(WIN32)
    # Not linked: the programs load onnxruntime.dll from their own folder when they first need it
    # (analysis/OnnxRuntimeLoader.cpp), so Tiklo.exe starts on a PC where the DLL or the Visual C++
    # runtime it needs is missing, and says so itself.
    set(TIKLO_ORT_WINDOWS_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime-windows)
    set(TIKLO_ORT_DLL ${TIKLO_ORT_WINDOWS_DIR}/bin/onnxruntime.dll)
    if(NOT EXISTS ${TIKLO_ORT_DLL})
        message(FATAL_ERROR "ONNX Runtime for Windows is missing: run scripts/setup-windows")
    endif()
    add_library(tiklo::onnxruntime INTERFACE IMPORTED GLOBAL)
    set_target_properties(tiklo::onnxruntime PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${TIKLO_ORT_DIR}/include)
elseif(APPLE)
    # Not built yet (no Mac here): the same npm package carries the arm64 library,
    # package/Plugins/macOS/arm64/libonnxruntime.dylib; a set-up for macOS puts it into lib/.
    set(_dylib ${TIKLO_ORT_DIR}/lib/libonnxruntime.dylib)
    if(NOT EXISTS ${_dylib})
        message(FATAL_ERROR "ONNX Runtime for macOS is missing: put the npm package's "
                            "Plugins/macOS/arm64/libonnxruntime.dylib into ${TIKLO_ORT_DIR}/lib")
    endif()
    add_library(tiklo::onnxruntime SHARED IMPORTED GLOBAL)
    set_target_properties(tiklo::onnxruntime PROPERTIES
        IMPORTED_LOCATION ${_dylib}
        INTERFACE_INCLUDE_DIRECTORIES ${TIKLO_ORT_DIR}/include)
else()
    add_library(tiklo::onnxruntime SHARED IMPORTED GLOBAL)
    if(NOT EXISTS ${TIKLO_ORT_DIR}/lib/libonnxruntime.so.1.29.0)
        message(FATAL_ERROR "ONNX Runtime is missing: run scripts/setup")
    endif()
    set_target_properties(tiklo::onnxruntime PROPERTIES
        IMPORTED_LOCATION ${TIKLO_ORT_DIR}/lib/libonnxruntime.so.1.29.0
        IMPORTED_SONAME libonnxruntime.so.1
        INTERFACE_INCLUDE_DIRECTORIES ${TIKLO_ORT_DIR}/include)
    set(CMAKE_BUILD_RPATH ${TIKLO_ORT_DIR}/lib)
    set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/../lib")
endif()

# The Windows programs load the DLL from their own folder: every program of the Windows build gets a copy.
function(tiklo_copy_onnxruntime target)
    if(WIN32)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TIKLO_ORT_DLL} $<TARGET_FILE_DIR:${target}>
            VERBATIM)
    endif()
endfunction()
