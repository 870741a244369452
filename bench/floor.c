/* The floors the benchmark compares full runs with: plain file operations
 * that any tool doing the same job must at least pay for, with the sheet
 * names relative to a handle of their directory, as the tool may use them.
 *
 *   floor copy SRC DST                copies SRC to DST
 *   floor read SRC DST INPUT          the copy, then reads INPUT once
 *   floor readsync SRC DST INPUT      the same, and the copy synced as the
 *                                     import syncs its new database
 *   floor stat SRC DST DIR COUNT      the copy, then opens, fstats and
 *                                     closes DIR/00001.SAT .. COUNT
 *   floor create SRC DST DIR COUNT    the copy, then creates, writes (458
 *                                     bytes), stamps and closes as many */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int copy(const char* from, const char* to) {
  static char buffer[1 << 16];
  int in = open(from, O_RDONLY);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return -1;
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, (size_t)n) != n) return -1;
  }
  close(in);
  return close(out) == 0 && n == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc < 4 || copy(argv[2], argv[3]) != 0) {
    fprintf(stderr, "floor: usage or copy failure\n");
    return 1;
  }
  if (strcmp(argv[1], "copy") == 0) return 0;
  if (strcmp(argv[1], "read") == 0 || strcmp(argv[1], "readsync") == 0) {
    static char buffer[1 << 16];
    int in = open(argv[4], O_RDONLY);
    ssize_t n = 0;
    while (in >= 0 && (n = read(in, buffer, sizeof buffer)) > 0) {
    }
    if (in < 0 || close(in) != 0 || n != 0) return 1;
    if (strcmp(argv[1], "read") == 0) return 0;
    int out = open(argv[3], O_WRONLY);
    return out >= 0 && fsync(out) == 0 && close(out) == 0 ? 0 : 1;
  }
  if (argc != 6) return 1;
  const int directory = open(argv[4], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return 1;
  const long count = atol(argv[5]);
  char name[16];
  char text[458];
  memset(text, 'x', sizeof text);
  for (long i = 1; i <= count; ++i) {
    snprintf(name, sizeof name, "%05ld.SAT", i % 100000);
    if (strcmp(argv[1], "stat") == 0) {
      struct stat st;
      int fd = openat(directory, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue; /* a catalog number the sample left out */
      if (fstat(fd, &st) != 0) return 1;
      close(fd);
    } else {
      struct timespec times[2] = {{0, UTIME_OMIT}, {733000000 + i, 0}};
      int fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 || write(fd, text, sizeof text) != (ssize_t)sizeof text) return 1;
      if (futimens(fd, times) != 0 || close(fd) != 0) return 1;
    }
  }
  return 0;
}
