# Compile flags shared by every Quelt target.
add_library(quelt_options INTERFACE)
add_library(quelt::options ALIAS quelt_options)
target_compile_options(quelt_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<BOOL:${QUELT_WERROR}>:-Werror>)
target_compile_definitions(quelt_options INTERFACE $<$<CONFIG:Debug>:QUELT_DEBUG=1>)

if(QUELT_SANITIZE)
  target_compile_options(quelt_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quelt_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUELT_TSAN)
  target_compile_options(quelt_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quelt_options INTERFACE -fsanitize=thread)
endif()
