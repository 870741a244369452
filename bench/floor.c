/* The floors the benchmark compares full runs with: plain file operations
 * that any tool doing the same job must at least pay for, with the sheet
 * names relative to a handle of their directory, as the tool may use them.
 * Every copy goes into a new file (the benchmark removes the last one
 * before the clock starts), as the tool writes its new database.
 *
 *   floor copy SRC DST                copies SRC to DST
 *   floor input INPUT                 reads INPUT once
 *   floor read SRC DST INPUT          the import's: copies SRC to DST
 *                                     within the system (copy_file_range,
 *                                     where the system has it), as the
 *                                     import copies its database, then
 *                                     reads INPUT once
 *   floor readsync SRC DST INPUT      the same, and the copy synced as the
 *                                     import syncs its new database
 *   floor stat SRC DST DIR COUNT      the copy, then opens, fstats and
 *                                     closes DIR/00001.SAT .. COUNT
 *   floor create SRC DST DIR COUNT    the copy, then creates, writes (458
 *                                     bytes) and closes as many, makes
 *                                     them durable with one sync of the
 *                                     file system, and stamps each by name
 *   floor round INPUT SRC DST DST2 DIR COUNT
 *                                     the daily round's: reads INPUT once,
 *                                     copies SRC to DST, synced as the
 *                                     import syncs its new database, and
 *                                     to DST2, then writes over the COUNT
 *                                     sheets that DIR holds from yesterday
 *                                     (458 bytes from the start, each cut
 *                                     to that length where it is longer),
 *                                     makes them durable with one sync of
 *                                     the file system and stamps each */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[1 << 16];

static int read_all(const char* from) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
  }
  close(in);
  return n == 0 ? 0 : -1;
}

static int sync_file(const char* name) {
  int fd = open(name, O_WRONLY | O_CLOEXEC);
  return fd >= 0 && fsync(fd) == 0 && close(fd) == 0 ? 0 : -1;
}

static int copy(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) return -1;
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, (size_t)n) != n) return -1;
  }
  close(in);
  return close(out) == 0 && n == 0 ? 0 : -1;
}

/* The copy the system makes within itself, the bytes never passing
 * through the process; the plain copy where it cannot. */
static int copy_within(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) return -1;
  ssize_t n;
  while ((n = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0)) > 0) {
  }
  if (n < 0 && lseek(out, 0, SEEK_END) == 0) {
    close(in);
    close(out);
    return unlink(to) == 0 ? copy(from, to) : -1;
  }
  close(in);
  return close(out) == 0 && n == 0 ? 0 : -1;
}

static int sheets(const char* how, const char* dir, long count) {
  const int directory = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return -1;
  char name[16];
  char text[458];
  memset(text, 'x', sizeof text);
  const int creating = strcmp(how, "create") == 0;
  const int overwriting = strcmp(how, "overwrite") == 0;
  const int writing = creating || overwriting;
  for (long i = 1; i <= count; ++i) {
    snprintf(name, sizeof name, "%05ld.SAT", i % 100000);
    if (overwriting) {
      /* In place: no block is freed, as a truncate would free it. */
      struct stat st;
      int fd = openat(directory, name, O_WRONLY | O_CLOEXEC);
      if (fd < 0 || pwrite(fd, text, sizeof text, 0) != (ssize_t)sizeof text) return -1;
      if (fstat(fd, &st) != 0) return -1;
      if (st.st_size > (off_t)sizeof text && ftruncate(fd, sizeof text) != 0) return -1;
      if (close(fd) != 0) return -1;
    } else if (!creating) {
      struct stat st;
      int fd = openat(directory, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue; /* a catalog number the sample left out */
      if (fstat(fd, &st) != 0) return -1;
      close(fd);
    } else {
      int fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 || write(fd, text, sizeof text) != (ssize_t)sizeof text) return -1;
      if (close(fd) != 0) return -1;
    }
  }
  if (writing) {
    /* The texts durable first, then a stamp on each. */
    if (syncfs(directory) != 0) return -1;
    for (long i = 1; i <= count; ++i) {
      snprintf(name, sizeof name, "%05ld.SAT", i % 100000);
      struct timespec times[2] = {{0, UTIME_OMIT}, {733000000 + i, 0}};
      if (utimensat(directory, name, times, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    }
  }
  close(directory);
  return 0;
}

int main(int argc, char** argv) {
  int failed = 1;
  if (argc == 4 && strcmp(argv[1], "copy") == 0) {
    failed = copy(argv[2], argv[3]) != 0;
  } else if (argc == 3 && strcmp(argv[1], "input") == 0) {
    failed = read_all(argv[2]) != 0;
  } else if (argc == 5 && strcmp(argv[1], "read") == 0) {
    failed = copy_within(argv[2], argv[3]) != 0 || read_all(argv[4]) != 0;
  } else if (argc == 5 && strcmp(argv[1], "readsync") == 0) {
    failed = copy_within(argv[2], argv[3]) != 0 || read_all(argv[4]) != 0 ||
             sync_file(argv[3]) != 0;
  } else if (argc == 6 &&
             (strcmp(argv[1], "stat") == 0 || strcmp(argv[1], "create") == 0)) {
    failed = copy(argv[2], argv[3]) != 0 || sheets(argv[1], argv[4], atol(argv[5])) != 0;
  } else if (argc == 8 && strcmp(argv[1], "round") == 0) {
    failed = read_all(argv[2]) != 0 || copy(argv[3], argv[4]) != 0 ||
             sync_file(argv[4]) != 0 || copy(argv[3], argv[5]) != 0 ||
             sheets("overwrite", argv[6], atol(argv[7])) != 0;
  }
  if (failed) fprintf(stderr, "floor: usage or file failure\n");
  return failed;
}
