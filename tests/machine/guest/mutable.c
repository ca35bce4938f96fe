/* Clears a file's immutable flag, as "chattr -i" does, for a guest whose busybox has no chattr: Linux makes the files
 * of the key variables in efivarfs immutable. Built without a C library, so that it is small enough to type in. */
#define FS_IOC_GETFLAGS 0x80086601L
#define FS_IOC_SETFLAGS 0x40086602L
#define FS_IMMUTABLE_FL 0x10
#define SYS_OPEN 2
#define SYS_IOCTL 16
#define SYS_EXIT 60

static long call(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return result;
}

/* The stack as the kernel starts a program: the argument count, then the arguments. */
__attribute__((used)) static void run(long* stack) {
  const char* path = (const char*)stack[2];
  long fd = call(SYS_OPEN, (long)path, 0, 0);
  int flags = 0;
  long failed = fd < 0 || call(SYS_IOCTL, fd, FS_IOC_GETFLAGS, (long)&flags) < 0;
  flags &= ~FS_IMMUTABLE_FL;
  if (!failed) failed = call(SYS_IOCTL, fd, FS_IOC_SETFLAGS, (long)&flags) < 0;
  call(SYS_EXIT, failed, 0, 0);
}

__attribute__((naked)) void _start(void) { __asm__("mov %rsp, %rdi\n and $-16, %rsp\n call run\n"); }
