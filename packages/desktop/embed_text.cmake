# Writes a header that holds a text file as a C++ string constant.
#   cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<constant> -P embed_text.cmake
file(READ "${INPUT}" content)
set(delimiter "kw_embedded")
file(WRITE "${OUTPUT}" "#pragma once\n// Generated from ${INPUT}.\n#include <string_view>\nnamespace desktop::detail {\ninline constexpr std::string_view ${NAME} = R\"${delimiter}(${content})${delimiter}\";\n}\n")
