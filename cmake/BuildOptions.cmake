# Compiler settings, carried by INTERFACE targets that each target links privately, so
# nothing leaks into the flags of code that is not ours and the settings stay in one place.

option(GV_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(GV_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Every target of the project: tests and benchmarks included.
add_library(gv_common_options INTERFACE)
if(MSVC)
    target_compile_options(gv_common_options INTERFACE /W4 $<$<BOOL:${GV_WARNINGS_AS_ERRORS}>:/WX>)
else()
    target_compile_options(gv_common_options INTERFACE -Wall -Wextra
        $<$<BOOL:${GV_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
if(GV_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "GV_SANITIZE needs GCC or Clang")
    endif()
    set(gv_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_compile_options(gv_common_options INTERFACE ${gv_sanitizer_flags})
    target_link_options(gv_common_options INTERFACE ${gv_sanitizer_flags})
endif()

# The product's own code: on top of the above, every conversion between bytes and text is
# written out, so no encoding is ever guessed.
add_library(gv_build_options INTERFACE)
target_link_libraries(gv_build_options INTERFACE gv_common_options)
target_compile_definitions(gv_build_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_USE_QSTRINGBUILDER)
