# cmake -DIN=<file> -DOUT=<cpp> -DNAME=<symbol> -P embed.cmake: the file's
# bytes as a C++ array in namespace rudivedava::gui::brand.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "#include <cstddef>\n#include <cstdint>\nnamespace rudivedava::gui::brand {\nextern const std::uint8_t ${NAME}_data[];\nextern const std::size_t ${NAME}_size;\nconst std::uint8_t ${NAME}_data[] = {${bytes}};\nconst std::size_t ${NAME}_size = ${size};\n}\n")
