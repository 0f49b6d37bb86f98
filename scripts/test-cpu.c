/* test-cpu DIR NAME COMMAND [ARG...]: runs COMMAND as ctest's test NAME and
 * writes DIR/NAME: "USER SYSTEM WALL STATUS" (seconds; STATUS the exit code,
 * "signal N", or "killed" when ctest stopped the test), the CPU time of
 * COMMAND and of every process below it. `make test` lists the tests that
 * cost the most from these files (scripts/costliest-tests).
 *
 * ctest stops a test that runs out of time by killing the process it started
 * and every process below it. So the process ctest started only waits, and
 * the command's parent, the keeper, is not below it: when the waiter is
 * killed (the pipe between them closes), the keeper kills the command's
 * process group and still writes what the test cost. The keeper also takes
 * in the processes the command's own processes leave behind when they end,
 * so that their CPU time counts too.
 *
 * test-cpu --reap COMMAND [ARG...]: runs COMMAND (ctest) and takes in the
 * keepers when they end, so that the CPU time of the tests counts in
 * COMMAND's, as a `/usr/bin/time` around it reports it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Ends this process the way STATUS says a child ended. */
static void end_like(int status) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        kill(getpid(), sig);
        _exit(128 + sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

static void record(const char* dir, const char* name, double wall, int status, int killed) {
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    mkdir(dir, 0777);
    FILE* f = fopen(path, "w");
    if (!f) {
        fprintf(stderr, "test-cpu: %s: %s\n", path, strerror(errno));
        return;
    }
    fprintf(f, "%.2f %.2f %.2f ", seconds(ru.ru_utime), seconds(ru.ru_stime), wall);
    if (killed)
        fprintf(f, "killed\n");
    else if (WIFSIGNALED(status))
        fprintf(f, "signal %d\n", WTERMSIG(status));
    else
        fprintf(f, "%d\n", WEXITSTATUS(status));
    fclose(f);
}

static void on_child(int sig) { (void)sig; }

/* The keeper: runs the command, reaps it and whatever is left to it, and
 * writes the record; the command's status goes to the waiter on STATUS_FD.
 * WAITER_FD reads end of file once the waiter is gone. */
static void keep(char** argv, int waiter_fd, int status_fd, double start) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_child;
    sigaction(SIGCHLD, &sa, NULL);

    pid_t command = fork();
    if (command < 0) {
        perror("test-cpu: fork");
        _exit(2);
    }
    if (command == 0) {
        setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &old, NULL);
        signal(SIGCHLD, SIG_DFL);
        close(waiter_fd);
        close(status_fd);
        execvp(argv[3], argv + 3);
        fprintf(stderr, "test-cpu: %s: %s\n", argv[3], strerror(errno));
        _exit(127);
    }
    setpgid(command, command);
    /* An interrupt at the terminal reaches ctest's process group, where the
     * keeper still is and the command no longer: the waiter ends of it, and
     * the keeper then stops the command as on a time-out. */
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);

    int status = 0;
    int killed = 0;
    for (;;) {
        int st;
        pid_t p;
        int done = 0;
        while ((p = waitpid(-1, &st, WNOHANG)) > 0)
            if (p == command) {
                status = st;
                done = 1;
            }
        if (done || (p < 0 && errno == ECHILD)) break;
        struct pollfd fd = {waiter_fd, POLLIN, 0};
        if (!killed && ppoll(&fd, 1, NULL, &old) > 0) {
            kill(-command, SIGKILL);
            killed = 1;
        } else if (killed) {
            sigsuspend(&old);
        }
    }
    /* Those of a killed command's processes that its shell left behind,
     * and whatever else has already ended; any still running are left to
     * run as before. */
    if (killed)
        while (waitpid(-command, NULL, 0) > 0 || errno == EINTR) {
        }
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
    record(argv[1], argv[2], now() - start, status, killed);
    if (write(status_fd, &status, sizeof status) < 0) {
        /* the waiter is gone */
    }
    _exit(0);
}

static void on_alarm(int sig) { (void)sig; }

/* Runs argv[0...] and reaps every process left to it until it ends, then
 * those that end within two seconds more (the keepers of the last tests). */
static int reap(char** argv) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t command = fork();
    if (command < 0) {
        perror("test-cpu: fork");
        return 2;
    }
    if (command == 0) {
        execvp(argv[0], argv);
        fprintf(stderr, "test-cpu: %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    int status = 0;
    for (;;) {
        int st;
        pid_t p = waitpid(-1, &st, 0);
        if (p == command) {
            status = st;
            break;
        }
        if (p < 0 && errno != EINTR) break;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, NULL);
    alarm(2);
    while (waitpid(-1, NULL, 0) > 0) {
    }
    end_like(status);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "--reap") == 0) return reap(argv + 2);
    if (argc < 4) {
        fprintf(stderr, "usage: test-cpu DIR NAME COMMAND [ARG...] | test-cpu --reap COMMAND [ARG...]\n");
        return 2;
    }
    const double start = now();
    int alive[2], result[2];
    if (pipe2(alive, O_CLOEXEC) < 0 || pipe2(result, O_CLOEXEC) < 0) {
        perror("test-cpu: pipe");
        return 2;
    }
    pid_t first = fork();
    if (first < 0) {
        perror("test-cpu: fork");
        return 2;
    }
    if (first == 0) {
        /* Forked again and left at once: the keeper is nobody's child here. */
        close(alive[1]);
        close(result[0]);
        pid_t keeper = fork();
        if (keeper == 0) keep(argv, alive[0], result[1], start);
        _exit(keeper < 0 ? 2 : 0);
    }
    close(alive[0]);
    close(result[1]);
    int st;
    while (waitpid(first, &st, 0) < 0 && errno == EINTR) {
    }
    int status;
    ssize_t n;
    while ((n = read(result[0], &status, sizeof status)) < 0 && errno == EINTR) {
    }
    if (n != (ssize_t)sizeof status) {
        fprintf(stderr, "test-cpu: the command's keeper ended without its status\n");
        return 2;
    }
    end_like(status);
    return 0;
}
