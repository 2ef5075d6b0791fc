/* What a successful start runs and reads, ahead of everything else, so
   that it lies in the launcher's first 16 KiB. A cold start from a slow
   medium reads those four pages with the exec's first read, and the
   start's first touch of the second has the kernel read the next 32 KiB
   ahead, in one more request, marking the first half of them in turn:
   touching code or constants there, or past them, would read the rest of
   the file, the catalogs too, in a third. So the entry, the hand-over,
   its lines, the platform calls it makes and the look before the exec
   come first, each named here, their code from the file's second page on
   and their constants beside the headers (an output section of their
   own, so that the linker merges none of their strings into another
   module's words); the other objects follow in the order
   src/CMakeLists.txt gives. Executable.SuccessfulStartTouchesOnlyItsFirst16KiB
   follows a successful start access by access and fails at the first
   one past those 16 KiB, such as a function the start comes to call that
   is not named here. */
SECTIONS
{
  .rodata.start :
  {
    *start.cpp.o(.rodata .rodata.*)
    *compiler_support.cpp.o(.rodata .rodata.*)
    *install.run.cpp.o(.rodata .rodata.*)
    *report.cpp.o(.rodata .rodata.*)
    *shown_line.cpp.o(.rodata .rodata.*)
    *system.cpp.o(.rodata .rodata.*)
    *paths.cpp.o(.rodata .rodata.*)
    *strings.cpp.o(.rodata .rodata.*)
    *elf_file.cpp.o(.rodata .rodata.*)
  }
}
INSERT AFTER .rela.plt;

SECTIONS
{
  .text.start :
  {
    *start.cpp.o(.text .text.*)
    *install.run.cpp.o(.text .text.*)
    *shown_line.cpp.o(.text .text.*)
    *(.text.memcpy)
    *(.text.memset)
    *(.text._ZN6report10write_lineEPKNS_5PieceEm)
    *(.text._ZN6report12_GLOBAL__N_113write_escapedEPKNS_5PieceEm)
    *(.text._ZN6report11to_terminalEv)
    *(.text._ZN8platform4openEPKci)
    *(.text._ZN8platform5preadEiPvml)
    *(.text._ZN8platform5lseekEili)
    *(.text._ZN8platform5writeEiPKvm)
    *(.text._ZN8platform6writevEiPKNS_5IovecEi)
    *(.text._ZN8platform10readlinkatEiPKcPcm)
    *(.text._ZN8platform6isattyEi)
    *(.text._ZN8platform5execvEPKcPKPc)
    *(.text._ZN8platform6execveEPKcPKPcS4_)
    *(.text._ZN8platform13kernel_getcwdEPcm)
    *(.text._ZN8platform8pathconfEPKci)
    *(.text._ZN8platform6getcwdEPcm)
    *(.text._ZN8platform16realpath_checkedEPKcPcm)
    *(.text._ZN8platform6strlenEPKc)
    *(.text._ZN8platform7strrchrEPci)
    *(.text._ZN8platform6strspnEPKcS1_)
    *(.text._ZN8platform7strcspnEPKcS1_)
    *(.text._ZN8platform6memcmpEPKvS1_m)
    *(.text._ZN8platform14memcpy_checkedEPvPKvmm)
    *(.text._ZN8platform15stpncpy_checkedEPcPKcmm)
    *(.text._ZN8platform15strncpy_checkedEPcPKcmm)
    *(.text._ZN4hint17explain_cut_shortEPKc)
    *(.text._ZN4hint13has_elf_magicEPKhm)
    *(.text._ZN4hint8elf_viewEPKhm)
    *(.text._ZN4hint22elf_segments_cut_shortERKNS_7ElfViewEl)
    *(.text._ZN4hint12_GLOBAL__N_19elf_fieldERKNS_7ElfViewEmm)
  }
}
INSERT BEFORE .text;
