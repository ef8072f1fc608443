/* Runs one command and reports its exit status, wall time and peak resident
 * set.
 *
 *     spawn DIR OUT ERR COMMAND [ARG...]
 *
 * The command runs in directory DIR (empty: the current one) with standard
 * output to the file OUT and standard error to the file ERR (/dev/null for
 * either is fine). One line goes to this program's standard output:
 *
 *     STATUS WALL_NS MAXRSS_KB
 *
 * STATUS is the exit status, or 128 + the signal number. MAXRSS_KB comes from
 * wait4's rusage of the child. The child is forked from this small process
 * rather than from the Python driver, because Linux carries the peak resident
 * set of the forking process over into the child's figure: forked from
 * Python, every command would show at least the interpreter's ten or more
 * megabytes.
 *
 * Written in the common subset of C and C++, so either compiler builds it.
 */
#define _GNU_SOURCE 1
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: spawn DIR OUT ERR COMMAND [ARG...]\n");
        return 64;
    }
    const char *dir = argv[1];
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) {
        perror("spawn: output");
        return 65;
    }
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) {
        perror("spawn: fork");
        return 66;
    }
    if (pid == 0) {
        if (dir[0] && chdir(dir) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    int st = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    if (wait4(pid, &st, 0, &ru) < 0) {
        perror("spawn: wait4");
        return 67;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long long ns = (long long)(t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    printf("%d %lld %ld\n", status, ns, (long)ru.ru_maxrss);
    return 0;
}
