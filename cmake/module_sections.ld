/* Sections the module's file leaves out, added to the linker's own script: the unwind tables
   (nothing registers or reads them: no start-up code, no exceptions) and the compiler's
   ident strings, one for every object linked in, the toolchain's own included. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame*) *(.rdata$zzz) }
}
INSERT BEFORE .text;
