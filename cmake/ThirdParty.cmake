# ONNX Runtime and the icon set are fetched and checked by scripts/setup into third_party/.
set(TARNWICK_THIRD_PARTY ${PROJECT_SOURCE_DIR}/third_party)

set(_ort_dir ${TARNWICK_THIRD_PARTY}/onnxruntime)
if(NOT EXISTS ${_ort_dir}/lib/libonnxruntime.so.1 OR NOT EXISTS ${_ort_dir}/include/onnxruntime_cxx_api.h)
  message(FATAL_ERROR "ONNX Runtime is missing from ${_ort_dir}: run scripts/setup")
endif()
# The program needs exactly this build of the library (its symbols are versioned), so it
# ships in lib/ beside bin/, in the build tree as in the install tree.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
configure_file(${_ort_dir}/lib/libonnxruntime.so.1 ${CMAKE_BINARY_DIR}/lib/libonnxruntime.so.1 COPYONLY)
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${_ort_dir}/include)
install(FILES ${_ort_dir}/lib/libonnxruntime.so.1 DESTINATION lib)

set(TARNWICK_ICON_DIR ${TARNWICK_THIRD_PARTY}/tabler-icons/outline)
if(NOT EXISTS ${TARNWICK_ICON_DIR})
  message(FATAL_ERROR "The icon set is missing from ${TARNWICK_ICON_DIR}: run scripts/setup")
endif()
