# Compiler settings shared by every target of the project.

if(TARVOLD_SANITIZE AND TARVOLD_TSAN)
    message(FATAL_ERROR "TARVOLD_SANITIZE and TARVOLD_TSAN cannot be combined")
endif()

if(TARVOLD_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TARVOLD_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(TARVOLD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TARVOLD_FUZZ needs clang: configure with CXX=clang++ CC=clang")
    endif()
    # Instrument all project code for coverage; only the fuzz targets link the fuzzer driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for the project's own targets (third-party headers come in as SYSTEM).
function(tarvold_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wold-style-cast)
    # GCC 12 at -O3 reports a made-up overlap inside std::string's own insert for
    # "text" + std::string (its bug 105329); nothing of ours is behind it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(TARVOLD_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
