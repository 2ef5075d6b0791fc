/* What a successful start runs and reads, ahead of everything else, so
   that it lies in the launcher's first 16 KiB: the first read of a cold
   start from a slow medium (the exec's) brings those four pages, and the
   first touch of the second marks the next 32 KiB for reading ahead, in
   the background, as one more request. Each further window is marked at
   its start: a start that touched code or data there (the look at the
   setup program, the strings of the announcement) would make the kernel
   read the rest of the file, the catalogs too, in a third request. So
   the hand-over, its lines, the platform calls it makes and the look
   before the exec come first, each named here; the rest of the file
   follows in the order of src/CMakeLists.txt. The constants of the same
   objects lie beside the headers, in the file's first page.
   A test follows a successful start instruction by instruction and fails
   when it touches anything past the first 16 KiB. */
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
