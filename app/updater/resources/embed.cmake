# Writes the bytes of the file IN as a C++ initializer list ("0x89,0x50,…")
# into OUT, for a picture the program embeds.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp" "${bytes}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
