# CINDRAVOX_SANITIZE takes what -fsanitize= takes: "address,undefined" or "thread".
set (CINDRAVOX_SANITIZE "" CACHE STRING "Sanitizers to build every target with")

if (CINDRAVOX_SANITIZE)
    add_compile_options (-fsanitize=${CINDRAVOX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options (-fsanitize=${CINDRAVOX_SANITIZE})
endif()

# With CINDRAVOX_FUZZ (clang only), everything is also instrumented for libFuzzer's
# coverage, and the fuzz targets under tests/fuzz are built and run as tests.
option (CINDRAVOX_FUZZ "Instrument for libFuzzer and build the fuzz targets" OFF)

if (CINDRAVOX_FUZZ)
    add_compile_options (-fsanitize=fuzzer-no-link)
endif()
