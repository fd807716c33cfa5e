# Writes NAME.h and NAME.cpp into OUTPUT_DIR: each of FILES (a ;-separated list) as a
# char array in namespace NAME, named after the file (crew.css: crew_css, crew_cssSize),
# as JUCE's binary data names them. Run as a build step that depends on the files
# themselves, so that a changed file is always embedded again.
set (header "#pragma once\n\nnamespace ${NAME}\n{\n")
set (source "#include \"${NAME}.h\"\n\nnamespace ${NAME}\n{\n")

foreach (file IN LISTS FILES)
    get_filename_component (fileName ${file} NAME)
    string (MAKE_C_IDENTIFIER ${fileName} symbol)
    file (READ ${file} bytes HEX)
    file (SIZE ${file} size)
    string (REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
    string (APPEND header "    extern const char ${symbol}[];\n    constexpr int ${symbol}Size = ${size};\n")
    string (APPEND source "    const char ${symbol}[] = { ${bytes} 0 };\n")
endforeach()

string (APPEND header "}\n")
string (APPEND source "}\n")
file (WRITE ${OUTPUT_DIR}/${NAME}.h "${header}")
file (WRITE ${OUTPUT_DIR}/${NAME}.cpp "${source}")
