// Preloaded into zalx by the end-to-end tests to stand in for file systems
// that lack what an output file is named with: unnamed files (O_TMPFILE),
// hard links, RENAME_NOREPLACE; or that are full when the name is made.
//
// ZALX_NAMING_SHIM lists, separated by commas, what to turn off:
//   no-tmpfile    an open with O_TMPFILE fails with EOPNOTSUPP
//   no-link       link and linkat fail with EPERM, as on FAT
//   no-noreplace  renameat2 with RENAME_NOREPLACE fails with EINVAL
//   full-link     link and linkat fail with ENOSPC
//   full-rename   rename, renameat and renameat2 fail with ENOSPC
//   no-proc       linkat through a /proc path fails with ENOENT, as where
//                 /proc is not mounted (told by AT_SYMLINK_FOLLOW)
//   no-empty-path linkat with AT_EMPTY_PATH fails with ENOENT, as without
//                 the right to link a descriptor
//
// A seccomp filter, installed before main, answers the system calls
// themselves, so the C library's wrappers and a direct syscall() are caught
// alike. A word it does not know ends the process, so that a typo cannot
// turn a test into one that proves nothing.
//
// Three more words play a second writer at the exact step of a rename
// (renameat and renameat2, which zalx names its files with), through the
// C library's functions, which this library stands in for:
//   claim-at-rename  just before a plain rename, its target is created
//                    exclusively holding "claimed\n"; each name so claimed
//                    is appended as a line to the file $ZALX_SHIM_LOG
//   swap-at-rename   just before a rename, its source is replaced by a
//                    symbolic link to $ZALX_SHIM_OUTSIDE
//   swap-after-rename just after a rename, its target is replaced by a new
//                    file holding "swapped\n"
//   swap-target-at-rename just before a rename, its target (if any) is
//                    replaced by a new file holding "swapped\n"
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ARCH = AUDIT_ARCH_AARCH64;
#else
#error "the naming shim knows x86_64 and aarch64 only"
#endif

// The low 32 bits of argument `n` (the flags words tested are ints).
constexpr unsigned arg_low(unsigned n) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * n
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                               + 4
#endif
  );
}

// O_TMPFILE without O_DIRECTORY: the bit that makes an open unnamed.
constexpr unsigned TMPFILE_BIT = O_TMPFILE & ~O_DIRECTORY;
constexpr unsigned NOREPLACE = 1;  // RENAME_NOREPLACE

struct program {
  std::vector<sock_filter> code;

  void load_nr() { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
  void load_arg(unsigned n) { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(n))); }
  void fail(int error) {
    code.push_back(BPF_STMT(BPF_RET | BPF_K,
                            SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
  }
  // The call `nr` fails with `error`.
  void deny(long nr, int error) {
    load_nr();
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
    fail(error);
  }
  // The call `nr` fails with `error` when argument `n` has every bit of `bits`.
  void deny_with_bits(long nr, unsigned n, unsigned bits, int error) {
    load_nr();
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 4));
    load_arg(n);
    code.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bits, 0, 1));
    fail(error);
  }
};

[[noreturn]] void refuse(const char* why) {
  fprintf(stderr, "naming shim: %s\n", why);
  _exit(125);
}

// What the rename stand-ins below do; set before main.
bool claim_at_rename = false, swap_at_rename = false, swap_after_rename = false,
     swap_target_at_rename = false;
// Set with no-noreplace: such a rename is refused before a second writer
// can act, so that it acts at the plain rename that follows.
bool refuse_noreplace = false;

using renameat_function = int (*)(int, const char*, int, const char*);
using renameat2_function = int (*)(int, const char*, int, const char*, unsigned);

renameat_function real_renameat() {
  return reinterpret_cast<renameat_function>(dlsym(RTLD_NEXT, "renameat"));
}

renameat2_function real_renameat2() {
  return reinterpret_cast<renameat2_function>(dlsym(RTLD_NEXT, "renameat2"));
}

// `name` in `directory` removed and made again as a file of `text`, with
// no rename, which the filter may refuse.
void replace_with_file(int directory, const char* name, const char* text) {
  unlinkat(directory, name, 0);
  const int fd =
      openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) refuse("cannot make the swapped file");
  if (write(fd, text, strlen(text)) != static_cast<ssize_t>(strlen(text))) refuse("short write");
  close(fd);
}

void before_rename(int from_directory, const char* from, int to_directory, const char* to,
                   bool plain) {
  if (claim_at_rename && plain) {
    const int fd =
        openat(to_directory, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, "claimed\n", 8) != 8) refuse("short write");
      close(fd);
      const char* log = getenv("ZALX_SHIM_LOG");
      const int log_fd =
          log != nullptr ? open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
      if (log_fd < 0) refuse("no ZALX_SHIM_LOG to write to");
      char line[1024];
      const int length = snprintf(line, sizeof line, "%s\n", to);
      if (write(log_fd, line, static_cast<size_t>(length)) != length) refuse("short write");
      close(log_fd);
    }
  }
  if (swap_target_at_rename && faccessat(to_directory, to, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
    replace_with_file(to_directory, to, "swapped\n");
  if (swap_at_rename) {
    const char* outside = getenv("ZALX_SHIM_OUTSIDE");
    if (outside == nullptr) refuse("no ZALX_SHIM_OUTSIDE to link to");
    unlinkat(from_directory, from, 0);
    if (symlinkat(outside, from_directory, from) != 0) refuse("swap refused");
  }
}

void after_rename(int result, int to_directory, const char* to) {
  if (swap_after_rename && result == 0) {
    const int saved = errno;
    replace_with_file(to_directory, to, "swapped\n");
    errno = saved;
  }
}

__attribute__((constructor)) void install_filter() {
  const char* words = getenv("ZALX_NAMING_SHIM");
  if (words == nullptr || *words == '\0') return;
  bool no_tmpfile = false, no_link = false, no_noreplace = false, full_link = false,
       full_rename = false, no_proc = false, no_empty_path = false;
  char list[256];
  if (strlen(words) >= sizeof list) refuse("ZALX_NAMING_SHIM too long");
  strcpy(list, words);
  char* rest = nullptr;
  for (char* word = strtok_r(list, ",", &rest); word != nullptr;
       word = strtok_r(nullptr, ",", &rest)) {
    if (strcmp(word, "no-tmpfile") == 0)
      no_tmpfile = true;
    else if (strcmp(word, "no-link") == 0)
      no_link = true;
    else if (strcmp(word, "no-noreplace") == 0)
      no_noreplace = true;
    else if (strcmp(word, "full-link") == 0)
      full_link = true;
    else if (strcmp(word, "full-rename") == 0)
      full_rename = true;
    else if (strcmp(word, "no-proc") == 0)
      no_proc = true;
    else if (strcmp(word, "no-empty-path") == 0)
      no_empty_path = true;
    else if (strcmp(word, "claim-at-rename") == 0)
      claim_at_rename = true;
    else if (strcmp(word, "swap-at-rename") == 0)
      swap_at_rename = true;
    else if (strcmp(word, "swap-after-rename") == 0)
      swap_after_rename = true;
    else if (strcmp(word, "swap-target-at-rename") == 0)
      swap_target_at_rename = true;
    else
      refuse("unknown word in ZALX_NAMING_SHIM");
  }

  program p;
  // Another architecture's calls have other numbers: refused outright.
  p.code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  p.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0));
  p.code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  if (no_tmpfile) {
    p.deny_with_bits(SYS_openat, 2, TMPFILE_BIT, EOPNOTSUPP);
#ifdef SYS_open
    p.deny_with_bits(SYS_open, 1, TMPFILE_BIT, EOPNOTSUPP);
#endif
#ifdef SYS_openat2
    // Its flags sit behind a pointer: as on a kernel without it.
    p.deny(SYS_openat2, ENOSYS);
#endif
  }
  if (no_link || full_link) {
    const int error = no_link ? EPERM : ENOSPC;
    p.deny(SYS_linkat, error);
#ifdef SYS_link
    p.deny(SYS_link, error);
#endif
  }
  if (no_proc) p.deny_with_bits(SYS_linkat, 4, AT_SYMLINK_FOLLOW, ENOENT);
  if (no_empty_path) p.deny_with_bits(SYS_linkat, 4, AT_EMPTY_PATH, ENOENT);
  refuse_noreplace = no_noreplace;
  if (no_noreplace) p.deny_with_bits(SYS_renameat2, 4, NOREPLACE, EINVAL);
  if (full_rename) {
    p.deny(SYS_renameat2, ENOSPC);
#ifdef SYS_renameat
    p.deny(SYS_renameat, ENOSPC);
#endif
#ifdef SYS_rename
    p.deny(SYS_rename, ENOSPC);
#endif
  }
  p.code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

  sock_fprog prog{static_cast<unsigned short>(p.code.size()), p.code.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) refuse("no_new_privs refused");
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) refuse("seccomp refused");
}

}  // namespace

extern "C" int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  before_rename(from_directory, from, to_directory, to, true);
  const int result = real_renameat()(from_directory, from, to_directory, to);
  after_rename(result, to_directory, to);
  return result;
}

extern "C" int renameat2(int from_directory, const char* from, int to_directory, const char* to,
                         unsigned flags) {
  if (refuse_noreplace && (flags & NOREPLACE) != 0) {
    errno = EINVAL;
    return -1;
  }
  before_rename(from_directory, from, to_directory, to, (flags & NOREPLACE) == 0);
  const int result = real_renameat2()(from_directory, from, to_directory, to, flags);
  after_rename(result, to_directory, to);
  return result;
}
