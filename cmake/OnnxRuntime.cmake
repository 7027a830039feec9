# ONNX Runtime, unpacked by scripts/setup into third_party/onnxruntime.
set(TIKLO_ORT_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime)
if(NOT EXISTS ${TIKLO_ORT_DIR}/lib/libonnxruntime.so.1.29.0)
    message(FATAL_ERROR "ONNX Runtime is missing: run scripts/setup")
endif()
add_library(tiklo::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(tiklo::onnxruntime PROPERTIES
    IMPORTED_LOCATION ${TIKLO_ORT_DIR}/lib/libonnxruntime.so.1.29.0
    IMPORTED_SONAME libonnxruntime.so.1
    INTERFACE_INCLUDE_DIRECTORIES ${TIKLO_ORT_DIR}/include)
set(CMAKE_BUILD_RPATH ${TIKLO_ORT_DIR}/lib)
set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/../lib")
