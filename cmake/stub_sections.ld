/* Sections of the stub image. The stub has no run time (no constructors,
   no TLS, no exception tables), so it needs fewer sections than the default
   script makes: code, read-only data, the import tables and the
   configuration block share one section, and each section saved is up to
   511 bytes of file alignment and 40 bytes of header. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  /* The zeroed data comes first and has no file bytes, so that code and
     data are the last section: the resources and the base relocations join
     them there (cmake/pack_image.py), and every program's resources can
     grow to the image's end without another section's alignment. */
  .bss __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.data)
    *(SORT(.data$*))
    *(.bss)
    *(COMMON)
  }
  .text BLOCK(__section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    *(.sfxcfg)
    /* The import tables: the loader makes the address table writable
       while it binds it, wherever it lies. The linker sets the import
       directories from these four symbols (RVAs) when no section is named
       .idata. */
    ".idata$2" = . - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = . - __image_base__;
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    ".idata$5" = . - __image_base__;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = . - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
  /* The resources and the base relocations get sections of their own here,
     which the linker fills in; cmake/pack_image.py then moves both behind the
     code and drops the two sections. */
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
