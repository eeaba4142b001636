// The start of the unwinder's frame table in place of gcc's crtbegin.o,
// for the 32-bit programs (the 64-bit ones unwind through the system's
// tables and take crtbegin.o as it is). The link puts this object's
// .eh_frame before every other one and crtend.o's end mark after them;
// crtend.o's constructor calls __gcc_register_frame.
//
// crtbegin.o first asks the system for a loaded libgcc DLL and would use
// its unwinder; no program here has one (they link libgcc statically), and
// under Wine that question searches every folder of the DLL path on disk
// (0.6 ms). The unwinder linked into the program takes the table directly.

// libgcc's record of a registered table; it fills and keeps it.
struct object {
  void* words[8];
};

void __register_frame_info(const void* begin, struct object* record);
void* __deregister_frame_info(const void* begin);
int atexit(void (*handler)(void));
void __gcc_register_frame(void);
void __gcc_deregister_frame(void);

static char __EH_FRAME_BEGIN__[]
    __attribute__((section(".eh_frame"), aligned(4), used)) = {};
static struct object frames;

void __gcc_deregister_frame(void) {
  __deregister_frame_info(__EH_FRAME_BEGIN__);
}

void __gcc_register_frame(void) {
  __register_frame_info(__EH_FRAME_BEGIN__, &frames);
  atexit(__gcc_deregister_frame);
}
