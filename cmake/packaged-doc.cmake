# Copies a guide into the package's /usr/share/doc/kestovan, where README.md and the guides of
# docs/ lie side by side, bench/README.md in bench/ below them and LICENSE is the copyright
# file: its links to the other files of the source tree are rewritten to where those files
# lie there. Run as: cmake -DIN=file -DOUT=file -DFROM=top|docs -P packaged-doc.cmake
file(READ ${IN} text)
if(FROM STREQUAL "top")
  string(REPLACE "](docs/" "](" text "${text}")
  string(REPLACE "](LICENSE)" "](copyright)" text "${text}")
else()
  string(REPLACE "](../LICENSE)" "](copyright)" text "${text}")
  string(REPLACE "](../docs/" "](" text "${text}")
  string(REPLACE "](../" "](" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
