# Which headers a target may include. Every header is named by its path from
# the top of the tree ("framework/app.h"), but no target has the top of the
# tree on its include path: a folder's target exposes the folder through a
# directory of the build tree that holds one link to it, so only the targets
# that link the folder's target can include its headers, and an include
# across a layer that may not use it fails to build.

# The directory that exposes <folder> (as "<folder>/..."), made on first use.
function(kavro_folder_root folder out_var)
  set(_root ${CMAKE_BINARY_DIR}/include/${folder})
  _kavro_link(${CMAKE_SOURCE_DIR}/${folder} ${_root}/${folder})
  set(${out_var} ${_root} PARENT_SCOPE)
endfunction()

# kavro_expose_folder(<target> <folder>): the target and who links it see all
# of <folder>.
function(kavro_expose_folder target folder)
  kavro_folder_root(${folder} _root)
  target_include_directories(${target} PUBLIC ${_root})
endfunction()

# kavro_expose_headers(<target> <folder> <header>...): the target's own
# sources see all of <folder>; who links it sees only the headers named.
function(kavro_expose_headers target folder)
  kavro_folder_root(${folder} _private)
  set(_public ${CMAKE_BINARY_DIR}/include/${folder}-public)
  foreach(_header IN LISTS ARGN)
    _kavro_link(${CMAKE_SOURCE_DIR}/${folder}/${_header} ${_public}/${folder}/${_header})
  endforeach()
  target_include_directories(${target} PRIVATE ${_private} INTERFACE ${_public})
endfunction()

function(_kavro_link original link)
  get_filename_component(_dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
  file(CREATE_LINK ${original} ${link} SYMBOLIC)
endfunction()
