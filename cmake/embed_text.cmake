# cmake -DINPUT=file -DOUTPUT=file.inc -DNAME=symbol -P embed_text.cmake
# Writes the bytes of INPUT as the initializer of a char array named NAME.
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\nconstexpr char ${NAME}[] = {\n${bytes}};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
