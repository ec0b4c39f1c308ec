# Writes the installed form of one public header: its includes of the library's folders
# ("engine/x.h", "index/x.h", ...) become <tamblin/engine/x.h>, ..., so that every installed
# header is reached through the tamblin/ prefix and a program's own engine/ or index/ folder
# cannot stand in for one of them. A quoted include left over would reach outside the package.
# cmake -DIN=source-header -DOUT=installed-form -P PackageHeader.cmake
file(READ "${IN}" text)
string(REGEX REPLACE "#include \"((engine|index|fileblock|maintenance|platform)/[^\"]+)\""
       "#include <tamblin/\\1>" text "${text}")
string(REGEX MATCH "#[ \t]*include[ \t]*\"[^\"]*\"" stray "${text}")
if(stray)
  message(FATAL_ERROR "${IN}: ${stray} is not a header of the package")
endif()
file(WRITE "${OUT}" "${text}")
