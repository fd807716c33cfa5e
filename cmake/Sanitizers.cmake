# CINDRAVOX_SANITIZE takes what -fsanitize= takes: "address,undefined" or "thread".
set (CINDRAVOX_SANITIZE "" CACHE STRING "Sanitizers to build every target with")

if (CINDRAVOX_SANITIZE)
    add_compile_options (-fsanitize=${CINDRAVOX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options (-fsanitize=${CINDRAVOX_SANITIZE})
endif()
