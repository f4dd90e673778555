/* Runs a command with its stderr sent to /dev/null and prints its figures on stderr as one line:
 *   <exit status> <wall us> <user us> <system us> <max RSS KiB>
 *
 *   measure COMMAND [ARGS...]
 *
 * The command is started from this small process rather than from the benchmark script: a child
 * forked from a large process inherits that process's peak RSS in its own (Linux keeps the larger
 * of the two across exec), which would hide the figure being measured. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long micros(struct timeval t) { return (long long)t.tv_sec * 1000000 + t.tv_usec; }

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: measure COMMAND [ARGS...]\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  long long wall = (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(stderr, "%d %lld %lld %lld %ld\n", code, wall, micros(usage.ru_utime),
          micros(usage.ru_stime), usage.ru_maxrss);
  return 0;
}
