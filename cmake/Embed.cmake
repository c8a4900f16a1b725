# pv_embed(target symbol file): links the bytes of file into target as
#   extern const unsigned char symbol[]; extern const unsigned char symbol_end[];
function(pv_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  file(WRITE ${out}.in
    "  .section .rodata\n"
    "  .global ${symbol}\n  .global ${symbol}_end\n"
    "  .balign 16\n${symbol}:\n  .incbin \"${file}\"\n${symbol}_end:\n  .byte 0\n"
    "  .section .note.GNU-stack,\"\",%progbits\n")
  configure_file(${out}.in ${out} COPYONLY)
  set_property(SOURCE ${out} APPEND PROPERTY OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${out})
endfunction()
