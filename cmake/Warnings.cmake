# Warnings for our own code.
set(KTRV_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(KTRV_WERROR)
  list(APPEND KTRV_WARNINGS -Werror)
endif()

function(ktrv_warnings target)
  target_compile_options(${target} PRIVATE ${KTRV_WARNINGS})
endfunction()
