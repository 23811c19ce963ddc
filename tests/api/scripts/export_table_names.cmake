# Reads the exported names out of the ordinal table's source, in table order.
function(kvt_export_table_names table out)
  file(READ ${table} text)
  string(REGEX MATCHALL "\\{\"[^\"]+\", [0-9]+\\}" entries "${text}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\{\"([^\"]+)\".*$" "\\1" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The name a program calls for an exported name: a decorated C++ name ("?name@@...") loses its
# decoration.
function(kvt_callable_name exported out)
  string(REGEX REPLACE "^\\?([^@]+)@@.*$" "\\1" name "${exported}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()
