# Compile settings shared by every target of our own code. Warnings are errors
# in our own builds; a project that adds this one as a subfolder can turn that
# off with QV_WERROR, since a newer compiler may warn where ours does not.
option(QV_WERROR "Treat compiler warnings as errors" ${PROJECT_IS_TOP_LEVEL})

function(qv_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${QV_WERROR}>:-Werror>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()
