# embed_text(OUT_VAR NAMESPACE SYMBOL FILE...): a generated source holding
# the files' text joined in order, rebuilt when any of them changes.
function(embed_text out_var namespace symbol)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  string(REPLACE ";" "|" _inputs "${ARGN}")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} "-DINPUTS=${_inputs}" -DOUTPUT=${_out} -DNAMESPACE=${namespace}
            -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()
