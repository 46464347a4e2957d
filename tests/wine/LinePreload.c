/* libtarvold-linepreload.so: test-only, loaded into wine's process with LD_PRELOAD. It makes the
 * pseudo-terminals that the Windows tests map as COM ports look like a USB-serial adapter, which
 * a pseudo-terminal is not in one respect that matters: it has modem lines. Without them, wine
 * cannot serve WaitCommEvent and the port would always take the path for ports without modem
 * status, never the one that technicians' PCs run.
 *
 * On every pseudo-terminal slave that is not a controlling terminal (a line, below), where the
 * pseudo-terminal itself refuses them:
 *   - TIOCMGET reports DSR, CTS and CD on, and DTR and RTS as last set; TIOCMSET, TIOCMBIS and
 *     TIOCMBIC set DTR and RTS (remembered per line, as the adapter keeps them, whichever of
 *     wine's descriptors for it asks);
 *   - TIOCGICOUNT gives zeros (no line errors).
 * Everything else passes through to the C library.
 *
 * The folder named by TARVOLD_LINE_CONTROL, when set, steers it while the program runs (looked at
 * again every few milliseconds):
 *   pulled      present: the adapter is gone; from now on every ioctl, read and write on a line
 *               fails with EIO, as a pulled USB adapter's do
 *   dead        present: a driver that keeps answering on a dead handle: the ioctls of a line
 *               still succeed, its reads and writes fail with EIO
 *   no-modem    present: the modem-line calls reach the pseudo-terminal, which refuses them (the
 *               port without modem status)
 *   round       "FROM TO": a line set to FROM baud runs at TO instead, as a driver whose clock
 *               cannot make FROM (standard rates only: wine sets rates through tcsetattr)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef ssize_t (*read_fn)(int, void *, size_t);
typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef int (*tcsetattr_fn)(int, int, const struct termios *);

static ioctl_fn real_ioctl;
static read_fn real_read;
static write_fn real_write;
static tcsetattr_fn real_tcsetattr;
static pthread_once_t resolved = PTHREAD_ONCE_INIT;

static void resolve(void)
{
    /* The POSIX way from dlsym's object pointer to a function pointer. */
    *(void **)&real_ioctl = dlsym(RTLD_NEXT, "ioctl");
    *(void **)&real_read = dlsym(RTLD_NEXT, "read");
    *(void **)&real_write = dlsym(RTLD_NEXT, "write");
    *(void **)&real_tcsetattr = dlsym(RTLD_NEXT, "tcsetattr");
}

/* ---- What the control folder says ------------------------------------------------------ */

enum
{
    kPulled = 1,
    kDead = 2,
    kNoModem = 4,
};

static int control_flags;       /* kPulled | kDead | kNoModem */
static speed_t round_from;      /* B-code, 0 when no rate is rounded */
static speed_t round_to;
static long long control_read_ms = -1;
static pthread_mutex_t control_lock = PTHREAD_MUTEX_INITIALIZER;

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int exists(const char *dir, const char *name)
{
    char path[4096];
    struct stat st;
    snprintf(path, sizeof path, "%s/%s", dir, name);
    return stat(path, &st) == 0;
}

static speed_t speed_code(unsigned long rate)
{
    static const struct
    {
        unsigned long rate;
        speed_t code;
    } codes[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
                 {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
                 {230400, B230400}};
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i)
    {
        if (codes[i].rate == rate)
        {
            return codes[i].code;
        }
    }
    return 0;
}

static void read_round(const char *dir)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/round", dir);
    FILE *file = fopen(path, "re");
    unsigned long from = 0;
    unsigned long to = 0;
    round_from = 0;
    round_to = 0;
    if (file == NULL)
    {
        return;
    }
    if (fscanf(file, "%lu %lu", &from, &to) == 2 && speed_code(from) != 0 && speed_code(to) != 0)
    {
        round_from = speed_code(from);
        round_to = speed_code(to);
    }
    fclose(file);
}

/* The flags, looked at afresh at most once a clock tick (CLOCK_MONOTONIC_COARSE: a few ms). */
static int flags(void)
{
    const char *dir = getenv("TARVOLD_LINE_CONTROL");
    if (dir == NULL || dir[0] == '\0')
    {
        return 0;
    }
    const long long now = now_ms();
    if (__atomic_load_n(&control_read_ms, __ATOMIC_ACQUIRE) == now)
    {
        return __atomic_load_n(&control_flags, __ATOMIC_RELAXED);
    }
    pthread_mutex_lock(&control_lock);
    if (control_read_ms != now)
    {
        __atomic_store_n(&control_flags,
                         (exists(dir, "pulled") ? kPulled : 0) | (exists(dir, "dead") ? kDead : 0) |
                             (exists(dir, "no-modem") ? kNoModem : 0),
                         __ATOMIC_RELAXED);
        read_round(dir);
        __atomic_store_n(&control_read_ms, now, __ATOMIC_RELEASE);
    }
    const int result = control_flags;
    pthread_mutex_unlock(&control_lock);
    return result;
}

/* ---- Lines ------------------------------------------------------------------------------ */

struct line
{
    dev_t rdev;
    int is_line; /* a pseudo-terminal slave that is no one's controlling terminal */
    int bits;    /* TIOCM_DTR | TIOCM_RTS as set */
};

static struct line lines[64];
static size_t line_count;
static pthread_mutex_t lines_lock = PTHREAD_MUTEX_INITIALIZER;

/* UNIX 98 pseudo-terminal slaves have majors 136 to 143. */
static int is_pty_slave(const struct stat *st)
{
    return S_ISCHR(st->st_mode) && major(st->st_rdev) >= 136 && major(st->st_rdev) <= 143;
}

/* The line behind a descriptor, or NULL when it is not one. */
static struct line *line_of(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !is_pty_slave(&st))
    {
        return NULL;
    }
    pthread_mutex_lock(&lines_lock);
    struct line *found = NULL;
    for (size_t i = 0; i < line_count && found == NULL; ++i)
    {
        if (lines[i].rdev == st.st_rdev)
        {
            found = &lines[i];
        }
    }
    if (found == NULL && line_count < sizeof lines / sizeof lines[0])
    {
        /* A terminal that a session owns (someone running the tests by hand) is left alone. */
        pid_t sid = 0;
        found = &lines[line_count++];
        found->rdev = st.st_rdev;
        found->is_line = real_ioctl(fd, TIOCGSID, &sid) != 0;
        found->bits = TIOCM_DTR | TIOCM_RTS; /* as an open raises them */
    }
    pthread_mutex_unlock(&lines_lock);
    return found != NULL && found->is_line ? found : NULL;
}

static int is_modem_request(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS ||
           request == TIOCMBIC || request == TIOCGICOUNT;
}

static int fail_eio(void)
{
    errno = EIO;
    return -1;
}

int ioctl(int fd, unsigned long request, ...)
{
    pthread_once(&resolved, resolve);
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);

    const int now = flags();
    if ((now & kPulled) == 0 && ((now & kNoModem) != 0 || !is_modem_request(request)))
    {
        return real_ioctl(fd, request, arg);
    }
    struct line *line = line_of(fd);
    if (line == NULL)
    {
        return real_ioctl(fd, request, arg);
    }
    if ((now & kPulled) != 0)
    {
        return fail_eio();
    }
    /* A line whose far end has hung up fails every call with EIO, the modem-line calls too, as
     * a pulled adapter's do; only what a live pseudo-terminal lacks is made up. */
    const int result = real_ioctl(fd, request, arg);
    if (result == 0 || errno == EIO)
    {
        return result;
    }
    if (request == TIOCGICOUNT)
    {
        memset(arg, 0, sizeof(struct serial_icounter_struct));
        return 0;
    }
    const int mask = TIOCM_DTR | TIOCM_RTS;
    pthread_mutex_lock(&lines_lock);
    if (request == TIOCMGET)
    {
        *(int *)arg = TIOCM_DSR | TIOCM_CTS | TIOCM_CAR | line->bits;
    }
    else if (request == TIOCMSET)
    {
        line->bits = *(const int *)arg & mask;
    }
    else if (request == TIOCMBIS)
    {
        line->bits |= *(const int *)arg & mask;
    }
    else
    {
        line->bits &= ~(*(const int *)arg & mask);
    }
    pthread_mutex_unlock(&lines_lock);
    return 0;
}

ssize_t read(int fd, void *buffer, size_t count)
{
    pthread_once(&resolved, resolve);
    if ((flags() & (kPulled | kDead)) != 0 && line_of(fd) != NULL)
    {
        return fail_eio();
    }
    return real_read(fd, buffer, count);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    pthread_once(&resolved, resolve);
    if ((flags() & (kPulled | kDead)) != 0 && line_of(fd) != NULL)
    {
        return fail_eio();
    }
    return real_write(fd, buffer, count);
}

int tcsetattr(int fd, int action, const struct termios *settings)
{
    pthread_once(&resolved, resolve);
    const int now = flags();
    if ((now & kPulled) != 0 && line_of(fd) != NULL)
    {
        return fail_eio();
    }
    pthread_mutex_lock(&control_lock);
    const speed_t from = round_from;
    const speed_t to = round_to;
    pthread_mutex_unlock(&control_lock);
    if (from != 0 && cfgetospeed(settings) == from && line_of(fd) != NULL)
    {
        struct termios rounded = *settings;
        cfsetospeed(&rounded, to);
        cfsetispeed(&rounded, to);
        return real_tcsetattr(fd, action, &rounded);
    }
    return real_tcsetattr(fd, action, settings);
}
