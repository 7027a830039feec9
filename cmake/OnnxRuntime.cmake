# ONNX Runtime, unpacked by scripts/setup into third_party/onnxruntime (Linux), and for the Windows
# cross-build by scripts/setup-windows into third_party/onnxruntime-windows (the DLL and a MinGW
# import library; the headers are the Linux package's).
set(TIKLO_ORT_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime)
if(NOT EXISTS ${TIKLO_ORT_DIR}/include/onnxruntime_cxx_api.h)
    message(FATAL_ERROR "ONNX Runtime is missing: run scripts/setup")
endif()
add_library(tiklo::onnxruntime SHARED IMPORTED GLOBAL)
if(WIN32)
    set(TIKLO_ORT_WINDOWS_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime-windows)
    set(TIKLO_ORT_DLL ${TIKLO_ORT_WINDOWS_DIR}/bin/onnxruntime.dll)
    if(NOT EXISTS ${TIKLO_ORT_DLL} OR NOT EXISTS ${TIKLO_ORT_WINDOWS_DIR}/lib/libonnxruntime.dll.a)
        message(FATAL_ERROR "ONNX Runtime for Windows is missing: run scripts/setup-windows")
    endif()
    set_target_properties(tiklo::onnxruntime PROPERTIES
        IMPORTED_LOCATION ${TIKLO_ORT_DLL}
        IMPORTED_IMPLIB ${TIKLO_ORT_WINDOWS_DIR}/lib/libonnxruntime.dll.a
        INTERFACE_INCLUDE_DIRECTORIES ${TIKLO_ORT_DIR}/include)
else()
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

# Windows finds a DLL beside the executable: every program of the Windows build gets a copy.
function(tiklo_copy_onnxruntime target)
    if(WIN32)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TIKLO_ORT_DLL} $<TARGET_FILE_DIR:${target}>
            VERBATIM)
    endif()
endfunction()
