# Compile options shared by every target of the project.
add_library(tarnwick_common INTERFACE)
target_compile_features(tarnwick_common INTERFACE cxx_std_20)
target_compile_options(tarnwick_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(tarnwick_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_CONTEXTLESS_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  TARNWICK_VERSION="${PROJECT_VERSION}")
if(TARNWICK_WERROR)
  target_compile_options(tarnwick_common INTERFACE -Werror)
  target_compile_definitions(tarnwick_common INTERFACE QT_FORCE_ASSERTS _GLIBCXX_ASSERTIONS)
endif()
if(TARNWICK_SANITIZE)
  target_compile_options(tarnwick_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(tarnwick_common INTERFACE -fsanitize=address,undefined)
endif()
