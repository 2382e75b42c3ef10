# Writes the English manual from orvio.txt, which holds a Japanese half and an English half:
# its title block with the English name alone, then everything after the heading "■ English".
#   cmake -DIN=orvio.txt -DOUT=orvio.en.txt -P english_manual.cmake
file(READ ${IN} text)
string(FIND "${text}" "\n■ English\n" at)
if(at LESS 0)
  message(FATAL_ERROR "${IN}: no English half (a line \"■ English\")")
endif()
# The title: up to the end of the second rule of '=' (the first lines of the file).
string(REGEX MATCH "^=+\n[^=]*=+\n" title "${text}")
string(REGEX REPLACE "  -  [^\n]* / ([^\n]*)" "  -  \\1" title "${title}")
# The English half, from the line after the heading's underline.
string(SUBSTRING "${text}" ${at} -1 rest)
string(REGEX REPLACE "^\n[^\n]*\n-+\n" "" rest "${rest}")
file(WRITE ${OUT} "${title}${rest}")
