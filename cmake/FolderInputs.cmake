# qm_folder_inputs(<folder> <listing file> <out var>)
#
# Sets <out var> to every file under <folder> (re-globbed at each build) and
# writes their names to <listing file>, which changes only when files are
# added or removed. A build step that depends on both re-runs on edits,
# additions and removals alike.
function(qm_folder_inputs folder listing out_var)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  list(SORT files)
  string(REPLACE ";" "\n" listing_text "${files}")
  file(CONFIGURE OUTPUT ${listing} CONTENT "${listing_text}\n")
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()
